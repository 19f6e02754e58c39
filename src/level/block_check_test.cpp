#include "level/block_check.h"

#include "test_support/case_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

namespace {

using test_support::operator<<;  // cases print as their names

struct CheckCase {
    const char* name;
    std::uint32_t offset, width, height, pitch, depth;
    BlockCheck expected;
};

// Blocks checked against a file of 64 bytes.
class CheckBlock : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckBlock, GivesTheFirstReasonThatApplies) {
    const CheckCase& c = GetParam();
    std::istringstream swp(std::string(64, '\x5A'), std::ios::in | std::ios::binary);
    const TextureEntry entry{56, c.offset, c.width, c.height, c.pitch, c.depth, 0};
    EXPECT_EQ(checkBlock(swp, entry), c.expected);
    EXPECT_TRUE(swp.good());  // a later read on the stream still works
}

INSTANTIATE_TEST_SUITE_P(
    Entries, CheckBlock,
    testing::Values(
        // The last row's pixels must end at or before the file's end; the
        // padding after them may not.
        CheckCase{"eightBitEndingAtTheEnd", 40, 4, 3, 10, 8, BlockCheck::ok},  // 40 + 2*10 + 4
        CheckCase{"eightBitOneBytePast", 41, 4, 3, 10, 8, BlockCheck::outsideFile},
        CheckCase{"sixteenBitEndingAtTheEnd", 48, 4, 2, 8, 16, BlockCheck::ok},  // 48 + 8 + 8
        CheckCase{"sixteenBitOneBytePast", 49, 4, 2, 8, 16, BlockCheck::outsideFile},
        CheckCase{"offsetPastTheEnd", 100, 1, 1, 1, 8, BlockCheck::outsideFile},
        CheckCase{"wrapsPast2To32", 0xFFFFFFF0u, 4, 2, 0x20, 8, BlockCheck::outsideFile},
        CheckCase{"pitchBeyondAnyFile", 0, 1, 3, 0xFFFFFFFFu, 8, BlockCheck::outsideFile},
        CheckCase{"widestRowsBeyondAnyFile", 0xFFFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu, 16,
                  BlockCheck::outsideFile},
        // Depth first, then the pixels, then the bounds.
        CheckCase{"depth24", 0, 2, 2, 6, 24, BlockCheck::unsupportedDepth},
        CheckCase{"depth0", 0, 2, 2, 2, 0, BlockCheck::unsupportedDepth},
        CheckCase{"depth32WithNoPixelsFarAway", 0xFFFFFF00u, 0, 0, 0, 32,
                  BlockCheck::unsupportedDepth},
        CheckCase{"widthZero", 0, 0, 2, 2, 8, BlockCheck::noPixels},
        CheckCase{"noRowsFarAway", 0xFFFFFF00u, 4, 0, 8, 8, BlockCheck::noPixels},
        // Inside the file, but more pixels than it has bytes.
        CheckCase{"overlappingRowsMoreThanTheFile", 0, 4, 1000, 0, 8, BlockCheck::tooLarge},
        CheckCase{"overlappingRowsWithinTheFile", 0, 4, 16, 0, 8, BlockCheck::ok},
        CheckCase{"widerThanABitmapOutsideTheFile", 0, 0x80000000u, 1, 0x80000000u, 8,
                  BlockCheck::outsideFile}),
    CaseName());

TEST(CheckBlock, AStreamWithoutALengthFails) {
    std::ifstream closed;
    const TextureEntry entry{56, 0, 2, 2, 2, 8, 0};
    EXPECT_EQ(checkBlock(closed, entry), BlockCheck::ioFailed);
    // Depth and pixels are known without the file.
    const TextureEntry depth24{56, 0, 2, 2, 6, 24, 0};
    EXPECT_EQ(checkBlock(closed, depth24), BlockCheck::unsupportedDepth);
    const TextureEntry empty{56, 0, 2, 0, 2, 8, 0};
    EXPECT_EQ(checkBlock(closed, empty), BlockCheck::noPixels);
}

// Each row's pixels counted, overlapping or not, and a sum past 64 bits
// held at its most rather than wrapped.
TEST(PixelBytesOf, CountsEveryRowAndHoldsAtTheMost) {
    const TextureEntry eight{56, 0, 4, 3, 1, 8, 0};       // rows a byte apart: 12 pixels
    const TextureEntry sixteen{56, 100, 2, 5, 4, 16, 1};  // 20 bytes
    const TextureEntry empty{56, 0, 0, 7, 4, 8, 1};
    EXPECT_EQ(pixelBytesOf({}), 0u);
    EXPECT_EQ(pixelBytesOf({eight, sixteen, empty}), 32u);
    const TextureEntry huge{56, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 16, 0};
    constexpr std::uint64_t kMost = ~std::uint64_t{0};
    EXPECT_EQ(pixelBytesOf({huge, huge, huge}), kMost);
    // Each just under 2^64 bytes: only their sum is past it.
    const TextureEntry large{56, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 8, 0};
    EXPECT_EQ(pixelBytesOf({large}), 0xFFFFFFFEu * std::uint64_t{0xFFFFFFFFu} + 0xFFFFFFFFu);
    EXPECT_EQ(pixelBytesOf({large, large}), kMost);
}

}  // namespace
