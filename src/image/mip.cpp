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
void halveInPlace(std::vector<Pixel>& pixels, std::uint32_t& width, std::uint32_t& height) {
    std::uint32_t newWidth = width;
    std::uint32_t newHeight = height;
    halvedSize(newWidth, newHeight);
    if (newWidth == width && newHeight == height) return;
    // Plain pointers taken once: through the vector, every store of a byte
    // could change the vector's own pointer, and the loop would neither keep
    // it in a register nor vectorise.
    Pixel* const data = pixels.data();
    const std::size_t cols = newWidth;
    for (std::size_t r = 0; r < newHeight; ++r) {
        const Pixel* from = data + 2 * r * std::size_t{width};
        Pixel* to = data + r * cols;
        for (std::size_t c = 0; c < cols; ++c) to[c] = from[2 * c];
    }
    pixels.resize(cols * newHeight);
    width = newWidth;
    height = newHeight;
}

}  // namespace

void halvedSize(std::uint32_t& width, std::uint32_t& height) {
    if (width / 2 != 0 && height / 2 != 0) {
        width /= 2;
        height /= 2;
    }
}

void halveIndexImage(IndexImage& image) {
    halveInPlace(image.pixels, image.width, image.height);
}

void halveBumpImage(BumpImage& image) {
    halveInPlace(image.values, image.width, image.height);
}
