// Writing a patch into a level's packed source (NAME-130.spz or .spp, see
// level/packed_source.h): the image unpacked in memory is patched, packed
// again in the source's own form, read back and compared, and only then put
// in the source's place, by a rename, so that the source is either the old
// file or the new one, whenever the run is cut off. The first patch keeps
// the original beside it as SOURCE.orig, so that the game's own textures
// can be put back (restorePackedSource).
#pragma once

#include "files/file_facts.h"
#include "files/paths.h"
#include "level/block_check.h"
#include "level_open/level_open.h"
#include "patch/guarded_write.h"
#include "program/failure.h"

#include <cstdint>
#include <optional>
#include <string>

// SOURCE.part and SOURCE.orig: our own ending last, so that neither is a
// name (nor a Windows short name) the game's swap-space quota deletes.
HostPath packedPartPathOf(const HostPath& source);
HostPath packedOriginalPathOf(const HostPath& source);

// A packed source held for a patch: its lock, taken on the file the level
// read, so that one run at a time patches it.
struct PackedSource {
    HostPath path;
    FileIdentity identity;
    FileLock lock;
};

enum class PackedOpen {
    opened,
    readOnly,       // marked read-only: nothing is written into it
    heldElsewhere,  // another run holds its lock
    replaced,       // the path leads to another file than the level read
};

// Takes the lock on the source at the path, which must be the file of that
// identity; a read-only source is refused first. Unless opened, nothing is
// held.
PackedOpen openPackedSource(const HostPath& path, const FileIdentity& read, PackedSource& source);

// Lets the lock go.
void closePackedSource(PackedSource& source);

// Deletes the SOURCE.part a cut-off run left (the source held, so no live
// run is writing it): true when there was one and it is gone.
bool removeStalePart(const PackedSource& source);

enum class PackedOutcome {
    written,       // the source replaced by the patched one; ended says how
    refused,       // checkPlan refused a block (refusedWhy): nothing written
    backupFailed,  // the backup couldn't be made (backupFailure): nothing written
    notPacked,     // packing the image didn't read back as the image: nothing written
    noOriginal,    // SOURCE.orig couldn't be made: nothing written
    notWritten,    // SOURCE.part couldn't be written whole, or not put in place: the
                   // source is as it was, no SOURCE.part left
    moved,         // the path led to another file before the replace: nothing written
};

struct PackedEnd {
    PackedOutcome outcome = PackedOutcome::written;
    std::uint32_t block = 0;  // the block refused
    BlockCheck refusedWhy = BlockCheck::ok;
    Failure backupFailure;
    bool originalKept = false;  // this run made SOURCE.orig
    bool folderFlushed = true;  // the new name reached the disk
    bool endingHeld = false;    // as PatchEnd's
};

// The one write of a patch into a packed source: the plan checked against
// the image the level read (level.swpImage), the backup made where the plan
// has one, then with endings held: the blocks written into a copy of the
// image, the copy packed in the source's form (level.source) and unpacked
// again to compare, the packed bytes written to SOURCE.part and flushed,
// SOURCE.orig made where there is none (a hard link to the source, or a
// copy flushed, compared and renamed, with the source's time), SOURCE.part
// given the source's mode and renamed over the source, the folder flushed. The new source's
// time is the time of the patch. The lock is let go at the end.
PackedEnd writePackedPatch(PackedSource& source, Level& level, const PatchPlan& plan);

enum class RestoreOutcome {
    restored,          // SOURCE.orig put back in the source's place, with its time
    nothingToRestore,  // no SOURCE.orig
    sizesDiffer,       // SOURCE.orig unpacks to another size than the source: left as they are
    originalDamaged,   // SOURCE.orig isn't a whole packed source of the source's form
    failed,            // it couldn't be put in place: both are as they were
};

struct RestoreEnd {
    RestoreOutcome outcome = RestoreOutcome::restored;
    std::uint64_t originalSize = 0;  // unpacked, for sizesDiffer
    std::uint64_t sourceSize = 0;
    std::string why;  // originalDamaged: the unpacker's words
};

// Puts SOURCE.orig back in the place of the source held (whose unpacked
// size is sourceSize), in one rename, its bytes and time as they are: where
// the two are one file (a patch cut off after the link), SOURCE.orig is
// removed. The folder flushed; endings held meanwhile.
RestoreEnd restorePackedSource(PackedSource& source, SourceForm form, std::uint64_t sourceSize);
