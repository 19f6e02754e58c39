// A colour as the level's palettes and a BMP's colour table hold it.
#pragma once

#include <cstdint>

struct Colour {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
};

inline bool operator==(Colour a, Colour b) {
    return a.blue == b.blue && a.green == b.green && a.red == b.red;
}

inline bool operator!=(Colour a, Colour b) {
    return !(a == b);
}
