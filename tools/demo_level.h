// The demo level's files, made in memory: a small level for trying TEXLOOM
// without the game's files (make_demo_level writes them out).
//
// The PID is laid out as the game writes its own: the 32-byte header, a
// palette for each texture, then the entries, each with its palette's
// number, its flags and its texture ID. Three textures: blocks 0-2 an 8-bit
// one of 64 x 64 with two mip levels, 3-6 a 16-bit bump-mapped one of 64 x 64
// with three, 7 an 8-bit transparent one of 48 x 24 whose rows are padded
// (pitch above width). Blocks 0-6 hold stripes of indices 12 and 40, block 7
// a ring of 30 and 200, each mip level the halving of its chain's top level;
// the bitmaps to patch them with hold the same pictures changed (the stripes
// the other way, the ring's colours swapped), so that a patch shows. Each
// palette gives its texture's indices clear colours over a smooth ramp.
#pragma once

#include "image/images.h"

#include <cstdint>
#include <vector>

struct DemoLevel {
    std::vector<std::uint8_t> pid;
    std::vector<std::uint8_t> swp;
    IndexImage stripes;              // 64 x 64, for blocks 0 and 3
    std::vector<std::uint8_t> bump;  // a raw 64 x 64 bump file, for block 3
    IndexImage ring;                 // 48 x 24, for block 7
};

DemoLevel makeDemoLevel();
