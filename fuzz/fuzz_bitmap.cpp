// Any bytes as a bitmap file, stored uncompressed or RLE8-compressed: no
// crash, no read outside them, and an image whose pixels match its size,
// which then writes out as a test copy that loads back the same, and halves
// cleanly.
#include "fuzz_file.h"
#include "image/bitmap.h"
#include "image/mip.h"
#include "io/little_endian.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

std::uint32_t u32At(const std::uint8_t* data, std::size_t size, std::size_t at) {
    if (size < at + 4) return 0;
    return get32le(data + at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BitmapLoad load = parseIndexBitmap(data, size);
    // An image exactly when nothing went wrong; the bound's refusal needs a bound.
    if (load.image.has_value() != (load.error == BitmapError::none)) std::abort();
    if (load.error == BitmapError::tooLarge || load.error == BitmapError::cannotOpen) std::abort();
    if (!load.image) return 0;
    IndexImage* image = &*load.image;
    const std::uint64_t pixelCount = std::uint64_t{image->width} * image->height;
    if (image->width == 0 || image->height == 0 || image->pixels.size() != pixelCount) std::abort();
    // Uncompressed rows all lie inside the input; compressed ones may be made
    // up of runs, but never more than 1024 pixels for each byte of input.
    // (An info header shorter than 20 bytes has no compression field.)
    const std::uint32_t compression = u32At(data, size, 14) >= 20 ? u32At(data, size, 30) : 0;
    if (compression > 1) std::abort();
    if (pixelCount > static_cast<std::uint64_t>(size) * 1024) std::abort();
    if (compression == 0 && pixelCount > size) std::abort();
    // Top-down exactly when the height is negative, and then never compressed.
    const bool negativeHeight = static_cast<std::int32_t>(u32At(data, size, 22)) < 0;
    if (load.topDown != negativeHeight || (load.topDown && compression != 0)) std::abort();
    // Its test copy, stored the same way up, loads back as the same image.
    const std::string& copy = fuzzFilePath("fuzz_bitmap");
    if (writeTestBitmap(copy, *image, load.topDown) != BitmapWrite::written) std::abort();
    const BitmapLoad back = loadIndexBitmap(copy);
    if (!back.image || back.topDown != load.topDown || back.image->width != image->width ||
        back.image->height != image->height || back.image->pixels != image->pixels) {
        std::abort();
    }
    halveIndexImage(*image);
    if (image->pixels.size() != std::uint64_t{image->width} * image->height) std::abort();
    return 0;
}
