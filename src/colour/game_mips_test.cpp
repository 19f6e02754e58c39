#include "colour/game_mips.h"

#include "test_support/case_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

namespace {

using test_support::operator<<;  // cases print as their names

// Colours given as red, green, blue.
Palette paletteOf(std::vector<std::vector<int>> rgb) {
    Palette palette;
    for (const std::vector<int>& c : rgb) {
        palette.colours.push_back({static_cast<std::uint8_t>(c[2]), static_cast<std::uint8_t>(c[1]),
                                   static_cast<std::uint8_t>(c[0])});
    }
    return palette;
}

struct MatchCase {
    const char* name;
    std::vector<std::vector<int>> palette;
    std::uint32_t reach;
    int red, green, blue;
    std::uint8_t index;
};

const MatchCase kMatchCases[] = {
    {"Nearest", {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}}, 256, 150, 0, 0, 1},
    // 100 apart in red either way: a tie, to the lower index.
    {"TieToTheLowerIndex", {{0, 0, 0}, {200, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 256, 100, 0, 0, 0},
    // One code of red off is 1 + 0.299² = 1.09, one of blue 1 + 0.114² = 1.01:
    // both 1 as whole numbers, so the lower index wins though blue is nearer.
    {"RoundedDownDifferencesTie",
     {{9, 9, 9}, {101, 100, 100}, {100, 100, 101}},
     256,
     100,
     100,
     100,
     1},
    {"RoundedDownDifferencesTieTheOtherWay",
     {{9, 9, 9}, {100, 100, 101}, {101, 100, 100}},
     256,
     100,
     100,
     100,
     1},
    // The luma term decides: green weighs most, so red 10 off is nearer.
    {"LumaWeighsGreen", {{0, 0, 0}, {100, 110, 100}, {110, 100, 100}}, 256, 100, 100, 100, 2},
    // (1, 1, -1) off is 3 + 0.772² = 3.6, (1, 1, 1) off 3 + 1 = 4: rounded
    // down, 3 beats 4.
    {"DifferenceRoundedDown", {{0, 0, 0}, {101, 101, 101}, {101, 101, 99}}, 256, 100, 100, 100, 2},
    // An exact match from 1 on is taken at once, even over one at 0 ...
    {"ExactMatchPastZeroBeatsZero", {{50, 60, 70}, {1, 2, 3}, {50, 60, 70}}, 256, 50, 60, 70, 2},
    // ... and the first of them.
    {"FirstExactMatchPastZero", {{50, 60, 70}, {50, 60, 70}, {50, 60, 70}}, 256, 50, 60, 70, 1},
    // An exact match at 0 alone wins as the smallest difference.
    {"ExactMatchAtZeroOnly", {{50, 60, 70}, {51, 60, 70}}, 256, 50, 60, 70, 0},
    {"OnlyBelowTheReach", {{0, 0, 0}, {90, 0, 0}, {100, 0, 0}}, 2, 100, 0, 0, 1},
    {"NothingToSearch", {}, 256, 100, 0, 0, 0},
};

class GameMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(GameMatch, FindsTheGamesIndex) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(gameColourMatch(paletteOf(c.palette), c.reach, c.red, c.green, c.blue), c.index);
}

INSTANTIATE_TEST_SUITE_P(Cases, GameMatch, testing::ValuesIn(kMatchCases), CaseName());

IndexImage imageOf(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels) {
    return {width, height, std::move(pixels)};
}

// Palette: 0 black, 1 red 10, 2 red 11, 3 red 20, 4 grey 200, 5 red 15.
const Palette kSmall =
    paletteOf({{0, 0, 0}, {10, 0, 0}, {11, 0, 0}, {20, 0, 0}, {200, 200, 200}, {15, 0, 0}});

struct SquareCase {
    const char* name;
    IndexImage top;
    bool transparent;
    unsigned level;
    std::uint32_t width, height;
    std::vector<std::uint8_t> expected;
};

const SquareCase kSquareCases[] = {
    // 10 and 20 average to 15 exactly.
    {"Mean", imageOf(2, 2, {1, 3, 1, 3}), false, 1, 1, 1, {5}},
    // 10, 11: the mean 10.5 rounds down to 10.
    {"MeanRoundsDown", imageOf(2, 1, {1, 2}), false, 1, 1, 1, {1}},
    // Index 0 is left out of the sums: 10 and 20, not their mean with black.
    {"ZeroLeftOut", imageOf(2, 2, {0, 1, 3, 0}), false, 1, 1, 1, {5}},
    // Two of each: not strictly more index-0 pixels, so a colour.
    {"TransparentTieIsAColour", imageOf(2, 2, {0, 1, 3, 0}), true, 1, 1, 1, {5}},
    {"TransparentMoreZerosIsZero", imageOf(2, 2, {0, 1, 0, 0}), true, 1, 1, 1, {0}},
    {"OpaqueMoreZerosIsAColour", imageOf(2, 2, {0, 1, 0, 0}), false, 1, 1, 1, {1}},
    {"AllZeroIsZero", imageOf(2, 2, {0, 0, 0, 0}), false, 1, 1, 1, {0}},
    // 3 x 3 to 2 x 2 (an entry larger than halving gives): the right and
    // bottom squares are clipped to one column and one row.
    {"ClippedEdges", imageOf(3, 3, {1, 1, 3, 1, 1, 3, 4, 4, 2}), false, 1, 2, 2, {1, 3, 4, 2}},
    // Level 2 of 5 x 3: a 4 x 3 square (eight 10s and four 20s: 13, as
    // near to 11 as to 15, so 11) and a clipped 1 x 3 one.
    {"Level2OddSize",
     imageOf(5, 3, {1, 1, 1, 1, 4, 3, 3, 3, 3, 4, 1, 1, 1, 1, 4}),
     false,
     2,
     2,
     1,
     {2, 4}},
    // Each level from the top, not from the level before: the mean of the
    // whole square, (21, 12, 12), is 20's; through level 1 (its grey
    // corner matched to 20, then 20 and three 10s: 12) it would be 11's.
    {"FromTheTopLevel",
     imageOf(4, 4, {4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}),
     false,
     2,
     1,
     1,
     {3}},
    // Squares past the top level's edge: 0.
    {"PastTheTopIsZero", imageOf(2, 2, {4, 4, 4, 4}), false, 1, 3, 2, {4, 0, 0, 0, 0, 0}},
    // An index past the palette counts as black.
    {"IndexPastThePaletteIsBlack", imageOf(2, 1, {4, 200}), false, 1, 1, 1, {3}},
};

class Square : public testing::TestWithParam<SquareCase> {};

TEST_P(Square, AveragesAsTheGameDoes) {
    const SquareCase& c = GetParam();
    const IndexImage mip =
        averagedMipLevel(c.top, kSmall, c.transparent, 256, c.level, c.width, c.height);
    EXPECT_EQ(mip.width, c.width);
    EXPECT_EQ(mip.height, c.height);
    EXPECT_EQ(mip.pixels, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Square, testing::ValuesIn(kSquareCases), CaseName());

// The rule written out plainly, pixel by pixel of the top level: which
// level pixel it falls in, then each level pixel's sums.
std::uint8_t referenceMatch(const Palette& palette, std::uint32_t reach, std::int64_t red,
                            std::int64_t green, std::int64_t blue) {
    std::size_t end = palette.colours.size() < reach ? palette.colours.size() : reach;
    std::int64_t best = -1;
    std::uint8_t bestIndex = 0;
    for (std::size_t i = 0; i < end; ++i) {
        const std::int64_t dr = palette.colours[i].red - red;
        const std::int64_t dg = palette.colours[i].green - green;
        const std::int64_t db = palette.colours[i].blue - blue;
        // In millionths, then rounded down.
        const std::int64_t y = 299 * dr + 587 * dg + 114 * db;
        const std::int64_t d = (1000000 * (dr * dr + dg * dg + db * db) + y * y) / 1000000;
        if (i >= 1 && d == 0) return static_cast<std::uint8_t>(i);
        if (best < 0 || d < best) {
            best = d;
            bestIndex = static_cast<std::uint8_t>(i);
        }
    }
    return bestIndex;
}

IndexImage referenceLevel(const IndexImage& top, const Palette& palette, bool transparent,
                          std::uint32_t reach, unsigned level, std::uint32_t width,
                          std::uint32_t height) {
    const std::uint32_t side = 1u << level;
    std::vector<std::int64_t> sums(std::size_t{width} * height * 3, 0);
    std::vector<std::int64_t> zeros(std::size_t{width} * height, 0),
        others(std::size_t{width} * height, 0);
    for (std::uint32_t y = 0; y < top.height; ++y) {
        for (std::uint32_t x = 0; x < top.width; ++x) {
            if (x / side >= width || y / side >= height) continue;
            const std::size_t at = std::size_t{y / side} * width + x / side;
            const std::uint8_t index = top.pixels[std::size_t{y} * top.width + x];
            if (index == 0) {
                ++zeros[at];
                continue;
            }
            ++others[at];
            const Colour c = index < palette.colours.size() ? palette.colours[index] : Colour{};
            sums[at * 3] += c.red;
            sums[at * 3 + 1] += c.green;
            sums[at * 3 + 2] += c.blue;
        }
    }
    IndexImage mip{width, height, {}};
    for (std::size_t at = 0; at < std::size_t{width} * height; ++at) {
        if (others[at] == 0 || (transparent && zeros[at] > others[at])) {
            mip.pixels.push_back(0);
        } else {
            mip.pixels.push_back(referenceMatch(palette, reach, sums[at * 3] / others[at],
                                                sums[at * 3 + 1] / others[at],
                                                sums[at * 3 + 2] / others[at]));
        }
    }
    return mip;
}

TEST(AveragedMips, MatchTheRuleOnRandomTextures) {
    std::mt19937 random(21);
    const std::uint32_t sizes[][2] = {{16, 16}, {13, 7}, {1, 9}, {64, 32}, {31, 33}, {8, 1}};
    for (const auto& size : sizes) {
        for (int n = 0; n < 4; ++n) {
            Palette palette;
            const std::uint32_t colours = 1 + random() % 256;
            for (std::uint32_t i = 0; i < colours; ++i) {
                // Few distinct values, so that exact matches and ties happen.
                palette.colours.push_back({static_cast<std::uint8_t>(random() % 4 * 60),
                                           static_cast<std::uint8_t>(random() % 4 * 60),
                                           static_cast<std::uint8_t>(random() % 4 * 60)});
            }
            IndexImage top{size[0], size[1], {}};
            for (std::uint32_t i = 0; i < size[0] * size[1]; ++i) {
                // Many zeros, and indices past small palettes.
                top.pixels.push_back(random() % 3 == 0 ? 0 : static_cast<std::uint8_t>(random()));
            }
            const bool transparent = n % 2 == 1;
            const std::uint32_t reach = n == 2 ? 64 : 256;
            for (unsigned level = 1; level <= 4; ++level) {
                std::uint32_t w = size[0] >> level, h = size[1] >> level;
                // An entry's size need not be the halved one: one larger too.
                for (std::uint32_t extra = 0; extra < 2; ++extra) {
                    const std::uint32_t width = std::max<std::uint32_t>(w, 1) + extra;
                    const std::uint32_t height = std::max<std::uint32_t>(h, 1) + extra;
                    EXPECT_EQ(
                        averagedMipLevel(top, palette, transparent, reach, level, width, height)
                            .pixels,
                        referenceLevel(top, palette, transparent, reach, level, width, height)
                            .pixels)
                        << size[0] << "x" << size[1] << " level " << level << " extra " << extra
                        << " n " << n;
                }
            }
        }
    }
}

}  // namespace
