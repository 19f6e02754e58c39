// BUP bump files.
//
// BUP file: no header, width * height unsigned 16-bit little-endian values,
// row after row; width and height come from the block being replaced.
#pragma once

#include "image/images.h"

#include <cstdint>
#include <optional>
#include <string>

enum class BumpLoadError { none, cannotOpen, tooShort };

struct BumpLoad {
    std::optional<BumpImage> image;
    BumpLoadError error = BumpLoadError::none;
};

// Loads width * height values; bytes after them are ignored. tooShort when
// the file holds fewer, or when width * height is 0. Prints nothing.
BumpLoad loadBumpImage(const std::string& path, std::uint32_t width, std::uint32_t height);
