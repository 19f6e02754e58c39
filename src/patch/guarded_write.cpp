#include "patch/guarded_write.h"

#include "endings/hold.h"
#include "files/file_identity.h"
#include "files/file_lock.h"
#include "files/file_time.h"
#include "files/file_writes.h"
#include "files/new_file.h"
#include "io/stream_io.h"
#include "level/block_layout.h"
#include "level/journal.h"
#include "level/swap_patch.h"
#include "level_open/journal_file.h"

#include <fstream>

namespace {

constexpr std::ios::openmode kUpdate = std::ios::in | std::ios::out | std::ios::binary;

// The first block of the plan that can be seen not to fit before the first
// write: one whose pixels end past the process's file-size limit, or one
// whose holes (in a sparse file) the disk has no room for.
std::optional<std::uint32_t> blockThatWontFit(const HostPath& path,
                                              const std::vector<BlockPatch>& plan) {
    if (const std::optional<std::uint64_t> limit = fileSizeLimit()) {
        for (const BlockPatch& patch : plan) {
            const BlockLayout layout = layoutOf(patch.block.entry);
            if (layout.rows != 0 && layout.rowBytes != 0 && blockEnd(layout) > *limit) {
                return patch.block.number;
            }
        }
    }
    std::vector<FileRows> rows;
    for (const BlockPatch& patch : plan) {
        const BlockLayout l = layoutOf(patch.block.entry);
        rows.push_back(FileRows{l.offset, l.pitch, l.rowBytes, l.rows});
    }
    const std::size_t noRoom = reserveBlockSpace(path, rows);
    if (noRoom < plan.size()) return plan[noRoom].block.number;
    return std::nullopt;
}

std::vector<TextureEntry> entriesOf(const std::vector<BlockPatch>& plan) {
    std::vector<TextureEntry> entries;
    for (const BlockPatch& patch : plan) {
        entries.push_back(patch.block.entry);
    }
    return entries;
}

// Writes the blocks of the plan up to the one that failed back as they were,
// from their kept bytes, into the file opened afresh. True when every one of
// them is put back.
bool putBack(SwapFile& swap, const std::vector<BlockPatch>& plan, std::size_t failed,
             const KeptBytes& kept) {
    swap.stream.close();
    swap.stream.clear();
    if (!stillAtPath(swap)) {
        return false;
    }
    swap.stream.open(swap.hostPath.text, kUpdate);
    if (!swap.stream.is_open() || !stillAtPath(swap)) {
        return false;
    }
    bool all = true;
    for (std::size_t i = 0; i <= failed; ++i) {
        all = restoreBlock(swap.stream, plan[i].block.entry, kept) && all;
    }
    return all;
}

// Writes the journal of the writes about to be made (swap.kept, the file's
// size, identity and time) beside the file, and makes it and its name reach
// the disk before the first write. False, nothing left, where it can't.
bool makeJournal(SwapFile& swap) {
    Journal journal;
    if (!streamLength(swap.stream, journal.swapSize)) return false;
    swap.stream.clear();
    journal.identityVolume = swap.identity.volume;
    journal.identityIndex = swap.identity.index;
    if (swap.lastWrite) journal.lastWrite = swap.lastWrite->count;
    journal.kept = std::move(swap.kept);
    // Written from the kept bytes themselves: the journal's runs point into them.
    const JournalRuns runs = journalRuns(journal);
    const NewFile made = writeNewFile(swap.journalPath, runs.runs);
    swap.kept = std::move(journal.kept);
    if (made != NewFile::written) return false;
    if (!flushFolderToDisk(folderOf(swap.journalPath))) {
        removeFile(swap.journalPath);
        return false;
    }
    swap.journalled = true;
    return true;
}

// Removes the journal and makes its removal reach the disk.
bool dropJournal(const HostPath& journal) {
    return removeFile(journal) && flushFolderToDisk(folderOf(journal));
}

// Writes the kept spans back into the stream and flushes them to the file.
bool writeSpansBack(std::iostream& swp, const KeptBytes& kept) {
    for (const KeptBytes::Span& span : kept.spans) {
        swp.seekp(static_cast<std::streamoff>(span.begin));
        if (!swp || !writeToStream(swp, span.bytes.data(), span.bytes.size())) {
            swp.clear();
            return false;
        }
    }
    swp.flush();
    const bool flushed = static_cast<bool>(swp);
    swp.clear();
    return flushed;
}

}  // namespace

JournalFound recoverJournal(SwapFile& swap) {
    std::uint64_t size = 0;
    const bool sized = streamLength(swap.stream, size);
    swap.stream.clear();
    Journal journal;
    switch (readJournalFile(swap.journalPath, sized ? size : 0, journal)) {
        case JournalRead::none:
            return JournalFound::none;
        case JournalRead::notWhole:
            return dropJournal(swap.journalPath) ? JournalFound::notWhole
                                                 : JournalFound::cantRollBack;
        case JournalRead::whole:
            break;
    }
    if (!sized || !journalOf(journal, swap.identity, size)) {
        return dropJournal(swap.journalPath) ? JournalFound::otherFile : JournalFound::cantRollBack;
    }
    // The old bytes back, then (with the stream closed, as at the end of the
    // writes) the time back and the file flushed, and only then the journal
    // removed: a run cut off here rolls back again, to the same bytes.
    const bool written = writeSpansBack(swap.stream, journal.kept);
    swap.stream.close();
    swap.stream.clear();
    if (!written || !stillAtPath(swap)) {
        closeSwapFile(swap);
        return JournalFound::cantRollBack;
    }
    if (journal.lastWrite) {
        const FileTime before{*journal.lastWrite};
        writeLastWriteTime(swap.hostPath, before);
        swap.lastWrite = before;
    }
    if (!flushToDisk(swap.hostPath) || !dropJournal(swap.journalPath)) {
        closeSwapFile(swap);
        return JournalFound::cantRollBack;
    }
    swap.stream.open(swap.hostPath.text, kUpdate);
    if (!swap.stream.is_open() || !stillAtPath(swap)) {
        closeSwapFile(swap);
        return JournalFound::cantRollBack;
    }
    return JournalFound::rolledBack;
}

SwapOpen openSwapFile(const HostPath& path, SwapFile& swap) {
    swap.hostPath = path;
    swap.journalPath = journalPathOf(path);
    swap.journalled = false;
    // Taken before the file is opened for update.
    swap.lastWrite = readLastWriteTime(path);
    // A folder, FIFO or device is refused before the stream would wait on it.
    if (!isRegularFile(path)) {
        return SwapOpen::cannotOpen;
    }
    swap.stream.open(path.text, kUpdate);
    const std::optional<FileIdentity> identity = fileIdentity(path);
    if (!swap.stream.is_open() || !identity) {
        closeSwapFile(swap);
        return SwapOpen::cannotOpen;
    }
    swap.identity = *identity;
    switch (lockFile(path, swap.identity, swap.lock)) {
        case LockResult::heldElsewhere:
            closeSwapFile(swap);
            return SwapOpen::heldElsewhere;
        case LockResult::notThatFile:
            closeSwapFile(swap);
            return SwapOpen::replaced;
        case LockResult::locked:
        case LockResult::unavailable:
            break;
    }
    return SwapOpen::opened;
}

bool stillAtPath(const SwapFile& swap) {
    const std::optional<FileIdentity> atPath = fileIdentity(swap.hostPath);
    return atPath && *atPath == swap.identity;
}

void closeSwapFile(SwapFile& swap) {
    if (swap.stream.is_open()) {
        swap.stream.close();
    }
    // After the stream, so that the lock covers every write into the file.
    unlockFile(swap.lock);
}

std::optional<RefusedBlock> checkPlan(std::iostream& swp, const std::vector<BlockPatch>& plan) {
    for (const BlockPatch& patch : plan) {
        const ChainBlock& block = patch.block;
        const BlockCheck check = checkBlock(swp, block.entry);
        switch (check) {
            case BlockCheck::ok:
            case BlockCheck::noPixels:
            case BlockCheck::tooLarge:
                break;
            case BlockCheck::unsupportedDepth:
            case BlockCheck::outsideFile:
            case BlockCheck::ioFailed:
                return RefusedBlock{block, check};
        }
    }
    return std::nullopt;
}

BlocksWritten writeBlocks(std::iostream& swp, const std::vector<BlockPatch>& plan) {
    BlocksWritten written;
    for (const BlockPatch& patch : plan) {
        written.result = patchBlock(swp, patch.block.entry, patch.index ? &*patch.index : nullptr,
                                    patch.bump ? &*patch.bump : nullptr);
        if (written.result != PatchResult::written) return written;
        ++written.blocks;
    }
    return written;
}

GuardedWrite writeGuarded(SwapFile& swap, const std::vector<BlockPatch>& plan) {
    if (plan.empty()) {
        return GuardedWrite{};
    }
    if (const std::optional<std::uint32_t> refused = blockThatWontFit(swap.hostPath, plan)) {
        return GuardedWrite{WriteOutcome::refused, *refused};
    }
    if (!keepBlocks(swap.stream, entriesOf(plan), swap.kept)) {
        return GuardedWrite{WriteOutcome::refused, plan.front().block.number};
    }
    if (!makeJournal(swap)) {
        return GuardedWrite{WriteOutcome::noJournal, plan.front().block.number};
    }
    const BlocksWritten written = writeBlocks(swap.stream, plan);
    if (written.blocks >= plan.size()) {
        return GuardedWrite{};
    }
    const bool asBefore = putBack(swap, plan, written.blocks, swap.kept);
    return GuardedWrite{asBefore ? WriteOutcome::failedPutBack : WriteOutcome::failedNotPutBack,
                        plan[written.blocks].block.number};
}

WritesEnded endSwapWrites(SwapFile& swap, bool keepJournal) {
    WritesEnded ended;
    if (swap.stream.is_open()) {
        swap.stream.flush();
        swap.stream.clear();
        // The file written isn't the one at the path any more (moved, or
        // another put in its place): what this run wrote into it is undone
        // through the stream, the one way to it left.
        if (swap.journalled && !stillAtPath(swap)) {
            ended.rolledBack = writeSpansBack(swap.stream, swap.kept);
        }
        swap.stream.close();
    }
    ended.atPath = stillAtPath(swap);
    if (ended.atPath) {
        ended.timePutBack = swap.lastWrite && writeLastWriteTime(swap.hostPath, *swap.lastWrite);
        ended.flushed = flushToDisk(swap.hostPath);
    }
    // The journal goes once the file is flushed: until then a cut-off run is
    // rolled back from it. It stays where the file at the path couldn't be
    // put back, for the next run to roll back.
    if (swap.journalled && !(keepJournal && ended.atPath)) dropJournal(swap.journalPath);
    swap.journalled = false;
    swap.kept = KeptBytes{};
    unlockFile(swap.lock);
    return ended;
}

bool writeBackup(const PatchBackup& backup, const std::vector<BlockPatch>& blocks,
                 Failure& failure) {
    std::vector<ChainBlock> chain;
    for (const BlockPatch& patch : blocks) chain.push_back(patch.block);
    backup.level->swp.clear();
    const BlockExport how{false, false, true, backup.whyExists};
    return exportBlocks(*backup.level, chain, how, backup.folder, *backup.lines, failure);
}

PatchEnd writePatch(SwapFile& swap, const PatchPlan& plan) {
    PatchEnd end;
    if (const std::optional<RefusedBlock> refused = checkPlan(swap.stream, plan.blocks)) {
        closeSwapFile(swap);
        end.outcome = PatchOutcome::refused;
        end.block = refused->block.number;
        end.refusedWhy = refused->why;
        return end;
    }
    if (plan.backup && !writeBackup(*plan.backup, plan.blocks, end.backupFailure)) {
        closeSwapFile(swap);
        end.outcome = PatchOutcome::backupFailed;
        return end;
    }
    // From here on an ending (Ctrl-C, hang-up, kill, closing the window)
    // waits until every block is written (or the file put back as it was),
    // the file closed and its time put back: no block is left half written.
    holdInterrupts();
    const GuardedWrite written = writeGuarded(swap, plan.blocks);
    end.ended = endSwapWrites(swap, written.outcome == WriteOutcome::failedNotPutBack);
    end.block = written.block;
    switch (written.outcome) {
        case WriteOutcome::written:
            end.outcome = end.ended.atPath ? PatchOutcome::written : PatchOutcome::moved;
            break;
        case WriteOutcome::noJournal:
            end.outcome = PatchOutcome::noJournal;
            break;
        case WriteOutcome::refused:
            end.outcome = PatchOutcome::notWritten;
            break;
        case WriteOutcome::failedPutBack:
            end.outcome = PatchOutcome::failedPutBack;
            break;
        case WriteOutcome::failedNotPutBack:
            end.outcome = PatchOutcome::failedNotPutBack;
            break;
    }
    end.endingHeld = interruptArrived();
    if (!end.endingHeld) releaseInterrupts();
    return end;
}
