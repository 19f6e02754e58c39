// PNG files of true-colour pictures with an alpha channel, for looking at
// textures in a browser.
#pragma once

#include <cstdint>
#include <vector>

// 4 bytes per pixel: red, green, blue, alpha (0 transparent, 255 opaque);
// row 0 is the picture's top row. pixels holds width * height * 4 bytes.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// True when encodePng takes an image of that size: sides of at least 1 whose
// rows and whole picture the encoder's int sizes can hold.
bool pngFits(std::uint64_t width, std::uint64_t height);

// The PNG file of the image (8 bits per channel, colour type RGBA), made with
// the encoder's default compression, into png (replaced). False, png empty,
// when the image doesn't fit (pngFits) or the encoder fails; an encoder out
// of memory throws std::bad_alloc.
bool encodePng(const RgbaImage& image, std::vector<unsigned char>& png);
