// The replacement images: palette indices from a bitmap, bump values from a BUP file.
//
// An image always holds width * height pixels, width and height being 0 or
// more: the bitmap and bump loaders make them so and the halving keeps it,
// and the code that reads an image (the patcher, the halving, the test
// bitmap writer) relies on it rather than checking again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The one account of which way up a picture is: the row of an upright
// image (row 0 the picture's top row, which goes into the texture's top
// row) that a file's stored row is, of `rows` rows. A file that stores its
// top row first (topDown) keeps the order; one that stores its bottom row
// first (an ordinary BMP) is read from the last row up.
constexpr std::size_t uprightRow(std::size_t stored, std::size_t rows, bool topDown) {
    return topDown ? stored : rows - 1 - stored;
}

// One byte per pixel, a palette index; row 0 is the first row stored in the
// bitmap file. pixels holds width * height bytes, row after row.
struct IndexImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// One 16-bit value per pixel; row 0 is the first row of the bump file.
// values holds width * height values, row after row.
struct BumpImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint16_t> values;
};

// 4 bytes per pixel: red, green, blue, alpha (0 transparent, 255 opaque);
// row 0 is the picture's top row. pixels holds width * height * 4 bytes.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};
