#include "patch/packed_write.h"

#include "endings/hold.h"
#include "files/file_identity.h"
#include "files/file_lock.h"
#include "files/file_replace.h"
#include "files/file_time.h"
#include "files/file_writes.h"
#include "files/new_file.h"
#include "level/packed_source.h"

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The file at the path, whole, if it is no larger than limit.
bool readWhole(const HostPath& path, std::uint64_t limit, std::vector<unsigned char>& bytes) {
    std::ifstream in(path.text, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) > limit) return false;
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    return in.read(reinterpret_cast<char*>(bytes.data()), size) || size == 0;
}

// No packed source of a level is larger than this (every byte a literal).
constexpr std::uint64_t kMaxPackedSize = kMaxUnpackedSize / 8 * 9 + kSzddHeaderSize + 16;

Unpacked unpackForm(SourceForm form, const std::vector<unsigned char>& bytes) {
    return form == SourceForm::spz ? unpackSpz(bytes.data(), bytes.size())
                                   : unpackSzdd(bytes.data(), bytes.size());
}

bool sameFile(const HostPath& path, const FileIdentity& identity) {
    const std::optional<FileIdentity> now = fileIdentity(path);
    return now && *now == identity;
}

// SOURCE.orig as a copy, where the file system has no hard links: the
// source's bytes written to a name of its own, flushed, read back and
// compared, given the source's time, then renamed to SOURCE.orig.
bool copyOriginal(const HostPath& source, const HostPath& original) {
    std::vector<unsigned char> bytes;
    if (!readWhole(source, kMaxPackedSize, bytes)) return false;
    const std::optional<FileTime> time = readLastWriteTime(source);
    if (!time) return false;
    const HostPath part = hostPathAsIs(original.text + ".part");
    removeFile(part);  // a cut-off run's
    if (writeNewFile(part, bytes.data(), bytes.size()) != NewFile::written) return false;
    std::vector<unsigned char> back;
    const bool ok = readWhole(part, kMaxPackedSize, back) && back == bytes &&
                    writeLastWriteTime(part, *time) && flushToDisk(part) &&
                    replaceFile(part, original);
    if (!ok) removeFile(part);
    return ok;
}

}  // namespace

HostPath packedPartPathOf(const HostPath& source) {
    return hostPathAsIs(source.text + ".part");
}

HostPath packedOriginalPathOf(const HostPath& source) {
    return hostPathAsIs(source.text + ".orig");
}

PackedOpen openPackedSource(const HostPath& path, const FileIdentity& read, PackedSource& source) {
    if (isReadOnlyFile(path)) return PackedOpen::readOnly;
    source.path = path;
    source.identity = read;
    switch (lockFile(path, read, source.lock)) {
        case LockResult::locked:
        case LockResult::unavailable:  // no locks there: one run at a time is the user's
            break;
        case LockResult::heldElsewhere:
            return PackedOpen::heldElsewhere;
        case LockResult::notThatFile:
            return PackedOpen::replaced;
    }
    if (!sameFile(path, read)) {
        unlockFile(source.lock);
        return PackedOpen::replaced;
    }
    return PackedOpen::opened;
}

void closePackedSource(PackedSource& source) {
    unlockFile(source.lock);
}

bool removeStalePart(const PackedSource& source) {
    const HostPath part = packedPartPathOf(source.path);
    if (!fileIdentity(part)) return false;
    return removeFile(part);
}

PackedEnd writePackedPatch(PackedSource& source, Level& level, const PatchPlan& plan) {
    PackedEnd end;
    struct Closed {
        PackedSource& source;
        ~Closed() { closePackedSource(source); }
    } const closed{source};

    std::stringstream image(level.swpImage.str(), std::ios::in | std::ios::out | std::ios::binary);
    if (const std::optional<RefusedBlock> refused = checkPlan(image, plan.blocks)) {
        end.outcome = PackedOutcome::refused;
        end.block = refused->block.number;
        end.refusedWhy = refused->why;
        return end;
    }
    if (plan.backup && !writeBackup(*plan.backup, plan.blocks, end.backupFailure)) {
        end.outcome = PackedOutcome::backupFailed;
        return end;
    }
    // From here on an ending waits until the source is the old file or the
    // new one, and SOURCE.part is gone.
    holdInterrupts();
    const auto finish = [&end](PackedOutcome outcome) {
        end.outcome = outcome;
        end.endingHeld = interruptArrived();
        if (!end.endingHeld) releaseInterrupts();
        return end;
    };
    if (writeBlocks(image, plan.blocks).blocks != plan.blocks.size()) {
        return finish(PackedOutcome::notWritten);
    }
    const std::string patched = image.str();
    image = std::stringstream();
    const auto* bytes = reinterpret_cast<const unsigned char*>(patched.data());
    const std::vector<unsigned char> packed =
        level.source.form == SourceForm::spz
            ? packSpz(bytes, patched.size())
            : packSzdd(bytes, patched.size(), level.source.szddHeader.data());
    {
        const Unpacked back = unpackForm(level.source.form, packed);
        if (back.fault != UnpackFault::none || back.image.size() != patched.size() ||
            !std::equal(back.image.begin(), back.image.end(), bytes)) {
            return finish(PackedOutcome::notPacked);
        }
    }
    if (!sameFile(source.path, source.identity)) return finish(PackedOutcome::moved);

    const HostPath part = packedPartPathOf(source.path);
    if (writeNewFile(part, packed.data(), packed.size()) != NewFile::written) {
        return finish(PackedOutcome::notWritten);
    }
    const HostPath original = packedOriginalPathOf(source.path);
    if (!fileIdentity(original)) {
        switch (linkFile(source.path, original)) {
            case LinkMade::linked:
                end.originalKept = true;
                break;
            case LinkMade::exists:
                break;
            case LinkMade::unsupported:
            case LinkMade::failed:
                if (!copyOriginal(source.path, original)) {
                    removeFile(part);
                    return finish(PackedOutcome::noOriginal);
                }
                end.originalKept = true;
                break;
        }
    }

    // Where the source stays as it was, so does its folder: the original
    // kept by this run goes again.
    const auto undo = [&](PackedOutcome outcome) {
        removeFile(part);
        if (end.originalKept) removeFile(original);
        end.originalKept = false;
        return finish(outcome);
    };
    copyFileMode(source.path, part);
    if (!sameFile(source.path, source.identity)) return undo(PackedOutcome::moved);
    // Windows replaces no file that a handle holds open, the lock's
    // included; a run that takes the lock meanwhile finds the file replaced
    // (its look by the path before its own replace).
    closePackedSource(source);
    if (!replaceFile(part, source.path)) return undo(PackedOutcome::notWritten);
    end.folderFlushed = flushFolderToDisk(folderOf(source.path));
    return finish(PackedOutcome::written);
}

RestoreEnd restorePackedSource(PackedSource& source, SourceForm form, std::uint64_t sourceSize) {
    RestoreEnd end;
    end.sourceSize = sourceSize;
    struct Closed {
        PackedSource& source;
        ~Closed() { closePackedSource(source); }
    } const closed{source};
    const HostPath original = packedOriginalPathOf(source.path);
    const std::optional<FileIdentity> kept = fileIdentity(original);
    if (!kept) {
        end.outcome = RestoreOutcome::nothingToRestore;
        return end;
    }
    holdInterrupts();
    const auto finish = [&end](RestoreOutcome outcome) {
        end.outcome = outcome;
        if (!interruptArrived()) releaseInterrupts();
        return end;
    };
    if (*kept == source.identity) {
        // A patch cut off after it kept the original: the source is it.
        if (!removeFile(original)) return finish(RestoreOutcome::failed);
        flushFolderToDisk(folderOf(source.path));
        return finish(RestoreOutcome::restored);
    }
    std::vector<unsigned char> bytes;
    if (!readWhole(original, kMaxPackedSize, bytes)) return finish(RestoreOutcome::failed);
    const Unpacked unpacked = unpackForm(form, bytes);
    if (unpacked.fault != UnpackFault::none) {
        end.why = unpackReason(unpacked);
        return finish(RestoreOutcome::originalDamaged);
    }
    end.originalSize = unpacked.image.size();
    if (end.originalSize != sourceSize) return finish(RestoreOutcome::sizesDiffer);
    closePackedSource(source);  // as for a patch's replace
    if (!replaceFile(original, source.path)) return finish(RestoreOutcome::failed);
    flushFolderToDisk(folderOf(source.path));
    return finish(RestoreOutcome::restored);
}
