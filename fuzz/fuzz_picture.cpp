// Any bytes as a picture file: no crash, no read outside them, no decoder
// memory beyond its budget, and a load that keeps its promises: asked for a
// size no picture has, the picture's own size or a refusal with a reason;
// asked for that size, a picture of it exactly when nothing went wrong, in
// the same format, whose colours (for an 8-bit BMP) are its values through
// its colour table, upright.
#include "image/picture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Pictures of more pixels are only sized, not decoded: a few seconds of
// decoding an input would slow the run for nothing.
constexpr std::uint64_t kMostPixelsDecoded = std::uint64_t{1} << 18;

bool nothingLoaded(const PictureLoad& load) {
    return !load.rgba && !load.indices && load.colourTable.empty() && !load.reason.empty();
}

// An 8-bit BMP's colours are its stored values through its table, the rows
// turned upright, opaque; a value past the table's end black.
bool coloursFollowTheValues(const PictureLoad& load) {
    const IndexImage& indices = *load.indices;
    const RgbaImage& rgba = *load.rgba;
    if (indices.width != rgba.width || indices.height != rgba.height ||
        indices.pixels.size() != std::size_t{indices.width} * indices.height ||
        load.colourTable.size() > 256) {
        return false;
    }
    for (std::size_t stored = 0; stored < indices.height; ++stored) {
        const std::size_t row = load.topDown ? stored : indices.height - 1 - stored;
        for (std::size_t x = 0; x < indices.width; ++x) {
            const std::uint8_t value = indices.pixels[stored * indices.width + x];
            const Colour colour =
                value < load.colourTable.size() ? load.colourTable[value] : Colour{};
            const std::uint8_t* pixel = rgba.pixels.data() + (row * rgba.width + x) * 4;
            if (pixel[0] != colour.red || pixel[1] != colour.green || pixel[2] != colour.blue ||
                pixel[3] != 255) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PictureLoad probe = parsePicture(data, size, 0, 0);
    if (probe.error == PictureError::none || probe.error == PictureError::cannotOpen ||
        !nothingLoaded(probe)) {
        std::abort();
    }
    if (probe.error != PictureError::wrongSize) return 0;
    if (probe.width == 0 || probe.height == 0) std::abort();
    if (std::uint64_t{probe.width} * probe.height > kMostPixelsDecoded) return 0;

    PictureLoad load = parsePicture(data, size, probe.width, probe.height);
    if (load.error == PictureError::wrongSize || load.error == PictureError::unknownFormat ||
        load.error == PictureError::cannotOpen || load.format != probe.format ||
        load.width != probe.width || load.height != probe.height) {
        std::abort();
    }
    if (load.error != PictureError::none) {
        if (!nothingLoaded(load)) std::abort();
        return 0;
    }
    if (load.rgba.has_value() == (load.format == PictureFormat::indexedBmp)) std::abort();
    coloursOf(load);
    if (!load.rgba || !load.reason.empty() || load.rgba->width != load.width ||
        load.rgba->height != load.height ||
        load.rgba->pixels.size() != std::size_t{load.width} * load.height * 4) {
        std::abort();
    }
    if (load.format == PictureFormat::indexedBmp) {
        if (!load.indices || !coloursFollowTheValues(load)) std::abort();
    } else if (load.indices || !load.colourTable.empty() || load.topDown) {
        std::abort();
    }
    return 0;
}
