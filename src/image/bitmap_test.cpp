#include "image/bitmap.h"

#include "io/little_endian.h"
#include "test_support/case_name.h"
#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_support::operator<<;  // cases print as their names

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kHeadersAndPalette = 1078;

std::uint32_t strideOf(std::int32_t width) {
    return (static_cast<std::uint32_t>(width) + 3) / 4 * 4;
}

// Copies each row's width pixels to its place in a file of stride-long rows,
// leaving the padding bytes as they are.
void writeRows(Bytes& bytes, std::size_t start, std::int32_t width, std::int32_t height,
               const Bytes& pixels) {
    const std::uint32_t stride = strideOf(width);
    for (std::int32_t r = 0; r < height; ++r) {
        std::copy_n(pixels.begin() + r * width, width,
                    bytes.begin() + static_cast<std::ptrdiff_t>(start + r * stride));
    }
}

// A colour table of 256 entries whose values are computed by the given function.
template <typename Colour>
Bytes paletteOf(Colour colour) {
    Bytes palette(1024);
    for (std::size_t i = 0; i < 256; ++i) {
        for (std::size_t k = 0; k < 4; ++k) palette[i * 4 + k] = colour(i, k);
    }
    return palette;
}

const Bytes kGreyRamp = paletteOf(
    [](std::size_t i, std::size_t k) { return static_cast<std::uint8_t>(k == 3 ? 0 : i); });
const Bytes kGaudyPalette = paletteOf(
    [](std::size_t i, std::size_t k) { return static_cast<std::uint8_t>(255 - i * (k + 1)); });

// An 8-bit BMP as a paint program would save it: the given palette after the
// headers, then padding up to pixelOffset, then the rows, each padded to the
// stride with 0xEE so that reading the padding as pixels would show.
Bytes makeBitmap(std::int32_t width, std::int32_t height, const Bytes& pixels,
                 const Bytes& palette = kGaudyPalette,
                 std::uint32_t pixelOffset = kHeadersAndPalette, std::uint16_t bitsPerPixel = 8) {
    const std::uint32_t stride = strideOf(width);
    Bytes bytes(pixelOffset + stride * static_cast<std::uint32_t>(height), 0xEE);
    std::fill_n(bytes.begin(), pixelOffset, std::uint8_t{0x5A});
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32le(bytes.data() + 2, pixelOffset + stride * static_cast<std::uint32_t>(height));
    put32le(bytes.data() + 10, pixelOffset);
    put32le(bytes.data() + 14, 40);
    put32le(bytes.data() + 18, static_cast<std::uint32_t>(width));
    put32le(bytes.data() + 22, static_cast<std::uint32_t>(height));
    put16le(bytes.data() + 26, 1);
    put16le(bytes.data() + 28, bitsPerPixel);
    put32le(bytes.data() + 30, 0);
    // As much of the colour table as fits before the pixels (none for a 24-bit file).
    const std::size_t paletteRoom =
        pixelOffset > 54 ? std::min<std::size_t>(pixelOffset - 54, palette.size()) : 0;
    std::copy_n(palette.begin(), paletteRoom, bytes.begin() + 54);
    writeRows(bytes, pixelOffset, width, height, pixels);
    return bytes;
}

Bytes withU32(Bytes bytes, std::size_t at, std::uint32_t value) {
    put32le(bytes.data() + at, value);
    return bytes;
}

// The same bitmap with its height negated: its rows, as stored, are then
// taken as stored top row first (or the other way round).
Bytes topDown(Bytes bitmap) {
    const std::uint32_t height = get32le(bitmap.data() + 22);
    return withU32(std::move(bitmap), 22, 0u - height);
}

// Pixels 1, 2, 3, ... in row order.
Bytes countingPixels(std::size_t count, std::uint8_t first = 1) {
    Bytes pixels(count);
    for (std::size_t i = 0; i < count; ++i) pixels[i] = static_cast<std::uint8_t>(first + i);
    return pixels;
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The test copy of a 6 x 2 image of pixels 1 to 12, as another writer makes
// it: written once by Pillow 9.4 (Debian 12's python3-pil) from a "P" image
// with the grey ramp as its palette and the rows given the other way up
// (Pillow stores a picture's top row last), saved at a dpi of 2834 / 39.3701
// so that its rounding gives 2834 pixels per metre. Pillow reads it back as
// the grey picture it is. CMake copies testdata/ beside the test program.
Bytes greySixByTwo() {
    const Bytes bytes = readBytes("testdata/grey_6x2.bmp");
    EXPECT_EQ(bytes.size(), 1094u) << "testdata/grey_6x2.bmp is missing or damaged";
    return bytes;
}

// A folder of its own for each test, removed afterwards.
class BitmapFiles : public testing::Test {
protected:
    std::string pathOf(const std::string& name) { return scratch_.path(name).string(); }

    Bytes readFile(const std::string& name) { return readBytes(pathOf(name)); }

    // The test copy's file loads back as the image it was written from.
    void expectLoadsBackAs(const std::string& name, const IndexImage& image) {
        const std::optional<IndexImage> back = load(pathOf(name)).image;
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->width, image.width);
        EXPECT_EQ(back->height, image.height);
        EXPECT_EQ(back->pixels, image.pixels);
    }

    // Loads the file, checking that the loader prints nothing, whatever the file.
    static BitmapLoad load(const std::string& path, std::uint64_t maxPixels = kAnyPixelCount) {
        testing::internal::CaptureStdout();
        BitmapLoad loaded = loadIndexBitmap(path, maxPixels);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        return loaded;
    }

    ScratchFolder scratch_ = ScratchFolder::forCurrentTest("bitmap-");
};

TEST_F(BitmapFiles, SixByTwoRowsAreReadAtTheStrideAndWrittenBackPadded) {
    const Bytes pixels = countingPixels(12);
    // A pixel data offset past the colour table, as some writers leave a gap.
    const std::string path =
        scratch_.write("in.bmp", makeBitmap(6, 2, pixels, kGaudyPalette, 1100));

    const std::optional<IndexImage> image = load(path).image;
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 6u);
    EXPECT_EQ(image->height, 2u);
    EXPECT_EQ(image->pixels, pixels);

    ASSERT_EQ(writeTestBitmap(pathOf("TestBMP.bmp"), *image), BitmapWrite::written);
    const Bytes copy = readFile("TestBMP.bmp");
    ASSERT_EQ(copy.size(), 1078u + 16u);
    const Bytes rows(copy.begin() + 1078, copy.end());
    EXPECT_EQ(rows, (Bytes{1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}));
    EXPECT_EQ(copy, greySixByTwo());
}

TEST_F(BitmapFiles, FourByFourTestCopyIs1094BytesOfGreyRampAndTheSamePixels) {
    const Bytes pixels = countingPixels(16, 240);  // 240..255
    const std::optional<IndexImage> image =
        load(scratch_.write("in.bmp", makeBitmap(4, 4, pixels))).image;
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixels, pixels);

    ASSERT_EQ(writeTestBitmap(pathOf("TestBMP.bmp"), *image), BitmapWrite::written);
    const Bytes copy = readFile("TestBMP.bmp");
    ASSERT_EQ(copy.size(), 1094u);
    EXPECT_EQ(Bytes(copy.begin() + 54, copy.begin() + 1078), kGreyRamp);
    EXPECT_EQ(Bytes(copy.begin() + 1078, copy.end()), pixels);
    // Every field but the sizes is the 6 x 2 copy's.
    Bytes header(copy.begin(), copy.begin() + 54);
    const Bytes golden = greySixByTwo();
    for (const std::size_t at : {2, 18, 22, 34})
        std::copy_n(golden.begin() + at, 4, header.begin() + at);
    EXPECT_EQ(header, Bytes(golden.begin(), golden.begin() + 54));
    expectLoadsBackAs("TestBMP.bmp", *image);
}

TEST_F(BitmapFiles, TheInputColourTableHasNoEffect) {
    const Bytes pixels = countingPixels(12);
    const Bytes palettes[] = {kGreyRamp, kGaudyPalette, Bytes(1024, 0xFF), Bytes(1024, 0)};
    for (const Bytes& palette : palettes) {
        SCOPED_TRACE(static_cast<int>(palette[5]));
        const std::optional<IndexImage> image =
            load(scratch_.write("in.bmp", makeBitmap(6, 2, pixels, palette))).image;
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->pixels, pixels);
        ASSERT_EQ(writeTestBitmap(pathOf("TestBMP.bmp"), *image), BitmapWrite::written);
        EXPECT_EQ(readFile("TestBMP.bmp"), greySixByTwo());
    }
}

TEST_F(BitmapFiles, RowsStayInFileOrderEitherWayUp) {
    // Bottom-up is how the file stores a positive height, top-down a negative
    // one; either way row 0 is the first stored.
    const Bytes pixels = {10, 20, 30, 40, 50, 60};
    const Bytes bottomUp = makeBitmap(2, 3, pixels);
    for (const bool isTopDown : {false, true}) {
        SCOPED_TRACE(isTopDown ? "top-down" : "bottom-up");
        const BitmapLoad loaded =
            load(scratch_.write("in.bmp", isTopDown ? topDown(bottomUp) : bottomUp));
        ASSERT_TRUE(loaded.image.has_value());
        EXPECT_EQ(loaded.topDown, isTopDown);
        EXPECT_EQ(loaded.image->width, 2u);
        EXPECT_EQ(loaded.image->height, 3u);
        EXPECT_EQ(loaded.image->pixels, pixels);
    }
}

TEST_F(BitmapFiles, TopDownSixByTwoIsReadAtTheStrideAndWrittenBackTopDown) {
    const Bytes pixels = countingPixels(12);
    const BitmapLoad loaded =
        load(scratch_.write("in.bmp", topDown(makeBitmap(6, 2, pixels, kGaudyPalette, 1100))));
    ASSERT_TRUE(loaded.image.has_value());
    ASSERT_TRUE(loaded.topDown);
    EXPECT_EQ(loaded.image->pixels, pixels);

    ASSERT_EQ(writeTestBitmap(pathOf("TestBMP.bmp"), *loaded.image, true), BitmapWrite::written);
    // The bottom-up copy's bytes but for the height, -2: the same rows in the same order.
    EXPECT_EQ(readFile("TestBMP.bmp"), topDown(greySixByTwo()));
    const BitmapLoad back = load(pathOf("TestBMP.bmp"));
    ASSERT_TRUE(back.image.has_value());
    EXPECT_TRUE(back.topDown);
    EXPECT_EQ(back.image->pixels, pixels);
}

TEST_F(BitmapFiles, AMissingFileCantBeOpened) {
    for (const std::string& path : {pathOf("nowhere.bmp"), scratch_.root().string()}) {
        // A folder opens on some systems but can't be read: the same as missing.
        SCOPED_TRACE(path);
        const BitmapLoad loaded = load(path);
        EXPECT_EQ(loaded.error, BitmapError::cannotOpen);
        EXPECT_FALSE(loaded.image.has_value());
    }
}

TEST_F(BitmapFiles, TestCopyThatCantBeCreatedSaysSoAndPrintsNothing) {
    IndexImage image{2, 1, {7, 8}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(writeTestBitmap(pathOf("no-such-folder/TestBMP.bmp"), image),
              BitmapWrite::cannotCreate);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(BitmapFiles, TestCopyToAStreamThatCantBeWrittenFails) {
    const IndexImage image{2, 1, {7, 8}};
    std::FILE* readOnly = std::fopen(scratch_.write("read-only.bmp", Bytes(4, 0)).c_str(), "rb");
    ASSERT_NE(readOnly, nullptr);
    EXPECT_FALSE(writeTestBitmap(readOnly, image));
    std::fclose(readOnly);
    EXPECT_EQ(readFile("read-only.bmp"), Bytes(4, 0));
}

TEST_F(BitmapFiles, TestCopyOverwritesALongerFile) {
    scratch_.write("TestBMP.bmp", Bytes(5000, 0x33));
    const IndexImage image{1, 1, {9}};
    ASSERT_EQ(writeTestBitmap(pathOf("TestBMP.bmp"), image), BitmapWrite::written);
    EXPECT_EQ(readFile("TestBMP.bmp").size(), 1078u + 4u);
    expectLoadsBackAs("TestBMP.bmp", image);
}

// Test names show the case name rather than a dump of its bytes.
struct BadBitmap {
    const char* name;
    Bytes bytes;
    BitmapError error;
    std::uint32_t compression = 0;  // what unsupportedCompression reports
};

constexpr BitmapError kNotBmp = BitmapError::notBmp;
constexpr BitmapError kNotIndexed = BitmapError::notIndexed;
constexpr BitmapError kTooShort = BitmapError::tooShort;
constexpr BitmapError kBadSize = BitmapError::badSize;
constexpr BitmapError kBadOffset = BitmapError::pixelsPastTheEnd;
constexpr BitmapError kCutShort = BitmapError::cutShort;

Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

std::vector<BadBitmap> badBitmaps() {
    const Bytes good = makeBitmap(6, 2, countingPixels(12));
    Bytes mb = good;
    mb[0] = 'M';
    mb[1] = 'B';
    return {
        {"TwentyFourBit", makeBitmap(4, 4, Bytes(16), kGaudyPalette, 54, 24), kNotIndexed},
        {"FourBit", makeBitmap(4, 4, Bytes(16), kGaudyPalette, 118, 4), kNotIndexed},
        {"NotBM", mb, kNotBmp},
        {"Empty", {}, kNotBmp},
        {"OneByte", {'B'}, kNotBmp},
        {"SignatureOnly", {'B', 'M'}, kTooShort},
        {"HeaderCutBeforeBitsPerPixel", cut(good, 29), kTooShort},
        {"WidthZero", withU32(good, 18, 0), kBadSize},
        {"HeightZero", withU32(good, 22, 0), kBadSize},
        {"WidthNegative", withU32(good, 18, 0xFFFFFFFF), kBadSize},
        {"TopDownCutShort", cut(topDown(good), good.size() - 1), kCutShort},
        {"TopDownOffsetPastTheEnd",
         withU32(topDown(good), 10, static_cast<std::uint32_t>(good.size() + 1)), kBadOffset},
        // 2^31 rows, top row first: more than the file holds, not a negative count.
        {"TopDownMostRows", withU32(good, 22, 0x80000000u), kCutShort},
        {"OffsetPastTheEnd", withU32(good, 10, static_cast<std::uint32_t>(good.size() + 1)),
         kBadOffset},
        {"OffsetHuge", withU32(good, 10, 0xFFFFFFFF), kBadOffset},
        {"OffsetAtTheEndWithRowsToRead", withU32(good, 10, static_cast<std::uint32_t>(good.size())),
         kCutShort},
        {"LastRowWithoutItsPadding", cut(good, good.size() - 2), kCutShort},
        {"OneRowOfTwo", cut(good, good.size() - 8), kCutShort},
        {"HugeWidthAndHeight", withU32(withU32(good, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF), kCutShort},
    };
}

class BadBitmapFiles : public BitmapFiles, public testing::WithParamInterface<BadBitmap> {};

TEST_P(BadBitmapFiles, GiveNoImageAndTheirOwnReason) {
    const BitmapLoad loaded = load(scratch_.write("bad.bmp", GetParam().bytes));
    EXPECT_EQ(loaded.error, GetParam().error);
    EXPECT_EQ(loaded.compression, GetParam().compression);
    EXPECT_FALSE(loaded.image.has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, BadBitmapFiles, testing::ValuesIn(badBitmaps()), CaseName());

// An RLE8 bitmap: the headers with compression 1, a colour table, then the
// compressed bytes as given.
Bytes makeRle8(std::int32_t width, std::int32_t height, const Bytes& stream,
               std::uint32_t compression = 1) {
    Bytes bytes = makeBitmap(1, 1, {0});
    bytes.resize(kHeadersAndPalette);
    put32le(bytes.data() + 2, static_cast<std::uint32_t>(kHeadersAndPalette + stream.size()));
    put32le(bytes.data() + 18, static_cast<std::uint32_t>(width));
    put32le(bytes.data() + 22, static_cast<std::uint32_t>(height));
    put32le(bytes.data() + 30, compression);
    put32le(bytes.data() + 34, static_cast<std::uint32_t>(stream.size()));
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    return bytes;
}

struct RleCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    Bytes stream;
    Bytes pixels;  // row 0 (the first decoded line) first
};

std::vector<RleCase> rleCases() {
    return {
        {"EncodedRuns", 4, 2, {4, 7, 0, 0, 2, 9, 2, 10, 0, 1}, {7, 7, 7, 7, 9, 9, 10, 10}},
        {"LiteralRunsOddOneWithItsPadByte",
         5,
         2,
         {0, 3, 1, 2, 3, 0xEE, 2, 4, 0, 0, 0, 4, 5, 6, 7, 8, 1, 9, 0, 1},
         {1, 2, 3, 4, 4, 5, 6, 7, 8, 9}},
        {"LongestRunsAndLiterals", 255, 2,
         [] {
             Bytes s = {255, 42, 0, 0, 0, 255};
             for (int i = 0; i < 255; ++i) s.push_back(static_cast<std::uint8_t>(i));
             s.insert(s.end(), {0xEE, 0, 1});
             return s;
         }(),
         [] {
             Bytes p(255, 42);
             for (int i = 0; i < 255; ++i) p.push_back(static_cast<std::uint8_t>(i));
             return p;
         }()},
        {"EarlyEndOfLineLeavesZeros", 4, 2, {2, 5, 0, 0, 1, 6, 0, 1}, {5, 5, 0, 0, 6, 0, 0, 0}},
        {"EarlyEndOfBitmapLeavesZeros", 3, 3, {3, 1, 0, 1}, {1, 1, 1, 0, 0, 0, 0, 0, 0}},
        {"EndOfBitmapAtOnce", 2, 2, {0, 1}, {0, 0, 0, 0}},
        {"DeltaSkipsColumnsAndRows",
         4,
         3,
         {1, 1, 0, 2, 2, 1, 1, 2, 0, 0, 0, 2, 1, 0, 1, 3, 0, 1},
         {1, 0, 0, 0, 0, 0, 0, 2, 0, 3, 0, 0}},
        // ImageMagick runs an odd-width row on to its 4-byte stride.
        {"RunPastTheRowEndIsDropped",
         5,
         2,
         {5, 1, 3, 0xAA, 0, 0, 2, 2, 0, 0, 0, 1},
         {1, 1, 1, 1, 1, 2, 2, 0, 0, 0}},
        {"LiteralPastTheRowEndIsDropped",
         3,
         2,
         {0, 5, 1, 2, 3, 4, 5, 0xEE, 2, 6, 0, 0, 1, 9, 0, 1},
         {1, 2, 3, 9, 0, 0}},
        {"DeltaPastTheRowEndDropsTheRestOfTheLine",
         3,
         2,
         {1, 4, 0, 2, 200, 0, 3, 3, 0, 0, 2, 2, 0, 1},
         {4, 0, 0, 2, 2, 0}},
        {"DeltaPastTheLastRowDropsWhatFollows",
         3,
         2,
         {1, 4, 0, 2, 0, 255, 3, 7, 0, 5, 1, 2, 3, 4, 5, 0xEE, 0, 0, 0, 1},
         {4, 0, 0, 0, 0, 0}},
        {"LinesBelowTheLastAreDropped", 2, 1, {2, 1, 0, 0, 2, 5, 0, 0, 0, 1}, {1, 1}},
        // 1 x 1: at most 1 * (4 * 4 + 2) + 2 = 20 bytes are looked at.
        {"EndOfBitmapAtTheLongestSensibleStream",
         1,
         1,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
         {0}},
    };
}

class Rle8Bitmaps : public BitmapFiles, public testing::WithParamInterface<RleCase> {};

TEST_P(Rle8Bitmaps, DecodeIntoTheIndexImageInFileOrder) {
    const RleCase& c = GetParam();
    const std::string path = scratch_.write("rle.bmp", makeRle8(c.width, c.height, c.stream));
    const std::optional<IndexImage> image = load(path).image;
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->pixels, c.pixels);
}

INSTANTIATE_TEST_SUITE_P(Cases, Rle8Bitmaps, testing::ValuesIn(rleCases()), CaseName());

constexpr BitmapError kRleCutShort = BitmapError::rleCutShort;
constexpr BitmapError kRleRunsOn = BitmapError::rleRunsOn;
constexpr BitmapError kRleTooLarge = BitmapError::rleTooLarge;
constexpr BitmapError kUnsupported = BitmapError::unsupportedCompression;

Bytes withU16(Bytes bytes, std::size_t at, std::uint16_t value) {
    put16le(bytes.data() + at, value);
    return bytes;
}

std::vector<BadBitmap> badRle8Bitmaps() {
    const Bytes good = makeRle8(4, 2, {4, 7, 0, 0, 4, 8, 0, 1});
    return {
        {"NoEndOfBitmap", makeRle8(4, 2, {4, 7, 0, 0, 4, 8}), kRleCutShort},
        {"NoEndOfBitmapAfterTheLastLine", makeRle8(4, 2, {4, 7, 0, 0, 4, 8, 0, 0}), kRleCutShort},
        {"NoDataAtAll", makeRle8(4, 2, {}), kRleCutShort},
        {"EndsAfterACount", makeRle8(4, 2, {4}), kRleCutShort},
        {"EndsInsideALiteral", makeRle8(4, 2, {0, 4, 1, 2}), kRleCutShort},
        {"EndsBeforeALiteralsPadByte", makeRle8(4, 2, {0, 3, 1, 2, 3}), kRleCutShort},
        {"EndsInsideADelta", makeRle8(4, 2, {0, 2, 1}), kRleCutShort},
        {"PixelOffsetPastTheEnd", withU32(good, 10, static_cast<std::uint32_t>(good.size() + 1)),
         kBadOffset},
        {"OneByteTooLongForAnImageOfOne",
         makeRle8(1, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
         kRleRunsOn},
        {"EndlessEndsOfLine", makeRle8(4, 2, Bytes(4096, 0)), kRleRunsOn},
        // 2 bytes may hold up to 2048 pixels.
        {"LargerThanItsDataCanHold", makeRle8(64, 33, {0, 1}), kRleTooLarge},
        {"HugeWidthAndHeight", makeRle8(0x7FFFFFFF, 0x7FFFFFFF, {0, 1}), kRleTooLarge},
        // RLE8 is stored bottom row first only.
        {"TopDown", makeRle8(4, -2, {0, 1}), BitmapError::topDownCompressed},
        {"TopDownOfWidthZero", makeRle8(0, -2, {0, 1}), kBadSize},
        {"Rle4", withU16(makeRle8(4, 2, {0, 1}, 2), 28, 4), kNotIndexed},
        {"Rle4FieldIn8Bit", makeRle8(4, 2, {0, 1}, 2), kUnsupported, 2},
        {"Bitfields", makeRle8(4, 2, {0, 1}, 3), kUnsupported, 3},
        {"Jpeg", makeRle8(4, 2, {0, 1}, 4), kUnsupported, 4},
        {"Png", makeRle8(4, 2, {0, 1}, 5), kUnsupported, 5},
        {"AllOnes", makeRle8(4, 2, {0, 1}, 0xFFFFFFFF), kUnsupported, 0xFFFFFFFF},
        {"UnsupportedBeforeBadSize", makeRle8(0, 0, {0, 1}, 3), kUnsupported, 3},
        {"HeaderCutInsideTheCompressionField", cut(good, 33), kTooShort},
        {"HeaderCutInsideTheCompressionFieldNotEightBit", withU16(cut(good, 33), 28, 24),
         kNotIndexed},
    };
}

INSTANTIATE_TEST_SUITE_P(Rle8, BadBitmapFiles, testing::ValuesIn(badRle8Bitmaps()), CaseName());

TEST_F(BitmapFiles, AnInfoHeaderWithoutACompressionFieldIsStoredAsItIs) {
    // OS/2's 16-byte info header ends at the bits per pixel; what follows is
    // pixel data (or colour table), not a compression field.
    Bytes bytes(34, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32le(bytes.data() + 10, 30);
    put32le(bytes.data() + 14, 16);
    put32le(bytes.data() + 18, 2);
    put32le(bytes.data() + 22, 1);
    put16le(bytes.data() + 26, 1);
    put16le(bytes.data() + 28, 8);
    bytes[30] = 5;
    bytes[31] = 6;
    const std::optional<IndexImage> image = load(scratch_.write("os2.bmp", bytes)).image;
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixels, (Bytes{5, 6}));
}

TEST_F(BitmapFiles, RowsSpanningManyReadsAreAllThere) {
    // 65 rows of 1000 fit a read, so reads end mid-image; a 70001-wide row
    // is wider than one read on its own.
    for (const auto& [width, height] : {std::pair{1000, 200}, std::pair{70001, 3}}) {
        SCOPED_TRACE(width);
        const Bytes pixels = countingPixels(static_cast<std::size_t>(width * height), 3);
        const std::optional<IndexImage> image =
            load(scratch_.write("big.bmp", makeBitmap(width, height, pixels))).image;
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->pixels, pixels);
    }
}

TEST_F(BitmapFiles, LongRle8StreamsAreDecodedAcrossReads) {
    // 300 lines of a literal run of 250 and an end of line: 76 KiB, more than one read.
    const std::int32_t width = 250;
    const std::int32_t height = 300;
    Bytes stream;
    Bytes pixels;
    for (std::int32_t r = 0; r < height; ++r) {
        stream.insert(stream.end(), {0, static_cast<std::uint8_t>(width)});
        for (std::int32_t c = 0; c < width; ++c) {
            pixels.push_back(static_cast<std::uint8_t>(r * 7 + c));
            stream.push_back(pixels.back());
        }
        stream.insert(stream.end(), {0, 0});
    }
    stream.insert(stream.end(), {0, 1});
    const std::optional<IndexImage> image =
        load(scratch_.write("long.bmp", makeRle8(width, height, stream))).image;
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixels, pixels);
}

// Small bitmaps followed by a 3 GiB hole: only what the header describes is
// read, so each loads at once (reading the whole file took 14 s and 4 GiB).
struct HoleCase {
    const char* name;
    Bytes head;
    BitmapError error;  // none: loads, with pixels 1..16
};

std::vector<HoleCase> holeCases() {
    Bytes hugeClaim = makeBitmap(4, 4, countingPixels(16));
    put32le(hugeClaim.data() + 18, 0x10000);
    put32le(hugeClaim.data() + 22, 0x10000);  // 4 GiB of rows: more than the file holds
    Bytes rle;
    for (std::uint8_t r = 0; r < 4; ++r) {
        rle.insert(
            rle.end(),
            {0, 4, static_cast<std::uint8_t>(4 * r + 1), static_cast<std::uint8_t>(4 * r + 2),
             static_cast<std::uint8_t>(4 * r + 3), static_cast<std::uint8_t>(4 * r + 4), 0, 0});
    }
    rle.insert(rle.end(), {0, 1});
    return {
        {"Uncompressed", makeBitmap(4, 4, countingPixels(16)), BitmapError::none},
        {"Rle8", makeRle8(4, 4, rle), BitmapError::none},
        {"UncompressedClaimingMoreThanTheFile", hugeClaim, kCutShort},
        // The hole reads as ends of line without end.
        {"Rle8WithoutItsData", makeRle8(4, 4, {}), kRleRunsOn},
    };
}

class BitmapsBeforeAHole : public BitmapFiles, public testing::WithParamInterface<HoleCase> {};

TEST_P(BitmapsBeforeAHole, LoadAtOnce) {
    const std::string path = scratch_.write("holey.bmp", GetParam().head);
    std::filesystem::resize_file(path, GetParam().head.size() + (std::uintmax_t{3} << 30));
    const auto start = std::chrono::steady_clock::now();
    const BitmapLoad loaded = load(path);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(loaded.error, GetParam().error);
    if (GetParam().error == BitmapError::none) {
        ASSERT_TRUE(loaded.image.has_value());
        EXPECT_EQ(loaded.image->pixels, countingPixels(16));
    } else {
        EXPECT_FALSE(loaded.image.has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BitmapsBeforeAHole, testing::ValuesIn(holeCases()), CaseName());

// A bound on the pixel count, as texloom gives the block's: a bitmap of more
// pixels is refused before room is made for its rows; one that is wrong anyway
// is refused for its own reason as without a bound.
struct BoundCase {
    const char* name;
    Bytes bytes;
    std::uint64_t maxPixels;
    BitmapError error;
};

std::vector<BoundCase> boundCases() {
    using E = BitmapError;
    const Bytes rle4x4 = {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0, 4, 4, 0, 1};
    const Bytes rle4x5 = {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0, 4, 4, 0, 0, 4, 5, 0, 1};
    return {
        {"ExactlyTheBound", makeBitmap(4, 4, countingPixels(16)), 16, E::none},
        {"OtherShapeWithinTheBound", makeBitmap(2, 8, countingPixels(16)), 16, E::none},
        {"OneRowMore", makeBitmap(4, 5, countingPixels(20)), 16, E::tooLarge},
        {"OneColumnMore", makeBitmap(17, 1, countingPixels(17)), 16, E::tooLarge},
        // The height's magnitude counts.
        {"TopDownExactlyTheBound", topDown(makeBitmap(4, 4, countingPixels(16))), 16, E::none},
        {"TopDownOneRowMore", topDown(makeBitmap(4, 5, countingPixels(20))), 16, E::tooLarge},
        {"BoundOfNoPixels", makeBitmap(1, 1, {7}), 0, E::tooLarge},
        {"Rle8WithinTheBound", makeRle8(4, 4, rle4x4), 16, E::none},
        {"Rle8OneRowMore", makeRle8(4, 5, rle4x5), 16, E::tooLarge},
        {"NotEightBitOverTheBound", makeBitmap(8, 8, Bytes(64), kGaudyPalette, 54, 24), 16,
         kNotIndexed},
        {"WidthZero", withU32(makeBitmap(4, 4, countingPixels(16)), 18, 0), 16, kBadSize},
        {"HugeClaimCutShort",
         withU32(withU32(makeBitmap(4, 4, countingPixels(16)), 18, 0x7FFFFFFF), 22, 0x7FFFFFFF), 16,
         kCutShort},
        {"Rle8TooLargeForItsData", makeRle8(64, 33, {0, 1}), 16, kRleTooLarge},
    };
}

class BoundedBitmapLoads : public BitmapFiles, public testing::WithParamInterface<BoundCase> {};

TEST_P(BoundedBitmapLoads, RefuseMorePixelsThanTheBound) {
    const BoundCase& c = GetParam();
    const std::string path = scratch_.write("bounded.bmp", c.bytes);
    const BitmapLoad bounded = load(path, c.maxPixels);
    EXPECT_EQ(bounded.error, c.error);
    EXPECT_EQ(bounded.image.has_value(), c.error == BitmapError::none);
    if (bounded.image) {
        // The same image as the load without a bound.
        const std::optional<IndexImage> unbounded = load(path).image;
        ASSERT_TRUE(unbounded.has_value());
        EXPECT_EQ(bounded.image->width, unbounded->width);
        EXPECT_EQ(bounded.image->height, unbounded->height);
        EXPECT_EQ(bounded.image->pixels, unbounded->pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundedBitmapLoads, testing::ValuesIn(boundCases()), CaseName());

TEST_F(BitmapFiles, BoundRefusesAHugeClaimThatASparseFileHolds) {
    // 32768 x 65536 pixels, 2 GiB, in a 3 GiB file that takes no room on the
    // disk: without the bound the loader would make room for all of it and read it.
    Bytes head = makeBitmap(4, 4, countingPixels(16));
    put32le(head.data() + 18, 0x8000);
    put32le(head.data() + 22, 0x10000);
    const std::string path = scratch_.write("sparse.bmp", head);
    std::filesystem::resize_file(path, head.size() + (std::uintmax_t{3} << 30));
    const auto start = std::chrono::steady_clock::now();
    const BitmapLoad bounded = load(path, 64 * 64);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(bounded.error, BitmapError::tooLarge);
    EXPECT_FALSE(bounded.image.has_value());
}

TEST(ParseIndexBitmap, ReadsNothingPastTheBufferItIsGiven) {
    // A heap block of exactly the file's size, so that the sanitizers catch
    // any read beyond its end.
    const Bytes bytes = makeBitmap(3, 3, countingPixels(9));
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    const std::optional<IndexImage> image = parseIndexBitmap(exact.get(), bytes.size()).image;
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixels, countingPixels(9));
}

TEST(ParseIndexBitmap, DecodesRle8FromTheBufferAlone) {
    const Bytes bytes = makeRle8(3, 2, {3, 4, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1});
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    const std::optional<IndexImage> image = parseIndexBitmap(exact.get(), bytes.size()).image;
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixels, (Bytes{4, 4, 4, 1, 2, 3}));
    // Cut anywhere before its end of bitmap, the same bytes are refused.
    for (std::size_t size = 1078; size < bytes.size(); ++size) {
        const BitmapLoad cutShort = parseIndexBitmap(exact.get(), size);
        EXPECT_FALSE(cutShort.image.has_value()) << size;
        EXPECT_EQ(cutShort.error, kRleCutShort) << size;
    }
}

// The header alone, for images too large to hold: what a writer that streams
// the rows puts before them.
TEST(TestBitmapHeader, IsTheTestCopysHeadersAndColourTable) {
    const Bytes copy = greySixByTwo();
    const std::vector<std::uint8_t> header = testBitmapHeader(6, 2);
    EXPECT_EQ(Bytes(header.begin(), header.end()), Bytes(copy.begin(), copy.begin() + 1078));
    EXPECT_EQ(testBitmapStride(6), 8u);
    EXPECT_EQ(testBitmapSize(6, 2), copy.size());
}

TEST(TestBitmapHeader, OfALargeImageHoldsItsLength) {
    // 65535 x 65535: a stride of 65536, 4 GiB less 64 KiB of rows.
    const std::vector<std::uint8_t> header = testBitmapHeader(65535, 65535);
    EXPECT_EQ(get32le(header.data() + 2), 1078u + 65536u * 65535u);
    EXPECT_EQ(get32le(header.data() + 34), 65536u * 65535u);
    EXPECT_EQ(get32le(header.data() + 18), 65535u);
}

// A bitmap of a colour table of its own, stored top row first: only the
// height's sign and the table differ from the test copy's header.
TEST(IndexBitmapHeader, TopDownHasANegativeHeightAndTheColoursGiven) {
    ColourTable colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    const std::vector<std::uint8_t> header = indexBitmapHeader(6, 65535, colours, true);
    const std::vector<std::uint8_t> grey = testBitmapHeader(6, 65535);
    ASSERT_EQ(header.size(), 1078u);
    EXPECT_EQ(static_cast<std::int32_t>(get32le(header.data() + 22)), -65535);
    EXPECT_EQ(Bytes(header.begin() + 54, header.end()), Bytes(colours.begin(), colours.end()));
    std::vector<std::uint8_t> sameFields = header;
    std::copy_n(grey.begin() + 22, 4, sameFields.begin() + 22);
    std::copy(grey.begin() + 54, grey.end(), sameFields.begin() + 54);
    EXPECT_EQ(sameFields, grey);
    EXPECT_EQ(indexBitmapHeader(6, 65535, greyColourTable(), false), grey);
}

TEST(TestBitmapFits, WhileTheLengthFitsIn32Bits) {
    // 4-pixel rows: 4 bytes each, after 1078 bytes of headers.
    const std::uint64_t rows = (0xFFFFFFFFu - 1078) / 4;
    EXPECT_TRUE(testBitmapFits(4, rows));
    EXPECT_FALSE(testBitmapFits(4, rows + 1));
    EXPECT_TRUE(testBitmapFits(0x7FFFFFFF, 1));
    EXPECT_FALSE(testBitmapFits(0x80000000u, 1));
    EXPECT_FALSE(testBitmapFits(1, 0x80000000u));
    EXPECT_FALSE(testBitmapFits(1u << 20, 1u << 19));
}

// The colour table as the file holds it, entry by entry (blue, green, red).
std::vector<Colour> coloursOf(const Bytes& table, std::size_t count, std::size_t entrySize = 4) {
    std::vector<Colour> colours;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = table.data() + i * entrySize;
        colours.push_back(Colour{entry[0], entry[1], entry[2]});
    }
    return colours;
}

struct TableCase {
    const char* name;
    Bytes bytes;
    std::vector<Colour> table;
};

// A bitmap with one of OS/2's info headers (16 bytes, or the first one's
// 12), which have no colours-used field: the table runs from the header's
// end to the pixels.
Bytes os2Bitmap(std::uint32_t infoSize, std::size_t entrySize, std::size_t entries) {
    const std::uint32_t tableAt = 14 + infoSize;
    const auto pixelOffset = static_cast<std::uint32_t>(tableAt + entrySize * entries);
    Bytes bytes(pixelOffset + 4, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32le(bytes.data() + 10, pixelOffset);
    put32le(bytes.data() + 14, infoSize);
    put32le(bytes.data() + 18, 2);
    put32le(bytes.data() + 22, 1);
    std::copy_n(kGaudyPalette.begin(), entrySize * entries, bytes.begin() + tableAt);
    // Where the loader reads the bits per pixel, whatever the header's length.
    put16le(bytes.data() + 28, 8);
    return bytes;
}

std::vector<TableCase> tableCases() {
    const Bytes full = makeBitmap(2, 1, {1, 2});
    const Bytes core = os2Bitmap(12, 3, 5);
    Bytes coreTable(core.begin() + 26, core.end() - 4);
    return {
        {"NoColoursUsedIsAll256", withU32(full, 46, 0), coloursOf(kGaudyPalette, 256)},
        {"ColoursUsedThree", withU32(full, 46, 3), coloursOf(kGaudyPalette, 3)},
        {"ColoursUsedAbove256IsCapped", withU32(full, 46, 1000), coloursOf(kGaudyPalette, 256)},
        {"CutShortByThePixels", withU32(makeBitmap(2, 1, {1, 2}, kGaudyPalette, 54 + 40), 46, 0),
         coloursOf(kGaudyPalette, 10)},
        {"PartEntryBeforeThePixelsIsLeftOut",
         withU32(makeBitmap(2, 1, {1, 2}, kGaudyPalette, 54 + 6), 46, 0),
         coloursOf(kGaudyPalette, 1)},
        {"NoRoomForATable", makeBitmap(2, 1, {1, 2}, kGaudyPalette, 54), {}},
        {"Rle8", withU32(makeRle8(2, 1, {2, 7, 0, 1}), 46, 2), coloursOf(kGaudyPalette, 2)},
        {"Os2SixteenByteHeader", os2Bitmap(16, 4, 7), coloursOf(kGaudyPalette, 7)},
        {"Os2TwelveByteHeaderHasThreeByteEntries", core, coloursOf(coreTable, 5, 3)},
    };
}

class ColourTables : public testing::TestWithParam<TableCase> {};

TEST_P(ColourTables, AreReadInOrderAsFarAsTheFileHoldsThem) {
    const BitmapLoad loaded = parseIndexBitmap(GetParam().bytes.data(), GetParam().bytes.size());
    ASSERT_TRUE(loaded.image.has_value()) << static_cast<int>(loaded.error);
    ASSERT_EQ(loaded.colourTable.size(), GetParam().table.size());
    for (std::size_t i = 0; i < GetParam().table.size(); ++i) {
        EXPECT_EQ(loaded.colourTable[i], GetParam().table[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ColourTables, testing::ValuesIn(tableCases()), CaseName());

TEST(ParseIndexBitmapHeader, GivesTheSizeAndTheHeadersRefusalWithoutThePixels) {
    // Rows cut short: the header passes all the same.
    const Bytes good = makeBitmap(6, 2, countingPixels(12));
    const BitmapHeader bottomUp = parseIndexBitmapHeader(good.data(), good.size() - 5);
    EXPECT_EQ(bottomUp.error, BitmapError::none);
    EXPECT_EQ(bottomUp.width, 6u);
    EXPECT_EQ(bottomUp.height, 2u);
    EXPECT_FALSE(bottomUp.topDown);
    const Bytes upsideDown = topDown(good);
    const BitmapHeader top = parseIndexBitmapHeader(upsideDown.data(), upsideDown.size());
    EXPECT_EQ(top.height, 2u);
    EXPECT_TRUE(top.topDown);
    const Bytes rle4 = withU32(good, 30, 2);
    const BitmapHeader refused = parseIndexBitmapHeader(rle4.data(), rle4.size());
    EXPECT_EQ(refused.error, BitmapError::unsupportedCompression);
    EXPECT_EQ(refused.compression, 2u);
    const Bytes truecolour = makeBitmap(4, 4, Bytes(16), kGaudyPalette, 54, 24);
    EXPECT_EQ(parseIndexBitmapHeader(truecolour.data(), truecolour.size()).error,
              BitmapError::notIndexed);
}

}  // namespace
