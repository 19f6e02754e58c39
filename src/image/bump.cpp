#include "image/bump.h"

#include "io/little_endian.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>

namespace {

constexpr std::uint64_t kBytesPerValue = 2;

// Past this many values the byte count no longer fits a stream offset (or,
// on a 32-bit host, memory): no file can hold them.
constexpr std::uint64_t kMaxValues =
    std::min<std::uint64_t>(static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max()),
                            std::numeric_limits<std::size_t>::max()) /
    kBytesPerValue;

// True when the stream holds at least byteCount bytes, found by reading the
// last of them rather than by trusting a reported size.
bool holdsBytes(std::ifstream& in, std::uint64_t byteCount) {
    in.seekg(static_cast<std::streamoff>(byteCount - 1), std::ios::beg);
    const bool held = in && in.get() != std::ifstream::traits_type::eof();
    in.clear();
    in.seekg(0, std::ios::beg);
    return held && in;
}

}  // namespace

BumpLoad loadBumpImage(const std::string& path, std::uint32_t width, std::uint32_t height) {
    BumpLoad load;
    std::ifstream in(path, std::ios::binary);
    // A path that opens but can't be read (a directory, say) can't be opened either.
    in.peek();
    if (!in.is_open() || in.bad()) {
        load.error = BumpLoadError::cannotOpen;
        return load;
    }
    in.clear();

    // Below 2^64: each factor is below 2^32.
    const std::uint64_t count = static_cast<std::uint64_t>(width) * height;
    if (count == 0 || count > kMaxValues || !holdsBytes(in, count * kBytesPerValue)) {
        load.error = BumpLoadError::tooShort;
        return load;
    }

    // Only now, with the file known to hold them, is room made for the values.
    BumpImage image;
    image.width = width;
    image.height = height;
    image.values.resize(static_cast<std::size_t>(count));
    const auto byteCount = static_cast<std::streamsize>(count * kBytesPerValue);
    in.read(reinterpret_cast<char*>(image.values.data()), byteCount);
    if (in.gcount() != byteCount) {
        load.error = BumpLoadError::tooShort;
        return load;
    }
    // The bytes were read as they lie in the file: little-endian, whatever the host.
    for (std::uint16_t& value : image.values) {
        unsigned char bytes[2];
        std::memcpy(bytes, &value, sizeof bytes);
        value = get16le(bytes);
    }
    load.image = std::move(image);
    return load;
}

std::uint64_t bumpFileSize(std::uint64_t width, std::uint64_t height) {
    return width * height * kBytesPerValue;
}

void appendBumpWords(std::vector<std::uint8_t>& out, const std::uint16_t* values,
                     std::size_t count) {
    const std::size_t start = out.size();
    out.resize(start + count * kBytesPerValue);
    std::uint8_t* const words = out.data() + start;
    for (std::size_t i = 0; i < count; ++i) put16le(words + i * kBytesPerValue, values[i]);
}
