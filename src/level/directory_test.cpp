#include "level/directory.h"

#include "io/little_endian.h"
#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<unsigned char>;

// A header whose unread word at offset 4 and the gap up to directoryOffset
// hold `fill`.
Bytes header(std::uint32_t directoryOffset, std::uint32_t textureCount, unsigned char fill = 0) {
    Bytes bytes(std::max<std::size_t>(16, directoryOffset), fill);
    put32le(bytes.data() + 0, kPidMagic);
    put32le(bytes.data() + 8, directoryOffset);
    put32le(bytes.data() + 12, textureCount);
    return bytes;
}

// Appends an entry of e.entrySize bytes (at least 56 are written) whose
// unnamed bytes hold `fill`.
void appendEntry(Bytes& bytes, const TextureEntry& e, unsigned char fill = 0) {
    const std::size_t at = bytes.size();
    bytes.resize(at + std::max<std::size_t>(e.entrySize, kMinEntrySize), fill);
    put32le(bytes.data() + at + 0, e.entrySize);
    put32le(bytes.data() + at + 4, e.swpOffset);
    put32le(bytes.data() + at + 8, e.width);
    put32le(bytes.data() + at + 12, e.height);
    put32le(bytes.data() + at + 16, e.pitch);
    put32le(bytes.data() + at + 20, e.depth);
    put32le(bytes.data() + at + 52, e.mipFlag);
}

TextureEntry entryOf(std::uint32_t size, std::uint32_t seed) {
    return TextureEntry{size,         1000 * seed + 1,      64u >> seed, 32u >> seed,
                        128u >> seed, 8u + 8u * (seed % 2), seed};
}

void expectSameEntry(const TextureEntry& want, const TextureEntry& got) {
    EXPECT_EQ(want.entrySize, got.entrySize);
    EXPECT_EQ(want.swpOffset, got.swpOffset);
    EXPECT_EQ(want.width, got.width);
    EXPECT_EQ(want.height, got.height);
    EXPECT_EQ(want.pitch, got.pitch);
    EXPECT_EQ(want.depth, got.depth);
    EXPECT_EQ(want.mipFlag, got.mipFlag);
}

// Each test gets a folder of its own for its PID files, removed afterwards.
class DirectoryTest : public ::testing::Test {
protected:
    // The folder can only go once nothing holds its files open.
    void TearDown() override { level_.pid.close(); }

    // Writes the bytes as the PID file and opens it as the run does.
    void open(const Bytes& bytes) {
        level_.pid.close();
        const std::string path = scratch_.write("level.pid", bytes);
        level_.pid.open(path, std::ios::in | std::ios::binary);
        ASSERT_TRUE(level_.pid.is_open());
    }

    ScratchFolder scratch_ = ScratchFolder::forCurrentTest("dir-");
    LevelState level_;
};

TEST_F(DirectoryTest, MagicWordDecidesValidity) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"304 alone", {0x30, 0x01, 0x00, 0x00}, true},
        {"304 with anything after", {0x30, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x12}, true},
        {"305", {0x31, 0x01, 0x00, 0x00, 0x00, 0x00}, false},
        {"304 in the high half", {0x00, 0x00, 0x30, 0x01}, false},
        {"3 bytes of 304", {0x30, 0x01, 0x00}, false},
        {"empty file", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.bytes);
        EXPECT_EQ(c.valid, isValidDirectory(level_));
    }
}

TEST_F(DirectoryTest, HeaderGivesOffsetAndCountWhateverTheWordAtOffset4) {
    for (std::uint32_t word4 : {0u, 0xFFFFFFFFu, 304u}) {
        SCOPED_TRACE(word4);
        Bytes bytes = header(0x01020304, 0xA0B0C0D0);
        put32le(bytes.data() + 4, word4);
        bytes.resize(16);
        open(bytes);
        ASSERT_TRUE(readDirectoryHeader(level_));
        EXPECT_EQ(0x01020304u, level_.directoryOffset);
        EXPECT_EQ(0xA0B0C0D0u, level_.textureCount);
    }
}

TEST_F(DirectoryTest, TruncatedHeaderIsRefusedAndLeavesTheFields) {
    for (std::size_t length : {0u, 4u, 12u, 15u}) {
        SCOPED_TRACE(length);
        Bytes bytes = header(16, 3);
        bytes.resize(length);
        open(bytes);
        level_.directoryOffset = 7;
        level_.textureCount = 9;
        EXPECT_FALSE(readDirectoryHeader(level_));
        EXPECT_EQ(7u, level_.directoryOffset);
        EXPECT_EQ(9u, level_.textureCount);
    }
}

// Entries of 60, 64 and 56 bytes behind a gap after the header; what lies
// outside the named fields is filled with 0x00 or 0xFF and must not matter.
TEST_F(DirectoryTest, WalksEntriesOfDifferentLengthsIgnoringUnnamedBytes) {
    const std::vector<TextureEntry> entries = {entryOf(60, 0), entryOf(64, 1), entryOf(56, 2)};
    constexpr std::uint32_t kOffset = 40;
    for (unsigned char fill : {0x00, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(fill));
        Bytes bytes = header(kOffset, 3, fill);
        for (const TextureEntry& e : entries) appendEntry(bytes, e, fill);
        ASSERT_EQ(kOffset + 124 + 56, bytes.size());
        open(bytes);
        ASSERT_TRUE(readDirectoryHeader(level_));
        for (std::uint32_t block = 0; block < entries.size(); ++block) {
            SCOPED_TRACE(block);
            level_.blockNumber = block;
            ASSERT_TRUE(readEntry(level_));
            expectSameEntry(entries[block], level_.entry);
        }
    }
}

// Block 0 is read where directoryOffset points, even when the bytes before
// it look like an entry.
TEST_F(DirectoryTest, BlockZeroIsReadAtTheDirectoryOffset) {
    Bytes bytes = header(16 + 56, 1);
    put32le(bytes.data() + 16, 56);  // a decoy entry between header and directory
    put32le(bytes.data() + 20, 111);
    const TextureEntry want = entryOf(56, 1);
    appendEntry(bytes, want);
    open(bytes);
    ASSERT_TRUE(readDirectoryHeader(level_));
    level_.blockNumber = 0;
    ASSERT_TRUE(readEntry(level_));
    expectSameEntry(want, level_.entry);
}

// An earlier read that hit the end of the file must not spoil the next one.
TEST_F(DirectoryTest, ReadsAfterTheStreamHitTheEnd) {
    Bytes bytes = header(16, 2);
    appendEntry(bytes, entryOf(60, 0));
    appendEntry(bytes, entryOf(56, 1));
    open(bytes);
    ASSERT_TRUE(readDirectoryHeader(level_));
    char sink[512];
    level_.pid.read(sink, sizeof sink);
    ASSERT_TRUE(level_.pid.eof());
    level_.blockNumber = 1;
    ASSERT_TRUE(readEntry(level_));
    expectSameEntry(entryOf(56, 1), level_.entry);
    EXPECT_TRUE(isValidDirectory(level_));
}

// Every way the walk can fail leaves the entry as it was.
TEST_F(DirectoryTest, RefusesEntriesTheFileDoesNotHoldOrThatDoNotMoveOn) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> sizes;  // entrySize of each entry
        std::size_t cut;                   // bytes cut off the file's end
        std::uint32_t block;
    };
    const std::vector<Case> cases = {
        {"walked entry of size 0", {0, 60, 56}, 0, 2},
        {"walked entry of size 4", {60, 4, 56}, 0, 2},
        {"walked entry of size 55", {55, 56}, 0, 1},
        {"wanted entry of size 0", {60, 0}, 0, 1},
        {"wanted entry of size 55", {55}, 0, 0},
        {"walked entry ends beyond the file", {60, 200}, 100, 2},
        {"walk runs off the end", {60, 56}, 0, 2},
        {"wanted entry with fewer than 56 bytes", {60, 56}, 1, 1},
        {"wanted entry claims more than the file holds", {60, 64}, 4, 1},
        {"a block number far past the directory", {60, 56}, 0, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = header(16, static_cast<std::uint32_t>(c.sizes.size()));
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            appendEntry(bytes, entryOf(c.sizes[i], static_cast<std::uint32_t>(i)));
        }
        bytes.resize(bytes.size() - c.cut);
        open(bytes);
        ASSERT_TRUE(readDirectoryHeader(level_));
        const TextureEntry before = entryOf(77, 3);
        level_.entry = before;
        level_.blockNumber = c.block;
        EXPECT_FALSE(readEntry(level_));
        expectSameEntry(before, level_.entry);
    }
}

TEST_F(DirectoryTest, DirectoryOffsetPastTheEndIsRefused) {
    Bytes bytes = header(16, 1);
    put32le(bytes.data() + 8, 5000);
    appendEntry(bytes, entryOf(56, 0));
    open(bytes);
    ASSERT_TRUE(readDirectoryHeader(level_));
    level_.blockNumber = 0;
    EXPECT_FALSE(readEntry(level_));
}

// A directory that starts just below 4 GiB: the entry after it lies beyond
// what 32 bits can count. The file is sparse where the file system allows.
TEST_F(DirectoryTest, WalksPastFourGibibytes) {
    constexpr std::uint32_t kOffset = 0xFFFFFFFFu - 55;
    Bytes head = header(16, 2);
    put32le(head.data() + 8, kOffset);
    Bytes tail;
    appendEntry(tail, entryOf(56, 0));
    appendEntry(tail, entryOf(60, 1));

    const fs::path path = scratch_.path("big.pid");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()), 16);
    }
    std::error_code ec;
    fs::resize_file(path, kOffset, ec);
    if (ec) GTEST_SKIP() << "no room for a 4 GiB file: " << ec.message();
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(tail.data()),
                  static_cast<std::streamsize>(tail.size()));
        ASSERT_TRUE(out.good());
    }
    level_.pid.open(path, std::ios::in | std::ios::binary);
    ASSERT_TRUE(readDirectoryHeader(level_));
    ASSERT_EQ(kOffset, level_.directoryOffset);
    level_.blockNumber = 1;
    ASSERT_TRUE(readEntry(level_));
    expectSameEntry(entryOf(60, 1), level_.entry);
}

}  // namespace
