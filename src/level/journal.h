// The rollback journal of a patch: the bytes under every block a run is
// about to write into a SWP file, kept in a file beside it
// (NAME-130.swp.journal) from before the first write until the writes have
// ended, so that a run cut off between them (killed, a crash, the power
// going off) can be rolled back by the next one.
//
// Layout, every number little-endian:
//   0   8 bytes  kJournalMagic
//   8   u64      the SWP file's size
//   16  u64      its identity's volume
//   24  u64      its identity's index
//   32  u64      its last-write time from before the run (FileTime::count)
//   40  u32      1 when that time is known, else 0
//   44  u32      the number of spans
//   48  spans, one after another, by their offsets, none overlapping:
//       u64 offset, u64 length, then length bytes (the file's bytes there),
//       then zeros up to a multiple of 4 bytes
//   end u64      the checksum of every byte before it (journalChecksum)
// A journal is whole when its length is exactly what its header and spans
// say, every span lies inside the file's size, and its checksum matches: a
// journal cut off while it was written is never taken for one.
#pragma once

#include "level/swap_patch.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

constexpr unsigned char kJournalMagic[8] = {'T', 'X', 'L', 'M', 'J', 'R', 'N', '1'};
constexpr std::size_t kJournalHeaderSize = 48;
constexpr std::size_t kJournalSpanHeaderSize = 16;
constexpr std::size_t kJournalChecksumSize = 8;

// The journal's checksum, made to find a journal whose writes didn't all
// reach the disk (cut short, a stretch of zeros or of old bytes) at the
// speed of a memory copy: the bytes as little-endian 32-bit words (a last
// one of fewer bytes filled up with zeros), a the sum of the words and b the
// sum of a after each word, both modulo 2^64 (Fletcher's checksum over
// words); the value is b shifted up by 32, a xor'ed over it. Taken in
// pieces, every piece but the last a multiple of 4 bytes.
struct JournalSum {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
};
void addToJournalSum(JournalSum& sum, const unsigned char* bytes, std::size_t n);
std::uint64_t journalSumValue(const JournalSum& sum);
std::uint64_t journalChecksum(const unsigned char* bytes, std::size_t n);

// What a journal holds: the file it belongs to (its size, and its identity
// and last-write time as the platform gives them: files/file_facts.h's
// FileIdentity and FileTime) and its old bytes.
struct Journal {
    std::uint64_t swapSize = 0;
    std::uint64_t identityVolume = 0;
    std::uint64_t identityIndex = 0;
    std::optional<std::int64_t> lastWrite;
    KeptBytes kept;
};

// A run of bytes to write.
using ByteRun = std::pair<const unsigned char*, std::size_t>;

// The journal as runs of bytes to write one after another: its own framing
// (the header, each span's header and padding, the checksum) held in
// framing, the old bytes where journal.kept holds them (so that they aren't
// copied once more). The runs point into framing and journal.
struct JournalRuns {
    std::vector<unsigned char> framing;
    std::vector<ByteRun> runs;
};
JournalRuns journalRuns(const Journal& journal);

// The bytes of the journal: its runs, one after another.
std::vector<unsigned char> journalBytes(const Journal& journal);

// The journal in bytes, where they are a whole one; none where they aren't.
std::optional<Journal> readJournal(const unsigned char* bytes, std::size_t size);
