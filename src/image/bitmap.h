// 8-bit paletted BMP files: loading palette indices, writing the grey test copy.
#pragma once

#include "image/images.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Loads an 8-bit BMP's pixel values as they are (the colour table is never
// looked at), stored uncompressed or RLE8-compressed. Prints its own message
// for a file that isn't a usable 8-bit BMP; prints nothing when the file
// can't be opened. Reads the header, then only the pixel data it describes,
// a piece at a time; the file's length is found without reading it.
std::optional<IndexImage> loadIndexBitmap(const std::string& path);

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

// Writes the image as an 8-bit BMP with a grey colour table, creating or
// overwriting the file. Prints "\nFailure opening file!" and returns false
// when the file can't be created; true once it has been created.
bool writeTestBitmap(const std::string& path, const IndexImage& image);
