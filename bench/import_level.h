// The level the import benchmarks import into: count 8-bit blocks of side x
// side laid end to end in the SWP file (one pattern), one palette, and a
// folder of their pictures (exports of their blocks, another pattern, so
// that the import takes their values as they are), written once.
#pragma once

#include "image/bitmap.h"
#include "level/directory.h"
#include "level/palette.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct ImportLevel {
    std::filesystem::path pid;
    std::filesystem::path swp;
    std::filesystem::path folder;
};

inline Palette importPalette() {
    Palette palette;
    for (std::uint32_t i = 0; i < kMaxPaletteColours; ++i) {
        palette.colours.push_back(Colour{static_cast<std::uint8_t>(i),
                                         static_cast<std::uint8_t>(255 - i),
                                         static_cast<std::uint8_t>(i * 7)});
    }
    palette.hash = paletteHash(palette);
    return palette;
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Writes the level into dir; pixel(n, i) is pixel i of block n's picture.
inline ImportLevel writeImportLevel(
    const std::filesystem::path& dir, std::uint32_t count, std::uint32_t side,
    const std::function<std::uint8_t(std::uint32_t, std::size_t)>& pixel) {
    constexpr std::uint32_t kEntrySize = 56;
    const std::uint32_t blockBytes = side * side;
    ImportLevel f{dir / "level.pid", dir / "level.swp", dir / "textures"};
    std::filesystem::create_directories(f.folder);

    const Palette palette = importPalette();
    std::vector<unsigned char> paletteBytes;
    appendPalette(paletteBytes, palette);
    const auto paletteOffset = static_cast<std::uint32_t>(kGameHeaderSize);
    const auto directoryOffset = paletteOffset + static_cast<std::uint32_t>(paletteBytes.size());
    std::vector<unsigned char> pid;
    appendGameHeader(pid, DirectoryHeader{directoryOffset, count, paletteOffset, 1});
    pid.insert(pid.end(), paletteBytes.begin(), paletteBytes.end());
    for (std::uint32_t n = 0; n < count; ++n) {
        TextureEntry entry{kEntrySize, n * blockBytes, side, side, side, 8, 0};
        entry.palette = 0;
        entry.textureId = n * 2654435761u;
        appendEntry(pid, entry);
    }
    writeBytes(f.pid, std::vector<std::uint8_t>(pid.begin(), pid.end()));

    std::vector<std::uint8_t> swp(std::size_t{count} * blockBytes);
    for (std::size_t i = 0; i < swp.size(); ++i) swp[i] = static_cast<std::uint8_t>(i % 251);
    writeBytes(f.swp, swp);

    ColourTable table{};
    for (std::size_t i = 0; i < palette.colours.size(); ++i) {
        table[i * 4] = palette.colours[i].blue;
        table[i * 4 + 1] = palette.colours[i].green;
        table[i * 4 + 2] = palette.colours[i].red;
    }
    const std::vector<std::uint8_t> header = indexBitmapHeader(side, side, table, true);
    for (std::uint32_t n = 0; n < count; ++n) {
        std::vector<std::uint8_t> bmp = header;
        for (std::size_t i = 0; i < blockBytes; ++i) bmp.push_back(pixel(n, i));
        writeBytes(f.folder / (std::to_string(n) + ".bmp"), bmp);
    }
    return f;
}

}  // namespace bench
