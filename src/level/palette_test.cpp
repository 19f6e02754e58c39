/*
 * Checks how palettes are found and read in a PID file by building small levels in memory,
 * damaging single words or cutting the bytes, and comparing status, wording and colours with what
 * is expected. A builder lays out header, palette chunks and one directory entry, and remembers
 * where each chunk starts so that a case can alter it. Most reads are table-driven and take two
 * routes, a single read and a walk over all palettes, which have to agree. The rest covers the
 * cursor that walks palette by palette, an unreadable stream, the written chunk layout, the hash
 * and the grey palette.
 */
#include "level/palette.h"

#include "io/little_endian.h"
#include "level/directory.h"
#include "level/texture_id.h"
#include "test_support/palettes.h"
#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

using test_support::paletteOf;

// Colour counts differ from palette to palette, so reading the wrong chunk shows up at once. A
// chunk takes 16 + 4 x colours bytes: 28 for kP0, 36 for kP1, 1040 for kP2, 16 for kEmpty and 20
// for kOne. The sizes in the cases below follow from these.
const Palette kP0 = paletteOf(3, 10);
const Palette kP1 = paletteOf(5, 50);
const Palette kP2 = paletteOf(256, 90);
const Palette kEmpty = paletteOf(0, 0);
const Palette kOne = paletteOf(1, 7);

// A PID in the game's layout: the header, the palettes, one entry.
struct Level {
    Bytes bytes;
    // Offsets from the start of the file, header included, so they index bytes directly. They are
    // fixed when the level is built and don't follow later changes to size words.
    std::vector<std::size_t> chunks;  // where each palette's chunk starts

    // Writes four bytes with no bounds check, so the word must lie wholly inside bytes. Change
    // words before cutting the file short.
    void setWord(std::size_t at, std::uint32_t value) { put32le(bytes.data() + at, value); }
    void setChunkWord(std::size_t chunk, std::size_t field, std::uint32_t value) {
        setWord(chunks[chunk] + field, value);
    }
    // Goes by the size word as it stands in bytes, so it must be called while that word is still
    // present and holds the real size.
    std::size_t chunkEnd(std::size_t chunk) const {
        return chunks[chunk] + get32le(bytes.data() + chunks[chunk] + kChunkSizeField);
    }
};

// slack[i] bytes are added to chunk i (taken off where negative), its size
// word following.
Level gameLevel(const std::vector<Palette>& palettes, const std::vector<int>& slack = {}) {
    Level level;
    Bytes chunks;
    for (std::size_t i = 0; i < palettes.size(); ++i) {
        level.chunks.push_back(kGameHeaderSize + chunks.size());
        // Counts from the start of chunks, unlike level.chunks, because the header is put in front
        // only after the loop has fixed directoryOffset.
        const std::size_t at = chunks.size();
        appendPalette(chunks, palettes[i]);
        const int extra = i < slack.size() ? slack[i] : 0;
        // The sum is made in int because extra may be negative. Growth is filled with 0x77, so
        // bytes after the colours can't pass for zeros; shrinking by 4 takes off exactly the spare
        // slot.
        chunks.resize(static_cast<std::size_t>(static_cast<int>(chunks.size()) + extra), 0x77);
        // appendPalette wrote the size without the slack, so it's written again here. data() is
        // fetched after the resize, which may have moved the buffer.
        put32le(chunks.data() + at + kChunkSizeField,
                static_cast<std::uint32_t>(chunks.size() - at));
    }
    DirectoryHeader header;
    // The directory starts right behind the last chunk, where appendEntry puts the single entry
    // once header and chunks are in place.
    header.directoryOffset = static_cast<std::uint32_t>(kGameHeaderSize + chunks.size());
    header.textureCount = 1;
    header.paletteOffset = kGameHeaderSize;
    header.paletteCount = static_cast<std::uint32_t>(palettes.size());
    appendGameHeader(level.bytes, header);
    level.bytes.insert(level.bytes.end(), chunks.begin(), chunks.end());
    TextureEntry entry{56, 0, 4, 4, 4, 8, 0};
    entry.palette = 0;
    appendEntry(level.bytes, entry);
    return level;
}

Level threePalettes() {
    return gameLevel({kP0, kP1, kP2});
}

std::istringstream streamOf(const Bytes& bytes) {
    return std::istringstream(std::string(bytes.begin(), bytes.end()),
                              std::ios::in | std::ios::binary);
}

// Reads the header in two steps: the directory fields first, then the palette words into the same
// struct. It uses EXPECT because ASSERT can't be used in a function that returns a value; a failed
// read is reported and the test goes on.
DirectoryHeader headerOf(std::istream& pid) {
    DirectoryHeader header;
    EXPECT_TRUE(readDirectoryHeader(pid, header));
    readPaletteWords(pid, header);
    return header;
}

void expectSameColours(const std::vector<Colour>& want, const std::vector<Colour>& got) {
    // Stops before the loop could index past the shorter vector. ASSERT leaves only this helper;
    // the calling test carries on.
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(want[i].blue, got[i].blue);
        EXPECT_EQ(want[i].green, got[i].green);
        EXPECT_EQ(want[i].red, got[i].red);
    }
}

struct ReadCase {
    const char* name;
    // A function rather than a ready level, so each case damages its own fresh copy.
    std::function<Level()> level;
    std::uint32_t number;
    PaletteStatus status;
    // Differs from number when the walk stops early: asking for palette 2 while chunk 0 has a bad
    // size gives number 2 and chunk 0.
    std::uint32_t chunk;     // the palette the result is about
    const char* reason;      // paletteReason's words
    // Null unless status is read; the loop dereferences it only then.
    const Palette* colours;  // read: the palette expected
};

// Two colours, a count no expected palette has, so an untouched result can't be mistaken for one
// that was read.
const Palette kSentinel = paletteOf(2, 200);

// Each case reads one palette by a walk of its own, and again out of one
// walk over all of them: both give the same result and colours, and a
// palette that isn't read leaves the one given as it was.
TEST(ReadPalette, GivesTheColoursOrWhyThereAreNone) {
    using S = PaletteStatus;
    // The cases go from successful reads to absent palettes, files that end too soon, sizes that
    // are too small and counts that are too high. Several refusals are paired with a case that
    // steps over the same damage.
    const std::vector<ReadCase> cases = {
        {"first palette", threePalettes, 0, S::read, 0, "palette 0 of 3 colours", &kP0},
        {"a whole table behind two chunks of other lengths", threePalettes, 2, S::read, 2,
         "palette 2 of 256 colours", &kP2},
        {"a palette of no colours",
         [] {
             return gameLevel({kP0, kEmpty, kP1});
         },
         1, S::read, 1, "palette 1 of 0 colours", &kEmpty},
        {"the palette after one of no colours",
         [] {
             return gameLevel({kP0, kEmpty, kP1});
         },
         2, S::read, 2, "palette 2 of 5 colours", &kP1},
        {"one colour", [] { return gameLevel({kOne}); }, 0, S::read, 0, "palette 0 of 1 colour",
         &kOne},
        {"the colours' fourth bytes aren't read",
         [] {
             Level l = threePalettes();
             for (std::size_t i = 0; i < kP1.colours.size(); ++i) {
                 // Only the byte after blue, green and red changes. The colours and the hash
                 // expected are still those of kP1, so the altered table must not be refused for
                 // its hash.
                 l.bytes[l.chunks[1] + kColoursField + kColourSize * i + 3] = 0x7F;
             }
             return l;
         },
         1, S::read, 1, "palette 1 of 5 colours", &kP1},
        {"the walk steps by size, past bytes after the colours",
         [] {
             // Chunk 0 grows from 28 to 37 bytes and chunk 1 from 36 to 76, so palette 2 starts
             // 113 bytes after paletteOffset, which isn't a multiple of 4. A step worked out from
             // the colour count would land at 64.
             return gameLevel({kP0, kP1, kP2}, {9, 40});
         },
         2, S::read, 2, "palette 2 of 256 colours", &kP2},
        {"chunks without the spare slot",
         [] {
             return gameLevel({kP0, kP1, kP2}, {-4, -4});
         },
         2, S::read, 2, "palette 2 of 256 colours", &kP2},
        {"a chunk of only its head",
         [] {
             // 16 - 4 leaves 12 bytes: size, count and hash. This is the smallest size the walk
             // accepts; 11 is refused further down.
             return gameLevel({kEmpty, kP1}, {-4});
         },
         1, S::read, 1, "palette 1 of 5 colours", &kP1},

        {"the block's palette is none", threePalettes, kNoPalette, S::noPalette, kNoPalette,
         "the block has no palette", nullptr},
        {"the number past paletteCount", threePalettes, 3, S::notInLevel, 3,
         "the level has no palette 3", nullptr},
        {"a level of no palettes",
         [] {
             Level l = threePalettes();
             // The three chunks stay in the file; the count alone decides that there is no palette
             // 0.
             l.setWord(kPaletteCountField, 0);
             return l;
         },
         0, S::notInLevel, 0, "the level has no palette 0", nullptr},

        {"paletteOffset at the file's end",
         [] {
             Level l = threePalettes();
             l.setWord(kPaletteOffsetField, static_cast<std::uint32_t>(l.bytes.size()));
             return l;
         },
         0, S::pastFileEnd, 0, "palette 0 runs past the end of the PID file", nullptr},
        {"paletteOffset far past the file",
         [] {
             Level l = threePalettes();
             // Adding the 12 bytes of a chunk's head in 32 bits would wrap to 11, inside the file,
             // so the end check has to hold without wrapping.
             l.setWord(kPaletteOffsetField, 0xFFFFFFFF);
             return l;
         },
         1, S::pastFileEnd, 0,
         "palette 1 lies behind palette 0, which runs past the end of the PID file", nullptr},
        {"the file ends inside the chunk's head",
         [] {
             Level l = threePalettes();
             // Eight bytes keep the size and the count but cut off the hash.
             l.bytes.resize(l.chunks[2] + 8);
             return l;
         },
         2, S::pastFileEnd, 2, "palette 2 runs past the end of the PID file", nullptr},
        {"the file ends inside the colours",
         [] {
             Level l = threePalettes();
             // 100 bytes hold the head and 22 of the 256 colours.
             l.bytes.resize(l.chunks[2] + 100);
             return l;
         },
         2, S::pastFileEnd, 2, "palette 2 runs past the end of the PID file", nullptr},
        {"the file ends in the spare slot",
         [] {
             Level l = threePalettes();
             // All 256 colours are there, ending at byte 1036 of the chunk's 1040. The chunk still
             // counts as cut, because its whole claimed size must fit in the file.
             l.bytes.resize(l.chunkEnd(2) - 1);
             return l;
         },
         2, S::pastFileEnd, 2, "palette 2 runs past the end of the PID file", nullptr},
        {"the palettes before a cut one are read",
         [] {
             Level l = threePalettes();
             // The same cut as for palette 2 above, but the walk to palette 1 ends before it, so
             // damage behind the wanted palette does no harm.
             l.bytes.resize(l.chunks[2] + 8);
             return l;
         },
         1, S::read, 1, "palette 1 of 5 colours", &kP1},
        {"a walked chunk's size runs past the end",
         [] {
             Level l = threePalettes();
             l.setChunkWord(0, kChunkSizeField, 0xFFFFFFFF);
             return l;
         },
         2, S::pastFileEnd, 0,
         "palette 2 lies behind palette 0, which runs past the end of the PID file", nullptr},
        {"paletteCount above the chunks the file holds",
         [] {
             Level l = threePalettes();
             l.setWord(kPaletteCountField, 5);
             // Drops the directory entry too, so the file ends exactly where chunk 3 would start.
             // Otherwise the entry's bytes would be taken for a chunk.
             l.bytes.resize(l.chunkEnd(2));
             return l;
         },
         4, S::pastFileEnd, 3,
         "palette 4 lies behind palette 3, which runs past the end of the PID file", nullptr},

        {"a walked chunk of size 0",
         [] {
             Level l = threePalettes();
             // A step of 0 bytes would leave the walk on the same chunk for each number, giving
             // chunk 0's colours as palette 2.
             l.setChunkWord(0, kChunkSizeField, 0);
             return l;
         },
         2, S::sizeTooSmall, 0,
         "palette 2 lies behind palette 0, which claims 0 bytes, too few for its header", nullptr},
        {"a walked chunk of size 4",
         [] {
             Level l = threePalettes();
             l.setChunkWord(1, kChunkSizeField, 4);
             return l;
         },
         2, S::sizeTooSmall, 1,
         "palette 2 lies behind palette 1, which claims 4 bytes, too few for its header", nullptr},
        {"a wanted chunk of size 11",
         [] {
             Level l = threePalettes();
             l.setChunkWord(1, kChunkSizeField, 11);
             return l;
         },
         1, S::sizeTooSmall, 1, "palette 1 claims 11 bytes, too few for its header", nullptr},
        {"a size too small for its colours",
         [] {
             Level l = threePalettes();
             // Five colours need 12 + 5 x 4 = 32 bytes and the chunk has 28. The spare slot isn't
             // part of that need, as the chunks without one show.
             l.setChunkWord(0, kColoursUsedField, 5);
             return l;
         },
         0, S::sizeTooSmall, 0, "palette 0 claims 28 bytes, too few for its 5 colours", nullptr},
        {"a size too small for its colours is stepped over",
         [] {
             Level l = threePalettes();
             // The size word is still the true 28, so the next chunk is found although this one's
             // colours would be refused.
             l.setChunkWord(0, kColoursUsedField, 5);
             return l;
         },
         1, S::read, 1, "palette 1 of 5 colours", &kP1},

        {"257 colours", [] { return gameLevel({paletteOf(257, 1)}); }, 0, S::tooManyColours, 0,
         "palette 0 claims 257 colours", nullptr},
        {"palette 3 claims 300 colours",
         [] {
             // The chunk is honestly 16 + 4 x 300 = 1216 bytes long, so only the count is at
             // fault.
             return gameLevel({kP0, kP1, kP2, paletteOf(300, 3)});
         },
         3, S::tooManyColours, 3, "palette 3 claims 300 colours", nullptr},
        {"a claim of 2^32 - 1 colours in a small chunk",
         [] {
             Level l = threePalettes();
             // In 32 bits, 12 + 4 x this count wraps to 8, which would seem to fit the 36-byte
             // chunk. The expected status shows that the count's limit is decided ahead of the
             // size.
             l.setChunkWord(1, kColoursUsedField, 0xFFFFFFFF);
             return l;
         },
         1, S::tooManyColours, 1, "palette 1 claims 4294967295 colours", nullptr},
        {"a palette of too many colours is stepped over",
         [] {
             Level l = threePalettes();
             l.setChunkWord(1, kColoursUsedField, 300);
             return l;
         },
         2, S::read, 2, "palette 2 of 256 colours", &kP2},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Level level = c.level();
        std::istringstream pid = streamOf(level.bytes);
        const DirectoryHeader header = headerOf(pid);

        Palette got = kSentinel;
        const PaletteResult result = readPalette(pid, header, c.number, got);
        EXPECT_EQ(c.status, result.status);
        EXPECT_EQ(c.number, result.number);
        EXPECT_EQ(c.chunk, result.chunk);
        EXPECT_EQ(c.reason, paletteReason(result));
        const Palette& want = c.status == S::read ? *c.colours : kSentinel;
        expectSameColours(want.colours, got.colours);
        EXPECT_EQ(want.hash, got.hash);

        // Runs on the stream the single read has just used, so the result must not depend on where
        // that read left off.
        const LevelPalettes all = readPalettes(pid, header);
        const Palette* found = nullptr;
        // Compares the whole result, so the number asked for and the chunk that stopped the walk
        // must agree as well as the status.
        EXPECT_EQ(result, findPalette(all, c.number, found));
        // Guards the dereference below. A failure here ends the whole test, and the remaining
        // cases aren't run.
        ASSERT_EQ(c.status == S::read, found != nullptr);
        if (found != nullptr) expectSameColours(want.colours, found->colours);
    }
}

// A stream that can't tell its length: whatever the number inside the
// level, the palette can't be read.
TEST(ReadPalette, AStreamThatCantBeReadIsSaidSo) {
    // A stream built on a null buffer starts with badbit set. The header is filled in by hand,
    // since none can be read from it.
    std::istream broken(nullptr);
    DirectoryHeader header;
    header.paletteOffset = kGameHeaderSize;
    header.paletteCount = 2;
    Palette got = kSentinel;
    const PaletteResult result = readPalette(broken, header, 1, got);
    EXPECT_EQ(PaletteStatus::unreadable, result.status);
    EXPECT_EQ("the PID file can't be read", paletteReason(result));
    expectSameColours(kSentinel.colours, got.colours);
    EXPECT_EQ(PaletteStatus::unreadable, readPalettes(broken, header).stop.status);
}

// One cursor reads the palettes in turn, steps over one whose colours are
// refused, and stays at one it can't step over, saying the same again.
TEST(PaletteCursor, WalksOnceStepsOverRefusedColoursAndStaysWhereItCantMoveOn) {
    Level level = gameLevel({kP0, kP1, kP2, kP0});
    // Chunk 1 keeps its true size and can be passed; chunk 3 gets a size below the 12-byte head
    // and can't.
    level.setChunkWord(1, kColoursUsedField, 400);
    level.setChunkWord(3, kChunkSizeField, 4);
    std::istringstream pid = streamOf(level.bytes);
    PaletteCursor cursor = palettesOf(pid, headerOf(pid));

    Palette got;
    EXPECT_EQ(PaletteStatus::read, nextPalette(cursor, got).status);
    expectSameColours(kP0.colours, got.colours);
    EXPECT_EQ(PaletteStatus::tooManyColours, nextPalette(cursor, got).status);
    // Still the colours of palette 0: a refused palette leaves the one passed in unchanged.
    expectSameColours(kP0.colours, got.colours);
    EXPECT_EQ(PaletteStatus::read, nextPalette(cursor, got).status);
    expectSameColours(kP2.colours, got.colours);
    for (int again = 0; again < 2; ++again) {
        const PaletteResult stuck = nextPalette(cursor, got);
        EXPECT_EQ(PaletteStatus::sizeTooSmall, stuck.status);
        EXPECT_EQ(3u, stuck.chunk);
        EXPECT_EQ(3u, cursor.number);
    }

    // Puts back the real size of kP0's chunk, 16 + 4 x 3, so the walk can get past it. Chunk 1 is
    // still refused and stepped over.
    level.setChunkWord(3, kChunkSizeField, 28);
    pid = streamOf(level.bytes);
    cursor = palettesOf(pid, headerOf(pid));
    // Four calls use up the four palettes, the refused one included; their results were checked
    // above. The fifth call asks for number 4, one past the last.
    for (int n = 0; n < 4; ++n) nextPalette(cursor, got);
    const PaletteResult end = nextPalette(cursor, got);
    EXPECT_EQ(PaletteStatus::notInLevel, end.status);
    EXPECT_EQ("the level has no palette 4", paletteReason(end));
}

// A bump-mapped 16-bit block's palette is its picture's whole table: the
// reader gives every colour, not only the 64 its pixels can reach.
TEST(ReadPalette, ABumpMappedBlocksPaletteIsReadWhole) {
    const Palette table = paletteOf(200, 33);
    Bytes chunks;
    appendPalette(chunks, kP0);
    appendPalette(chunks, table);
    DirectoryHeader header;
    header.directoryOffset = static_cast<std::uint32_t>(kGameHeaderSize + chunks.size());
    header.textureCount = 1;
    header.paletteOffset = kGameHeaderSize;
    header.paletteCount = 2;
    Bytes bytes;
    appendGameHeader(bytes, header);
    bytes.insert(bytes.end(), chunks.begin(), chunks.end());
    TextureEntry bumpy{56, 0, 64, 64, 128, 16, 0};
    bumpy.bumpMap = 1;
    bumpy.palette = 1;
    appendEntry(bytes, bumpy);

    // Declared before the stream, so the stream is destroyed first and the file is closed by the
    // time the folder object goes.
    ScratchFolder scratch = ScratchFolder::forCurrentTest("palette-");
    std::ifstream pid(scratch.write("level.pid", bytes), std::ios::in | std::ios::binary);
    const DirectoryHeader read = headerOf(pid);
    TextureEntry entry;
    EntryFault fault;
    // The palette number comes from the entry as read back from disk, so this follows the path
    // from directory entry to colours. ASSERT, because entry is used below.
    ASSERT_TRUE(readEntry(pid, read, 0, entry, fault));
    ASSERT_EQ(16u, entry.depth);
    Palette got;
    ASSERT_EQ(PaletteStatus::read, readPalette(pid, read, entry.palette, got).status);
    expectSameColours(table.colours, got.colours);
    // Makes sure the table is longer than the pixels' reach; with a shorter one, a reader that
    // stopped there would pass as well.
    EXPECT_LT(kBumpPaletteReach, got.colours.size());
}

// The chunk as the game writes it: size 16 + 4 x colours, coloursUsed, the
// hash, blue green red 0 for each colour, the spare slot 0.
TEST(AppendPalette, WritesTheGamesLayout) {
    Palette palette;
    palette.colours = {Colour{1, 2, 3}, Colour{0xFD, 0xFE, 0xFF}};
    palette.hash = 0x11223344;
    // One byte is already there, so the test also shows that the chunk is added behind existing
    // content and that its size, 16 + 4 x 2 = 24, doesn't count that byte.
    Bytes bytes = {0xAA};
    appendPalette(bytes, palette);
    const Bytes want = {0xAA, 24, 0, 0, 0,    2,    0,    0, 0, 0x44, 0x33, 0x22, 0x11,
                        1,    2,  3, 0, 0xFD, 0xFE, 0xFF, 0, 0, 0,    0,    0};
    EXPECT_EQ(want, bytes);
}

// The hash this tool writes is the CRC-32 of the colour table as written.
TEST(PaletteHash, IsTheCrcOfTheWrittenColours) {
    Bytes chunk;
    appendPalette(chunk, kP1);
    // Covers 4 x 5 = 20 bytes, the zero fourth byte of each colour included, and leaves out the
    // head and the spare slot.
    EXPECT_EQ(crc32(chunk.data() + kColoursField, kColourSize * kP1.colours.size()),
              paletteHash(kP1));
    // Same number of colours but other values, so the hash must depend on the colours and not just
    // on their count.
    EXPECT_NE(paletteHash(kP1), paletteHash(paletteOf(5, 51)));
}

TEST(GreyPalette, IsIndexForIndexAGreyLevel) {
    const Palette grey = greyPalette();
    // Has to hold before the loop, which indexes up to 255.
    ASSERT_EQ(kMaxPaletteColours, grey.colours.size());
    for (std::uint32_t i : {0u, 1u, 128u, 255u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ((Colour{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                          static_cast<std::uint8_t>(i)}),
                  grey.colours[i]);
    }
}

}  // namespace
