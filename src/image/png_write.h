// PNG files of textures, for looking at them in a browser and editing them:
// true-colour pictures with an alpha channel, and indexed ones (a palette and
// an index a pixel), which a paint program that keeps a picture indexed
// saves with the same indices.
#pragma once

#include "image/colour.h"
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

// The stb writer's zlib quality: its default, and the least it takes (a
// lower one is taken as that). More is slower and smaller.
constexpr int kDefaultZlibQuality = 8;
constexpr int kFastestZlibQuality = 5;

// A picture of palette indices in its palette's colours.
struct IndexedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> indices;  // width * height, row 0 the top row
    std::vector<Colour> palette;        // 1 to 256 colours, every index used among them
    bool transparentZero = false;       // index 0 shows through, every other is opaque
};

// True when encodeIndexedPng takes a picture of that size: sides of at least
// 1 whose rows (a filter byte and a byte a pixel) and whole picture the
// compressor's int sizes can hold.
bool indexedPngFits(std::uint64_t width, std::uint64_t height);

// The PNG file of the picture into png (replaced): colour type 3 at 8 bits a
// pixel, PLTE its palette, tRNS making index 0 transparent where
// transparentZero is set (and only then), IDAT the rows unfiltered,
// compressed by the stb writer's zlib at quality. False, png empty, when the
// picture doesn't fit (indexedPngFits), its indices aren't width * height,
// its palette is empty or longer than 256, or an index lies past it; the
// compressor out of memory throws std::bad_alloc.
bool encodeIndexedPng(const IndexedPicture& picture, std::vector<unsigned char>& png,
                      int quality = kDefaultZlibQuality);
