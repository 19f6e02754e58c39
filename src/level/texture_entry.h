// The values the texture directory (PID file) gives: its header and one
// entry per texture block.
#pragma once

#include <cstdint>

// An entry's palette number when the block has no palette.
constexpr std::uint32_t kNoPalette = 0xFFFFFFFF;

// Where the entries and the palettes lie and how many there are. texloom
// itself reads only the first two (readDirectoryHeader); the palette words
// are read apart (readPaletteWords), as a directory may end before them.
struct DirectoryHeader {
    std::uint32_t directoryOffset = 0;  // file offset of entry 0
    std::uint32_t textureCount = 0;     // valid block numbers: 0 to textureCount - 1
    std::uint32_t paletteOffset = 0;    // file offset of palette 0
    std::uint32_t paletteCount = 0;     // valid palette numbers: 0 to paletteCount - 1
};

// One entry of the directory. texloom reads and uses the first seven fields
// only; the others follow them here so that a value written as the seven
// still reads as one.
struct TextureEntry {
    std::uint32_t entrySize = 0;
    std::uint32_t swpOffset = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t pitch = 0;
    std::uint32_t depth = 0;
    std::uint32_t mipFlag = 0;           // the texture ID's high word: 0 for a texture's top level
    std::uint32_t transparent = 0;       // non-zero: index 0 is the transparent colour
    std::uint32_t bumpMap = 0;           // non-zero for a bump-mapped texture
    std::uint32_t palette = kNoPalette;  // the block's palette number
    std::uint32_t textureId = 0;         // the texture ID's low word, shared by its mip levels
    std::uint32_t colour = 0;            // the surface's constant colour: blue, green, red, unused
};

inline bool operator==(const TextureEntry& a, const TextureEntry& b) {
    return a.entrySize == b.entrySize && a.swpOffset == b.swpOffset && a.width == b.width &&
           a.height == b.height && a.pitch == b.pitch && a.depth == b.depth &&
           a.mipFlag == b.mipFlag && a.transparent == b.transparent && a.bumpMap == b.bumpMap &&
           a.palette == b.palette && a.textureId == b.textureId && a.colour == b.colour;
}

inline bool operator!=(const TextureEntry& a, const TextureEntry& b) {
    return !(a == b);
}
