// 8-bit paletted BMP files: loading palette indices, writing the grey test
// copy and bitmaps of a colour table of their own.
#pragma once

#include "image/bmp_layout.h"
#include "image/colour.h"
#include "image/images.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// What kept a bitmap from loading. The loader prints nothing: each program
// words these its own way.
enum class BitmapError {
    none,
    cannotOpen,              // the file can't be opened, or opens but can't be read
    notBmp,                  // it doesn't begin with "BM"
    tooShort,                // the header ends before a field the loader reads
    notIndexed,              // not 8 bits per pixel
    unsupportedCompression,  // compressed other than RLE8 (BitmapLoad::compression says how)
    badSize,                 // width not above 0, or height 0
    topDownCompressed,       // RLE8 with a negative height, which the format doesn't allow
    pixelsPastTheEnd,        // the pixel data offset lies past the end of the file
    cutShort,                // the file ends before the rows the header describes
    rleTooLarge,             // width and height too large for the compressed data's length
    rleCutShort,             // the compressed data ends before its end of bitmap mark
    rleRunsOn,               // the compressed data runs on past any encoding of the image
    tooLarge,                // more pixels than the caller's bound, which the file may well hold
};

// A load's result: the image, or no image and why. The image's row 0 is the
// first row stored, whichever way up the file stores its rows; topDown tells
// which way that is. With the image comes the file's colour table, its
// colours in order: as many as the header's colours-used field gives (0, or
// no such field, meaning 256), at most 256 and at most what the file holds
// between the info header and the pixels.
struct BitmapLoad {
    std::optional<IndexImage> image;
    std::vector<Colour> colourTable;
    BitmapError error = BitmapError::none;
    std::uint32_t compression = 0;  // the header's compression field, for unsupportedCompression
    bool topDown = false;           // a negative height: the top row is stored first
};

// What an 8-bit BMP's headers say, read as the loader reads them and
// checked as it checks them before it reads any pixel: error is none when
// they pass (the pixels may still be refused), and the size (the height's
// magnitude) is there only then.
struct BitmapHeader {
    BitmapError error = BitmapError::none;
    std::uint32_t compression = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool topDown = false;
};

// Loads with no bound on the pixel count.
constexpr std::uint64_t kAnyPixelCount = std::numeric_limits<std::uint64_t>::max();

// Loads an 8-bit BMP's pixel values as they are (the colour table is read
// but never applied to them), stored uncompressed (either way up) or RLE8-compressed (bottom
// row first, the only way RLE8 is stored); the height is the header's height's
// magnitude. Reads the header, then
// only the pixel data it describes, a piece at a time; the file's length is
// found without reading it. A bitmap of more than maxPixels pixels (width x
// height) is refused as tooLarge before anything is allocated for its pixels
// or they are read; a header that is wrong anyway is refused for that first.
BitmapLoad loadIndexBitmap(const std::string& path, std::uint64_t maxPixels = kAnyPixelCount);

// loadIndexBitmap on a whole file's bytes in memory: the same checks, the
// same results. Never reads outside data.
BitmapLoad parseIndexBitmap(const std::uint8_t* data, std::size_t size);

// A bitmap's values as loaded (row 0 the first row stored) with row 0 the
// picture's top row instead, whichever way up the file stored them (topDown
// as BitmapLoad's).
IndexImage uprightIndices(IndexImage&& stored, bool topDown);

// The headers of a whole file's bytes in memory, as parseIndexBitmap reads
// and checks them, without a look at the pixels.
BitmapHeader parseIndexBitmapHeader(const std::uint8_t* data, std::size_t size);

// The length of the file writeTestBitmap makes of the image: headers and
// colour table, then each row padded to a multiple of 4 bytes.
std::uint64_t testBitmapSize(const IndexImage& image);
std::uint64_t testBitmapSize(std::uint64_t width, std::uint64_t height);

// The bytes a row of that many pixels takes in the file, padding included.
std::uint64_t testBitmapStride(std::uint64_t width);

// True when the header can describe a test bitmap of that size: its sides and
// its length fit in the header's 32-bit fields.
bool testBitmapFits(std::uint64_t width, std::uint64_t height);

// The headers and colour table that writeTestBitmap writes before the rows of
// an image of that size (one for which testBitmapFits holds); the rows follow
// them in order, each padded with zeros to testBitmapStride(width). topDown
// gives the height negated, so that viewers show row 0, the first stored, at
// the top instead of at the bottom.
std::vector<std::uint8_t> testBitmapHeader(std::uint32_t width, std::uint32_t height,
                                           bool topDown = false);

// A colour table as an 8-bit BMP stores it: 256 entries of 4 bytes each,
// blue, green, red and 0.
using ColourTable = std::array<std::uint8_t, kBmpIndexedColours * kBmpColourEntrySize>;

// The test bitmap's grey table: colour i is blue = green = red = i.
ColourTable greyColourTable();

// The headers and colour table of an uncompressed 8-bit BMP of that size
// (one for which testBitmapFits holds), as testBitmapHeader's but with the
// colours given; its rows follow in the same way. topDown stores the height
// negative: the first row stored is then the picture's top row, where an
// ordinary (bottom-up) BMP has its bottom row. testBitmapHeader is this with
// the grey table.
std::vector<std::uint8_t> indexBitmapHeader(std::uint32_t width, std::uint32_t height,
                                            const ColourTable& colours, bool topDown);

enum class BitmapWrite {
    written,
    cannotCreate,  // the file can't be created (or opened to be overwritten)
    writeFailed,   // created, but a write or the closing failed
};

// Writes the image as an 8-bit BMP with a grey colour table, its rows in
// order from row 0, creating or overwriting the file; topDown as for
// testBitmapHeader. Prints nothing.
BitmapWrite writeTestBitmap(const std::string& path, const IndexImage& image, bool topDown = false);

// The same file's bytes written to a stream opened for writing, from where
// it stands; the stream is left open. False when a write failed.
bool writeTestBitmap(std::FILE* out, const IndexImage& image, bool topDown = false);
