// Any bytes as a bump file: the first 8 bytes pick the block size (each side
// below kMaxSide, to keep runs fast), the rest is the file. A load must give
// exactly the file's first values, and only when it holds them all; written
// back they are the file's first bytes.
#include "fuzz_file.h"
#include "image/bump.h"
#include "image/mip.h"
#include "io/little_endian.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::uint32_t kMaxSide = 4096;
constexpr std::size_t kSizeBytes = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kSizeBytes) return 0;
    const std::uint32_t width = get32le(data) % kMaxSide;
    const std::uint32_t height = get32le(data + 4) % kMaxSide;
    const std::uint8_t* file = data + kSizeBytes;
    const std::size_t fileSize = size - kSizeBytes;

    const std::string& path = fuzzFilePath("fuzz_bump");
    writeFuzzFile(path, file, fileSize);
    BumpLoad load = loadBumpImage(path, width, height);

    const std::uint64_t count = static_cast<std::uint64_t>(width) * height;
    const bool fits = count > 0 && count * 2 <= fileSize;
    if (load.image.has_value() != fits) std::abort();
    if (load.error != (fits ? BumpLoadError::none : BumpLoadError::tooShort)) std::abort();
    if (!load.image) return 0;

    BumpImage& image = *load.image;
    if (image.width != width || image.height != height || image.values.size() != count)
        std::abort();
    for (std::size_t i = 0; i < image.values.size(); ++i) {
        if (image.values[i] != get16le(file + 2 * i)) std::abort();
    }
    // Written back, the values are the file's first bytes.
    std::vector<std::uint8_t> written;
    appendBumpWords(written, image.values.data(), image.values.size());
    if (written.size() != bumpFileSize(width, height) ||
        !std::equal(written.begin(), written.end(), file)) {
        std::abort();
    }
    halveBumpImage(image);
    if (image.values.size() != static_cast<std::uint64_t>(image.width) * image.height) std::abort();
    return 0;
}
