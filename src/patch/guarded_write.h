// Writing blocks into a level's SWP file so that either all of them are
// written or the file is put back as it was: the file opened for update and
// locked, the blocks checked before the first write, their old bytes kept,
// and at the end the file's time put back and the file flushed to the disk.
// The one guarded write for every program that patches a level (writePatch);
// each says in its own words what it makes of the result.
#pragma once

#include "block_files/block_files.h"
#include "files/file_facts.h"
#include "files/paths.h"
#include "level/block_check.h"
#include "level/chain.h"
#include "level/swap_patch.h"
#include "level_open/journal_file.h"
#include "level_open/level_open.h"
#include "outputs/output_set.h"
#include "program/failure.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <vector>

// A level's SWP file open for update. The stream, the lock and the file they
// were opened on belong together: the identity is the file the stream was
// opened on, taken right after opening it; every later look by the path is
// checked against it.
struct SwapFile {
    HostPath hostPath;
    std::fstream stream;  // binary, read and written in place
    FileIdentity identity;
    // The file's last-write time from before it was opened; empty when it
    // couldn't be read (another program holds the file), and then never
    // written back.
    std::optional<FileTime> lastWrite;
    // Held from the opening until endSwapWrites or closeSwapFile, so that
    // one run at a time patches a level; readers aren't kept out.
    FileLock lock;
    // The writes' journal beside the file (patch/journal.h): its path, and
    // whether this run has made it (from before its first write until the
    // writes have ended).
    HostPath journalPath;
    bool journalled = false;
    // The bytes under the blocks being written, kept from before the first
    // write until the writes have ended.
    KeptBytes kept;
};

enum class SwapOpen {
    opened,
    cannotOpen,     // not a regular file (a folder, FIFO or device), or it can't be
                    // opened for update or its identity can't be found
    heldElsewhere,  // another run holds its lock
    replaced,       // the path led to another file by the time the lock was taken
};

// Opens the file at the path into swap, which must hold no open file: its
// last-write time read, then (a regular file only, never waited on) the
// stream opened for update, its identity taken and its lock taken. Where the
// file system has no locks the file is opened without one. Unless opened,
// swap is left holding nothing open.
SwapOpen openSwapFile(const HostPath& path, SwapFile& swap);

// What a run that opens a SWP file found of an earlier run's journal.
enum class JournalFound {
    none,          // no journal beside the file
    rolledBack,    // a cut-off run's: its blocks and the file's time put back as they
                   // were, flushed, the journal removed
    notWhole,      // cut off while it was written, before any write into the file: removed
    otherFile,     // whole, but of another file (the local copy made anew since): removed
    cantRollBack,  // a cut-off run's that couldn't be rolled back (or removed): left as it is
};

// Looks for a journal beside the file swap holds open and locked
// (openSwapFile), and rolls a cut-off run's back. swap's time to put back
// becomes the journal's. With cantRollBack swap holds no open file any more.
JournalFound recoverJournal(SwapFile& swap);

// True when the path still leads to the file swap was opened on.
bool stillAtPath(const SwapFile& swap);

// Closes the stream where it is open, then lets the lock go; for a run that
// ends before or without writing.
void closeSwapFile(SwapFile& swap);

// A block of a plan that is refused before any write, and why.
struct RefusedBlock {
    ChainBlock block;
    BlockCheck why = BlockCheck::ok;  // unsupportedDepth, outsideFile or ioFailed
};

// The first block of the plan that can't be written: one of a depth the
// patcher doesn't write, or one not wholly inside the SWP file (or in a file
// whose length can't be found). A block of no pixels passes (it is written by
// writing nothing), and so does one whose rows overlap as they lie. Leaves
// the stream's state clear.
std::optional<RefusedBlock> checkPlan(std::iostream& swp, const std::vector<BlockPatch>& plan);

// How many blocks of a plan writeBlocks wrote, and how the block after them
// (if any) failed.
struct BlocksWritten {
    std::size_t blocks = 0;
    PatchResult result = PatchResult::written;
};

// Writes each block's images into the SWP stream (patchBlock), in the plan's
// order, each block's bytes flushed to the file before the next; stops at the
// first block that can't be written, or whose bytes don't reach the file.
BlocksWritten writeBlocks(std::iostream& swp, const std::vector<BlockPatch>& plan);

enum class WriteOutcome {
    written,           // every block of the plan
    refused,           // before the first write: the file is as it was
    noJournal,         // no journal could be made beside the file: nothing written
    failedPutBack,     // a write failed; the blocks written are back as they were
    failedNotPutBack,  // a write failed and the file couldn't be put back
};

struct GuardedWrite {
    WriteOutcome outcome = WriteOutcome::written;
    // The block refused or the one whose write failed (its number in the
    // directory); 0 when written.
    std::uint32_t block = 0;
};

// Writes the plan (checked by checkPlan) by writeBlocks, with the endings
// already held. Before the first write: a block whose pixels end past the
// process's file-size limit, or one whose holes (in a sparse file) the disk
// has no room for, is refused, and the bytes under every block are kept (a
// plan whose bytes can't be kept is refused at its first block) and put in
// the journal beside the file, which is flushed to the disk with its name. When a
// block can't be written, the stream, which may still hold bytes it couldn't
// write, is closed, the file opened afresh by its path as long as the path
// still leads to it, and every block up to the one that failed written back
// from the kept bytes. The stream is then open only when the outcome is
// written or failedPutBack; endSwapWrites ends the writes either way. An
// empty plan is written by writing nothing.
GuardedWrite writeGuarded(SwapFile& swap, const std::vector<BlockPatch>& plan);

// How the end of the writes went: false only for what was tried and failed.
struct WritesEnded {
    // False when the path leads elsewhere by now: that file is left alone,
    // so its time isn't set nor is it flushed. The file written, wherever it
    // is, had its writes rolled back then (rolledBack says whether they
    // could be).
    bool atPath = true;
    bool rolledBack = false;
    bool timePutBack = true;  // also false when the time was never read
    bool flushed = true;
};

// The end of the writes, however they went: where the path no longer leads
// to the file written, its writes rolled back through the stream; the stream
// closed, then (where the path still leads to the file) the file's
// last-write time put back and its data and time flushed to the disk, then
// the journal removed (kept where the writes couldn't be put back:
// keepJournal) and its removal flushed, and the lock let go last, so that a
// run that starts meanwhile never takes the time of a file whose time isn't
// back yet, nor a finished run's journal for a cut-off one's.
WritesEnded endSwapWrites(SwapFile& swap, bool keepJournal = false);

// What a patch does before its first write, where the run asks for it: the
// blocks' present pixels exported into a folder as texloom-export writes
// them (block_files/block_files.h), each file flushed to the disk, no file
// there replaced, so that importing the folder undoes the run.
struct PatchBackup {
    Level* level = nullptr;  // the level as read: its palettes, and the blocks' bytes
    FolderWord folder;
    const OutputLines* lines = nullptr;  // where the backup's lines and notes go
    std::string whyExists;               // a file there, in the run's words (BlockExport's)
};

// The backup made: the blocks' present pixels exported into its folder.
// False, the failure named, where it couldn't be made whole (nothing of it
// is left then).
bool writeBackup(const PatchBackup& backup, const std::vector<BlockPatch>& blocks,
                 Failure& failure);

// A patch of a level's SWP file as a run plans it: the blocks and their new
// pixels, in the order they are written, and what must come before the
// first write.
struct PatchPlan {
    std::vector<BlockPatch> blocks;
    std::optional<PatchBackup> backup;
};

enum class PatchOutcome {
    written,           // every block; the writes ended (ended says how)
    refused,           // checkPlan refused a block (refusedWhy): nothing written, the file
                       // closed and its lock let go, its time left as it is
    backupFailed,      // the backup couldn't be made (backupFailure says why): nothing
                       // written, nothing of the backup left, the file closed
    notWritten,        // refused before the first write (writeGuarded's refused): the file
                       // is as it was; the writes ended
    failedPutBack,     // a write failed; the blocks written are back as they were
    failedNotPutBack,  // a write failed and the file couldn't be put back
    noJournal,         // no journal could be made beside the file: nothing written, the
                       // writes ended
    moved,             // written, but by the end the path led to another file: the writes
                       // rolled back (ended.rolledBack says whether they could be)
};

// Everything a run has to say about its patch.
struct PatchEnd {
    PatchOutcome outcome = PatchOutcome::written;
    // The block refused or the one whose write failed; 0 when written.
    std::uint32_t block = 0;
    BlockCheck refusedWhy = BlockCheck::ok;
    Failure backupFailure;
    // How the end of the writes went (all true where they never began).
    WritesEnded ended;
    // An ending (endings/hold.h) arrived during the writes and is still
    // held: the caller says what it has to, then lets it take effect with
    // releaseInterrupts(). Where none arrived the hold is let go already.
    bool endingHeld = false;
};

// The one write of a patch into the SWP file swap holds open and locked
// (openSwapFile): the plan checked, the backup made where the plan has one
// (it holds endings itself while it writes its files: an ending then ends
// the program with nothing written), then, with endings held, every block
// written or none (writeGuarded), then the writes ended (endSwapWrites: the
// time put back, the file flushed, the lock let go), then the hold let go.
// swap holds no open file afterwards.
PatchEnd writePatch(SwapFile& swap, const PatchPlan& plan);
