// A picture's colours mapped to the indices of a block's palette: each pixel
// becomes, of the 4 palette colours nearest to it in CIELAB, the one nearest
// by CIEDE2000, exactly (the same index a search of every palette colour
// gives), or by error diffusion in linear RGB.
//
// Distances are measured between CIELAB points held as whole numbers (each
// coordinate times 2^16, rounded to nearest) and compared as whole numbers,
// so that every path that measures a pixel against a palette colour gets the
// same distance and ties are ties on every build: ties go to the lower index
// (and CIEDE2000's, between the 4, to the nearer in CIELAB).
//
// Which indices a pixel may become, for a palette of `size` colours:
//   - only indices below min(reach, size) (64 for a 16-bit block);
//   - in a transparent texture (index 0 is see-through), a pixel whose alpha
//     is below 128 becomes index 0, and any other pixel one of the indices
//     from 1 on: never 0;
//   - in an opaque texture alpha is not looked at, and index 0 is a colour
//     like the others.
// The indices an opaque pixel may become are the usable colours; a palette
// without any (usableColourCount 0) is the caller's to refuse: the mapping
// then gives an empty image.
//
// With the block's current indices given (MapRules::current), a pixel whose
// colour is its current index's colour (black for an index past the
// palette's colours, as the exports show it) keeps that index, whatever the
// mapping would give: a picture exported from the block and taken back
// unedited gives back its indices, where the palette repeats a colour or the
// block holds indices past the palette's colours. A see-through pixel of a
// transparent texture stays index 0.
#pragma once

#include "image/images.h"
#include "level/palette.h"

#include <cstdint>
#include <vector>

struct MapRules {
    bool transparent = false;   // the texture's transparent flag: index 0 is see-through
    std::uint32_t reach = 256;  // only indices below min(reach, palette size) are used
    bool dither = false;        // Floyd–Steinberg error diffusion, serpentine
    // The block's indices now, of the picture's size; null: none kept.
    const IndexImage* current = nullptr;
};

struct MapResult {
    IndexImage indices;                   // same size as the picture, row 0 the top row
    std::uint64_t transparentPixels = 0;  // pixels that became index 0 for their alpha
};

// Alpha below this is see-through in a transparent texture.
constexpr std::uint8_t kOpaqueAlpha = 128;

// The colour space distances are measured in, for the program's line.
const char* colourSpaceName();

// The number of indices an opaque pixel may become: min(reach, size), less
// index 0 in a transparent texture.
std::uint32_t usableColourCount(const Palette& palette, const MapRules& rules);

// Every pixel of the picture mapped to the palette by the rules. Without
// dithering each index is nearestByFullSearch's for the pixel, found
// through a lattice of RGB cells that each know the few palette colours
// that can be nearest inside them. With dithering the error is diffused in
// linear RGB and each pixel takes the colour nearest in linear RGB to its
// colour with its error (see colour_map.cpp), the same indices as
// ditherByFullSearch. Empty (0 x 0) when the palette has no usable colour.
MapResult mapToPalette(const RgbaImage& picture, const Palette& palette, const MapRules& rules);

// Where the current image has the picture's size: each of mapped's pixels
// set back to its current index where the picture's colour there is that
// index's colour (colourOfIndex) and the pixel isn't a see-through one of a
// transparent texture. The step mapToPalette ends with where rules.current
// is given.
void keepCurrentIndices(const RgbaImage& picture, const Palette& palette, const MapRules& rules,
                        const IndexImage& current, IndexImage& mapped);

// The colour an index shows in: its palette colour, black past the
// palette's colours.
Colour colourOfIndex(const Palette& palette, std::uint8_t index);

// The reference for dithering (rules.dither is not looked at): the same
// error diffusion, each pixel's colour found by searching every usable
// colour.
MapResult ditherByFullSearch(const RgbaImage& picture, const Palette& palette,
                             const MapRules& rules);

// A CIELAB point in whole numbers: L + 16, a and b times 2^16, rounded.
struct LabPoint {
    std::int32_t l = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;
};

// The CIELAB point of an 8-bit sRGB colour, as every path of the mapping
// computes it.
LabPoint labOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// The squared distance of two points, in the points' units.
std::int64_t labDistance(LabPoint p, LabPoint q);

// A palette made ready for searching: its usable indices' CIELAB points.
struct PreparedPalette {
    std::vector<LabPoint> points;  // of indices 0 .. end - 1
    std::uint32_t first = 0;       // the lowest index an opaque pixel may become
    std::uint32_t end = 0;         // one past the highest usable index
    bool transparent = false;
};

PreparedPalette preparePalette(const Palette& palette, const MapRules& rules);

// The reference: the index for one pixel (red, green, blue, alpha) by the
// rules, searching every usable colour. 0 when there is no usable colour.
std::uint8_t nearestByFullSearch(const PreparedPalette& palette, std::uint8_t red,
                                 std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);
