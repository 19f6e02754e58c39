// Any bytes as EXIF's TIFF data, a JPEG file or a PNG file: no crash, no read
// outside them, and an orientation of 1 to 8; and the picture a 3 x 2
// picture shows under it holds the same pixels, its sides swapped exactly
// for orientations 5 to 8.
#include "image/exif.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(int orientation) {
    if (orientation < 1 || orientation > 8) std::abort();
    RgbaImage stored;
    stored.width = 3;
    stored.height = 2;
    for (std::uint8_t i = 0; i < 24; ++i) stored.pixels.push_back(i);
    RgbaImage shown = orientedPicture(stored, orientation);
    const bool swapped = orientationSwapsSides(orientation);
    if (shown.width != (swapped ? 2u : 3u) || shown.height != (swapped ? 3u : 2u)) std::abort();
    // Whole pixels moved: each keeps its four bytes together.
    for (std::size_t at = 0; at < shown.pixels.size(); at += 4) {
        if (shown.pixels[at] % 4 != 0 || shown.pixels[at + 3] != shown.pixels[at] + 3) std::abort();
    }
    std::sort(shown.pixels.begin(), shown.pixels.end());
    if (shown.pixels != stored.pixels) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(exifOrientation(data, size));
    check(jpegOrientation(data, size));
    check(pngOrientation(data, size));
    return 0;
}
