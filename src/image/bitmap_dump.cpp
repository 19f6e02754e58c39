// Loads a bitmap as the tool does and prints what it got, for tests that
// compare it with other readers: "width height" on the first line, then one
// line per image row in the loader's order (row 0, the first stored, first),
// its palette indices separated by blanks. Exit status 1 when the bitmap
// doesn't load (the loader's own message is printed instead).
#include "image/bitmap.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bitmap_dump file.bmp\n");
        return 2;
    }
    const std::optional<IndexImage> image = loadIndexBitmap(argv[1]);
    if (!image) return 1;
    std::printf("%ld %ld\n", static_cast<long>(image->width), static_cast<long>(image->height));
    const auto width = static_cast<std::size_t>(image->width);
    for (std::size_t at = 0; at < image->pixels.size(); ++at) {
        std::printf(at % width + 1 == width ? "%u\n" : "%u ",
                    static_cast<unsigned>(image->pixels[at]));
    }
    return 0;
}
