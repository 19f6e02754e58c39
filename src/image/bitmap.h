// 8-bit paletted BMP files: loading palette indices, writing the grey test copy.
#pragma once

#include "image/images.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Loads an uncompressed 8-bit BMP's pixel values as they are (the colour
// table is never looked at). Prints its own message for a file that isn't a
// usable 8-bit BMP; prints nothing when the file can't be opened.
std::optional<IndexImage> loadIndexBitmap(const std::string& path);

// The part of loadIndexBitmap after the file has been read: the whole file's
// bytes in, the image out, with the same messages. Never reads outside data.
std::optional<IndexImage> parseIndexBitmap(const std::uint8_t* data, std::size_t size);

// Writes the image as an 8-bit BMP with a grey colour table, creating or
// overwriting the file. Prints "\nFailure opening file!" and returns false
// when the file can't be created; true once it has been created.
bool writeTestBitmap(const std::string& path, const IndexImage& image);
