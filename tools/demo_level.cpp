#include "tools/demo_level.h"

#include "image/bump.h"
#include "io/little_endian.h"
#include "level/block_layout.h"
#include "level/directory.h"
#include "level/palette.h"
#include "level/texture_id.h"

#include <cstdint>
#include <iterator>
#include <vector>

namespace {

// One block: its texture's number (its palette's too), its size and layout,
// and whether it is a mip level of the block before it.
struct DemoBlock {
    std::uint32_t texture, width, height, pitch, depth;
    bool mipLevel;
    std::uint32_t entrySize;
};

// Three textures: an 8-bit one with two mip levels, a 16-bit bump-mapped one
// with three, and an 8-bit transparent one whose rows are padded (pitch above
// width).
constexpr std::uint32_t k8 = kIndexDepth;
constexpr std::uint32_t k16 = kIndexBumpDepth;
const DemoBlock kBlocks[] = {
    {0, 64, 64, 64, k8, false, 56}, {0, 32, 32, 32, k8, true, 60},
    {0, 16, 16, 16, k8, true, 64},  {1, 64, 64, 128, k16, false, 64},
    {1, 32, 32, 64, k16, true, 56}, {1, 16, 16, 32, k16, true, 60},
    {1, 8, 8, 16, k16, true, 56},   {2, 48, 24, 52, k8, false, 60},
};

// What the entries say of each texture. The names are made up; the ID's
// low word is what the game would give a texture of these names.
struct DemoTexture {
    const char* sourceName;
    const char* bumpName;
    bool bumpMapped;
    bool transparent;
};

const DemoTexture kTextures[] = {
    {"demo\\stripes.bmp", "", false, false},
    {"demo\\stripes.bmp", "demo\\stripes_bump.bmp", true, false},
    {"demo\\ring.bmp", "", false, true},
};

// A colour given as red, green, blue.
Colour rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return Colour{blue, green, red};
}

// Colour i of a ramp from black: each channel i times its weight (of 8).
Palette ramp(std::uint32_t redWeight, std::uint32_t greenWeight, std::uint32_t blueWeight) {
    Palette palette;
    for (std::uint32_t i = 0; i < kMaxPaletteColours; ++i) {
        palette.colours.push_back(rgb(static_cast<std::uint8_t>(i * redWeight / 8),
                                      static_cast<std::uint8_t>(i * greenWeight / 8),
                                      static_cast<std::uint8_t>(i * blueWeight / 8)));
    }
    return palette;
}

// The textures' palettes, in texture order: the stripes' indices (12, 40;
// below 64, so that a 16-bit block reaches them too) and the ring's (30, 200)
// each in two vivid colours far apart.
std::vector<Palette> demoPalettes() {
    std::vector<Palette> palettes = {ramp(6, 7, 8), ramp(8, 6, 4), ramp(6, 8, 4)};
    palettes[0].colours[12] = rgb(0, 80, 255);      // blue
    palettes[0].colours[40] = rgb(255, 220, 0);     // yellow
    palettes[1].colours[12] = rgb(0, 80, 255);      // blue
    palettes[1].colours[40] = rgb(255, 220, 0);     // yellow
    palettes[2].colours[30] = rgb(230, 0, 0);       // red
    palettes[2].colours[200] = rgb(255, 255, 255);  // white
    for (Palette& palette : palettes) palette.hash = paletteHash(palette);
    return palettes;
}

// The index at row r, column c of a picture.
using Picture = std::uint8_t (*)(std::uint32_t r, std::uint32_t c);

// The blocks' pictures: stripes of 12 and 40 over 64 x 64, rising to the
// right (row 0 at the top) and 8 pixels wide, so that every level of a chain
// down to 8 x 8 still shows them; and rings of 30 and 200 over 48 x 24 around
// a centre of 30.
std::uint8_t diagonalStripes(std::uint32_t r, std::uint32_t c) {
    return static_cast<std::uint8_t>(((r + c) / 8) % 2 ? 40 : 12);
}

std::uint8_t rings(std::uint32_t r, std::uint32_t c, std::uint8_t inner, std::uint8_t outer) {
    const int dr = static_cast<int>(r) - 12;
    const int dc = static_cast<int>(c) - 24;
    return (dr * dr + dc * dc) / 32 % 2 ? outer : inner;
}

std::uint8_t ring(std::uint32_t r, std::uint32_t c) {
    return rings(r, c, 30, 200);
}

// The bitmaps to patch them with: the same pictures changed so that a patch
// shows, the stripes falling to the right, the ring's colours swapped.
std::uint8_t otherStripes(std::uint32_t r, std::uint32_t c) {
    return diagonalStripes(r, 63 - c);
}

std::uint8_t otherRing(std::uint32_t r, std::uint32_t c) {
    return rings(r, c, 200, 30);
}

// An image of pixel(r, c) at row r, column c.
IndexImage imageOf(std::uint32_t width, std::uint32_t height, Picture pixel) {
    IndexImage image{width, height, {}};
    for (std::uint32_t r = 0; r < height; ++r) {
        for (std::uint32_t c = 0; c < width; ++c) image.pixels.push_back(pixel(r, c));
    }
    return image;
}

}  // namespace

DemoLevel makeDemoLevel() {
    const std::vector<Palette> palettes = demoPalettes();
    std::vector<std::uint8_t> paletteBytes;
    for (const Palette& palette : palettes) appendPalette(paletteBytes, palette);
    DirectoryHeader header;
    header.directoryOffset = static_cast<std::uint32_t>(kGameHeaderSize + paletteBytes.size());
    header.textureCount = static_cast<std::uint32_t>(std::size(kBlocks));
    header.paletteOffset = static_cast<std::uint32_t>(kGameHeaderSize);
    header.paletteCount = static_cast<std::uint32_t>(palettes.size());
    DemoLevel level;
    std::vector<std::uint8_t>& pid = level.pid;
    appendGameHeader(pid, header);
    pid.insert(pid.end(), paletteBytes.begin(), paletteBytes.end());

    std::vector<std::uint8_t>& swp = level.swp;
    std::uint32_t top = 0;  // the block its chain begins with
    for (std::uint32_t n = 0; n < std::size(kBlocks); ++n) {
        const DemoBlock& t = kBlocks[n];
        if (!t.mipLevel) top = n;
        // Each block begins on a 16-byte boundary, with a marker byte pattern
        // before it that a patch must leave alone.
        while (swp.size() % 16 != 0) {
            swp.push_back(0xEE);
        }
        const auto offset = static_cast<std::uint32_t>(swp.size());
        // A mip level holds the pixel at (2r, 2c) of the level before it, as
        // texloom halves a chain: pixel (r, c) is the top level's at (r, c)
        // times the sizes' ratio.
        const std::uint32_t scale = kBlocks[top].width / t.width;
        const Picture picture = t.texture == 2 ? ring : diagonalStripes;
        for (std::uint32_t r = 0; r < t.height; ++r) {
            for (std::uint32_t c = 0; c < t.pitch / bytesPerPixel(t.depth); ++c) {
                const bool padding = c >= t.width;
                const std::uint32_t index = padding ? 0xEE : picture(r * scale, c * scale);
                if (t.depth == kIndexDepth) {
                    swp.push_back(static_cast<std::uint8_t>(index));
                } else {
                    const auto bump =
                        static_cast<std::uint16_t>((r * scale * 16 + c * scale) & kBumpBits);
                    append16le(swp, padding
                                        ? 0xEEEE
                                        : static_cast<std::uint16_t>(index << kIndexShift | bump));
                }
            }
        }
        const DemoTexture& texture = kTextures[t.texture];
        TextureEntry entry{t.entrySize, offset, t.width, t.height, t.pitch, t.depth, 0};
        entry.textureId = textureIdLow(texture.sourceName, texture.bumpName, 1.0f);
        if (t.mipLevel) {
            entry.mipFlag =
                mipLevelIdHigh(t.width, t.height, paletteHashBits(palettes[t.texture].hash));
        }
        entry.transparent = texture.transparent ? 1 : 0;
        entry.bumpMap = texture.bumpMapped ? 1 : 0;
        entry.palette = t.texture;
        // The bytes no reader reads hold 0xA5.
        appendEntry(pid, entry, 0xA5);
    }
    swp.insert(swp.end(), 32, 0xEE);

    std::vector<std::uint16_t> bumpValues;
    for (std::uint32_t r = 0; r < 64; ++r) {
        for (std::uint32_t c = 0; c < 64; ++c) {
            bumpValues.push_back(static_cast<std::uint16_t>((r * 64 + c) * 7 % 1024));
        }
    }
    appendBumpWords(level.bump, bumpValues.data(), bumpValues.size());

    level.stripes = imageOf(64, 64, otherStripes);
    level.ring = imageOf(48, 24, otherRing);
    return level;
}
