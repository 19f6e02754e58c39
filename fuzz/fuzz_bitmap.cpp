// Any bytes as a bitmap file: no crash, no read outside them, and an image
// whose pixels match its size, which then halves and writes out cleanly.
#include "fuzz_file.h"
#include "image/bitmap.h"
#include "image/mip.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<IndexImage> image = parseIndexBitmap(data, size);
    if (!image) return 0;
    const auto pixelCount =
        static_cast<std::uint64_t>(image->width) * static_cast<std::uint64_t>(image->height);
    // The loader only accepts sizes whose rows all lie inside the input.
    if (image->width <= 0 || image->height <= 0 || image->pixels.size() != pixelCount ||
        pixelCount > size) {
        std::abort();
    }
    if (!writeTestBitmap(fuzzFilePath("fuzz_bitmap"), *image)) std::abort();
    halveIndexImage(*image);
    if (image->pixels.size() !=
        static_cast<std::uint64_t>(image->width) * static_cast<std::uint64_t>(image->height)) {
        std::abort();
    }
    return 0;
}
