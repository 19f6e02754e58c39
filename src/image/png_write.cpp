#include "image/png_write.h"

#include "image/stb_png.h"

#include <climits>
#include <cstddef>

namespace {

constexpr std::uint64_t kChannels = 4;

// The encoder's callback: appends each piece of the file to the vector.
void appendPiece(void* context, void* data, int size) {
    auto* png = static_cast<std::vector<unsigned char>*>(context);
    const auto* bytes = static_cast<const unsigned char*>(data);
    png->insert(png->end(), bytes, bytes + size);
}

}  // namespace

bool pngFits(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) return false;
    // The encoder works out a row's bytes (plus its filter byte) and the
    // filtered picture's bytes in int.
    const std::uint64_t rowBytes = width * kChannels + 1;
    if (width > INT_MAX / kChannels - 1) return false;
    return height <= INT_MAX / rowBytes;
}

bool encodePng(const RgbaImage& image, std::vector<unsigned char>& png) {
    png.clear();
    if (!pngFits(image.width, image.height) ||
        image.pixels.size() != std::size_t{image.width} * image.height * kChannels) {
        return false;
    }
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    if (!stbPngToFunction(appendPiece, &png, width, height, static_cast<int>(kChannels),
                          image.pixels.data(), width * static_cast<int>(kChannels))) {
        png.clear();
        return false;
    }
    return true;
}
