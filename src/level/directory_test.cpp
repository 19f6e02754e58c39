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
    Bytes bytes;
    appendDirectoryHeader(bytes, DirectoryHeader{directoryOffset, textureCount}, fill);
    bytes.resize(std::max<std::size_t>(bytes.size(), directoryOffset), fill);
    return bytes;
}

TextureEntry entryOf(std::uint32_t size, std::uint32_t seed) {
    TextureEntry entry{size,         1000 * seed + 1,      64u >> seed, 32u >> seed,
                       128u >> seed, 8u + 8u * (seed % 2), seed};
    entry.transparent = seed % 2;
    entry.bumpMap = (seed + 1) % 2;
    entry.palette = seed == 2 ? kNoPalette : seed;
    entry.textureId = 0xD0000000u + seed;
    return entry;
}

void expectSameEntry(const TextureEntry& want, const TextureEntry& got) {
    EXPECT_EQ(want.entrySize, got.entrySize);
    EXPECT_EQ(want.swpOffset, got.swpOffset);
    EXPECT_EQ(want.width, got.width);
    EXPECT_EQ(want.height, got.height);
    EXPECT_EQ(want.pitch, got.pitch);
    EXPECT_EQ(want.depth, got.depth);
    EXPECT_EQ(want.mipFlag, got.mipFlag);
    EXPECT_EQ(want.transparent, got.transparent);
    EXPECT_EQ(want.bumpMap, got.bumpMap);
    EXPECT_EQ(want.palette, got.palette);
    EXPECT_EQ(want.textureId, got.textureId);
}

// Each test gets a folder of its own for its PID files, removed afterwards.
class DirectoryTest : public ::testing::Test {
protected:
    // The folder can only go once nothing holds its files open.
    void TearDown() override { pid_.close(); }

    // Writes the bytes as the PID file and opens it as the run does.
    void open(const Bytes& bytes) {
        pid_.close();
        const std::string path = scratch_.write("level.pid", bytes);
        pid_.open(path, std::ios::in | std::ios::binary);
        ASSERT_TRUE(pid_.is_open());
    }

    ScratchFolder scratch_ = ScratchFolder::forCurrentTest("dir-");
    bool read(std::uint32_t block) { return readEntry(pid_, header_, block, entry_, fault_); }

    std::ifstream pid_;
    DirectoryHeader header_;
    TextureEntry entry_;
    EntryFault fault_;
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
        EXPECT_EQ(c.valid, isValidDirectory(pid_));
    }
}

TEST_F(DirectoryTest, HeaderGivesOffsetAndCountWhateverTheWordAtOffset4) {
    for (std::uint32_t word4 : {0u, 0xFFFFFFFFu, 304u}) {
        SCOPED_TRACE(word4);
        Bytes bytes = header(0x01020304, 0xA0B0C0D0);
        put32le(bytes.data() + 4, word4);
        bytes.resize(16);
        open(bytes);
        ASSERT_TRUE(readDirectoryHeader(pid_, header_));
        EXPECT_EQ(0x01020304u, header_.directoryOffset);
        EXPECT_EQ(0xA0B0C0D0u, header_.textureCount);
    }
}

TEST_F(DirectoryTest, TruncatedHeaderIsRefusedAndLeavesTheFields) {
    for (std::size_t length : {0u, 4u, 12u, 15u}) {
        SCOPED_TRACE(length);
        Bytes bytes = header(16, 3);
        bytes.resize(length);
        open(bytes);
        header_.directoryOffset = 7;
        header_.textureCount = 9;
        EXPECT_FALSE(readDirectoryHeader(pid_, header_));
        EXPECT_EQ(7u, header_.directoryOffset);
        EXPECT_EQ(9u, header_.textureCount);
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
        ASSERT_TRUE(readDirectoryHeader(pid_, header_));
        for (std::uint32_t block = 0; block < entries.size(); ++block) {
            SCOPED_TRACE(block);
            ASSERT_TRUE(read(block));
            expectSameEntry(entries[block], entry_);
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
    ASSERT_TRUE(readDirectoryHeader(pid_, header_));
    ASSERT_TRUE(read(0));
    expectSameEntry(want, entry_);
}

// An earlier read that hit the end of the file must not spoil the next one.
TEST_F(DirectoryTest, ReadsAfterTheStreamHitTheEnd) {
    Bytes bytes = header(16, 2);
    appendEntry(bytes, entryOf(60, 0));
    appendEntry(bytes, entryOf(56, 1));
    open(bytes);
    ASSERT_TRUE(readDirectoryHeader(pid_, header_));
    char sink[512];
    pid_.read(sink, sizeof sink);
    ASSERT_TRUE(pid_.eof());
    ASSERT_TRUE(read(1));
    expectSameEntry(entryOf(56, 1), entry_);
    EXPECT_TRUE(isValidDirectory(pid_));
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
        ASSERT_TRUE(readDirectoryHeader(pid_, header_));
        const TextureEntry before = entryOf(77, 3);
        entry_ = before;
        EXPECT_FALSE(read(c.block));
        expectSameEntry(before, entry_);
    }
}

TEST_F(DirectoryTest, DirectoryOffsetPastTheEndIsRefused) {
    Bytes bytes = header(16, 1);
    put32le(bytes.data() + 8, 5000);
    appendEntry(bytes, entryOf(56, 0));
    open(bytes);
    ASSERT_TRUE(readDirectoryHeader(pid_, header_));
    EXPECT_FALSE(read(0));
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
    pid_.open(path, std::ios::in | std::ios::binary);
    ASSERT_TRUE(readDirectoryHeader(pid_, header_));
    ASSERT_EQ(kOffset, header_.directoryOffset);
    ASSERT_TRUE(read(1));
    expectSameEntry(entryOf(60, 1), entry_);
}

// The writer puts each field at the offset the directory's layout gives.
TEST(DirectoryWriter, PutsEachFieldAtItsOffset) {
    Bytes bytes;
    appendDirectoryHeader(bytes, DirectoryHeader{0x11223344, 0x55667788, 0x99, 0x98}, 0xAB);
    TextureEntry entry{60, 0x0A0B0C0D, 64, 32, 130, 16, 0x00402020};
    entry.transparent = 2;
    entry.bumpMap = 3;
    entry.palette = 0x01020304;
    entry.textureId = 0xF1F2F3F4;
    entry.colour = 0x00E1E2E3;
    appendEntry(bytes, entry, 0xCD);
    ASSERT_EQ(16u + 60u, bytes.size());
    const struct {
        std::size_t at;
        std::uint32_t value;
    } words[] = {{0, 304},         {4, 0xABABABAB},  {8, 0x11223344},  {12, 0x55667788},
                 {16, 60},         {20, 0x0A0B0C0D}, {24, 64},         {28, 32},
                 {32, 130},        {36, 16},         {40, 0x00E1E2E3}, {44, 2},
                 {48, 3},          {52, 0xCDCDCDCD}, {56, 0x01020304}, {60, 0xCDCDCDCD},
                 {64, 0xF1F2F3F4}, {68, 0x00402020}, {72, 0xCDCDCDCD}};
    for (const auto& w : words) {
        SCOPED_TRACE(w.at);
        EXPECT_EQ(w.value, get32le(bytes.data() + w.at));
    }
}

// The header as the game writes it: texloom's 16 bytes, then the palette
// words and the two paging words.
TEST(DirectoryWriter, WritesTheGamesHeader) {
    Bytes bytes = {0xEE};
    appendGameHeader(bytes, DirectoryHeader{0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00});
    ASSERT_EQ(1u + 32u, bytes.size());
    const std::uint32_t words[] = {304, 16, 0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00, 0, 0};
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(words[i], get32le(bytes.data() + 1 + 4 * i));
    }
}

// The words at 24, 28, 32, 40 and 48 are read into fields of their own;
// whatever they hold, the seven fields texloom uses read the same.
TEST_F(DirectoryTest, TheOtherNamedWordsChangeNoneOfTheSevenFields) {
    const TextureEntry want = entryOf(60, 1);
    for (std::size_t field :
         {kColourField, kTransparentField, kBumpMapField, kPaletteField, kTextureIdField}) {
        for (std::uint32_t value : {0u, 0xFFFFFFFFu, 0x12345678u}) {
            SCOPED_TRACE(testing::Message() << field << ": " << value);
            Bytes bytes = header(16, 1);
            appendEntry(bytes, want);
            put32le(bytes.data() + 16 + field, value);
            open(bytes);
            ASSERT_TRUE(readDirectoryHeader(pid_, header_));
            ASSERT_TRUE(read(0));
            EXPECT_EQ(want.entrySize, entry_.entrySize);
            EXPECT_EQ(want.swpOffset, entry_.swpOffset);
            EXPECT_EQ(want.width, entry_.width);
            EXPECT_EQ(want.height, entry_.height);
            EXPECT_EQ(want.pitch, entry_.pitch);
            EXPECT_EQ(want.depth, entry_.depth);
            EXPECT_EQ(want.mipFlag, entry_.mipFlag);
            const std::uint32_t got = field == kColourField        ? entry_.colour
                                      : field == kTransparentField ? entry_.transparent
                                      : field == kBumpMapField     ? entry_.bumpMap
                                      : field == kPaletteField     ? entry_.palette
                                                                   : entry_.textureId;
            EXPECT_EQ(value, got);
        }
    }
}

// The palette words are the header's where the file holds them and the
// directory starts after them; otherwise the level has no palettes. The
// header texloom reads is the same either way.
TEST_F(DirectoryTest, PaletteWordsAreReadOnlyWhereTheHeaderHoldsThem) {
    struct Case {
        const char* name;
        std::uint32_t directoryOffset;
        std::size_t length;  // of the file
        bool held;
    };
    const std::vector<Case> cases = {
        {"the game's header", 32, 32, true},
        {"a directory right after the words", 24, 24, true},
        {"a file that ends inside paletteCount", 32, 23, false},
        {"a file that ends before the words", 32, 16, false},
        {"entries from byte 16 on, over the words", 16, 80, false},
        {"a directory that starts inside the words", 20, 80, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes;
        appendGameHeader(bytes, DirectoryHeader{c.directoryOffset, 7, 0x40, 3});
        bytes.resize(c.length, 0x5A);
        open(bytes);
        header_ = DirectoryHeader{1, 2, 0x77, 0x88};
        ASSERT_TRUE(readDirectoryHeader(pid_, header_));
        EXPECT_EQ(c.directoryOffset, header_.directoryOffset);
        EXPECT_EQ(7u, header_.textureCount);
        EXPECT_EQ(0x77u, header_.paletteOffset);
        EXPECT_EQ(0x88u, header_.paletteCount);
        EXPECT_EQ(c.held, readPaletteWords(pid_, header_));
        EXPECT_EQ(c.held ? 0x40u : 0u, header_.paletteOffset);
        EXPECT_EQ(c.held ? 3u : 0u, header_.paletteCount);
    }
}

// One cursor walks the whole directory, entry after entry, as readEntry
// finds each of them by a walk of its own; at a bad entry it stops there.
TEST_F(DirectoryTest, CursorWalksEveryEntryOnceAndStopsAtABadOne) {
    const std::vector<TextureEntry> entries = {entryOf(60, 0), entryOf(64, 1), entryOf(56, 2)};
    Bytes bytes = header(16, 4);
    for (const TextureEntry& e : entries) appendEntry(bytes, e);
    appendEntry(bytes, entryOf(40, 3));  // below the minimum
    open(bytes);
    ASSERT_TRUE(readDirectoryHeader(pid_, header_));
    EntryCursor cursor = entriesOf(pid_, header_);
    for (std::uint32_t block = 0; block < entries.size(); ++block) {
        SCOPED_TRACE(block);
        TextureEntry walked;
        ASSERT_TRUE(nextEntry(cursor, walked, fault_));
        expectSameEntry(entries[block], walked);
        ASSERT_TRUE(read(block));
        expectSameEntry(entries[block], entry_);
    }
    TextureEntry bad = entryOf(77, 3);
    EXPECT_FALSE(nextEntry(cursor, bad, fault_));
    EXPECT_EQ(EntryFault::belowMinimum, fault_.kind);
    EXPECT_EQ(3u, fault_.entry);
    EXPECT_EQ(40u, fault_.entrySize);
    expectSameEntry(entryOf(77, 3), bad);
    EXPECT_EQ(3u, cursor.number);
}

}  // namespace
