/*
 * Reads the encoder's output back byte by byte: a small picture is built from a formula and
 * encoded, and the file's signature, header fields and chunk order are compared with the PNG
 * layout, without decoding any pixels. Another test covers the refusal of a picture whose pixel
 * count disagrees with its size. The size limits go through pngFits alone, from a table, so the
 * huge sizes need no pixel memory.
 */
#include "image/png_write.h"

#include "test_support/case_name.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::operator<<;  // cases print as their names

// PNG stores integers most significant byte first, so the bytes 0, 0, 1, 2 give 258. Nothing is
// checked here: the caller makes sure that at + 3 is inside bytes.
std::uint32_t bigEndian32(const std::vector<unsigned char>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The chunk types of a PNG file in order, after checking that each chunk's
// length keeps it inside the file.
std::vector<std::string> chunkTypes(const std::vector<unsigned char>& png) {
    std::vector<std::string> types;
    std::size_t at = 8;
    // An empty chunk takes 12 bytes (length, type and CRC, 4 each), so both reads in the loop stay
    // inside the file.
    while (at + 12 <= png.size()) {
        const std::uint32_t length = bigEndian32(png, at);
        types.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        // The length counts the data alone: IHDR, with 13 bytes of it, moves at from 8 to 33.
        at += 12 + std::size_t{length};
    }
    EXPECT_EQ(at, png.size()) << "the last chunk runs past the file's end";
    return types;
}

RgbaImage picture(std::uint32_t width, std::uint32_t height) {
    RgbaImage image{width, height, {}};
    // The cast keeps the low 8 bits: byte 8 is 8 * 37 + 2 = 298, stored as 42.
    for (std::uint32_t i = 0; i < width * height * 4; ++i) {
        image.pixels.push_back(static_cast<std::uint8_t>(i * 37 + i / 4));
    }
    return image;
}

TEST(PngWrite, IsAnRgbaPngOfTheImagesSize) {
    std::vector<unsigned char> png;
    ASSERT_TRUE(encodePng(picture(5, 3), png));
    const std::vector<unsigned char> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Signature and IHDR chunk take 33 bytes together, so the fixed offsets read below exist.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(std::vector<unsigned char>(png.begin(), png.begin() + 8), signature);
    // IHDR: width, height, bit depth 8, colour type 6 (RGBA), no interlace.
    EXPECT_EQ(bigEndian32(png, 16), 5u);
    EXPECT_EQ(bigEndian32(png, 20), 3u);
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 6);
    EXPECT_EQ(png[28], 0);
    const std::vector<std::string> types = chunkTypes(png);
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");
    EXPECT_EQ(types[1], "IDAT");
}

TEST(PngWrite, PixelsThatDontMatchTheSizeAreRefused) {
    RgbaImage image = picture(4, 4);
    image.pixels.pop_back();
    // Filled beforehand, so that the last check shows the refusal empties the vector.
    std::vector<unsigned char> png = {1, 2, 3};
    EXPECT_FALSE(encodePng(image, png));
    EXPECT_TRUE(png.empty());
}

struct FitCase {
    const char* name;
    std::uint64_t width;
    std::uint64_t height;
    bool fits;
};

class PngFits : public testing::TestWithParam<FitCase> {};

TEST_P(PngFits, AsTheEncodersIntsAllow) {
    const FitCase& c = GetParam();
    EXPECT_EQ(pngFits(c.width, c.height), c.fits);
}

// A row is width x 4 bytes and a filter byte; the filtered picture is
// height rows of those, and both must stay within INT_MAX.
constexpr std::uint64_t kWidestRow = INT_MAX / 4 - 1;
constexpr std::uint64_t kMaxInt = INT_MAX;

// The limits come in pairs one step apart. With a 32-bit int, 30000 rows of 120001 bytes make
// 3600030000, above 2147483647.
INSTANTIATE_TEST_SUITE_P(Sizes, PngFits,
                         testing::Values(FitCase{"onePixel", 1, 1, true},
                                         FitCase{"noColumns", 0, 5, false},
                                         FitCase{"noRows", 5, 0, false},
                                         FitCase{"game256", 256, 256, true},
                                         FitCase{"widestRow", kWidestRow, 1, true},
                                         FitCase{"rowTooWide", kWidestRow + 1, 1, false},
                                         FitCase{"tallestOfWidth1", 1, kMaxInt / 5, true},
                                         FitCase{"tooTallForWidth1", 1, kMaxInt / 5 + 1, false},
                                         FitCase{"square4096", 4096, 4096, true},
                                         FitCase{"square30000", 30000, 30000, false},
                                         FitCase{"beyond32Bits", 1ull << 32, 1ull << 32, false}),
                         CaseName());

}  // namespace
