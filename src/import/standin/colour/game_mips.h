// TEMPORARY stand-in for the game's mip levels (src/colour/game_mips.h)
// until it lands on main: its interface.
#pragma once

#include "image/images.h"
#include "level/palette.h"

#include <cstdint>

IndexImage averagedMipLevel(const IndexImage& top, const Palette& palette, bool transparent,
                            std::uint32_t reach, unsigned level, std::uint32_t width,
                            std::uint32_t height);
