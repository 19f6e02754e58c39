/*
 * Checks the PNG writers by taking apart the bytes they produce and by comparing the size limits
 * with sides just inside and just outside them. True-colour files are checked for their header
 * fields and chunk order. Indexed files have their chunks split out with data and CRC, and are
 * then decoded through parsePicture and compared pixel by pixel with the colours the indices stand
 * for. The helpers build small pictures by formula, and the refusal cases spoil one aspect of such
 * a picture at a time. Refusal tests pass in a vector that already holds bytes, so an empty result
 * shows that the writer cleared it.
 */
#include "image/png_write.h"

#include "image/picture.h"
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

// Reads four bytes from at without a bounds check, so the caller must know that at + 3 lies inside
// the vector. Each shifted byte is widened to 32 unsigned bits first; as a plain int, a top byte
// of 0x80 or more would be shifted into the sign bit. Bytes 0, 0, 1, 2 give 258.
std::uint32_t bigEndian32(const std::vector<unsigned char>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The chunk types of a PNG file in order, after checking that each chunk's
// length keeps it inside the file.
std::vector<std::string> chunkTypes(const std::vector<unsigned char>& png) {
    std::vector<std::string> types;
    // The first chunk follows the 8-byte signature.
    std::size_t at = 8;
    // 12 bytes is the smallest chunk: length, type and CRC at 4 bytes each, with no data. The
    // condition also keeps the reads of the length and type inside the file.
    while (at + 12 <= png.size()) {
        const std::uint32_t length = bigEndian32(png, at);
        types.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        // A length that is too large carries at beyond the end, which stops the loop and fails the
        // check below; fewer than 12 leftover bytes fail it too.
        at += 12 + std::size_t{length};
    }
    EXPECT_EQ(at, png.size()) << "the last chunk runs past the file's end";
    return types;
}

// Fills the channels with a pattern that varies from byte to byte and wraps at 256: the first
// pixel is 0, 37, 74, 111 and the second 149, 186, 223, 4 (260 wrapped). The byte count is worked
// out in 32 bits, so the sides must stay small.
RgbaImage picture(std::uint32_t width, std::uint32_t height) {
    RgbaImage image{width, height, {}};
    for (std::uint32_t i = 0; i < width * height * 4; ++i) {
        image.pixels.push_back(static_cast<std::uint8_t>(i * 37 + i / 4));
    }
    return image;
}

TEST(PngWrite, IsAnRgbaPngOfTheImagesSize) {
    std::vector<unsigned char> png;
    ASSERT_TRUE(encodePng(picture(5, 3), png));
    const std::vector<unsigned char> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 33 bytes are the signature (8) and the whole IHDR chunk (12 + 13). Asserting more than that
    // makes the fixed offsets below valid; IHDR's data starts at 16, after the signature, length
    // and type.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(std::vector<unsigned char>(png.begin(), png.begin() + 8), signature);
    // IHDR: width, height, bit depth 8, colour type 6 (RGBA), no interlace.
    EXPECT_EQ(bigEndian32(png, 16), 5u);
    EXPECT_EQ(bigEndian32(png, 20), 3u);
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 6);
    EXPECT_EQ(png[28], 0);
    const std::vector<std::string> types = chunkTypes(png);
    // Guards front, back and types[1]. The count is a minimum because the image data may be split
    // over several IDAT chunks.
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");
    EXPECT_EQ(types[1], "IDAT");
}

TEST(PngWrite, PixelsThatDontMatchTheSizeAreRefused) {
    RgbaImage image = picture(4, 4);
    // 63 bytes remain where 4 x 4 x 4 = 64 are needed, so encodePng refuses before it calls the
    // encoder.
    image.pixels.pop_back();
    std::vector<unsigned char> png = {1, 2, 3};
    EXPECT_FALSE(encodePng(image, png));
    EXPECT_TRUE(png.empty());
}

// Shared by the true-colour and the indexed size tests. The sides are 64-bit so that a case can go
// beyond what a picture's 32-bit sides could hold.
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
// Held in 64 bits, as the functions under test take their sides.
constexpr std::uint64_t kMaxInt = INT_MAX;

// The limits come in pairs. At width 1 a row is 5 bytes: 429496729 rows make 2147483645 bytes,
// which fits, and one more makes 2147483650, past INT_MAX (2147483647). The widest row, 536870910
// pixels, takes 2147483641 bytes; one pixel more is turned down by pngFits's separate limit on the
// width, not by its division for the height.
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

// Indexed PNGs ---------------------------------------------------------------

// A chunk of a PNG file: its type and data, and whether its CRC is the one
// worked out here bit by bit (apart from the writer's table-driven CRC).
struct Chunk {
    std::string type;
    std::vector<unsigned char> data;
    bool crcRight = false;
};

// The CRC-32 that PNG uses, lowest bit first: the register starts with every bit set and is
// inverted at the end, so no bytes at all give 0.
std::uint32_t bitwiseCrc(const unsigned char* bytes, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= bytes[i];
        // Each step shifts out the lowest bit and mixes in the polynomial only if that bit was 1.
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFF;
}

std::vector<Chunk> chunksOf(const std::vector<unsigned char>& png) {
    std::vector<Chunk> chunks;
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = bigEndian32(png, at);
        // Data and CRC are read below, so a chunk reaching past the end must stop the loop first.
        // Since at then stays on that chunk, the check after the loop fails.
        if (at + 12 + std::size_t{length} > png.size()) break;
        Chunk chunk;
        chunk.type.assign(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                          png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        chunk.data.assign(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        // The CRC covers type and data but not the length field, hence the start at + 4 and the 4
        // extra bytes. For an empty IEND it covers just the four letters, and the stored value is
        // at at + 8.
        chunk.crcRight = bitwiseCrc(png.data() + at + 4, 4 + std::size_t{length}) ==
                         bigEndian32(png, at + 8 + length);
        chunks.push_back(chunk);
        at += 12 + std::size_t{length};
    }
    EXPECT_EQ(at, png.size()) << "the last chunk runs past the file's end";
    return chunks;
}

// width x height indices, each of the palette's colours and index 0 among them.
IndexedPicture indexed(std::uint32_t width, std::uint32_t height, std::size_t colours,
                       bool transparent) {
    IndexedPicture picture{width, height, {}, {}, transparent};
    for (std::size_t i = 0; i < colours; ++i) {
        // The first component wraps (entry 37 gives 259, stored as 3), but 255 - i differs for
        // every entry up to 256 colours. No two entries are equal, so a wrong index shows up as a
        // wrong colour.
        picture.palette.push_back(Colour{static_cast<std::uint8_t>(i * 7),
                                         static_cast<std::uint8_t>(255 - i),
                                         static_cast<std::uint8_t>(i * 3 + 1)});
    }
    for (std::uint32_t i = 0; i < width * height; ++i) {
        // The remainder keeps each index inside the palette; colours must therefore not be 0. With
        // width 13 and 10 colours the first row starts 0, 3, 6, 9, 2.
        picture.indices.push_back(static_cast<std::uint8_t>((i * 13 + i / width) % colours));
    }
    return picture;
}

struct IndexedCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t colours;
    bool transparent;
    int quality;
};

class IndexedPng : public testing::TestWithParam<IndexedCase> {};

// Looks at the file twice: first chunk by chunk against the exact bytes expected, then as a whole
// through the reader, which shows that the compressed rows unpack to the same pixels.
TEST_P(IndexedPng, HoldsThePaletteAndTheIndicesAsTheReaderReadsThem) {
    const IndexedCase& c = GetParam();
    const IndexedPicture picture = indexed(c.width, c.height, c.colours, c.transparent);
    std::vector<unsigned char> png;
    ASSERT_TRUE(encodeIndexedPng(picture, png, c.quality));

    const std::vector<unsigned char> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::vector<unsigned char>(png.begin(), png.begin() + 8), signature);
    const std::vector<Chunk> chunks = chunksOf(png);
    std::vector<std::string> types;
    for (const Chunk& chunk : chunks) {
        types.push_back(chunk.type);
        EXPECT_TRUE(chunk.crcRight) << chunk.type;
    }
    // tRNS has to come after PLTE and before IDAT, and is there only when index 0 is transparent.
    const std::vector<std::string> expected =
        c.transparent ? std::vector<std::string>{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}
                      : std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"};
    // Asserted, not just expected, because the chunks are indexed by position from here on.
    ASSERT_EQ(types, expected);
    // IHDR: width, height, 8 bits, colour type 3, deflate, filter method 0, no interlace.
    const std::vector<unsigned char>& ihdr = chunks[0].data;
    ASSERT_EQ(ihdr.size(), 13u);
    EXPECT_EQ(bigEndian32(ihdr, 0), c.width);
    EXPECT_EQ(bigEndian32(ihdr, 4), c.height);
    EXPECT_EQ(std::vector<unsigned char>(ihdr.begin() + 8, ihdr.end()),
              (std::vector<unsigned char>{8, 3, 0, 0, 0}));
    std::vector<unsigned char> plte;
    for (const Colour& colour : picture.palette) {
        plte.insert(plte.end(), {colour.red, colour.green, colour.blue});
    }
    EXPECT_EQ(chunks[1].data, plte);
    // One alpha byte covers entry 0; entries without a byte count as opaque.
    if (c.transparent) {
        EXPECT_EQ(chunks[2].data, (std::vector<unsigned char>{0}));
    }

    PictureLoad load = parsePicture(png.data(), png.size(), c.width, c.height);
    ASSERT_EQ(load.error, PictureError::none) << load.reason;
    EXPECT_EQ(load.format, PictureFormat::png);
    const RgbaImage& read = coloursOf(load);
    std::vector<std::uint8_t> wanted;
    for (const std::uint8_t index : picture.indices) {
        const Colour colour = picture.palette[index];
        // The condition groups as (transparent and index 0). A transparent pixel is still expected
        // to keep its palette colour, so entry 0 reads back as 0, 255, 1 with alpha 0.
        const std::uint8_t alpha = c.transparent && index == 0 ? 0 : 255;
        wanted.insert(wanted.end(), {colour.red, colour.green, colour.blue, alpha});
    }
    EXPECT_EQ(read.pixels, wanted);
}

// opaque and transparent differ only in the flag. all256Colours uses the longest palette and index
// 255, the highest a byte can hold. belowTheFastest passes quality 1, under kFastestZlibQuality,
// and must still give a readable file.
INSTANTIATE_TEST_SUITE_P(
    Pictures, IndexedPng,
    testing::Values(IndexedCase{"onePixelOneColour", 1, 1, 1, false, kDefaultZlibQuality},
                    IndexedCase{"opaque", 13, 7, 10, false, kDefaultZlibQuality},
                    IndexedCase{"transparent", 13, 7, 10, true, kDefaultZlibQuality},
                    IndexedCase{"all256Colours", 64, 64, 256, true, kDefaultZlibQuality},
                    IndexedCase{"fastestQuality", 256, 256, 200, false, kFastestZlibQuality},
                    IndexedCase{"belowTheFastest", 40, 30, 64, true, 1}),
    CaseName());

struct RefusedCase {
    const char* name;
    IndexedPicture picture;
};

// The palette has 10 colours, so 9 is the last index accepted and 10 the first refused.
IndexedPicture withIndex(std::uint8_t index) {
    IndexedPicture picture = indexed(4, 4, 10, false);
    picture.indices[5] = index;
    return picture;
}

// Built with one colour so that every index is 0. With 257 colours the palette's length is then
// the only reason to refuse. The palette is resized afterwards because indexed can't take 0
// colours: it divides by that number.
IndexedPicture withPalette(std::size_t colours) {
    IndexedPicture picture = indexed(4, 4, 1, false);
    picture.palette.resize(colours);
    return picture;
}

// 4 x 4 needs 16 indices, so 15 and 17 miss by one each way. The added index is 0, which is in the
// palette.
IndexedPicture withIndices(std::size_t count) {
    IndexedPicture picture = indexed(4, 4, 10, false);
    picture.indices.resize(count);
    return picture;
}

class IndexedPngRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(IndexedPngRefused, WritesNothing) {
    std::vector<unsigned char> png = {1, 2, 3};
    EXPECT_FALSE(encodeIndexedPng(GetParam().picture, png));
    EXPECT_TRUE(png.empty());
}

// noPixels has sides and index count that agree at 0 and a palette of one colour, so it is the
// size check that refuses it, before the search for the highest index would meet an empty range.
INSTANTIATE_TEST_SUITE_P(Pictures, IndexedPngRefused,
                         testing::Values(RefusedCase{"indexPastThePalette", withIndex(10)},
                                         RefusedCase{"noPalette", withPalette(0)},
                                         RefusedCase{"palette257", withPalette(257)},
                                         RefusedCase{"indicesShort", withIndices(15)},
                                         RefusedCase{"indicesLong", withIndices(17)},
                                         RefusedCase{"noPixels", IndexedPicture{0, 0, {}, {{}}}}),
                         CaseName());

// The accepted neighbour of indexPastThePalette: the same picture with 9 in place of 10.
TEST(IndexedPng, TheLastIndexOfThePaletteIsTaken) {
    IndexedPicture picture = withIndex(9);
    std::vector<unsigned char> png;
    EXPECT_TRUE(encodeIndexedPng(picture, png));
}

class IndexedPngFits : public testing::TestWithParam<FitCase> {};

// At width 1 a row is 2 bytes: 1073741823 rows make 2147483646 bytes and fit, one more makes
// 2147483648 and doesn't. The widest row, INT_MAX - 1 pixels, reaches INT_MAX exactly with its
// filter byte.
TEST_P(IndexedPngFits, AsTheCompressorsIntsAllow) {
    const FitCase& c = GetParam();
    EXPECT_EQ(indexedPngFits(c.width, c.height), c.fits);
}

// A row is a filter byte and a byte a pixel; height rows of it stay within INT_MAX.
INSTANTIATE_TEST_SUITE_P(Sizes, IndexedPngFits,
                         testing::Values(FitCase{"onePixel", 1, 1, true},
                                         FitCase{"noColumns", 0, 5, false},
                                         FitCase{"noRows", 5, 0, false},
                                         FitCase{"widestRow", kMaxInt - 1, 1, true},
                                         FitCase{"rowTooWide", kMaxInt, 1, false},
                                         FitCase{"tallestOfWidth1", 1, kMaxInt / 2, true},
                                         FitCase{"tooTallForWidth1", 1, kMaxInt / 2 + 1, false},
                                         FitCase{"square4096", 4096, 4096, true},
                                         FitCase{"square50000", 50000, 50000, false}),
                         CaseName());

}  // namespace
