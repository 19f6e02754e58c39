#include "colour/colour_map.h"

#include "colour/ciede2000.h"

#include "test_support/case_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using test_support::operator<<;  // cases print as their names

Colour colourOf(std::uint32_t rgb) {
    return {static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
            static_cast<std::uint8_t>(rgb >> 16)};
}

void appendPixel(std::vector<std::uint8_t>& pixels, std::uint8_t red, std::uint8_t green,
                 std::uint8_t blue, std::uint8_t alpha) {
    pixels.push_back(red);
    pixels.push_back(green);
    pixels.push_back(blue);
    pixels.push_back(alpha);
}

// A picture of one row, a pixel for each colour given.
RgbaImage rowOf(const std::vector<Colour>& colours, std::uint8_t alpha = 255) {
    RgbaImage picture{static_cast<std::uint32_t>(colours.size()), 1, {}};
    for (Colour c : colours) appendPixel(picture.pixels, c.red, c.green, c.blue, alpha);
    return picture;
}

// n different colours in random order.
std::vector<Colour> differentColours(std::size_t n, std::mt19937& random) {
    std::set<std::uint32_t> seen;
    std::vector<Colour> colours;
    while (colours.size() < n) {
        const std::uint32_t rgb = random() & 0xFFFFFF;
        if (seen.insert(rgb).second) colours.push_back(colourOf(rgb));
    }
    return colours;
}

std::vector<std::uint8_t> fullSearchOf(const RgbaImage& picture, const Palette& palette,
                                       const MapRules& rules) {
    const PreparedPalette prepared = preparePalette(palette, rules);
    std::vector<std::uint8_t> indices;
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        const std::uint8_t* p = &picture.pixels[i];
        indices.push_back(nearestByFullSearch(prepared, p[0], p[1], p[2], p[3]));
    }
    return indices;
}

TEST(ColourMap, APictureOfThePalettesOwnColoursMapsToTheirIndicesWhateverTheirOrder) {
    std::mt19937 random(3);
    for (int order = 0; order < 4; ++order) {
        Palette palette{differentColours(256, random), 0};
        const MapResult result = mapToPalette(rowOf(palette.colours), palette, MapRules{});
        std::vector<std::uint8_t> expected(256);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(result.indices.pixels, expected) << "order " << order;
        EXPECT_EQ(result.indices.width, 256u);
        EXPECT_EQ(result.indices.height, 1u);
    }
    // The grey table, whose neighbours are as near as colours get.
    const Palette grey = greyPalette();
    std::vector<std::uint8_t> expected(256);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(mapToPalette(rowOf(grey.colours), grey, MapRules{}).indices.pixels, expected);
}

TEST(ColourMap, AColourTwiceInThePaletteGoesToItsLowerIndex) {
    std::mt19937 random(5);
    Palette palette{differentColours(40, random), 0};
    palette.colours[31] = palette.colours[7];
    palette.colours[39] = palette.colours[7];
    palette.colours[20] = palette.colours[2];
    const RgbaImage picture = rowOf({palette.colours[7], palette.colours[2], palette.colours[31]});
    EXPECT_EQ(mapToPalette(picture, palette, MapRules{}).indices.pixels,
              (std::vector<std::uint8_t>{7, 2, 7}));
    // And in the dithered mapping, which searches by another path.
    EXPECT_EQ(mapToPalette(picture, palette, MapRules{false, 256, true}).indices.pixels,
              (std::vector<std::uint8_t>{7, 2, 7}));
}

struct AlphaCase {
    const char* name;
    bool transparent;
    std::uint8_t alpha;
    bool becomesZero;  // for its alpha, counted as transparent
};

const AlphaCase kAlphaCases[] = {
    {"TransparentAlpha0", true, 0, true},      {"TransparentAlpha127", true, 127, true},
    {"TransparentAlpha128", true, 128, false}, {"TransparentAlpha255", true, 255, false},
    {"OpaqueAlpha0", false, 0, false},         {"OpaqueAlpha127", false, 127, false},
};

class Alpha : public testing::TestWithParam<AlphaCase> {};

// Index 0's own colour in the picture: in a transparent texture an opaque
// pixel of it still never becomes 0, and one below half alpha always does.
TEST_P(Alpha, DecidesIndexZeroInATransparentTextureAndNothingInAnOpaqueOne) {
    const AlphaCase& c = GetParam();
    const Palette palette{{{0, 0, 255}, {0, 0, 250}, {255, 0, 0}, {0, 255, 0}}, 0};
    const RgbaImage picture = rowOf({palette.colours[0], palette.colours[3]}, c.alpha);
    for (bool dither : {false, true}) {
        const MapResult result =
            mapToPalette(picture, palette, MapRules{c.transparent, 256, dither});
        const std::vector<std::uint8_t> expected =
            c.becomesZero
                ? std::vector<std::uint8_t>{0, 0}
                : std::vector<std::uint8_t>{c.transparent ? std::uint8_t{1} : std::uint8_t{0}, 3};
        EXPECT_EQ(result.indices.pixels, expected) << "dither " << dither;
        EXPECT_EQ(result.transparentPixels, c.becomesZero ? 2u : 0u) << "dither " << dither;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Alpha, testing::ValuesIn(kAlphaCases), CaseName());

TEST(ColourMap, OnlyColoursBelowTheReachAreUsed) {
    std::mt19937 random(9);
    Palette palette{differentColours(256, random), 0};
    const RgbaImage picture = rowOf(palette.colours);
    Palette first64 = palette;
    first64.colours.resize(kBumpPaletteReach);
    for (bool transparent : {false, true}) {
        const MapRules rules{transparent, kBumpPaletteReach, false};
        const MapResult result = mapToPalette(picture, palette, rules);
        ASSERT_EQ(result.indices.pixels.size(), 256u);
        for (std::uint32_t i = 0; i < 256; ++i) {
            EXPECT_LT(result.indices.pixels[i], kBumpPaletteReach) << i;
            if (i < kBumpPaletteReach && (i > 0 || !transparent)) {
                EXPECT_EQ(result.indices.pixels[i], i);
            }
        }
        // The same as mapping to the palette cut at 64.
        EXPECT_EQ(result.indices.pixels,
                  mapToPalette(picture, first64, MapRules{transparent, 256, false}).indices.pixels);
    }
}

TEST(ColourMap, APaletteWithoutUsableColoursGivesAnEmptyImage) {
    const Palette empty{{}, 0};
    const Palette one{{{1, 2, 3}}, 0};
    EXPECT_EQ(usableColourCount(empty, MapRules{}), 0u);
    EXPECT_EQ(usableColourCount(one, MapRules{true, 256, false}), 0u);
    EXPECT_EQ(usableColourCount(one, MapRules{false, 256, false}), 1u);
    EXPECT_EQ(usableColourCount(greyPalette(), MapRules{true, 64, false}), 63u);
    EXPECT_EQ(usableColourCount(greyPalette(), MapRules{false, 0, false}), 0u);
    const RgbaImage picture = rowOf({{1, 2, 3}, {9, 9, 9}});
    for (bool dither : {false, true}) {
        EXPECT_TRUE(
            mapToPalette(picture, empty, MapRules{false, 256, dither}).indices.pixels.empty());
        const MapResult result = mapToPalette(picture, one, MapRules{true, 256, dither});
        EXPECT_EQ(result.indices.width, 0u);
        EXPECT_TRUE(result.indices.pixels.empty());
    }
    // One usable colour: everything opaque becomes it.
    EXPECT_EQ(mapToPalette(picture, one, MapRules{}).indices.pixels,
              (std::vector<std::uint8_t>{0, 0}));
}

// The lattice against the full search, on palettes made to be hard for it:
// colours one code apart (near ties), colours twice (exact ties), a few
// colours only, clusters.
struct PaletteCase {
    const char* name;
    std::uint32_t size;
    std::uint32_t seed;
    std::uint32_t spread;      // colours drawn within this many codes of a few centres; 0: anywhere
    std::uint32_t twins;       // colours copied to another index
    std::uint32_t neighbours;  // colours copied one code off in one channel
};

const PaletteCase kPaletteCases[] = {
    {"Random256", 256, 1, 0, 0, 0},
    {"Random256WithTwinsAndNeighbours", 256, 2, 0, 40, 60},
    {"Clustered256", 256, 3, 12, 10, 30},
    {"Random64WithTwins", 64, 4, 0, 8, 8},
    {"Few", 5, 5, 0, 1, 1},
    {"Two", 2, 6, 0, 0, 1},
    {"One", 1, 7, 0, 0, 0},
    {"Dark", 200, 8, 20, 10, 20},
};

class AgainstFullSearch : public testing::TestWithParam<PaletteCase> {};

Palette paletteFor(const PaletteCase& c, std::mt19937& random) {
    Palette palette;
    std::vector<Colour> centres = differentColours(6, random);
    if (std::string(c.name) == "Dark") centres = {{5, 5, 5}, {20, 0, 10}, {0, 12, 30}};
    for (std::uint32_t i = 0; i < c.size; ++i) {
        if (c.spread == 0) {
            palette.colours.push_back(colourOf(random() & 0xFFFFFF));
            continue;
        }
        const Colour centre = centres[random() % centres.size()];
        const auto near = [&](std::uint8_t v) {
            const int d =
                static_cast<int>(random() % (2 * c.spread + 1)) - static_cast<int>(c.spread);
            return static_cast<std::uint8_t>(std::clamp(v + d, 0, 255));
        };
        palette.colours.push_back({near(centre.blue), near(centre.green), near(centre.red)});
    }
    for (std::uint32_t t = 0; t < c.twins && c.size > 1; ++t)
        palette.colours[random() % c.size] = palette.colours[random() % c.size];
    for (std::uint32_t t = 0; t < c.neighbours && c.size > 1; ++t) {
        Colour colour = palette.colours[random() % c.size];
        std::uint8_t& channel = t % 3 == 0 ? colour.red : t % 3 == 1 ? colour.green : colour.blue;
        channel = static_cast<std::uint8_t>(channel == 255 ? 254 : channel + 1);
        palette.colours[random() % c.size] = colour;
    }
    return palette;
}

// Every colour of a 32-step grid over the cube, every colour near the
// palette's own, and random ones; alpha of every kind.
RgbaImage pictureFor(const Palette& palette, std::mt19937& random) {
    RgbaImage picture{128, 128, {}};
    const auto add = [&](int r, int g, int b) {
        const auto code = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
        appendPixel(picture.pixels, code(r), code(g), code(b), static_cast<std::uint8_t>(random()));
    };
    for (int r = 0; r < 256; r += 32)
        for (int g = 0; g < 256; g += 32)
            for (int b = 0; b < 256; b += 32) add(r, g, b);
    for (Colour c : palette.colours) {
        for (int d = 0; d < 27; ++d)
            add(c.red + d % 3 - 1, c.green + d / 3 % 3 - 1, c.blue + d / 9 - 1);
    }
    while (picture.pixels.size() < std::size_t{128} * 128 * 4)
        add(random() & 255, random() & 255, random() & 255);
    picture.pixels.resize(std::size_t{128} * 128 * 4);
    return picture;
}

TEST_P(AgainstFullSearch, EveryPixelGetsTheFullSearchsIndex) {
    const PaletteCase& c = GetParam();
    std::mt19937 random(c.seed);
    const Palette palette = paletteFor(c, random);
    const RgbaImage picture = pictureFor(palette, random);
    for (const MapRules& rules : {MapRules{false, 256, false}, MapRules{true, 256, false},
                                  MapRules{false, 64, false}, MapRules{true, 64, false}}) {
        if (usableColourCount(palette, rules) == 0) continue;
        const MapResult result = mapToPalette(picture, palette, rules);
        const std::vector<std::uint8_t> expected = fullSearchOf(picture, palette, rules);
        ASSERT_EQ(result.indices.pixels.size(), expected.size());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            wrong += result.indices.pixels[i] != expected[i];
        EXPECT_EQ(wrong, 0u) << "transparent " << rules.transparent << " reach " << rules.reach;
    }
}

// Dithering through the lattice against dithering by the full search: the
// same index for every pixel, so the same error passed on, on the same
// pictures (whose targets, with the error they carry, leave the cube at its
// faces and corners).
TEST_P(AgainstFullSearch, DitheringGetsTheFullSearchsIndices) {
    const PaletteCase& c = GetParam();
    std::mt19937 random(c.seed);
    const Palette palette = paletteFor(c, random);
    const RgbaImage picture = pictureFor(palette, random);
    for (const MapRules& rules :
         {MapRules{false, 256, true}, MapRules{true, 256, true}, MapRules{false, 64, true}}) {
        if (usableColourCount(palette, rules) == 0) continue;
        const MapResult result = mapToPalette(picture, palette, rules);
        const MapResult expected = ditherByFullSearch(picture, palette, rules);
        ASSERT_EQ(result.indices.pixels.size(), expected.indices.pixels.size());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < expected.indices.pixels.size(); ++i)
            wrong += result.indices.pixels[i] != expected.indices.pixels[i];
        EXPECT_EQ(wrong, 0u) << "transparent " << rules.transparent << " reach " << rules.reach;
        EXPECT_EQ(result.transparentPixels, expected.transparentPixels);
    }
}

INSTANTIATE_TEST_SUITE_P(Palettes, AgainstFullSearch, testing::ValuesIn(kPaletteCases), CaseName());

// The full search itself, against the rule worked out here in doubles from
// the published CIELAB formulas (sRGB, D65): the 4 colours nearest in
// CIELAB, the one of them nearest by CIEDE2000; checked where both choices
// are clear by a margin far above the rounding of either. A 16-colour
// palette of saturated colours makes the two steps choose differently
// often (dark colours nearer a dark red than black in CIELAB).
TEST(ColourMap, TheFullSearchTakesTheNearestByCiede2000OfTheFourNearestInCielab) {
    const auto lab = [](Colour c) {
        const auto linear = [](std::uint8_t v) {
            const double x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        const double r = linear(c.red), g = linear(c.green), b = linear(c.blue);
        const double xyz[3] = {(0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.9504700,
                               (0.2126729 * r + 0.7151522 * g + 0.0721750 * b) / 1.0000001,
                               (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.0888300};
        double f[3];
        for (int i = 0; i < 3; ++i) {
            const double e = std::pow(6.0 / 29, 3);
            f[i] = xyz[i] > e ? std::cbrt(xyz[i]) : xyz[i] / (3 * std::pow(6.0 / 29, 2)) + 4.0 / 29;
        }
        return Lab{116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
    };
    const auto distance = [](Lab p, Lab q) {
        return (p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b);
    };
    std::mt19937 random(11);
    std::vector<Colour> saturated;
    for (int i = 0; i < 16; ++i) {
        saturated.push_back({static_cast<std::uint8_t>(i & 1   ? 255
                                                       : i & 4 ? 128
                                                               : 0),
                             static_cast<std::uint8_t>(i & 2   ? 255
                                                       : i & 8 ? 96
                                                               : 0),
                             static_cast<std::uint8_t>(i & 4   ? 255
                                                       : i & 8 ? 64
                                                               : 0)});
    }
    for (const Palette& palette :
         {Palette{differentColours(64, random), 0}, Palette{saturated, 0}}) {
        const PreparedPalette prepared = preparePalette(palette, MapRules{});
        int checked = 0;
        int secondChoices = 0;  // pixels where the 4 nearest's first isn't taken
        for (int n = 0; n < 2000; ++n) {
            const Colour pixel = colourOf(random() & 0xFFFFFF);
            std::vector<std::pair<double, std::size_t>> d;
            for (std::size_t i = 0; i < palette.colours.size(); ++i)
                d.emplace_back(distance(lab(pixel), lab(palette.colours[i])), i);
            std::sort(d.begin(), d.end());
            if (d[4].first - d[3].first < 1e-6) continue;
            std::vector<std::pair<double, std::size_t>> e;
            for (int k = 0; k < 4; ++k)
                e.emplace_back(ciede2000(lab(pixel), lab(palette.colours[d[k].second])),
                               d[k].second);
            std::sort(e.begin(), e.end());
            if (e[1].first - e[0].first < 1e-6) continue;
            ++checked;
            secondChoices += e[0].second != d[0].second;
            EXPECT_EQ(nearestByFullSearch(prepared, pixel.red, pixel.green, pixel.blue, 255),
                      e[0].second);
        }
        EXPECT_GT(checked, 1000);  // the rest are near ties (the saturated colours repeat)
        EXPECT_GT(secondChoices, 20) << "the palette should make CIEDE2000 choose otherwise";
    }
    EXPECT_STREQ(colourSpaceName(), "CIELAB");
    // The points themselves: within a unit (2^-16) of the formulas' (L + 16).
    for (int r = 0; r < 256; r += 5) {
        for (int g = 0; g < 256; g += 5) {
            for (int b = 0; b < 256; b += 5) {
                const Colour c{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                               static_cast<std::uint8_t>(r)};
                const Lab expected = lab(c);
                const LabPoint p = labOf(c.red, c.green, c.blue);
                ASSERT_NEAR(p.l, (expected.l + 16) * 65536.0, 1.0) << r << "," << g << "," << b;
                ASSERT_NEAR(p.a, expected.a * 65536.0, 1.0) << r << "," << g << "," << b;
                ASSERT_NEAR(p.b, expected.b * 65536.0, 1.0) << r << "," << g << "," << b;
            }
        }
    }
}

// The mean colour of a picture's opaque pixels in linear light, channel c.
double linearMean(const std::vector<Colour>& colours, int channel) {
    double sum = 0;
    for (Colour c : colours) {
        const std::uint8_t v = channel == 0 ? c.red : channel == 1 ? c.green : c.blue;
        const double x = v / 255.0;
        sum += x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    }
    return sum / static_cast<double>(colours.size());
}

// A flat area of a colour the palette's colours can mix. Error diffusion
// passes every pixel's error on, so the area's mean in linear light stays
// the picture's but for the error that leaves it at the edges: at most one
// pixel's error for each pixel of the last row and of the two side columns,
// which for 256 x 256 comes to under 0.002 in these cases (the faults this
// catches were off by 0.07 to 0.57). Without dithering every pixel takes
// one colour, and the mean is off by the whole gap to it. The rows: greys between two palette greys
// that are also the nearest, dark greys with black and white (too light when the error below 0 was
// lost), a dark grey with the 8 corners of the cube (red when the colour was picked by OKLab
// distance), a colour of a small saturated palette.
struct FlatCase {
    const char* name;
    std::vector<Colour> palette;
    Colour colour;
};

const std::vector<Colour> kCubeCorners = {{0, 0, 0},     {255, 0, 0},    {0, 255, 0},
                                          {0, 0, 255},   {255, 255, 0},  {255, 0, 255},
                                          {0, 255, 255}, {255, 255, 255}};

const FlatCase kFlatCases[] = {
    {"Grey70BetweenGreys", {{40, 40, 40}, {200, 200, 200}, {255, 0, 0}}, {70, 70, 70}},
    {"Grey128BetweenGreys", {{40, 40, 40}, {200, 200, 200}, {255, 0, 0}}, {128, 128, 128}},
    {"Grey180BetweenGreys", {{40, 40, 40}, {200, 200, 200}, {255, 0, 0}}, {180, 180, 180}},
    {"Grey60BlackAndWhite", {{0, 0, 0}, {255, 255, 255}}, {60, 60, 60}},
    {"Grey20BlackAndWhite", {{0, 0, 0}, {255, 255, 255}}, {20, 20, 20}},
    {"Grey20CubeCorners", kCubeCorners, {20, 20, 20}},
    {"Grey200CubeCorners", kCubeCorners, {200, 200, 200}},
    {"OliveCubeCorners", kCubeCorners, {40, 90, 10}},
    {"BrownOfFour", {{120, 20, 10}, {30, 60, 20}, {20, 30, 140}, {250, 240, 200}}, {90, 50, 30}},
};

class FlatArea : public testing::TestWithParam<FlatCase> {};

constexpr double kFlatTolerance = 0.0025;

TEST_P(FlatArea, DitheringKeepsItsMeanColour) {
    const FlatCase& c = GetParam();
    const std::uint32_t w = 256, h = 256;
    const Palette palette{c.palette, 0};
    RgbaImage picture{w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i)
        appendPixel(picture.pixels, c.colour.red, c.colour.green, c.colour.blue, 255);
    const std::vector<Colour> wanted(w * h, c.colour);
    const bool grey = c.colour.red == c.colour.green && c.colour.green == c.colour.blue;
    for (bool dither : {true, false}) {
        const MapResult result = mapToPalette(picture, palette, MapRules{false, 256, dither});
        std::vector<Colour> shown;
        for (std::uint8_t index : result.indices.pixels) shown.push_back(palette.colours[index]);
        double worst = 0;
        for (int channel = 0; channel < 3; ++channel) {
            const double off = std::fabs(linearMean(shown, channel) - linearMean(wanted, channel));
            worst = std::max(worst, off);
            if (dither) {
                EXPECT_LE(off, kFlatTolerance) << "channel " << channel;
            }
        }
        if (dither && grey) {
            EXPECT_EQ(linearMean(shown, 0), linearMean(shown, 1));
            EXPECT_EQ(linearMean(shown, 1), linearMean(shown, 2));
        }
        if (!dither) {
            EXPECT_GT(worst, kFlatTolerance) << "the plain mapping should miss this colour";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlatArea, testing::ValuesIn(kFlatCases), CaseName());

// A grey ramp from black to white with the cube's corners: every band of
// the ramp keeps its grey (no hue creeps into the darks).
TEST(ColourMap, DitheringAGreyRampKeepsEachBandGrey) {
    const std::uint32_t w = 256, h = 32;
    RgbaImage picture{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto v = static_cast<std::uint8_t>(x);
            appendPixel(picture.pixels, v, v, v, 255);
        }
    }
    const Palette palette{kCubeCorners, 0};
    const MapResult result = mapToPalette(picture, palette, MapRules{false, 256, true});
    for (std::uint32_t band = 0; band < w; band += 32) {
        std::vector<Colour> shown;
        std::vector<Colour> wanted;
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = band; x < band + 32; ++x) {
                shown.push_back(palette.colours[result.indices.pixels[y * w + x]]);
                const auto v = static_cast<std::uint8_t>(x);
                wanted.push_back({v, v, v});
            }
        }
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(linearMean(shown, channel), linearMean(wanted, channel), 0.03)
                << "band " << band << " channel " << channel;
        }
    }
}

// A colour no mix of the palette gives: red, with greys, or with black,
// white and green. Its error piles up in the direction from the palette's
// colours to red; cut to a length that keeps that direction, the area comes
// out as (nearly) the nearest mix, grey 1/3 in linear light in both cases,
// in its lower half as in its upper. Clamping the target to the cube
// instead would give black with black, white and green.
TEST(ColourMap, DitheringAColourNoMixGivesTakesTheNearestMix) {
    std::vector<Colour> greys;
    for (int v = 0; v < 256; v += 17) {
        greys.push_back({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v),
                         static_cast<std::uint8_t>(v)});
    }
    const std::vector<Colour> blackWhiteGreen = {{0, 0, 0}, {255, 255, 255}, {0, 255, 0}};
    const std::uint32_t w = 128, h = 128;
    RgbaImage picture{w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i) appendPixel(picture.pixels, 255, 0, 0, 255);
    for (const std::vector<Colour>& colours : {greys, blackWhiteGreen}) {
        const Palette palette{colours, 0};
        const MapResult result = mapToPalette(picture, palette, MapRules{false, 256, true});
        for (std::uint32_t half : {0u, h / 2}) {
            std::vector<Colour> shown;
            for (std::uint32_t i = half * w; i < (half + h / 2) * w; ++i)
                shown.push_back(palette.colours[result.indices.pixels[i]]);
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_NEAR(linearMean(shown, channel), 1.0 / 3, 0.02)
                    << colours.size() << " colours, from row " << half << ", channel " << channel;
            }
        }
    }
}

// Error diffusion in serpentine order: even rows left to right, odd rows
// right to left, each pixel's error passed on in the way its row goes. The
// check that tells serpentine order from left to right on every row, which
// gives 0100/0010/1001 here; a change to the dithering keeps such a case.
TEST(ColourMap, DitheringRunsSerpentine) {
    const Palette palette{{{40, 40, 40}, {200, 200, 200}}, 0};
    RgbaImage picture{4, 3, {}};
    for (int i = 0; i < 4 * 3; ++i) appendPixel(picture.pixels, 128, 128, 128, 255);
    const MapResult result = mapToPalette(picture, palette, MapRules{false, 256, true});
    ASSERT_EQ(result.indices.pixels.size(), 12u);
    std::string rows;
    for (std::size_t i = 0; i < 12; ++i) {
        if (i > 0 && i % 4 == 0) rows += '/';
        rows += static_cast<char>('0' + result.indices.pixels[i]);
    }
    EXPECT_EQ(rows, "0100/0010/0100");
}

// A transparent hole passes no error on and takes none: the pixels around
// it still keep the mean, and the hole stays 0.
TEST(ColourMap, DitheringLeavesTransparentPixelsOut) {
    const std::uint32_t w = 48, h = 48;
    const Palette palette{{{0, 0, 0}, {40, 40, 40}, {220, 220, 220}}, 0};
    RgbaImage picture{w, h, {}};
    std::vector<Colour> wanted;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const bool hole = x >= 10 && x < 30 && y >= 10 && y < 30;
            appendPixel(picture.pixels, 128, 128, 128, static_cast<std::uint8_t>(hole ? 0 : 255));
            if (!hole) wanted.push_back({128, 128, 128});
        }
    }
    const MapResult result = mapToPalette(picture, palette, MapRules{true, 256, true});
    EXPECT_EQ(result.transparentPixels, 400u);
    std::vector<Colour> shown;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t index = result.indices.pixels[y * w + x];
            const bool hole = x >= 10 && x < 30 && y >= 10 && y < 30;
            if (hole) {
                EXPECT_EQ(index, 0) << x << "," << y;
            } else {
                EXPECT_NE(index, 0) << x << "," << y;
                shown.push_back(palette.colours[index]);
            }
        }
    }
    // Error is lost at the outer edges and at the hole's: its top row's
    // pixels above and its sides, each at most D.
    const double gap = linearMean({palette.colours[2]}, 0) - linearMean({palette.colours[1]}, 0);
    const double lost = (w + 2 * h) + (20 + 2 * 20);
    EXPECT_LE(std::fabs(linearMean(shown, 0) - linearMean(wanted, 0)),
              gap * lost / static_cast<double>(shown.size()));
}

TEST(ColourMap, DitheringAPictureOfPaletteColoursChangesNothing) {
    std::mt19937 random(13);
    const Palette palette{differentColours(256, random), 0};
    std::vector<Colour> colours;
    for (int i = 0; i < 1024; ++i) colours.push_back(palette.colours[random() % 256]);
    const MapResult result = mapToPalette(rowOf(colours), palette, MapRules{false, 256, true});
    ASSERT_EQ(result.indices.pixels.size(), colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i)
        EXPECT_EQ(palette.colours[result.indices.pixels[i]], colours[i]) << i;
}

}  // namespace

// A pixel of its current index's colour keeps that index: a colour the
// palette repeats, an index past the palette's colours (shown black), index
// 0 of a transparent texture shown opaque; any other pixel is mapped, and a
// see-through one of a transparent texture is index 0.
TEST(ColourMap, APixelOfItsCurrentIndexsColourKeepsTheIndex) {
    std::mt19937 random(11);
    Palette palette{differentColours(40, random), 0};
    palette.colours[31] = palette.colours[7];
    palette.colours[0] = palette.colours[9];
    const Colour black{};
    RgbaImage picture = rowOf({palette.colours[7], palette.colours[2], black, palette.colours[5],
                               palette.colours[9], palette.colours[12]});
    picture.pixels[5 * 4 + 3] = 0;  // the last pixel see-through
    const IndexImage current{6, 1, {31, 2, 200, 31, 0, 12}};
    for (const bool dither : {false, true}) {
        for (const bool transparent : {false, true}) {
            const MapResult plain =
                mapToPalette(picture, palette, MapRules{transparent, 256, dither});
            MapRules rules{transparent, 256, dither};
            rules.current = &current;
            const MapResult kept = mapToPalette(picture, palette, rules);
            const std::string which = std::string(dither ? "dithered" : "nearest") +
                                      (transparent ? ", transparent" : ", opaque");
            EXPECT_EQ(plain.indices.pixels[0], 7u) << which;
            EXPECT_NE(plain.indices.pixels[2], 200u) << which;
            EXPECT_EQ(kept.indices.pixels,
                      (std::vector<std::uint8_t>{31, 2, 200, 5, 0,
                                                 static_cast<std::uint8_t>(transparent ? 0 : 12)}))
                << which;
        }
    }
    // Current indices of another size keep nothing.
    const IndexImage other{3, 2, {31, 2, 200, 31, 0, 12}};
    MapRules rules;
    rules.current = &other;
    EXPECT_EQ(mapToPalette(picture, palette, rules).indices.pixels,
              mapToPalette(picture, palette, MapRules{}).indices.pixels);
}
