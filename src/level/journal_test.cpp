#include "level/journal.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Journal twoSpans() {
    Journal journal;
    journal.swapSize = 1000;
    journal.identityVolume = 0x1122334455667788u;
    journal.identityIndex = 42;
    journal.lastWrite = -12345;
    journal.kept.spans.push_back({10, Bytes{1, 2, 3}});
    journal.kept.spans.push_back({990, Bytes(10, 0xEE)});
    return journal;
}

void expectSame(const Journal& want, const Journal& have) {
    EXPECT_EQ(want.swapSize, have.swapSize);
    EXPECT_EQ(want.identityVolume, have.identityVolume);
    EXPECT_EQ(want.identityIndex, have.identityIndex);
    EXPECT_EQ(want.lastWrite, have.lastWrite);
    ASSERT_EQ(want.kept.spans.size(), have.kept.spans.size());
    for (std::size_t i = 0; i < want.kept.spans.size(); ++i) {
        EXPECT_EQ(want.kept.spans[i].begin, have.kept.spans[i].begin);
        EXPECT_EQ(want.kept.spans[i].bytes, have.kept.spans[i].bytes);
    }
}

TEST(Journal, ReadsBackWhatWasWritten) {
    for (const bool timeKnown : {true, false}) {
        Journal journal = twoSpans();
        if (!timeKnown) journal.lastWrite.reset();
        const Bytes bytes = journalBytes(journal);
        // 3 and 10 bytes, each padded to a multiple of 4.
        EXPECT_EQ(bytes.size(), kJournalHeaderSize + 2 * 16 + 4 + 12 + kJournalChecksumSize);
        const std::optional<Journal> read = readJournal(bytes.data(), bytes.size());
        ASSERT_TRUE(read);
        expectSame(journal, *read);
    }
}

// A journal cut off at any length, or with any byte changed, isn't whole.
TEST(Journal, EveryCutAndEveryChangedByteIsRefused) {
    const Bytes bytes = journalBytes(twoSpans());
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        EXPECT_FALSE(readJournal(bytes.data(), n)) << "cut at " << n;
        Bytes changed = bytes;
        changed[n] ^= 0x40;
        EXPECT_FALSE(readJournal(changed.data(), changed.size())) << "byte " << n;
    }
    Bytes longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(readJournal(longer.data(), longer.size()));
}

// Spans the file can't hold are refused even under a right checksum: one
// past the file's end, one that overlaps the span before, one out of order.
TEST(Journal, SpansOutsideTheFileOrOverlappingAreRefused) {
    struct Case {
        const char* name;
        std::uint64_t secondBegin;
        std::size_t secondLength;
    };
    const Case cases[] = {
        {"past the end", 995, 10},
        {"begins past the end", 1001, 0},
        {"overlaps the first", 12, 4},
        {"before the first", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Journal journal = twoSpans();
        journal.kept.spans[1] = {c.secondBegin, Bytes(c.secondLength, 7)};
        const Bytes bytes = journalBytes(journal);
        EXPECT_FALSE(readJournal(bytes.data(), bytes.size()));
    }
}

// What a journal's writes that didn't reach the disk leave: a stretch of
// zeros, the same words in another order, one word changed and another
// changed back by as much.
TEST(JournalChecksum, TellsWhatAWriteThatDidntReachTheDiskLeaves) {
    Bytes bytes(64);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    const std::uint64_t whole = journalChecksum(bytes.data(), bytes.size());
    Bytes zeros = bytes;
    std::fill(zeros.begin() + 20, zeros.begin() + 40, 0);
    Bytes swapped = bytes;
    std::swap_ranges(swapped.begin(), swapped.begin() + 4, swapped.begin() + 8);
    Bytes evened = bytes;
    evened[8] = static_cast<unsigned char>(evened[8] + 1);
    evened[12] = static_cast<unsigned char>(evened[12] - 1);
    for (const Bytes* changed : {&zeros, &swapped, &evened}) {
        EXPECT_NE(whole, journalChecksum(changed->data(), changed->size()));
    }
    // A last word of fewer than four bytes counts as filled up with zeros.
    EXPECT_NE(journalChecksum(bytes.data(), 62), journalChecksum(bytes.data(), 61));
}

}  // namespace
