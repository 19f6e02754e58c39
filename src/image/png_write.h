// PNG files of true-colour pictures with an alpha channel, for looking at
// textures in a browser.
#pragma once

#include "image/images.h"

#include <cstdint>
#include <vector>

// True when encodePng takes an image of that size: sides of at least 1 whose
// rows and whole picture the encoder's int sizes can hold.
bool pngFits(std::uint64_t width, std::uint64_t height);

// The PNG file of the image (8 bits per channel, colour type RGBA), made with
// the encoder's default compression, into png (replaced). False, png empty,
// when the image doesn't fit (pngFits) or the encoder fails; an encoder out
// of memory throws std::bad_alloc.
bool encodePng(const RgbaImage& image, std::vector<unsigned char>& png);
