// TEMPORARY stand-in for the colour mapping (src/colour/colour_map.h) until
// it lands on main: its interface, a plain search.
#pragma once

#include "image/images.h"
#include "level/palette.h"

#include <cstdint>

struct MapRules {
    bool transparent = false;
    std::uint32_t reach = 256;
    bool dither = false;
};
struct MapResult {
    IndexImage indices;
    std::uint64_t transparentPixels = 0;
};
MapResult mapToPalette(const RgbaImage& picture, const Palette& palette, const MapRules& rules);
