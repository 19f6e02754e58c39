#include "level/block_overlap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

BlockLayout at(std::uint64_t offset, std::uint64_t pitch, std::uint64_t rowBytes,
               std::uint64_t rows) {
    return BlockLayout{offset, pitch, rowBytes, rows};
}

struct Found {
    std::size_t first;
    std::size_t second;
    std::uint64_t offset;
};

TEST(LowestSharedByte, ComparesRowByRow) {
    struct Case {
        const char* name;
        std::vector<BlockLayout> blocks;
        std::optional<Found> want;
    };
    const Case cases[] = {
        {"end to end", {at(0, 16, 16, 4), at(64, 16, 16, 4), at(128, 8, 4, 2)}, std::nullopt},
        {"the same bytes", {at(64, 16, 16, 4), at(64, 16, 16, 4)}, Found{0, 1, 64}},
        {"one byte over the end", {at(0, 16, 16, 4), at(63, 16, 16, 4)}, Found{0, 1, 63}},
        // Pages of 512 bytes, as the game packs textures: rows interleaved.
        {"side by side in a page",
         {at(0, 512, 128, 64), at(128, 512, 256, 64), at(384, 512, 128, 32)},
         std::nullopt},
        {"side by side, one byte over",
         {at(0, 512, 128, 64), at(127, 512, 128, 64)},
         Found{0, 1, 127}},
        {"the last row over the other's first",
         {at(0, 512, 16, 4), at(1536 + 8, 512, 16, 4)},
         Found{0, 1, 1544}},
        {"a later row starts inside the other's",
         {at(0, 512, 100, 4), at(200, 300, 50, 4)},
         Found{0, 1, 512}},
        {"rows of another pitch meet at a later row",
         {at(0, 512, 100, 4), at(200, 400, 100, 4), at(1700, 16, 16, 1)},
         Found{0, 1, 600}},
        {"a block in another's padding", {at(0, 512, 100, 8), at(100, 512, 412, 7)}, std::nullopt},
        {"rows that overlap their own block only",
         {at(0, 0, 8, 100), at(8, 1, 4, 10), at(21, 2, 4, 3)},
         std::nullopt},
        {"rows that overlap reach another block",
         {at(0, 1, 4, 10), at(12, 16, 16, 1)},
         Found{0, 1, 12}},
        {"a block of no rows or pixels holds nothing",
         {at(0, 16, 16, 0), at(0, 16, 0, 4), at(0, 16, 16, 4)},
         std::nullopt},
        // The lowest shared byte of the list, its blocks named by their
        // places in the list, the earlier first.
        {"the lowest of several",
         {at(105, 15, 15, 1), at(0, 10, 10, 1), at(100, 10, 10, 1), at(5, 10, 10, 1)},
         Found{1, 3, 5}},
        {"named in the list's order", {at(300, 20, 20, 1), at(290, 20, 20, 1)}, Found{0, 1, 300}},
        // Rows past 2^63, up to the last byte: nothing wraps.
        {"rows far apart",
         {at(0, std::uint64_t{1} << 63, 1, 2), at(std::uint64_t{1} << 63, 1, 1, 1)},
         Found{0, 1, std::uint64_t{1} << 63}},
        {"up to the last byte",
         {at(kMax - 10, 10, 10, 1), at(kMax - 5, 5, 5, 1)},
         Found{0, 1, kMax - 5}},
        {"the last byte apart", {at(kMax - 10, 10, 5, 1), at(kMax - 5, 5, 5, 1)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SharedByte> got = lowestSharedByte(c.blocks);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got) continue;
        EXPECT_EQ(got->first, c.want->first);
        EXPECT_EQ(got->second, c.want->second);
        EXPECT_EQ(got->offset, c.want->offset);
    }
}

// A chain of 20,000 entries of 65,536 x 1, each over the same bytes (the
// halving keeps a side of 1): refused at the first two.
TEST(LowestSharedByte, ChainOverTheSameBytes) {
    const std::vector<BlockLayout> chain(20000, at(4096, 65536, 65536, 1));
    const std::optional<SharedByte> got = lowestSharedByte(chain);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, 0u);
    EXPECT_EQ(got->second, 1u);
    EXPECT_EQ(got->offset, 4096u);
}

// Spans that all cross but rows that never meet: two interleaved blocks of
// many rows, and many blocks of one byte a row, each beside the next.
TEST(LowestSharedByte, ManyInterleavedRows) {
    constexpr std::uint64_t kRows = 200000;
    EXPECT_FALSE(lowestSharedByte({at(0, 512, 256, kRows), at(256, 512, 256, kRows)}));

    constexpr std::uint64_t kBlocks = 50000;
    std::vector<BlockLayout> columns;
    for (std::uint64_t i = 0; i < kBlocks; ++i) columns.push_back(at(i, kBlocks, 1, 3));
    EXPECT_FALSE(lowestSharedByte(columns));
    // The last column moved onto the first one's second row.
    columns.back().offset = kBlocks;
    const std::optional<SharedByte> got = lowestSharedByte(columns);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, 0u);
    EXPECT_EQ(got->second, kBlocks - 1);
    EXPECT_EQ(got->offset, kBlocks);
}

}  // namespace
