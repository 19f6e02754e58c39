// Writes the demo level (tools/demo_level.h) for trying TEXLOOM without the
// game's files:
//
//   make_demo_level DIR
//
// DIR/TestScene-130.pid and DIR/TestScene-130.swp, and in DIR/play (the
// folder to start texloom in, so that "..\TestScene-130.pid" finds the level)
// a matching 8-bit bitmap and bump file for each kind of texture.
#include "image/bitmap.h"
#include "tools/demo_level.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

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

// The grey test bitmap texloom writes.
bool writeBitmap(const std::filesystem::path& path, const IndexImage& image) {
    if (writeTestBitmap(path.string(), image) != BitmapWrite::written) {
        std::fprintf(stderr, "make_demo_level: can't write %s\n", path.string().c_str());
        return false;
    }
    return true;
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

    const DemoLevel level = makeDemoLevel();
    const bool ok = writeFile(dir / "TestScene-130.pid", level.pid) &&
                    writeFile(dir / "TestScene-130.swp", level.swp) &&
                    writeBitmap(dir / "play" / "stripes.bmp", level.stripes) &&
                    writeFile(dir / "play" / "stripes.bup", level.bump) &&
                    writeBitmap(dir / "play" / "ring.bmp", level.ring);
    if (!ok) {
        return 1;
    }
    std::printf("Demo level written to %s; start texloom in %s\n", dir.string().c_str(),
                (dir / "play").string().c_str());
    return 0;
}
