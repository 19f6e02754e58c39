// BUP bump files.
//
// BUP file: no header, width * height unsigned 16-bit little-endian values,
// row after row; width and height come from the block being replaced.
#pragma once

#include "image/images.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class BumpLoadError { none, cannotOpen, tooShort };

struct BumpLoad {
    std::optional<BumpImage> image;
    BumpLoadError error = BumpLoadError::none;
};

// Loads width * height values; bytes after them are ignored. tooShort when
// the file holds fewer, or when width * height is 0. Prints nothing.
BumpLoad loadBumpImage(const std::string& path, std::uint32_t width, std::uint32_t height);

// The length of the BUP file of a width x height image.
std::uint64_t bumpFileSize(std::uint64_t width, std::uint64_t height);

// The format's writer: appends count values to out as the BUP file stores
// them. Values appended a piece at a time, in row order, make the same file
// as a whole image's at once.
void appendBumpWords(std::vector<std::uint8_t>& out, const std::uint16_t* values,
                     std::size_t count);
