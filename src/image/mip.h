// Halving an image into the next smaller mip level.
#pragma once

#include "image/images.h"

#include <cstdint>

// Replace the image by its next mip level, in place: the pixel at (2r, 2c)
// of the old image for every (r, c) of the new one, whose size is half the
// old one rounded down. An image whose halving would reach 0 in either
// direction stays as it is.
void halveIndexImage(IndexImage& image);
void halveBumpImage(BumpImage& image);

// The size an image of width x height has after one halving: half of each
// side rounded down, or the size as it is when a side would reach 0.
void halvedSize(std::uint32_t& width, std::uint32_t& height);
