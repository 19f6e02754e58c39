#include "image/mip.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Keeps the pixel at (2r, 2c) for each (r, c) of the half-size image. Moving
// forward is safe in place: the new index r * newWidth + c never exceeds the
// old one, 2r * width + 2c. Leaves an image alone when a side would reach 0,
// or when its pixels don't cover its size, so nothing is read out of bounds.
template <typename Pixel>
void halveInPlace(std::vector<Pixel>& pixels, std::uint64_t& width, std::uint64_t& height) {
    const std::uint64_t newWidth = width / 2;
    const std::uint64_t newHeight = height / 2;
    if (newWidth == 0 || newHeight == 0 || pixels.size() < width * height) return;
    for (std::uint64_t r = 0; r < newHeight; ++r) {
        for (std::uint64_t c = 0; c < newWidth; ++c) {
            pixels[static_cast<std::size_t>(r * newWidth + c)] =
                pixels[static_cast<std::size_t>(2 * r * width + 2 * c)];
        }
    }
    pixels.resize(static_cast<std::size_t>(newWidth * newHeight));
    width = newWidth;
    height = newHeight;
}

}  // namespace

void halveIndexImage(IndexImage& image) {
    // A side of 0 or below has nothing to halve.
    if (image.width <= 0 || image.height <= 0) return;
    std::uint64_t width = static_cast<std::uint64_t>(image.width);
    std::uint64_t height = static_cast<std::uint64_t>(image.height);
    halveInPlace(image.pixels, width, height);
    image.width = static_cast<std::int32_t>(width);
    image.height = static_cast<std::int32_t>(height);
}

void halveBumpImage(BumpImage& image) {
    std::uint64_t width = image.width;
    std::uint64_t height = image.height;
    halveInPlace(image.values, width, height);
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
}
