#include "image/mip.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Keeps the pixel at (2r, 2c) for each (r, c) of the half-size image. Moving
// forward is safe in place: the new index r * newWidth + c never exceeds the
// old one, 2r * width + 2c. An image whose side would reach 0 stays as it is.
// The image holds width * height pixels, as every image does.
template <typename Pixel>
void halveInPlace(std::vector<Pixel>& pixels, std::uint64_t& width, std::uint64_t& height) {
    std::uint64_t newWidth = width;
    std::uint64_t newHeight = height;
    halvedSize(newWidth, newHeight);
    if (newWidth == width && newHeight == height) return;
    // Plain pointers taken once: through the vector, every store of a byte
    // could change the vector's own pointer, and the loop would neither keep
    // it in a register nor vectorise.
    Pixel* const data = pixels.data();
    const auto cols = static_cast<std::size_t>(newWidth);
    for (std::size_t r = 0; r < static_cast<std::size_t>(newHeight); ++r) {
        const Pixel* from = data + 2 * r * static_cast<std::size_t>(width);
        Pixel* to = data + r * cols;
        for (std::size_t c = 0; c < cols; ++c) to[c] = from[2 * c];
    }
    pixels.resize(static_cast<std::size_t>(newWidth * newHeight));
    width = newWidth;
    height = newHeight;
}

}  // namespace

void halvedSize(std::uint64_t& width, std::uint64_t& height) {
    if (width / 2 != 0 && height / 2 != 0) {
        width /= 2;
        height /= 2;
    }
}

void halveIndexImage(IndexImage& image) {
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
