// 8-bit paletted BMP files: loading palette indices, writing the grey test
// copy and bitmaps of a colour table of their own.
#pragma once

#include "image/images.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Loads an 8-bit BMP's pixel values as they are (the colour table is never
// looked at), stored uncompressed or RLE8-compressed. Prints its own message
// for a file that isn't a usable 8-bit BMP; prints nothing when the file
// can't be opened. Reads the header, then only the pixel data it describes,
// a piece at a time; the file's length is found without reading it.
std::optional<IndexImage> loadIndexBitmap(const std::string& path);

// Why a load bounded by a pixel count gave no image: cannotLoad for every
// case loadIndexBitmap gives none (its message printed), tooLarge for a
// bitmap that would have loaded but has more pixels than the bound.
enum class BitmapLoadError { none, cannotLoad, tooLarge };

struct BitmapLoad {
    std::optional<IndexImage> image;
    BitmapLoadError error = BitmapLoadError::none;
};

// loadIndexBitmap for a caller that takes no image of more than maxPixels
// pixels (width x height): such a bitmap is refused as tooLarge, printing
// nothing, before anything is allocated for its pixels or they are read.
// A header that is wrong anyway is refused with its own message first.
BitmapLoad loadIndexBitmap(const std::string& path, std::uint64_t maxPixels);

// loadIndexBitmap on a whole file's bytes in memory: the same checks, the
// same messages, the same image. Never reads outside data.
std::optional<IndexImage> parseIndexBitmap(const std::uint8_t* data, std::size_t size);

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
// them in order, each padded with zeros to testBitmapStride(width).
std::vector<std::uint8_t> testBitmapHeader(std::int32_t width, std::int32_t height);

// A colour table as an 8-bit BMP stores it: kBitmapColours entries of 4
// bytes each, blue, green, red and 0.
constexpr std::size_t kBitmapColours = 256;
constexpr std::size_t kBitmapColourSize = 4;
using ColourTable = std::array<std::uint8_t, kBitmapColours * kBitmapColourSize>;

// The test bitmap's grey table: colour i is blue = green = red = i.
ColourTable greyColourTable();

// The headers and colour table of an uncompressed 8-bit BMP of that size
// (one for which testBitmapFits holds), as testBitmapHeader's but with the
// colours given; its rows follow in the same way. topDown stores the height
// negative: the first row stored is then the picture's top row, where an
// ordinary (bottom-up) BMP has its bottom row. testBitmapHeader is this with
// the grey table, bottom-up.
std::vector<std::uint8_t> indexBitmapHeader(std::uint32_t width, std::uint32_t height,
                                            const ColourTable& colours, bool topDown);

// Writes the image as an 8-bit BMP with a grey colour table, creating or
// overwriting the file. Prints "\nFailure opening file!" and returns false
// when the file can't be created; true once it has been created.
bool writeTestBitmap(const std::string& path, const IndexImage& image);

// The same file's bytes written to a stream opened for writing, from where
// it stands; the stream is left open. False when a write failed.
bool writeTestBitmap(std::FILE* out, const IndexImage& image);
