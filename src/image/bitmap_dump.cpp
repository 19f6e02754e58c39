// Loads a bitmap as the tool does and prints what it got, for tests that
// compare it with other readers: "width height" on the first line, then one
// line per image row in the loader's order (row 0, the first stored, first),
// its palette indices separated by blanks. Exit status 1 when the bitmap
// doesn't load, the loader's reason given by its number in BitmapError.
#include "image/bitmap.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bitmap_dump file.bmp\n");
        return 2;
    }
    const BitmapLoad load = loadIndexBitmap(argv[1]);
    if (!load.image) {
        std::printf("not loaded: BitmapError %d\n", static_cast<int>(load.error));
        return 1;
    }
    const IndexImage& image = *load.image;
    std::printf("%lu %lu\n", static_cast<unsigned long>(image.width),
                static_cast<unsigned long>(image.height));
    const std::size_t width = image.width;
    for (std::size_t at = 0; at < image.pixels.size(); ++at) {
        std::printf(at % width + 1 == width ? "%u\n" : "%u ",
                    static_cast<unsigned>(image.pixels[at]));
    }
    return 0;
}
