// Palettes for the tests of the code that reads and writes them.
#pragma once

#include "level/palette.h"

#include <cstdint>

namespace test_support {

// n colours, each channel its own run from seed on; a hash word of the seed's.
inline Palette paletteOf(std::uint32_t n, std::uint8_t seed) {
    Palette palette;
    for (std::uint32_t i = 0; i < n; ++i) {
        palette.colours.push_back(Colour{static_cast<std::uint8_t>(seed + i),
                                         static_cast<std::uint8_t>(seed + 2 * i),
                                         static_cast<std::uint8_t>(seed + 3 * i)});
    }
    palette.hash = 0xC0DE0000u + seed;
    return palette;
}

}  // namespace test_support
