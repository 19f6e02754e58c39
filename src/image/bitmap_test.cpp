#include "image/bitmap.h"

#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kHeadersAndPalette = 1078;

// Checked writes: at() also keeps GCC's -O2 bounds analysis from seeing
// phantom overflows in the copies made of these vectors.
void putU16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes.at(at) = static_cast<std::uint8_t>(value);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

void putU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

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
    putU32(bytes, 2, pixelOffset + stride * static_cast<std::uint32_t>(height));
    putU32(bytes, 10, pixelOffset);
    putU32(bytes, 14, 40);
    putU32(bytes, 18, static_cast<std::uint32_t>(width));
    putU32(bytes, 22, static_cast<std::uint32_t>(height));
    putU16(bytes, 26, 1);
    putU16(bytes, 28, bitsPerPixel);
    putU32(bytes, 30, 0);
    // As much of the colour table as fits before the pixels (none for a 24-bit file).
    const std::size_t paletteRoom =
        pixelOffset > 54 ? std::min<std::size_t>(pixelOffset - 54, palette.size()) : 0;
    std::copy_n(palette.begin(), paletteRoom, bytes.begin() + 54);
    writeRows(bytes, pixelOffset, width, height, pixels);
    return bytes;
}

// Pixels 1, 2, 3, ... in row order.
Bytes countingPixels(std::size_t count, std::uint8_t first = 1) {
    Bytes pixels(count);
    for (std::size_t i = 0; i < count; ++i) pixels[i] = static_cast<std::uint8_t>(first + i);
    return pixels;
}

// What writeTestBitmap must produce, built field by field from the file layout.
Bytes expectedTestCopy(std::int32_t width, std::int32_t height, const Bytes& pixels) {
    const std::uint32_t stride = strideOf(width);
    const std::uint32_t pixelBytes = stride * static_cast<std::uint32_t>(height);
    Bytes bytes(kHeadersAndPalette + pixelBytes, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    putU32(bytes, 2, 1078 + pixelBytes);
    putU32(bytes, 6, 0);
    putU32(bytes, 10, 1078);
    putU32(bytes, 14, 40);
    putU32(bytes, 18, static_cast<std::uint32_t>(width));
    putU32(bytes, 22, static_cast<std::uint32_t>(height));
    putU16(bytes, 26, 1);
    putU16(bytes, 28, 8);
    putU32(bytes, 30, 0);
    putU32(bytes, 34, pixelBytes);
    putU32(bytes, 38, 2834);
    putU32(bytes, 42, 2834);
    putU32(bytes, 46, 256);
    putU32(bytes, 50, 256);
    std::copy(kGreyRamp.begin(), kGreyRamp.end(), bytes.begin() + 54);
    writeRows(bytes, kHeadersAndPalette, width, height, pixels);
    return bytes;
}

// A folder of its own for each test, removed afterwards.
class BitmapFiles : public testing::Test {
protected:
    std::string pathOf(const std::string& name) { return scratch_.path(name).string(); }

    Bytes readFile(const std::string& name) {
        std::ifstream in(pathOf(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    ScratchFolder scratch_{std::string("bitmap-") +
                           testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(BitmapFiles, SixByTwoRowsAreReadAtTheStrideAndWrittenBackPadded) {
    const Bytes pixels = countingPixels(12);
    // A pixel data offset past the colour table, as some writers leave a gap.
    const std::string path =
        scratch_.write("in.bmp", makeBitmap(6, 2, pixels, kGaudyPalette, 1100));

    testing::internal::CaptureStdout();
    const std::optional<IndexImage> image = loadIndexBitmap(path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 6);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->pixels, pixels);

    ASSERT_TRUE(writeTestBitmap(pathOf("TestBMP.bmp"), *image));
    const Bytes copy = readFile("TestBMP.bmp");
    ASSERT_EQ(copy.size(), 1078u + 16u);
    const Bytes rows(copy.begin() + 1078, copy.end());
    EXPECT_EQ(rows, (Bytes{1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}));
    EXPECT_EQ(copy, expectedTestCopy(6, 2, pixels));
}

TEST_F(BitmapFiles, FourByFourTestCopyIs1094BytesOfGreyRampAndTheSamePixels) {
    const Bytes pixels = countingPixels(16, 240);  // 240..255
    const std::optional<IndexImage> image =
        loadIndexBitmap(scratch_.write("in.bmp", makeBitmap(4, 4, pixels)));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixels, pixels);

    ASSERT_TRUE(writeTestBitmap(pathOf("TestBMP.bmp"), *image));
    const Bytes copy = readFile("TestBMP.bmp");
    ASSERT_EQ(copy.size(), 1094u);
    EXPECT_EQ(Bytes(copy.begin() + 54, copy.begin() + 1078), kGreyRamp);
    EXPECT_EQ(Bytes(copy.begin() + 1078, copy.end()), pixels);
    EXPECT_EQ(copy, expectedTestCopy(4, 4, pixels));
}

TEST_F(BitmapFiles, TheInputColourTableHasNoEffect) {
    const Bytes pixels = countingPixels(15, 100);
    const Bytes palettes[] = {kGreyRamp, kGaudyPalette, Bytes(1024, 0xFF), Bytes(1024, 0)};
    for (const Bytes& palette : palettes) {
        SCOPED_TRACE(static_cast<int>(palette[5]));
        const std::optional<IndexImage> image =
            loadIndexBitmap(scratch_.write("in.bmp", makeBitmap(5, 3, pixels, palette)));
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->pixels, pixels);
        ASSERT_TRUE(writeTestBitmap(pathOf("TestBMP.bmp"), *image));
        EXPECT_EQ(readFile("TestBMP.bmp"), expectedTestCopy(5, 3, pixels));
    }
}

TEST_F(BitmapFiles, RowsStayInFileOrder) {
    // Bottom-up is how the file stores a positive height; row 0 is still the first stored.
    const Bytes pixels = {10, 20, 30, 40, 50, 60};
    const std::optional<IndexImage> image =
        loadIndexBitmap(scratch_.write("in.bmp", makeBitmap(2, 3, pixels)));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixels, pixels);
}

TEST_F(BitmapFiles, AMissingFileGivesNoImageAndPrintsNothing) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(loadIndexBitmap(pathOf("nowhere.bmp")).has_value());
    // A folder opens on some systems but can't be read: the same as missing.
    EXPECT_FALSE(loadIndexBitmap(scratch_.root().string()).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(BitmapFiles, TestCopyThatCantBeCreatedSaysSo) {
    IndexImage image{2, 1, {7, 8}};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(writeTestBitmap(pathOf("no-such-folder/TestBMP.bmp"), image));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nFailure opening file!");
}

TEST_F(BitmapFiles, TestCopyOverwritesALongerFile) {
    scratch_.write("TestBMP.bmp", Bytes(5000, 0x33));
    const IndexImage image{1, 1, {9}};
    ASSERT_TRUE(writeTestBitmap(pathOf("TestBMP.bmp"), image));
    EXPECT_EQ(readFile("TestBMP.bmp"), expectedTestCopy(1, 1, {9}));
}

struct BadBitmap {
    const char* name;
    Bytes bytes;
    const char* message;
};

// Test names show the case name rather than a dump of its bytes.
void PrintTo(const BadBitmap& c, std::ostream* os) {
    *os << c.name;
}

constexpr const char* kNotBmp = "\nERROR! not a valid BMP file :P\n";
constexpr const char* kNotIndexed = "\nERROR! Not an 8-bit paletted bitmap. :P \n";
constexpr const char* kTooShort = "\nERROR! BMP file is too short :P\n";
constexpr const char* kBadSize = "\nERROR! BMP width and height must be above 0 :P\n";
constexpr const char* kBadOffset = "\nERROR! BMP pixel data starts past the end of the file :P\n";
constexpr const char* kCutShort = "\nERROR! BMP pixel data is cut short :P\n";

Bytes withU32(Bytes bytes, std::size_t at, std::uint32_t value) {
    putU32(bytes, at, value);
    return bytes;
}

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
        {"HeightNegativeTopDown", withU32(good, 22, static_cast<std::uint32_t>(-2)), kBadSize},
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

TEST_P(BadBitmapFiles, GiveNoImageAndTheirOwnMessage) {
    const std::string path = scratch_.write("bad.bmp", GetParam().bytes);
    testing::internal::CaptureStdout();
    const std::optional<IndexImage> image = loadIndexBitmap(path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().message);
    EXPECT_FALSE(image.has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, BadBitmapFiles, testing::ValuesIn(badBitmaps()),
                         [](const testing::TestParamInfo<BadBitmap>& info) {
                             return info.param.name;
                         });

TEST(ParseIndexBitmap, ReadsNothingPastTheBufferItIsGiven) {
    // A heap block of exactly the file's size, so that the sanitizers catch
    // any read beyond its end.
    const Bytes bytes = makeBitmap(3, 3, countingPixels(9));
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    const std::optional<IndexImage> image = parseIndexBitmap(exact.get(), bytes.size());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixels, countingPixels(9));
}

}  // namespace
