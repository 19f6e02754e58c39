#include "image/exif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, bool bigEndian, unsigned value) {
    const auto high = static_cast<std::uint8_t>(value >> 8);
    const auto low = static_cast<std::uint8_t>(value);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
}

void put32(Bytes& out, bool bigEndian, std::uint32_t value) {
    put16(out, bigEndian, bigEndian ? value >> 16 : value & 0xFFFF);
    put16(out, bigEndian, bigEndian ? value & 0xFFFF : value >> 16);
}

// An IFD entry whose value fits in the entry: a SHORT in its first two bytes.
struct Entry {
    unsigned tag;
    unsigned type;
    std::uint32_t count;
    unsigned value;
};

// EXIF's TIFF data: header, then IFD0 (of those entries) at ifdOffset, after
// padding from the header's end.
Bytes tiff(bool bigEndian, const std::vector<Entry>& entries, std::uint32_t ifdOffset = 8) {
    Bytes out;
    out.push_back(bigEndian ? 'M' : 'I');
    out.push_back(bigEndian ? 'M' : 'I');
    put16(out, bigEndian, 42);
    put32(out, bigEndian, ifdOffset);
    out.resize(ifdOffset, 0);
    put16(out, bigEndian, static_cast<unsigned>(entries.size()));
    for (const Entry& entry : entries) {
        put16(out, bigEndian, entry.tag);
        put16(out, bigEndian, entry.type);
        put32(out, bigEndian, entry.count);
        put16(out, bigEndian, entry.value);
        put16(out, bigEndian, 0);
    }
    put32(out, bigEndian, 0);  // no next IFD
    return out;
}

Bytes tagged(bool bigEndian, unsigned orientation) {
    return tiff(bigEndian, {{0x010F, 2, 4, 0}, {0x0112, 3, 1, orientation}, {0x8769, 4, 1, 0}});
}

int orientationOf(const Bytes& data) {
    return exifOrientation(data.data(), data.size());
}

TEST(ExifOrientation, IsReadInEitherByteOrderForEachOfTheEight) {
    for (const bool bigEndian : {false, true}) {
        for (unsigned orientation = 1; orientation <= 8; ++orientation) {
            EXPECT_EQ(orientationOf(tagged(bigEndian, orientation)), static_cast<int>(orientation))
                << (bigEndian ? "MM " : "II ") << orientation;
        }
    }
}

TEST(ExifOrientation, IsReadFromAnIfdAfterAGap) {
    EXPECT_EQ(orientationOf(tiff(true, {{0x0112, 3, 1, 6}}, 40)), 6);
}

struct Damaged {
    const char* name;
    Bytes data;
};

Bytes withByte(Bytes data, std::size_t at, std::uint8_t value) {
    data[at] = value;
    return data;
}

// The tagged data (little-endian, orientation 6) spoilt, or data that holds no
// usable orientation: each read as orientation 1.
const std::vector<Damaged>& damagedCases() {
    static const std::vector<Damaged> cases = {
        {"empty", {}},
        {"no tag", tiff(false, {{0x010F, 2, 4, 0}})},
        {"no entries", tiff(false, {})},
        {"value 0", tagged(false, 0)},
        {"value 9", tagged(false, 9)},
        {"6 in the other byte order", tagged(true, 0x0600)},
        {"a LONG, not a SHORT", tiff(false, {{0x0112, 4, 1, 6}})},
        {"two values", tiff(false, {{0x0112, 3, 2, 6}})},
        {"no values", tiff(false, {{0x0112, 3, 0, 6}})},
        {"mixed byte order mark", withByte(tagged(false, 6), 1, 'M')},
        {"another mark", withByte(withByte(tagged(false, 6), 0, 'X'), 1, 'X')},
        {"not 42", withByte(tagged(false, 6), 2, 43)},
        {"IFD past the end", withByte(tagged(false, 6), 4, 200)},
        {"IFD offset at 4 GiB", withByte(tagged(false, 6), 7, 0xFF)},
        {"more entries than the data holds", withByte(tiff(false, {{0x010F, 2, 4, 0}}), 8, 40)},
        {"the tag past the entries counted", withByte(tagged(false, 6), 8, 1)},
    };
    return cases;
}

TEST(ExifOrientation, DamagedOrMissingIsOne) {
    for (const Damaged& damaged : damagedCases()) {
        EXPECT_EQ(orientationOf(damaged.data), 1) << damaged.name;
    }
}

TEST(ExifOrientation, CutShortAnywhereBeforeTheTagsValueIsOne) {
    const Bytes whole = tagged(false, 6);
    // The tag's entry is IFD0's second: its end is where the value has been read.
    const std::size_t valueEnd = 8 + 2 + 2 * 12;
    for (std::size_t size = 0; size < valueEnd; ++size) {
        EXPECT_EQ(exifOrientation(whole.data(), size), 1) << size;
    }
    EXPECT_EQ(exifOrientation(whole.data(), valueEnd), 6);
}

// ---- in JPEG and PNG files ----

void putSegment(Bytes& out, std::uint8_t marker, const Bytes& body) {
    out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>((body.size() + 2) >> 8),
                           static_cast<std::uint8_t>(body.size() + 2)});
    out.insert(out.end(), body.begin(), body.end());
}

Bytes exifSegment(const Bytes& tiffData) {
    // Sized first: GCC 12 at -O3 takes an insert after an initialiser list's
    // end for a write past it.
    const std::string mark("Exif\0\0", 6);
    Bytes body(mark.size() + tiffData.size());
    std::copy(mark.begin(), mark.end(), body.begin());
    std::copy(tiffData.begin(), tiffData.end(), body.begin() + 6);
    return body;
}

Bytes xmpSegment() {
    const std::string text = "http://ns.adobe.com/xap/1.0/";
    Bytes body(text.begin(), text.end());
    body.push_back(0);
    return body;
}

int jpegOrientationOf(const Bytes& data) {
    return jpegOrientation(data.data(), data.size());
}

TEST(JpegOrientation, IsTheFirstExifSegmentsBeforeTheScan) {
    Bytes jpeg = {0xFF, 0xD8};
    putSegment(jpeg, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    putSegment(jpeg, 0xE1, xmpSegment());
    Bytes beforeExif = jpeg;
    putSegment(jpeg, 0xE1, exifSegment(tagged(true, 8)));
    putSegment(jpeg, 0xE1, exifSegment(tagged(true, 3)));
    putSegment(jpeg, 0xDA, {1, 1, 0, 0, 63, 0});
    EXPECT_EQ(jpegOrientationOf(jpeg), 8);

    // After the scan's start it is no longer looked for.
    putSegment(beforeExif, 0xDA, {1, 1, 0, 0, 63, 0});
    Bytes afterScan = beforeExif;
    putSegment(afterScan, 0xE1, exifSegment(tagged(true, 8)));
    EXPECT_EQ(jpegOrientationOf(afterScan), 1);
}

TEST(JpegOrientation, IsOneWhereTheSegmentsCantBeFollowed) {
    Bytes jpeg = {0xFF, 0xD8};
    putSegment(jpeg, 0xE1, exifSegment(tagged(false, 6)));
    ASSERT_EQ(jpegOrientationOf(jpeg), 6);
    for (std::size_t size = 0; size < jpeg.size(); ++size) {
        EXPECT_EQ(jpegOrientation(jpeg.data(), size), 1) << size;
    }
    // A length past the end, a length below its own two bytes, no marker.
    Bytes tooLong = jpeg;
    tooLong[4] = 0x7F;
    EXPECT_EQ(jpegOrientationOf(tooLong), 1);
    Bytes tooShort = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01};
    putSegment(tooShort, 0xE1, exifSegment(tagged(false, 6)));
    EXPECT_EQ(jpegOrientationOf(tooShort), 1);
    Bytes notAMarker = {0xFF, 0xD8, 0x00};
    putSegment(notAMarker, 0xE1, exifSegment(tagged(false, 6)));
    EXPECT_EQ(jpegOrientationOf(notAMarker), 1);
    EXPECT_EQ(jpegOrientationOf(exifSegment(tagged(false, 6))), 1);
}

void putChunk(Bytes& out, const char* type, const Bytes& body) {
    const auto length = static_cast<std::uint32_t>(body.size());
    out.insert(out.end(),
               {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), 4, 0);  // the CRC, not checked
}

Bytes pngStart() {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putChunk(png, "IHDR", Bytes(13, 0));
    return png;
}

int pngOrientationOf(const Bytes& data) {
    return pngOrientation(data.data(), data.size());
}

TEST(PngOrientation, IsTheExifChunksBeforeTheImageData) {
    Bytes png = pngStart();
    putChunk(png, "tEXt", {'a', 0, 'b'});
    putChunk(png, "eXIf", tagged(false, 5));
    putChunk(png, "IDAT", Bytes(3, 0));
    putChunk(png, "IEND", {});
    EXPECT_EQ(pngOrientationOf(png), 5);

    Bytes marked = pngStart();
    putChunk(marked, "eXIf", exifSegment(tagged(true, 7)));
    EXPECT_EQ(pngOrientationOf(marked), 7);

    Bytes afterData = pngStart();
    putChunk(afterData, "IDAT", Bytes(3, 0));
    putChunk(afterData, "eXIf", tagged(false, 5));
    EXPECT_EQ(pngOrientationOf(afterData), 1);
}

TEST(PngOrientation, IsOneWhereTheChunksCantBeFollowed) {
    Bytes png = pngStart();
    putChunk(png, "eXIf", tagged(false, 5));
    ASSERT_EQ(pngOrientationOf(png), 5);
    // The CRC isn't needed; any byte short of it is.
    for (std::size_t size = 0; size + 4 < png.size(); ++size) {
        EXPECT_EQ(pngOrientation(png.data(), size), 1) << size;
    }
    Bytes tooLong = png;
    tooLong[8 + 25] = 0xFF;  // the eXIf chunk's length's high byte
    EXPECT_EQ(pngOrientationOf(tooLong), 1);
}

// ---- the picture as shown ----

// A 3 x 2 picture whose pixels are a b c (top row) and d e f, each letter's
// code its red.
RgbaImage letters() {
    RgbaImage picture;
    picture.width = 3;
    picture.height = 2;
    for (const char letter : std::string("abcdef")) {
        picture.pixels.insert(picture.pixels.end(), {static_cast<std::uint8_t>(letter), 1, 2, 255});
    }
    return picture;
}

// The picture's rows, its pixels by their letters, "/" between rows.
std::string rows(const RgbaImage& picture) {
    std::string out;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        if (y > 0) out += '/';
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* pixel = picture.pixels.data() + (y * picture.width + x) * 4;
            EXPECT_EQ(pixel[1], 1);
            EXPECT_EQ(pixel[2], 2);
            EXPECT_EQ(pixel[3], 255);
            out += static_cast<char>(pixel[0]);
        }
    }
    return out;
}

TEST(OrientedPicture, ShowsEachOrientationAsEXIFDefinesIt) {
    const struct {
        int orientation;
        const char* shown;
    } cases[] = {
        {0, "abc/def"},   // not an orientation: as stored
        {1, "abc/def"},   //
        {2, "cba/fed"},   // mirrored left to right
        {3, "fed/cba"},   // turned 180 degrees
        {4, "def/abc"},   // flipped top to bottom
        {5, "ad/be/cf"},  // transposed
        {6, "da/eb/fc"},  // turned 90 degrees clockwise
        {7, "fc/eb/da"},  // transversed
        {8, "cf/be/ad"},  // turned 90 degrees anticlockwise
        {9, "abc/def"},   // not an orientation: as stored
    };
    for (const auto& c : cases) {
        const RgbaImage shown = orientedPicture(letters(), c.orientation);
        EXPECT_EQ(rows(shown), c.shown) << c.orientation;
        EXPECT_EQ(shown.pixels.size(), std::size_t{shown.width} * shown.height * 4);
        EXPECT_EQ(orientationSwapsSides(c.orientation), c.orientation >= 5 && c.orientation <= 8);
    }
}

}  // namespace
