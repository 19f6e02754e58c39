#include "level/swap_read.h"

#include "io/little_endian.h"
#include "io/stream_io.h"
#include "level/block_layout.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Largest width or height an IndexImage holds.
constexpr std::uint32_t kMaxSide =
    static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

// The bytes of count pixels from pixel first on.
bool readBytes(std::istream& in, const BlockLayout& l, std::uint64_t pixelBytes,
               std::uint64_t first, std::size_t count, unsigned char* bytes) {
    if (contiguous(l)) {
        return readAt(in, l.offset + first * pixelBytes, bytes,
                      static_cast<std::size_t>(count * pixelBytes));
    }
    const std::uint64_t width = l.rowBytes / pixelBytes;
    std::uint64_t done = 0;
    while (done < count) {
        const std::uint64_t pixel = first + done;
        const std::uint64_t column = pixel % width;
        const std::uint64_t run = std::min<std::uint64_t>(count - done, width - column);
        if (!readAt(in, rowStart(l, pixel / width) + column * pixelBytes,
                    bytes + static_cast<std::size_t>(done * pixelBytes),
                    static_cast<std::size_t>(run * pixelBytes))) {
            return false;
        }
        done += run;
    }
    return true;
}

}  // namespace

BlockRead checkBlock(std::istream& swp, const TextureEntry& entry) {
    if (entry.depth != kIndexDepth && entry.depth != kIndexBumpDepth) {
        return BlockRead::unsupportedDepth;
    }
    if (entry.width == 0 || entry.height == 0) return BlockRead::noPixels;
    if (entry.width > kMaxSide || entry.height > kMaxSide) return BlockRead::tooLarge;
    std::uint64_t length = 0;
    if (!streamLength(swp, length)) return BlockRead::ioFailed;
    const BlockLayout l = layoutOf(entry);
    if (!endsWithin(l, length)) return BlockRead::outsideFile;
    // Rows that overlap (pitch below a row's length) could claim more pixels
    // than the file holds; rows that don't are bounded by the file already.
    if (l.rowBytes > length / l.rows) return BlockRead::tooLarge;
    return BlockRead::read;
}

bool readPixels(std::istream& swp, const TextureEntry& entry, std::uint64_t first,
                std::size_t count, std::vector<unsigned char>& bytes, std::uint8_t* index,
                std::uint16_t* bump) {
    const BlockLayout l = layoutOf(entry);
    const std::uint64_t pixelBytes = bytesPerPixel(entry.depth);
    bytes.resize(static_cast<std::size_t>(count * pixelBytes));
    const bool ok = readBytes(swp, l, pixelBytes, first, count, bytes.data());
    swp.clear();
    if (!ok) return false;
    if (entry.depth == kIndexDepth) {
        std::copy(bytes.begin(), bytes.end(), index);
        return true;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned word = get16le(bytes.data() + 2 * i);
        index[i] = static_cast<std::uint8_t>(word >> kIndexShift);
        if (bump != nullptr) bump[i] = static_cast<std::uint16_t>(word & kBumpBits);
    }
    return true;
}

BlockRead readBlock(std::istream& swp, const TextureEntry& entry, BlockImages& out) {
    const BlockRead check = checkBlock(swp, entry);
    if (check != BlockRead::read) return check;

    const std::size_t pixels = static_cast<std::size_t>(std::uint64_t{entry.width} * entry.height);
    BlockImages images;
    images.index.width = entry.width;
    images.index.height = entry.height;
    images.index.pixels.resize(pixels);
    std::uint16_t* bump = nullptr;
    if (entry.depth == kIndexBumpDepth) {
        images.bump = BumpImage{entry.width, entry.height, std::vector<std::uint16_t>(pixels)};
        bump = images.bump->values.data();
    }
    std::vector<unsigned char> bytes;
    if (!readPixels(swp, entry, 0, pixels, bytes, images.index.pixels.data(), bump)) {
        return BlockRead::ioFailed;
    }
    out = std::move(images);
    return BlockRead::read;
}
