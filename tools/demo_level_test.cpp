#include "tools/demo_level.h"

#include "image/mip.h"
#include "io/little_endian.h"
#include "level/chain.h"
#include "level/directory.h"
#include "level/palette.h"
#include "level/swap_read.h"
#include "level/texture_id.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::istringstream streamOf(const std::vector<std::uint8_t>& bytes) {
    return std::istringstream(std::string(bytes.begin(), bytes.end()),
                              std::ios::in | std::ios::binary);
}

std::uint32_t crcOf(const std::vector<std::uint8_t>& bytes) {
    return crc32(bytes.data(), bytes.size());
}

class DemoLevelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(isValidDirectory(pid_));
        ASSERT_TRUE(readDirectoryHeader(pid_, header_));
        ASSERT_TRUE(readPaletteWords(pid_, header_));
    }

    const DemoLevel level_ = makeDemoLevel();
    std::istringstream pid_ = streamOf(level_.pid);
    DirectoryHeader header_;
};

// The goldens over the demo level (the sheet test's pictures, docs/sheet.png)
// were made over these bytes.
TEST_F(DemoLevelTest, KeepsItsSwapAndBumpFilesByteForByte) {
    EXPECT_EQ(17536u, level_.swp.size());
    EXPECT_EQ(0x4FFFD1DCu, crcOf(level_.swp));
    EXPECT_EQ(8192u, level_.bump.size());
    EXPECT_EQ(0xB306E934u, crcOf(level_.bump));
}

// The header, then every palette, then the entries from just past the last.
TEST_F(DemoLevelTest, IsLaidOutAsTheGameWritesItsLevels) {
    EXPECT_EQ(kGameBumpDepth, get32le(level_.pid.data() + kBumpDepthField));
    EXPECT_EQ(kGameHeaderSize, header_.paletteOffset);
    EXPECT_EQ(3u, header_.paletteCount);
    EXPECT_EQ(8u, header_.textureCount);
    PaletteCursor cursor = palettesOf(pid_, header_);
    Palette palette;
    for (std::uint32_t n = 0; n < header_.paletteCount; ++n) {
        ASSERT_EQ(PaletteStatus::read, nextPalette(cursor, palette).status);
    }
    EXPECT_EQ(header_.directoryOffset, cursor.position);
}

// The blocks where they always were; each entry with its texture's palette,
// flags and ID: a top level's high word 0, a mip level's its size and its
// palette's bits.
TEST_F(DemoLevelTest, EntriesKeepTheirBlocksAndCarryTheirTexturesFacts) {
    struct Block {
        std::uint32_t entrySize, swpOffset, width, height, pitch, depth, texture;
        bool mipLevel;
    };
    const Block blocks[] = {
        {56, 0, 64, 64, 64, 8, 0, false},     {60, 4096, 32, 32, 32, 8, 0, true},
        {64, 5120, 16, 16, 16, 8, 0, true},   {64, 5376, 64, 64, 128, 16, 1, false},
        {56, 13568, 32, 32, 64, 16, 1, true}, {60, 15616, 16, 16, 32, 16, 1, true},
        {56, 16128, 8, 8, 16, 16, 1, true},   {60, 16256, 48, 24, 52, 8, 2, false},
    };
    const LevelPalettes palettes = readPalettes(pid_, header_);
    EntryCursor cursor = entriesOf(pid_, header_);
    std::vector<std::uint32_t> ids;
    for (std::uint32_t n = 0; n < std::size(blocks); ++n) {
        SCOPED_TRACE(n);
        const Block& want = blocks[n];
        TextureEntry entry;
        EntryFault fault;
        ASSERT_TRUE(nextEntry(cursor, entry, fault));
        EXPECT_EQ(want.entrySize, entry.entrySize);
        EXPECT_EQ(want.swpOffset, entry.swpOffset);
        EXPECT_EQ(want.width, entry.width);
        EXPECT_EQ(want.height, entry.height);
        EXPECT_EQ(want.pitch, entry.pitch);
        EXPECT_EQ(want.depth, entry.depth);
        EXPECT_EQ(want.texture, entry.palette);
        EXPECT_EQ(want.depth == 16 ? 1u : 0u, entry.bumpMap);
        EXPECT_EQ(n == 7 ? 1u : 0u, entry.transparent);
        const Palette* palette = nullptr;
        ASSERT_EQ(PaletteStatus::read, findPalette(palettes, entry.palette, palette).status);
        EXPECT_EQ(want.mipLevel
                      ? mipLevelIdHigh(want.width, want.height, paletteHashBits(palette->hash))
                      : 0u,
                  entry.mipFlag);
        if (want.mipLevel) {
            EXPECT_EQ(ids.back(), entry.textureId);
        } else {
            ids.push_back(entry.textureId);
        }
    }
    EXPECT_EQ(3u, std::set<std::uint32_t>(ids.begin(), ids.end()).size());

    // The chains texloom finds by the high word.
    for (const auto& chain : {std::pair<std::uint32_t, std::size_t>{0, 3}, {3, 4}, {7, 1}}) {
        SCOPED_TRACE(chain.first);
        std::vector<ChainBlock> walked;
        EntryFault fault;
        ASSERT_TRUE(walkChain(pid_, header_, chain.first, false, walked, fault));
        EXPECT_EQ(chain.second, walked.size());
    }
}

int distanceSquared(Colour a, Colour b) {
    const int dr = a.red - b.red;
    const int dg = a.green - b.green;
    const int db = a.blue - b.blue;
    return dr * dr + dg * dg + db * db;
}

// The indices the demo's blocks and bitmaps use lie far apart in colour in
// each palette they are shown in, so that an export in colour shows stripes
// and a ring; the stripes' indices are below 64, where a 16-bit block's
// pixels reach.
TEST_F(DemoLevelTest, PalettesShowTheDemosIndicesInClearlyDifferentColours) {
    struct Pair {
        std::uint32_t palette, a, b;
    };
    const Pair pairs[] = {{0, 12, 40}, {1, 12, 40}, {2, 30, 200}};
    const LevelPalettes palettes = readPalettes(pid_, header_);
    for (const Pair& p : pairs) {
        SCOPED_TRACE(testing::Message() << p.palette << ": " << p.a << ", " << p.b);
        const Palette* palette = nullptr;
        ASSERT_EQ(PaletteStatus::read, findPalette(palettes, p.palette, palette).status);
        ASSERT_EQ(kMaxPaletteColours, palette->colours.size());
        EXPECT_EQ(paletteHash(*palette), palette->hash);
        EXPECT_GT(distanceSquared(palette->colours[p.a], palette->colours[p.b]), 3 * 110 * 110);
    }
    EXPECT_EQ((std::set<std::uint8_t>{12, 40}),
              std::set<std::uint8_t>(level_.stripes.pixels.begin(), level_.stripes.pixels.end()));
    EXPECT_EQ((std::set<std::uint8_t>{30, 200}),
              std::set<std::uint8_t>(level_.ring.pixels.begin(), level_.ring.pixels.end()));
}

std::vector<BlockImages> readBlocks(const DemoLevel& level, std::istringstream& pid,
                                    const DirectoryHeader& header) {
    std::istringstream swp = streamOf(level.swp);
    std::vector<BlockImages> blocks;
    EntryCursor cursor = entriesOf(pid, header);
    TextureEntry entry;
    EntryFault fault;
    while (blocks.size() < header.textureCount && nextEntry(cursor, entry, fault)) {
        blocks.emplace_back();
        if (readBlock(swp, entry, blocks.back()) != BlockCheck::ok) break;
    }
    return blocks;
}

// The blocks hold the stripes and the ring, each mip level what texloom's
// halving makes of the level before it (the bump values too); the bitmaps to
// patch them with are the same pictures changed: the stripes mirrored left to
// right, the ring's two indices swapped.
TEST_F(DemoLevelTest, BlocksHoldStripesAndARingAndTheBitmapsDifferFromThem) {
    const std::vector<BlockImages> blocks = readBlocks(level_, pid_, header_);
    ASSERT_EQ(8u, blocks.size());
    for (std::size_t n = 0; n < 7; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(
            (std::set<std::uint8_t>{12, 40}),
            std::set<std::uint8_t>(blocks[n].index.pixels.begin(), blocks[n].index.pixels.end()));
    }
    EXPECT_EQ((std::set<std::uint8_t>{30, 200}),
              std::set<std::uint8_t>(blocks[7].index.pixels.begin(), blocks[7].index.pixels.end()));
    EXPECT_EQ(blocks[0].index.pixels, blocks[3].index.pixels);
    // Stripes of eight pixels, rising to the right.
    const IndexImage& top = blocks[0].index;
    EXPECT_EQ(12, top.pixels[0]);
    EXPECT_EQ(12, top.pixels[7]);
    EXPECT_EQ(40, top.pixels[8]);
    EXPECT_EQ(40, top.pixels[1 * 64 + 7]);
    EXPECT_EQ(12, top.pixels[63 * 64 + 1]);

    for (const auto& chain : {std::pair<std::size_t, std::size_t>{0, 3}, {3, 7}}) {
        IndexImage index = blocks[chain.first].index;
        std::optional<BumpImage> bump = blocks[chain.first].bump;
        for (std::size_t n = chain.first + 1; n < chain.second; ++n) {
            SCOPED_TRACE(n);
            halveIndexImage(index);
            EXPECT_EQ(index.width, blocks[n].index.width);
            EXPECT_EQ(index.pixels, blocks[n].index.pixels);
            ASSERT_EQ(bump.has_value(), blocks[n].bump.has_value());
            if (bump) {
                halveBumpImage(*bump);
                EXPECT_EQ(bump->values, blocks[n].bump->values);
            }
        }
    }

    IndexImage mirrored = top;
    for (std::uint32_t r = 0; r < 64; ++r) {
        for (std::uint32_t c = 0; c < 64; ++c)
            mirrored.pixels[r * 64 + c] = top.pixels[r * 64 + 63 - c];
    }
    EXPECT_EQ(mirrored.pixels, level_.stripes.pixels);
    EXPECT_NE(top.pixels, level_.stripes.pixels);
    IndexImage swapped = blocks[7].index;
    for (std::uint8_t& pixel : swapped.pixels) pixel = pixel == 30 ? 200 : 30;
    EXPECT_EQ(swapped.pixels, level_.ring.pixels);
}

}  // namespace
