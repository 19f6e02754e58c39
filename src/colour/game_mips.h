// The mip levels of an 8-bit texture as the game makes them: each level from
// the top level, by the mean colour of squares of its pixels, matched to the
// palette by the game's own colour difference (not the mapping's CIELAB and CIEDE2000).
#pragma once

#include "image/images.h"
#include "level/palette.h"

#include <cstdint>

// The game's match for a colour: of the indices 0 .. min(reach, size) - 1,
// the one whose colour has the smallest difference
//   dR² + dG² + dB² + (0.299 dR + 0.587 dG + 0.114 dB)²
// taken as a whole number (rounded down; computed exactly, in whole
// numbers), ties to the lower index, except that the first index from 1 on
// with difference 0 is taken at once (so an exact match at index 0 gives way
// to one further on). 0 when there is no index to search.
std::uint8_t gameColourMatch(const Palette& palette, std::uint32_t reach, std::uint32_t red,
                             std::uint32_t green, std::uint32_t blue);

// Mip level `level` (k, normally 1 or more) of the top level, width x height
// (the chain entry's size, normally the top's halved k times). Pixel (x, y)
// stands for the square of top pixels in columns [x 2^k, min((x + 1) 2^k,
// top width)) and rows likewise, clipped at the top level's edges. Its red,
// green and blue are summed over the square's pixels that aren't index 0
// (an index past the palette counts as black); the pixel is 0 when there is
// none, or when the texture is transparent and the square has strictly more
// index-0 pixels than others; else the game's match for the mean (each
// channel's sum divided by the count, rounded down). A pixel whose square
// lies wholly outside the top level (an entry larger than the top allows)
// is 0.
IndexImage averagedMipLevel(const IndexImage& top, const Palette& palette, bool transparent,
                            std::uint32_t reach, unsigned level, std::uint32_t width,
                            std::uint32_t height);
