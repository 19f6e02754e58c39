#include "image/picture.h"

#include "image/bitmap.h"
#include "io/little_endian.h"
#include "test_support/case_name.h"
#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::operator<<;  // cases print as their names

using Bytes = std::vector<std::uint8_t>;

// Channels are ints so that patterns can compute them and expectColours can subtract them without
// wrapping at 256.
struct Rgba {
    int red;
    int green;
    int blue;
    int alpha;
};

// The pictures testdata/make_pictures.py writes, by the same rules.
using Pattern = Rgba (*)(int x, int y);

// Stays within 0 to 255 for x up to 4 and y up to 2, the 5 x 3 pictures: the last pixel (4, 2) is
// red 170, green 220, blue 30. A larger picture would run out of range, as blue goes below 0.
Rgba colours(int x, int y) {
    return {40 * x + 10, 100 * y + 20, 250 - 40 * x - 30 * y, 255};
}

// Alpha falls from 255 at the top left to 75 at (4, 2), so it differs along both axes and a
// flipped or mirrored alpha channel shows.
Rgba withAlpha(int x, int y) {
    Rgba c = colours(x, y);
    c.alpha = 255 - 50 * y - 20 * x;
    return c;
}

// Runs from 5 at (0, 0) to 225 at (4, 2), with all three channels equal, as a grey picture
// expanded to RGBA must give.
Rgba grey(int x, int y) {
    const int v = 20 * x + 70 * y + 5;
    return {v, v, v, 255};
}

// Takes its alpha from withAlpha, so the two patterns must keep the same alpha rule.
Rgba greyWithAlpha(int x, int y) {
    Rgba c = grey(x, y);
    c.alpha = withAlpha(x, y).alpha;
    return c;
}

// Each pixel its own palette entry, entry 0 (the top left pixel) transparent.
Rgba firstTransparent(int x, int y) {
    // Transparency changes alpha alone: the top left pixel must still come back with its colour,
    // 10, 20, 250.
    Rgba c = colours(x, y);
    if (x == 0 && y == 0) c.alpha = 0;
    return c;
}

// Channels are 0 or 255 because these survive 5-bit and 6-bit storage exactly: 31 of 31 and 63 of
// 63 both widen to 255. The 16-bit BMPs can so be compared with tolerance 0.
Rgba binary(int x, int y) {
    return {255 * (x & 1), 255 * (y & 1), (x + y) % 3 == 0 ? 255 : 0, 255};
}

// Four flat squares of 8 x 8, the size of the blocks JPEG codes, which keeps its losses small.
// Valid for x and y below 16: (9, 3) gives index 0 * 2 + 1, the second square.
Rgba blocks(int x, int y) {
    static const Rgba kSquares[] = {
        {200, 30, 40, 255}, {20, 180, 60, 255}, {40, 60, 220, 255}, {230, 220, 30, 255}};
    return kSquares[(y / 8) * 2 + x / 8];
}

// A file that can't be opened gives no bytes rather than an error; pictureBytes turns that into a
// test failure.
Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// CMake copies testdata/pictures/ beside the test program.
std::string picturePath(const std::string& file) {
    return "testdata/pictures/" + file;
}

// The check is not fatal: an empty result is reported and still returned to the caller.
Bytes pictureBytes(const std::string& file) {
    const Bytes bytes = readBytes(picturePath(file));
    EXPECT_FALSE(bytes.empty()) << picturePath(file) << " is missing";
    return bytes;
}

// The bytes in a heap block of exactly their size, so that the sanitizers
// catch any read beyond their end.
PictureLoad parseExactly(const Bytes& bytes, std::size_t size, std::uint32_t width,
                         std::uint32_t height) {
    // Size may be less than the bytes given, to cut a file short, but not more. For size 0 the
    // block is one byte long, while parsePicture is still told 0.
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[std::max<std::size_t>(size, 1)]);
    std::copy_n(bytes.begin(), size, exact.get());
    return parsePicture(exact.get(), size, width, height);
}

// What any refusal must leave behind: no pixels, no values, no colour table, but a reason. The
// error itself is for the caller to check, since it differs from case to case.
void expectNothingLoaded(const PictureLoad& load) {
    EXPECT_FALSE(load.rgba.has_value());
    EXPECT_FALSE(load.indices.has_value());
    EXPECT_TRUE(load.colourTable.empty());
    EXPECT_FALSE(load.reason.empty());
}

// Compares channel by channel, allowing a difference of up to tolerance. The ASSERTs return from
// this function and not from the test calling it; they keep the loops below from indexing a buffer
// of another size.
void expectColours(const RgbaImage& picture, std::uint32_t width, std::uint32_t height,
                   Pattern pattern, int tolerance) {
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    ASSERT_EQ(picture.pixels.size(), std::size_t{width} * height * 4);
    int wrong = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const Rgba want = pattern(static_cast<int>(x), static_cast<int>(y));
            // Rows are packed without padding, four bytes a pixel: in a picture 5 wide, pixel (2,
            // 1) starts at byte (5 + 2) * 4 = 28.
            const std::uint8_t* got = picture.pixels.data() + (y * width + x) * 4;
            const int wanted[] = {want.red, want.green, want.blue, want.alpha};
            for (int c = 0; c < 4; ++c) {
                // The count goes up on mismatches alone, and reporting stops after eight channels,
                // so a picture that is wrong throughout doesn't flood the output.
                if (std::abs(got[c] - wanted[c]) > tolerance && ++wrong <= 8) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": "
                                  << int{got[c]} << ", not " << wanted[c];
                }
            }
        }
    }
}

// One sample file with what must come of it. The size is the file's own, which tests alter to ask
// for a wrong one.
struct PictureFile {
    const char* name;
    const char* file;
    PictureFormat format;
    std::uint32_t width;
    std::uint32_t height;
    Pattern pattern;
    int tolerance;  // for JPEG's losses
};

// Most are 5 x 3: not square, so swapped sides show, and 5 wide, so BMP rows need padding (15
// bytes to 16 at 24 bits, 10 to 12 at 16 bits, 5 to 8 at 8 bits). The JPEG alone has a tolerance.
const PictureFile kPictureFiles[] = {
    {"PngRgb", "colours_rgb.png", PictureFormat::png, 5, 3, colours, 0},
    {"PngRgba", "alpha_rgba.png", PictureFormat::png, 5, 3, withAlpha, 0},
    {"PngRgba16Bit", "alpha_rgba16.png", PictureFormat::png, 5, 3, withAlpha, 0},
    {"PngGrey", "grey_l.png", PictureFormat::png, 5, 3, grey, 0},
    {"PngGreyAlpha", "grey_alpha_la.png", PictureFormat::png, 5, 3, greyWithAlpha, 0},
    {"PngPaletteWithTransparency", "colours_palette_trns.png", PictureFormat::png, 5, 3,
     firstTransparent, 0},
    {"PngInterlaced", "colours_interlaced.png", PictureFormat::png, 5, 3, colours, 0},
    {"TgaBottomUp", "colours_bottom_up.tga", PictureFormat::tga, 5, 3, colours, 0},
    {"TgaTopDownRleAlpha", "alpha_top_down_rle.tga", PictureFormat::tga, 5, 3, withAlpha, 0},
    {"Jpeg", "blocks.jpg", PictureFormat::jpeg, 16, 16, blocks, 6},
    {"Bmp24", "colours_24.bmp", PictureFormat::bmp, 5, 3, colours, 0},
    {"Bmp24TopDown", "colours_24_top_down.bmp", PictureFormat::bmp, 5, 3, colours, 0},
    {"Bmp24V5", "colours_24_v5.bmp", PictureFormat::bmp, 5, 3, colours, 0},
    {"Bmp32AlphaInTheFourthByte", "alpha_32_rgb.bmp", PictureFormat::bmp, 5, 3, withAlpha, 0},
    {"Bmp32FourthByteUnused", "colours_32_rgb_unused_byte.bmp", PictureFormat::bmp, 5, 3, colours,
     0},
    {"Bmp32V5BitFieldsWithAlpha", "alpha_32_v5_bitfields.bmp", PictureFormat::bmp, 5, 3, withAlpha,
     0},
    {"Bmp32BitFieldsAfterA40ByteHeader", "colours_32_bitfields_40.bmp", PictureFormat::bmp, 5, 3,
     colours, 0},
    {"Bmp16V5Rgb565", "binary_16_v5_565.bmp", PictureFormat::bmp, 5, 3, binary, 0},
    {"Bmp16Rgb555", "binary_16_rgb555.bmp", PictureFormat::bmp, 5, 3, binary, 0},
    {"Bmp8Pillow", "colours_8.bmp", PictureFormat::indexedBmp, 5, 3, colours, 0},
    {"Bmp8ImageMagickRle8", "colours_8_rle.bmp", PictureFormat::indexedBmp, 5, 3, colours, 0},
};

class PictureFiles : public testing::TestWithParam<PictureFile> {};

// Runs both entry points on the same file, so that the path and the in-memory form must agree with
// the pattern alike.
TEST_P(PictureFiles, DecodeUprightToTheirColours) {
    const PictureFile& c = GetParam();
    const Bytes bytes = pictureBytes(c.file);
    for (const bool fromMemory : {false, true}) {
        SCOPED_TRACE(fromMemory ? "parsePicture" : "loadPicture");
        PictureLoad load = fromMemory ? parseExactly(bytes, bytes.size(), c.width, c.height)
                                      : loadPicture(picturePath(c.file), c.width, c.height);
        // Fatal, because coloursOf below is for pictures that loaded.
        ASSERT_EQ(load.error, PictureError::none) << load.reason;
        EXPECT_EQ(load.reason, "");
        EXPECT_EQ(load.format, c.format);
        EXPECT_EQ(load.width, c.width);
        EXPECT_EQ(load.height, c.height);
        // Must come before coloursOf, which would give an 8-bit BMP its rgba and make this check
        // fail.
        EXPECT_EQ(load.rgba.has_value(), c.format != PictureFormat::indexedBmp);
        expectColours(coloursOf(load), c.width, c.height, c.pattern, c.tolerance);
        // Values and a colour table for 8-bit BMPs only.
        EXPECT_EQ(load.indices.has_value(), c.format == PictureFormat::indexedBmp);
        EXPECT_EQ(load.colourTable.empty(), c.format != PictureFormat::indexedBmp);
    }
}

TEST_P(PictureFiles, OfAnotherSizeAreRefusedWithBothSizes) {
    const PictureFile& c = GetParam();
    const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
    // For 5 x 3 these are 6 x 3, 5 x 2, 4 x 5 and 0 x 0. The third nearly swaps the sides; its + 1
    // keeps it wrong for the square 16 x 16 picture, where a plain swap would be the right size.
    const std::uint32_t others[][2] = {
        {c.width + 1, c.height}, {c.width, c.height - 1}, {c.height + 1, c.width}, {0, 0}};
    for (const auto& other : others) {
        const PictureLoad load = loadPicture(picturePath(c.file), other[0], other[1]);
        EXPECT_EQ(load.error, PictureError::wrongSize);
        EXPECT_EQ(load.format, c.format);
        EXPECT_EQ(load.width, c.width);
        EXPECT_EQ(load.height, c.height);
        // For example "it is 5 x 3 pixels, not 6 x 3".
        EXPECT_EQ(load.reason, "it is " + size + " pixels, not " + std::to_string(other[0]) +
                                   " x " + std::to_string(other[1]));
        expectNothingLoaded(load);
    }
}

// Where a file's headers end and its pixel data begins, by its format.
std::size_t headersLength(const Bytes& bytes, PictureFormat format) {
    switch (format) {
        case PictureFormat::indexedBmp:
        case PictureFormat::bmp:
            // The file header's field at byte 10 holds where the pixel data starts, so info
            // headers, masks and colour tables of any length are counted in.
            return get32le(bytes.data() + 10);
        case PictureFormat::png:
            // The chunk's 25 bytes are its length (4), type (4), data (13) and checksum (4), so
            // the pixel data's chunks can start at byte 33.
            return 8 + 25;  // the signature and the header chunk
        case PictureFormat::tga:
            // The fixed header alone; an ID field or a colour map would come after it.
            return 18;
        case PictureFormat::jpeg:
            break;
    }
    // JPEG: the segments up to and including the frame header (SOF0 to SOF2).
    std::size_t at = 2;
    // Starts past the two-byte start marker. Needing four bytes keeps the marker and length reads
    // below inside the file.
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
        const std::uint8_t marker = bytes[at + 1];
        // The big-endian length counts its own two bytes but not the marker's, hence the 2 added.
        // A segment FF E0 00 10 at byte 2 moves on to 2 + 2 + 16 = 20. The marker is read first
        // because this line moves past it.
        at += 2 + (std::size_t{bytes[at + 2]} << 8 | bytes[at + 3]);
        if (marker >= 0xC0 && marker <= 0xC2) return at;
    }
    // The whole length returned after this fails the ASSERT_LT of the headers-alone test, which
    // needs something to cut off.
    ADD_FAILURE() << "no frame header";
    return bytes.size();
}

TEST_P(PictureFiles, WithTheirHeadersAloneAreOfTheirSizeButCutShort) {
    // No pixel data at all: a size refused all the same is refused before
    // the pixels are looked at.
    const PictureFile& c = GetParam();
    const Bytes bytes = pictureBytes(c.file);
    const std::size_t headers = headersLength(bytes, c.format);
    ASSERT_LT(headers, bytes.size());
    // The same truncated bytes are parsed twice: asked for at double width they must fail on size,
    // and at their own size on the missing pixels.
    const PictureLoad wrong = parseExactly(bytes, headers, c.width * 2, c.height);
    EXPECT_EQ(wrong.error, PictureError::wrongSize) << wrong.reason;
    EXPECT_EQ(wrong.width, c.width);
    EXPECT_EQ(wrong.height, c.height);
    const PictureLoad right = parseExactly(bytes, headers, c.width, c.height);
    EXPECT_EQ(right.error, PictureError::unreadable);
    expectNothingLoaded(right);
}

TEST_P(PictureFiles, CutShortAnywhereInTheirPixelsAreRefused) {
    const PictureFile& c = GetParam();
    const Bytes bytes = pictureBytes(c.file);
    const std::size_t headers = headersLength(bytes, c.format);
    std::vector<std::size_t> cuts = {headers + 1, (headers + bytes.size()) / 2};
    // A BMP's last row and a JPEG's end of image reach the file's last byte:
    // one byte short is cut short. A PNG ends in its end chunk's checksum,
    // which no decoder reads, and these TGAs in their footer.
    if (c.format != PictureFormat::png && c.format != PictureFormat::tga) {
        cuts.push_back(bytes.size() - 1);
    }
    for (const std::size_t cut : cuts) {
        const PictureLoad load = parseExactly(bytes, cut, c.width, c.height);
        EXPECT_EQ(load.error, PictureError::unreadable) << cut;
        EXPECT_NE(load.reason.find("cut short"), std::string::npos) << cut << ": " << load.reason;
        expectNothingLoaded(load);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureFiles, testing::ValuesIn(kPictureFiles), CaseName());

// A plain TEST, so it runs once, in a suite named PictureFiles beside the instantiated
// Formats/PictureFiles.
TEST(PictureFiles, ImageMagicksBitmapIsAV5HeaderWith32BitBitFieldsAndAnAlphaMask) {
    // What the table's case reads: checked here so that it stays what
    // ImageMagick writes for an edited bitmap with alpha.
    const Bytes bytes = pictureBytes("alpha_32_v5_bitfields.bmp");
    // 138 is the 14-byte file header and the 124-byte V5 header, so the reads below stay inside
    // the file and some pixel data follows.
    ASSERT_GT(bytes.size(), 138u);
    EXPECT_EQ(get32le(bytes.data() + 14), 124u);  // the info header's length: V5
    EXPECT_EQ(get16le(bytes.data() + 28), 32u);
    EXPECT_EQ(get32le(bytes.data() + 30), 3u);  // BI_BITFIELDS
    // The masks start at 54, 14 + 40, in the order red, green, blue, alpha. Stored little-endian,
    // a pixel's bytes are then blue, green, red, alpha.
    EXPECT_EQ(get32le(bytes.data() + 54), 0x00FF0000u);
    EXPECT_EQ(get32le(bytes.data() + 58), 0x0000FF00u);
    EXPECT_EQ(get32le(bytes.data() + 62), 0x000000FFu);
    EXPECT_EQ(get32le(bytes.data() + 66), 0xFF000000u);
}

// ---- 8-bit BMPs ----

// A colour table none of whose colours is grey: entry i is red i, green
// 255 - i, blue 3i.
ColourTable gaudyTable() {
    // Zeroed first, as the loop leaves the fourth byte of each entry alone.
    ColourTable table{};
    for (std::size_t i = 0; i < 256; ++i) {
        // Entries are stored blue first, and blue wraps at 256: entry 100 is 44, 155, 100, 0. Red
        // and green could be equal only at i = 127.5, so no entry is grey.
        table[i * 4] = static_cast<std::uint8_t>(3 * i);
        table[i * 4 + 1] = static_cast<std::uint8_t>(255 - i);
        table[i * 4 + 2] = static_cast<std::uint8_t>(i);
    }
    return table;
}

// An uncompressed 8-bit BMP of the rows as stored, each padded with 0xEE.
Bytes indexedBitmap(const std::vector<Bytes>& storedRows, bool topDown,
                    const ColourTable& table = gaudyTable()) {
    // The first row sets the width, so there must be at least one row and the others must be as
    // long.
    const auto width = static_cast<std::uint32_t>(storedRows[0].size());
    Bytes bytes =
        indexBitmapHeader(width, static_cast<std::uint32_t>(storedRows.size()), table, topDown);
    for (const Bytes& row : storedRows) {
        bytes.insert(bytes.end(), row.begin(), row.end());
        // Pads to a multiple of four: width 5 gets 3 bytes, and the outer % 4 makes width 4 get
        // none instead of 4. The fill isn't 0, so padding taken for pixels shows up as value 238.
        bytes.resize(bytes.size() + (4 - width % 4) % 4, 0xEE);
    }
    return bytes;
}

TEST(IndexedBitmaps, EitherWayUpShowTheSamePictureAndGiveTheirValuesAsStored) {
    // The same picture, top row {21..25}, stored bottom row first and top row first.
    const std::vector<Bytes> picture = {
        {21, 22, 23, 24, 25}, {11, 12, 13, 14, 15}, {1, 2, 3, 4, 5}};
    const std::vector<Bytes> bottomFirst(picture.rbegin(), picture.rend());
    const Bytes bottomUp = indexedBitmap(bottomFirst, false);
    const Bytes topDown = indexedBitmap(picture, true);
    PictureLoad up = parseExactly(bottomUp, bottomUp.size(), 5, 3);
    PictureLoad down = parseExactly(topDown, topDown.size(), 5, 3);
    for (const PictureLoad* load : {&up, &down}) {
        ASSERT_EQ(load->error, PictureError::none) << load->reason;
        EXPECT_EQ(load->format, PictureFormat::indexedBmp);
        ASSERT_TRUE(load->indices.has_value());
        // The colours are made only when asked for.
        EXPECT_FALSE(load->rgba.has_value());
        ASSERT_EQ(load->colourTable.size(), 256u);
        for (std::size_t i = 0; i < 256; ++i) {
            // Colour is initialised blue, green, red, the order of the table's bytes.
            const Colour want{static_cast<std::uint8_t>(3 * i), static_cast<std::uint8_t>(255 - i),
                              static_cast<std::uint8_t>(i)};
            EXPECT_EQ(load->colourTable[i], want) << i;
        }
    }
    EXPECT_FALSE(up.topDown);
    EXPECT_TRUE(down.topDown);
    // Values in the order stored, as the dialogue takes them.
    EXPECT_EQ(up.indices->pixels, (Bytes{1, 2, 3, 4, 5, 11, 12, 13, 14, 15, 21, 22, 23, 24, 25}));
    EXPECT_EQ(down.indices->pixels, (Bytes{21, 22, 23, 24, 25, 11, 12, 13, 14, 15, 1, 2, 3, 4, 5}));
    // Colours upright: the same either way, the top row's first pixel 21's colour.
    EXPECT_EQ(coloursOf(up).pixels, coloursOf(down).pixels);
    // Reads rgba directly, which is there because coloursOf(up) has just made it. Value 21 is red
    // 21, green 234, blue 63, now in red, green, blue, alpha order.
    EXPECT_EQ(Bytes(up.rgba->pixels.begin(), up.rgba->pixels.begin() + 4),
              (Bytes{21, 255 - 21, 63, 255}));
}

TEST(IndexedBitmaps, PillowsGiveTheirColourTableAndTheirValuesBottomRowFirst) {
    // Pillow's 8-bit bitmap of the colours picture: entry i is pixel i's colour.
    const Bytes bytes = pictureBytes("colours_8.bmp");
    const PictureLoad load = parseExactly(bytes, bytes.size(), 5, 3);
    ASSERT_EQ(load.error, PictureError::none) << load.reason;
    ASSERT_EQ(load.colourTable.size(), 15u);
    for (int i = 0; i < 15; ++i) {
        // Entry 7, for one, is pixel (2, 1): red 90, green 120, blue 140.
        const Rgba want = colours(i % 5, i / 5);
        EXPECT_EQ(load.colourTable[i], (Colour{static_cast<std::uint8_t>(want.blue),
                                               static_cast<std::uint8_t>(want.green),
                                               static_cast<std::uint8_t>(want.red)}))
            << i;
    }
    ASSERT_TRUE(load.indices.has_value());
    // The bottom row's values, 10 to 14, come first because the file is stored bottom up and
    // indices keep the stored order.
    EXPECT_EQ(load.indices->pixels, (Bytes{10, 11, 12, 13, 14, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4}));
    EXPECT_FALSE(load.topDown);
}

TEST(IndexedBitmaps, AValuePastTheColourTableShowsAsOpaqueBlack) {
    Bytes bytes = indexedBitmap({{0, 1, 2, 200}}, true);
    // Byte 46 is the header's count of colours used. The pixel data's offset is left alone, so the
    // pixels are still found after all 256 entries; values 2 and 200 now lie past the table, 2
    // being the first that does.
    put32le(bytes.data() + 46, 2);  // two colours in the table
    PictureLoad load = parseExactly(bytes, bytes.size(), 4, 1);
    ASSERT_EQ(load.error, PictureError::none) << load.reason;
    EXPECT_EQ(load.colourTable.size(), 2u);
    EXPECT_EQ(load.indices->pixels, (Bytes{0, 1, 2, 200}));
    EXPECT_EQ(coloursOf(load).pixels,
              (Bytes{0, 255, 0, 255, 1, 254, 3, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
}

// ---- 1-, 2- and 4-bit BMPs ----

// A BMP of bits a pixel: a 40-byte info header, a colour table of that many
// entries (entry i: blue 10 * i, green 100, red 255 - i), and the data, each
// stored row of uncompressed data padded with 0xEE to a multiple of 4 bytes,
// or the compressed data as it is.
Bytes lowBitBitmap(unsigned bits, std::uint32_t width, std::int32_t height,
                   const std::vector<Bytes>& storedRows, std::uint32_t colours,
                   std::uint32_t compression = 0) {
    Bytes bytes(54 + std::size_t{colours} * 4, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32le(bytes.data() + 10, static_cast<std::uint32_t>(bytes.size()));
    put32le(bytes.data() + 14, 40);
    put32le(bytes.data() + 18, width);
    put32le(bytes.data() + 22, static_cast<std::uint32_t>(height));
    put16le(bytes.data() + 26, 1);
    put16le(bytes.data() + 28, static_cast<std::uint16_t>(bits));
    put32le(bytes.data() + 30, compression);
    put32le(bytes.data() + 46, colours);
    for (std::uint32_t i = 0; i < colours; ++i) {
        bytes[54 + i * 4] = static_cast<std::uint8_t>(10 * i);
        bytes[54 + i * 4 + 1] = 100;
        bytes[54 + i * 4 + 2] = static_cast<std::uint8_t>(255 - i);
    }
    for (const Bytes& row : storedRows) {
        bytes.insert(bytes.end(), row.begin(), row.end());
        if (compression == 0) bytes.resize(bytes.size() + (4 - row.size() % 4) % 4, 0xEE);
    }
    put32le(bytes.data() + 2, static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

struct LowBitCase {
    const char* name;
    unsigned bits;
    std::uint32_t width;
    std::int32_t height;  // negative: top-down
    std::vector<Bytes> storedRows;
    std::uint32_t colours;
    std::uint32_t compression;
    Bytes values;  // as stored, a byte each
};

const LowBitCase kLowBitCases[] = {
    // 10 pixels: 2 bytes a row, padded to 4.
    {"OneBitBottomUpPadded", 1, 10, 2, {{0xB4, 0x40}, {0x01, 0x80}}, 2, 0, {1, 0, 1, 1, 0, 1, 0,
                                                                            0, 0, 1, 0, 0, 0, 0,
                                                                            0, 0, 0, 1, 1, 0}},
    {"TwoBitTopDown", 2, 5, -2, {{0x1B, 0xC0}, {0xE4, 0x40}}, 4, 0, {0, 1, 2, 3, 3, 3, 2, 1, 0, 1}},
    {"FourBitBottomUp",
     4,
     5,
     3,
     {{0x01, 0x23, 0x40}, {0x56, 0x78, 0x90}, {0xAB, 0xCD, 0xE0}},
     16,
     0,
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
    {"FourBitTopDown", 4, 3, -1, {{0xF0, 0x70}}, 16, 0, {15, 0, 7}},
    // A run of 4 alternating, a literal run of 3 running past the row's end,
    // an end of line, a delta to column 1 of the last row, a run of 2, the
    // end of bitmap; what nothing sets stays 0.
    {"Rle4",
     4,
     6,
     3,
     {{4, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 2, 1, 1, 2, 0x77, 0, 1}},
     16,
     2,
     {1, 2, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 7, 7, 0, 0, 0}},
    // A literal run's bytes padded to an even count: none after 2, one after 3.
    {"Rle4LiteralOfEvenBytes", 4, 4, 1, {{0, 4, 0x9A, 0xBC, 0, 1}}, 16, 2, {9, 10, 11, 12}},
    {"Rle4LiteralOfOddBytesPadded",
     4,
     5,
     2,
     {{0, 5, 0x12, 0x34, 0x50, 0xEE, 0, 0, 5, 0x67, 0, 1}},
     16,
     2,
     {1, 2, 3, 4, 5, 6, 7, 6, 7, 6}},
};

class LowBitBitmaps : public testing::TestWithParam<LowBitCase> {};

TEST_P(LowBitBitmaps, GiveTheirValuesAsStoredAByteEachAndShowUpright) {
    const LowBitCase& c = GetParam();
    const Bytes bytes =
        lowBitBitmap(c.bits, c.width, c.height, c.storedRows, c.colours, c.compression);
    const std::uint32_t rows = static_cast<std::uint32_t>(c.height < 0 ? -c.height : c.height);
    PictureLoad load = parseExactly(bytes, bytes.size(), c.width, rows);
    ASSERT_EQ(load.error, PictureError::none) << load.reason;
    EXPECT_EQ(load.format, PictureFormat::indexedBmp);
    ASSERT_TRUE(load.indices.has_value());
    EXPECT_EQ(load.indices->width, c.width);
    EXPECT_EQ(load.indices->height, rows);
    EXPECT_EQ(load.indices->pixels, c.values);
    EXPECT_EQ(load.topDown, c.height < 0);
    ASSERT_EQ(load.colourTable.size(), c.colours);
    for (std::uint32_t i = 0; i < c.colours; ++i) {
        EXPECT_EQ(load.colourTable[i], (Colour{static_cast<std::uint8_t>(10 * i), 100,
                                               static_cast<std::uint8_t>(255 - i)}))
            << i;
    }
    // The picture's top-left pixel: the first stored row's first value, or
    // the last stored row's.
    const std::uint8_t topLeft = c.values[c.height < 0 ? 0 : std::size_t{c.width} * (rows - 1)];
    const RgbaImage& picture = coloursOf(load);
    EXPECT_EQ(Bytes(picture.pixels.begin(), picture.pixels.begin() + 4),
              (Bytes{static_cast<std::uint8_t>(255 - topLeft), 100,
                     static_cast<std::uint8_t>(10 * topLeft), 255}));
}

INSTANTIATE_TEST_SUITE_P(Cases, LowBitBitmaps, testing::ValuesIn(kLowBitCases), CaseName());

TEST(LowBitBitmapsTables, ATableShorterThanTheBitsAllowShowsValuesPastItBlack) {
    // Sixteen colours in the file, of which the colours-used count takes two;
    // value 3 is past them.
    Bytes bytes = lowBitBitmap(4, 3, 1, {{0x01, 0x30}}, 16);
    put32le(bytes.data() + 46, 2);
    PictureLoad load = parseExactly(bytes, bytes.size(), 3, 1);
    ASSERT_EQ(load.error, PictureError::none) << load.reason;
    EXPECT_EQ(load.colourTable.size(), 2u);
    EXPECT_EQ(load.indices->pixels, (Bytes{0, 1, 3}));
    EXPECT_EQ(coloursOf(load).pixels, (Bytes{255, 100, 0, 255, 254, 100, 10, 255, 0, 0, 0, 255}));
    // No colours-used count: as many as the file holds before the pixels, at
    // most 2^bits.
    Bytes two = lowBitBitmap(4, 3, 1, {{0x01, 0x30}}, 2);
    put32le(two.data() + 46, 0);
    EXPECT_EQ(parseExactly(two, two.size(), 3, 1).colourTable.size(), 2u);
    Bytes four = lowBitBitmap(1, 3, 1, {{0x20}}, 4);
    put32le(four.data() + 46, 0);
    EXPECT_EQ(parseExactly(four, four.size(), 3, 1).colourTable.size(), 2u);
}

TEST(LowBitBitmapsTables, CutShortAnywhereInTheirPixelsAreRefused) {
    const Bytes plain =
        lowBitBitmap(4, 5, 3, {{0x01, 0x23, 0x40}, {0x01, 0x23, 0x40}, {0x01, 0x23, 0x40}}, 16);
    const Bytes rle =
        lowBitBitmap(4, 6, 2, {{4, 0x12, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 1}}, 16, 2);
    for (const Bytes* bytes : {&plain, &rle}) {
        const std::uint32_t width = get32le(bytes->data() + 18);
        const std::uint32_t height = get32le(bytes->data() + 22);
        ASSERT_EQ(parseExactly(*bytes, bytes->size(), width, height).error, PictureError::none);
        for (std::size_t size = 54 + 16 * 4; size < bytes->size(); ++size) {
            const PictureLoad load = parseExactly(*bytes, size, width, height);
            EXPECT_EQ(load.error, PictureError::unreadable) << size;
            EXPECT_EQ(load.reason, bytes == &plain ? "its BMP pixel data is cut short"
                                                   : "its RLE4 data is cut short")
                << size;
            expectNothingLoaded(load);
        }
    }
}

// ---- files that aren't pictures read here ----

struct Refusal {
    const char* name;
    Bytes (*bytes)();
    PictureError error;
    const char* reason;
    // The size asked for: the file's own, where it has one, so that the
    // refusal is of the file.
    std::uint32_t width = 5;
    std::uint32_t height = 3;
};

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Patches a copy, little-endian; at + 4 must be within the bytes. The BMP offsets used are 10
// (pixel data start), 14 (info header length), 18 (width), 22 (height), 30 (compression) and 54
// (first mask after a 40-byte header). PNG numbers are big-endian, which makes no difference to
// the 0 put in a PNG's width.
Bytes withU32(Bytes bytes, std::size_t at, std::uint32_t value) {
    put32le(bytes.data() + at, value);
    return bytes;
}

// Used at byte 28 of a BMP, its bits a pixel, which is a 16-bit field.
Bytes withU16(Bytes bytes, std::size_t at, std::uint16_t value) {
    put16le(bytes.data() + at, value);
    return bytes;
}

Bytes bmp24() {
    return pictureBytes("colours_24.bmp");
}

// Its three masks take bytes 54 to 65, after the 40-byte info header, so a cut at 60 falls in the
// second one.
Bytes bmp32() {
    return pictureBytes("colours_32_bitfields_40.bmp");
}

// Stored bottom up, with a height of 3. The top-down RLE8 case writes 0u - 3u there, which is -3
// as a signed number, the BMP sign for rows stored top first.
Bytes bmp8() {
    return indexedBitmap({{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}}, false);
}

// Size must not be more than the bytes hold.
Bytes cutTo(const Bytes& bytes, std::size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

const char kNotAPicture[] = "not a BMP, PNG, TGA or JPEG file";

// blocks.jpg with the byte at offset from the first 0xFF marker made value.
Bytes jpegWith(std::uint8_t marker, std::size_t offset, std::uint8_t value) {
    Bytes bytes = pictureBytes("blocks.jpg");
    const Bytes found{0xFF, marker};
    const auto at = std::search(bytes.begin(), bytes.end(), found.begin(), found.end());
    if (at == bytes.end() || bytes.end() - at <= static_cast<std::ptrdiff_t>(offset)) {
        ADD_FAILURE() << "no such marker";
        return bytes;
    }
    at[static_cast<std::ptrdiff_t>(offset)] = value;
    return bytes;
}

// The files are read as each test starts, where it finds them.
const Refusal kRefusals[] = {
    {"Empty", [] { return Bytes{}; }, PictureError::unknownFormat, kNotAPicture},
    {"Text", [] { return text("hello, world\n"); }, PictureError::unknownFormat, kNotAPicture},
    {"Zeros", [] { return Bytes(64, 0); }, PictureError::unknownFormat, kNotAPicture},
    {"Gif", [] { return Bytes{'G', 'I', 'F', '8', '9', 'a', 5, 0, 3, 0, 0x80, 0, 0}; },
     PictureError::unknownFormat, kNotAPicture},
    // stb would skip the fill and read on as a JPEG; no JPEG starts so.
    {"JpegAfterFillBytes",
     [] {
         Bytes bytes = pictureBytes("blocks.jpg");
         bytes.insert(bytes.begin(), 0xFF);
         return bytes;
     },
     PictureError::unknownFormat, kNotAPicture},
    {"BmSignatureOnly", [] { return text("BM"); }, PictureError::unreadable,
     "its BMP header is cut short"},
    {"PngSignatureOnly", [] { return text("\x89PNG\r\n\x1a\n"); }, PictureError::unreadable,
     "its PNG data is cut short"},
    {"PngWidthZero", [] { return withU32(pictureBytes("colours_rgb.png"), 16, 0); },
     PictureError::unreadable, "its PNG header is damaged"},
    {"PngBitDepthThree",
     [] {
         Bytes bytes = pictureBytes("colours_rgb.png");
         bytes[24] = 3;
         return bytes;
     },
     PictureError::unreadable, "its PNG header is damaged"},
    {"JpegStartOnly",
     [] {
         return Bytes{0xFF, 0xD8, 0xFF};
     },
     PictureError::unreadable, "its JPEG data is cut short"},
    // stb would build it past the ends of its arrays.
    {"JpegHuffmanTableOfMoreThan256Codes",
     [] {
         Bytes bytes = pictureBytes("blocks.jpg");
         const Bytes dht{0xFF, 0xC4};
         const auto at = std::search(bytes.begin(), bytes.end(), dht.begin(), dht.end());
         if (at != bytes.end()) std::fill_n(at + 5, 16, std::uint8_t{0xFF});
         return bytes;
     },
     PictureError::unreadable, "its JPEG data is damaged (a Huffman table of more than 256 codes)",
     16, 16},
    // The decoders' own words, each format's by its decoder. A scan of a
    // component the frame hasn't (its first component's ID made 0) is one
    // that stb's JPEG decoder refuses without a word of its own: none is
    // given, not the one its PNG decoder's test leaves behind.
    {"JpegScanOfAComponentTheFrameHasnt", [] { return jpegWith(0xC0, 10, 0); },
     PictureError::unreadable, "its JPEG data is damaged", 16, 16},
    {"JpegDcSymbolPast15", [] { return jpegWith(0xC4, 29, 0xFF); }, PictureError::unreadable,
     "its JPEG data is damaged (bad huffman code)", 16, 16},
    {"TgaColourMapOfNoEntries",
     [] {
         Bytes bytes{0, 1, 1, 0, 0, 0, 0, 24, 0, 0, 0, 0, 5, 0, 3, 0, 8, 0};
         bytes.resize(bytes.size() + 5 * 3);
         return bytes;
     },
     PictureError::unreadable, "its TGA data is damaged (bad palette)"},
    {"FourBitBmpRle8", [] { return withU32(pictureBytes("binary_4.bmp"), 30, 1); },
     PictureError::unreadable, "a 4-bit BMP with compression 1"},
    {"OneBitBmpRle4", [] { return withU32(withU16(pictureBytes("binary_4.bmp"), 28, 1), 30, 2); },
     PictureError::unreadable, "a 1-bit BMP with compression 2"},
    {"FourBitBmpTopDownRle4",
     [] { return withU32(withU32(pictureBytes("binary_4.bmp"), 30, 2), 22, 0u - 3u); },
     PictureError::unreadable, "a top-down BMP with RLE4 data, which the format doesn't allow"},
    {"FourBitBmpPixelsPastTheEnd", [] { return withU32(pictureBytes("binary_4.bmp"), 10, 4000); },
     PictureError::unreadable, "its BMP pixel data would start past the end of the file"},
    {"FourBitBmpPixelsCutShort",
     [] {
         const Bytes bytes = pictureBytes("binary_4.bmp");
         return cutTo(bytes, bytes.size() - 1);
     },
     PictureError::unreadable, "its BMP pixel data is cut short"},
    {"FourBitBmpWidthZero", [] { return withU32(pictureBytes("binary_4.bmp"), 18, 0); },
     PictureError::unreadable, "its BMP width and height aren't above 0"},
    {"Os2CoreHeader", [] { return withU32(bmp24(), 14, 12); }, PictureError::unreadable,
     "an OS/2 1.x BMP: save it as a Windows BMP"},
    {"Rle8On24Bits", [] { return withU32(bmp24(), 30, 1); }, PictureError::unreadable,
     "a compressed 24-bit BMP: only 8-bit ones may be compressed (RLE8)"},
    {"BitFieldsOn24Bits", [] { return withU32(bmp24(), 30, 3); }, PictureError::unreadable,
     "a 24-bit BMP with compression 3"},
    {"JpegInsideABmp", [] { return withU32(bmp24(), 30, 4); }, PictureError::unreadable,
     "a 24-bit BMP with compression 4"},
    {"MaskNotARun", [] { return withU32(bmp32(), 54, 0xF0F00000); }, PictureError::unreadable,
     "its BMP colour masks aren't runs of bits"},
    {"MasksCutShort", [] { return cutTo(bmp32(), 60); }, PictureError::unreadable,
     "its BMP colour masks are cut short"},
    {"ThreeBitsAPixel", [] { return withU16(bmp24(), 28, 3); }, PictureError::unreadable,
     "a BMP of 3 bits a pixel"},
    {"WidthZero", [] { return withU32(bmp24(), 18, 0); }, PictureError::unreadable,
     "its BMP width and height aren't above 0"},
    {"InfoHeaderTooShort", [] { return withU32(bmp24(), 14, 13); }, PictureError::unreadable,
     "its BMP info header is only 13 bytes long"},
    {"PixelsPastTheEnd", [] { return withU32(bmp24(), 10, 4000); }, PictureError::unreadable,
     "its BMP pixel data is cut short"},
    {"Bmp8Rle4", [] { return withU32(bmp8(), 30, 2); }, PictureError::unreadable,
     "an 8-bit BMP compressed other than with RLE8 (compression 2)"},
    {"Bmp8TopDownRle8", [] { return withU32(withU32(bmp8(), 30, 1), 22, 0u - 3u); },
     PictureError::unreadable, "a top-down BMP with RLE8 data, which the format doesn't allow"},
    {"Bmp8PixelsCutShort", [] { return cutTo(bmp8(), bmp8().size() - 4); },
     PictureError::unreadable, "its BMP pixel data is cut short"},
    {"InflatesFarBeyondItsSize", [] { return pictureBytes("inflates_to_16mib.png"); },
     PictureError::unreadable,
     "its PNG data takes more memory to decode than a picture of its size may", 4, 4},
};

class Refusals : public testing::TestWithParam<Refusal> {};

// The reason is compared whole, so rewording a message means changing the table too.
TEST_P(Refusals, SayWhy) {
    const Refusal& c = GetParam();
    const Bytes bytes = c.bytes();
    const PictureLoad load = parseExactly(bytes, bytes.size(), c.width, c.height);
    EXPECT_EQ(load.error, c.error);
    EXPECT_EQ(load.reason, c.reason);
    expectNothingLoaded(load);
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusals, testing::ValuesIn(kRefusals), CaseName());

// ---- files ----

class PictureLoads : public testing::Test {
protected:
    // A place for a test's own files. A name nothing was written under serves as the missing file,
    // and the folder's root as a path that isn't a file.
    ScratchFolder scratch_ = ScratchFolder::forCurrentTest("picture-");
};

TEST_F(PictureLoads, AMissingFileOrAFolderCantBeOpened) {
    for (const std::string& path :
         {scratch_.path("nowhere.png").string(), scratch_.root().string()}) {
        const PictureLoad load = loadPicture(path, 5, 3);
        // On some systems fopen opens a folder and the first read fails, so a failed read must
        // give this error as well.
        EXPECT_EQ(load.error, PictureError::cannotOpen) << path;
        expectNothingLoaded(load);
    }
}

TEST_F(PictureLoads, AFileFarLongerThanAPictureOfItsSizeIsRefusedUnread) {
    // 64 MiB and 16 bytes a pixel beyond a PNG of 5 x 3, on no disk space (a
    // sparse file); the header alone still gives its size.
    const std::string path = scratch_.write("long.png", pictureBytes("colours_rgb.png"));
    // The limit for 15 pixels is 67,108,864 + 240 = 67,109,104 bytes, and this is one more.
    // Growing the file fills it with zeros after the PNG's end.
    std::filesystem::resize_file(path, (std::uintmax_t{64} << 20) + 16 * 15 + 1);
    const PictureLoad load = loadPicture(path, 5, 3);
    EXPECT_EQ(load.error, PictureError::unreadable);
    EXPECT_EQ(load.reason, "its file is longer than any PNG picture of 5 x 3 pixels needs");
    expectNothingLoaded(load);
    // 3 x 5 is also 15 pixels, so the file is over the limit here too; wrongSize shows that the
    // size is checked before the length.
    const PictureLoad wrong = loadPicture(path, 3, 5);
    EXPECT_EQ(wrong.error, PictureError::wrongSize);
    EXPECT_EQ(wrong.width, 5u);
    // One byte less is read and decoded: the PNG ends at its end chunk.
    std::filesystem::resize_file(path, (std::uintmax_t{64} << 20) + 16 * 15);
    EXPECT_EQ(loadPicture(path, 5, 3).error, PictureError::none);
}

}  // namespace
