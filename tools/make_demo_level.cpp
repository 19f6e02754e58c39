// Writes a small demo level for trying TEXLOOM without the game's files:
//
//   make_demo_level DIR
//
// DIR/TestScene-130.pid and DIR/TestScene-130.swp, and in DIR/play (the
// folder to start texloom in, so that "..\TestScene-130.pid" finds the level)
// a matching 8-bit bitmap and bump file for each kind of texture.
#include "image/bitmap.h"
#include "io/little_endian.h"
#include "level/directory.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct DemoTexture {
    std::uint32_t width, height, pitch, depth, mipFlag, entrySize;
};

// Three textures: an 8-bit one with three mip levels, a 16-bit one with four,
// and an 8-bit one of its own whose rows are padded (pitch above width).
const DemoTexture kTextures[] = {
    {64, 64, 64, 8, 0, 56},   {32, 32, 32, 8, 1, 60},  {16, 16, 16, 8, 1, 64},
    {64, 64, 128, 16, 0, 64}, {32, 32, 64, 16, 1, 56}, {16, 16, 32, 16, 1, 60},
    {8, 8, 16, 16, 1, 56},    {48, 24, 52, 8, 0, 60},
};

bool writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_demo_level: can't write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

// The grey test bitmap texloom writes, of pixel(r, c) at row r, column c.
bool writeBitmap(const std::filesystem::path& path, std::int32_t width, std::int32_t height,
                 std::uint8_t (*pixel)(std::uint32_t, std::uint32_t)) {
    IndexImage image{width, height, {}};
    for (std::int32_t r = 0; r < height; ++r) {
        for (std::int32_t c = 0; c < width; ++c) {
            image.pixels.push_back(
                pixel(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)));
        }
    }
    if (!writeTestBitmap(path.string(), image)) {
        std::fprintf(stderr, "make_demo_level: can't write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

std::uint8_t diagonalStripes(std::uint32_t r, std::uint32_t c) {
    return static_cast<std::uint8_t>(((r + c) / 4) % 2 ? 40 : 12);
}

std::uint8_t ring(std::uint32_t r, std::uint32_t c) {
    const int dr = static_cast<int>(r) - 12;
    const int dc = static_cast<int>(c) - 24;
    return static_cast<std::uint8_t>((dr * dr + dc * dc) / 32 % 2 ? 200 : 30);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_level DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir / "play", error);
    if (error) {
        std::fprintf(stderr, "make_demo_level: can't make %s\n", (dir / "play").string().c_str());
        return 1;
    }

    std::vector<std::uint8_t> pid;
    appendDirectoryHeader(pid, DirectoryHeader{static_cast<std::uint32_t>(kHeaderSize),
                                               static_cast<std::uint32_t>(std::size(kTextures))});
    std::vector<std::uint8_t> swp;
    for (const DemoTexture& t : kTextures) {
        // Each block begins on a 16-byte boundary, with a marker byte pattern
        // before it that a patch must leave alone.
        while (swp.size() % 16 != 0) {
            swp.push_back(0xEE);
        }
        const auto offset = static_cast<std::uint32_t>(swp.size());
        for (std::uint32_t r = 0; r < t.height; ++r) {
            for (std::uint32_t c = 0; c < t.pitch / (t.depth / 8); ++c) {
                const bool padding = c >= t.width;
                const std::uint32_t index = padding ? 0xEE : (r / 8 + c / 8) % 2 ? 5 : 9;
                if (t.depth == 8) {
                    swp.push_back(static_cast<std::uint8_t>(index));
                } else {
                    append16le(swp, padding ? 0xEEEE
                                            : static_cast<std::uint16_t>(index << 10 |
                                                                         (r * 16 + c) % 1024));
                }
            }
        }
        // The bytes the tool doesn't read hold 0xA5.
        appendEntry(
            pid, TextureEntry{t.entrySize, offset, t.width, t.height, t.pitch, t.depth, t.mipFlag},
            0xA5);
    }
    swp.insert(swp.end(), 32, 0xEE);

    std::vector<std::uint8_t> bump;
    for (std::uint32_t r = 0; r < 64; ++r) {
        for (std::uint32_t c = 0; c < 64; ++c) {
            append16le(bump, static_cast<std::uint16_t>((r * 64 + c) * 7 % 1024));
        }
    }

    const bool ok = writeFile(dir / "TestScene-130.pid", pid) &&
                    writeFile(dir / "TestScene-130.swp", swp) &&
                    writeBitmap(dir / "play" / "stripes.bmp", 64, 64, diagonalStripes) &&
                    writeFile(dir / "play" / "stripes.bup", bump) &&
                    writeBitmap(dir / "play" / "ring.bmp", 48, 24, ring);
    if (!ok) {
        return 1;
    }
    std::printf("Demo level written to %s; start texloom in %s\n", dir.string().c_str(),
                (dir / "play").string().c_str());
    return 0;
}
