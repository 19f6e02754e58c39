// The textures of the benchmarks over thousands of textures (the contact
// sheet, the texture pack): 8-bit blocks of kSide x kSide, each with a
// palette and pixels of its own.
#pragma once

#include "level/palette.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace bench {

constexpr std::uint32_t kSide = 256;
constexpr std::size_t kPixels = std::size_t{kSide} * kSide;

// Palette t: a ramp of its own, with a few bright colours in it.
inline Palette paletteOf(std::uint32_t t) {
    Palette palette;
    for (std::uint32_t i = 0; i < kMaxPaletteColours; ++i) {
        palette.colours.push_back(Colour{static_cast<std::uint8_t>(i * (t % 7 + 1) / 8),
                                         static_cast<std::uint8_t>(i * (t % 5 + 3) / 8),
                                         static_cast<std::uint8_t>(255 - i)});
    }
    for (std::uint32_t i = 0; i < kMaxPaletteColours; i += 37) palette.colours[i] = {0, 220, 255};
    return palette;
}

// Pixels that look like a texture rather than noise or a flat colour: bands
// and blocks of indices with a little grain, differing from texture to
// texture.
inline std::vector<std::uint8_t> pixelsOf(std::uint32_t t, std::mt19937& random) {
    std::vector<std::uint8_t> pixels(kPixels);
    for (std::uint32_t r = 0; r < kSide; ++r) {
        for (std::uint32_t c = 0; c < kSide; ++c) {
            const std::uint32_t base = (r / 8 * 3 + c / 16 + t) % 200 + ((r + c + t) / 32 % 2) * 40;
            pixels[r * kSide + c] = static_cast<std::uint8_t>(base + random() % 4);
        }
    }
    return pixels;
}

}  // namespace bench
