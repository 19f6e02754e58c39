/*
 * Finds and reads the journal beside a SWP file and decides from it whether the level may be read.
 * A journal counts against the file only when it is whole, carries the file's identity and size,
 * and no live run holds the file's lock. checkNoCutOffRun turns that answer into a refusal.
 */
#include "level_open/journal_file.h"

#include "files/file_identity.h"
#include "files/file_lock.h"
#include "io/stream_io.h"

#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <utility>
#include <vector>

HostPath journalPathOf(const HostPath& swapPath) {
    return hostPathAsIs(swapPath.text + ".journal");
}

JournalRead readJournalFile(const HostPath& path, std::uint64_t swapSize, Journal& journal) {
    if (!isRegularFile(path)) {
        // A thing at the path that isn't a regular file, such as a directory, is notWhole rather
        // than none.
        return fileIdentity(path) ? JournalRead::notWhole : JournalRead::none;
    }
    std::ifstream in(path.text, std::ios::in | std::ios::binary);
    if (!in.is_open()) return JournalRead::none;
    std::uint64_t length = 0;
    if (!streamLength(in, length)) return JournalRead::notWhole;
    constexpr std::uint64_t kChecksum = kJournalChecksumSize;
    // The limit is tested by division first, because the product could wrap round to a small
    // number and refuse a good journal. Where it would wrap, the limit is the largest 64-bit
    // value.
    const std::uint64_t most =
        swapSize > (std::numeric_limits<std::uint64_t>::max() - kJournalHeaderSize - kChecksum) /
                       (kJournalSpanHeaderSize + 1)
            ? std::numeric_limits<std::uint64_t>::max()
            : kJournalHeaderSize + kChecksum + swapSize * (kJournalSpanHeaderSize + 1);
    // The second test keeps the cast to size_t below from cutting the length short where size_t is
    // 32 bits.
    if (length > most || length > std::numeric_limits<std::size_t>::max()) {
        return JournalRead::notWhole;
    }
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return JournalRead::notWhole;
    }
    if (!readAt(in, 0, bytes.data(), bytes.size())) return JournalRead::notWhole;
    std::optional<Journal> whole = readJournal(bytes.data(), bytes.size());
    if (!whole) return JournalRead::notWhole;
    // The caller's journal is written only here, so any other result leaves it as it was.
    journal = std::move(*whole);
    return JournalRead::whole;
}

bool journalOf(const Journal& journal, const FileIdentity& identity, std::uint64_t size) {
    return journal.identityVolume == identity.volume && journal.identityIndex == identity.index &&
           journal.swapSize == size;
}

bool hasCutOffJournal(const HostPath& swapPath) {
    const HostPath journalPath = journalPathOf(swapPath);
    if (!isRegularFile(journalPath)) return false;
    const std::optional<FileIdentity> identity = fileIdentity(swapPath);
    if (!identity) return false;
    std::ifstream swp(swapPath.text, std::ios::in | std::ios::binary);
    std::uint64_t size = 0;
    if (!swp.is_open() || !streamLength(swp, size)) return false;
    Journal journal;
    if (readJournalFile(journalPath, size, journal) != JournalRead::whole ||
        !journalOf(journal, *identity, size)) {
        return false;
    }
    FileLock lock;
    // The lock is taken only as a probe. Getting it means no run is at work, so the journal was
    // left behind, and it is given back at once. If locking is unavailable, nothing can show a
    // live run, and the journal alone decides: the file counts as cut off.
    switch (lockFile(swapPath, *identity, lock)) {
        case LockResult::heldElsewhere:
        case LockResult::notThatFile:
            return false;
        case LockResult::locked:
            unlockFile(lock);
            return true;
        case LockResult::unavailable:
            break;
    }
    return true;
}

bool checkNoCutOffRun(const Level& level, Failure& failure) {
    if (!hasCutOffJournal(hostPathAsIs(level.swpPath))) return true;
    failure = {"the SWP file " + level.swpPath +
                   " has the journal of a run that was cut off while it wrote into it, so its "
                   "blocks may be half written; `texloom-import --recover " +
                   level.pidPath + " " + level.swpPath + "` rolls that run back",
               ExitStatus::failure};
    return false;
}
