#include "image/mip.h"

#include "test_support/case_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace {

using test_support::operator<<;  // cases print as their names

// Pixel values are numbered by their place in row order, so that a halved
// image's value names the old pixel it came from.
IndexImage numberedIndexImage(std::uint32_t width, std::uint32_t height) {
    IndexImage image{width, height, {}};
    for (std::uint32_t i = 0; i < width * height; ++i)
        image.pixels.push_back(static_cast<std::uint8_t>(i));
    return image;
}

BumpImage numberedBumpImage(std::uint32_t width, std::uint32_t height) {
    BumpImage image{width, height, {}};
    for (std::uint32_t i = 0; i < width * height; ++i)
        image.values.push_back(static_cast<std::uint16_t>(1000 + i));
    return image;
}

struct HalvingCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t halvedWidth;
    std::uint32_t halvedHeight;
    std::vector<std::uint32_t> keptPixels;  // old row-order numbers, in the new row order
};

// Test names show the case name rather than a dump of its bytes.
class Halving : public testing::TestWithParam<HalvingCase> {};

TEST_P(Halving, KeepsTheTopLeftPixelOfEachSquareForBothImageKinds) {
    const HalvingCase& c = GetParam();

    IndexImage index = numberedIndexImage(c.width, c.height);
    halveIndexImage(index);
    EXPECT_EQ(index.width, c.halvedWidth);
    EXPECT_EQ(index.height, c.halvedHeight);
    std::vector<std::uint8_t> expectedIndices;
    for (std::uint32_t n : c.keptPixels) expectedIndices.push_back(static_cast<std::uint8_t>(n));
    EXPECT_EQ(index.pixels, expectedIndices);

    BumpImage bump = numberedBumpImage(c.width, c.height);
    halveBumpImage(bump);
    EXPECT_EQ(bump.width, c.halvedWidth);
    EXPECT_EQ(bump.height, c.halvedHeight);
    std::vector<std::uint16_t> expectedValues;
    for (std::uint32_t n : c.keptPixels)
        expectedValues.push_back(static_cast<std::uint16_t>(1000 + n));
    EXPECT_EQ(bump.values, expectedValues);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Halving,
    testing::Values(HalvingCase{"FourByFour", 4, 4, 2, 2, {0, 2, 8, 10}},
                    HalvingCase{"SixByTwo", 6, 2, 3, 1, {0, 2, 4}},
                    HalvingCase{"FiveByThreeDropsOddRowAndColumn", 5, 3, 2, 1, {0, 2}},
                    HalvingCase{"SevenByFive", 7, 5, 3, 2, {0, 2, 4, 14, 16, 18}},
                    HalvingCase{"FourByOneStays", 4, 1, 4, 1, {0, 1, 2, 3}},
                    HalvingCase{"OneByFourStays", 1, 4, 1, 4, {0, 1, 2, 3}},
                    HalvingCase{"OneByOneStays", 1, 1, 1, 1, {0}}),
    CaseName());

TEST(HalvingChain, EachLevelSamplesEveryOtherPixelOfTheLevelBefore) {
    // A 16 x 16 mip chain: after k halvings pixel (r, c) is the original (r * 2^k, c * 2^k).
    BumpImage bump = numberedBumpImage(16, 16);
    for (std::uint32_t step = 1, size = 8; size >= 1; ++step, size /= 2) {
        halveBumpImage(bump);
        ASSERT_EQ(bump.width, size);
        ASSERT_EQ(bump.height, size);
        ASSERT_EQ(bump.values.size(), std::size_t{size} * size);
        const std::uint32_t scale = 16 / size;
        for (std::uint32_t r = 0; r < size; ++r) {
            for (std::uint32_t c = 0; c < size; ++c) {
                EXPECT_EQ(bump.values[r * size + c], 1000 + r * scale * 16 + c * scale)
                    << "step " << step;
            }
        }
    }
    halveBumpImage(bump);  // 1 x 1 is the end of the chain
    EXPECT_EQ(bump.width, 1u);
    EXPECT_EQ(bump.values, std::vector<std::uint16_t>{1000});
}

}  // namespace
