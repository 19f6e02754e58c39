/*
 * Judges a directory entry's block from its numbers and the stream's length, without reading
 * pixels, and separately totals the pixel bytes of a list of entries. Both work on layoutOf's
 * 64-bit rows, and the total doesn't check its entries first.
 */
#include "level/block_check.h"

#include "io/stream_io.h"
#include "level/block_layout.h"

#include <cstdint>
#include <limits>

namespace {

constexpr std::uint32_t kMaxSide =
    static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

}  // namespace

BlockCheck checkBlock(std::istream& swp, const TextureEntry& entry) {
    if (entry.depth != kIndexDepth && entry.depth != kIndexBumpDepth) {
        return BlockCheck::unsupportedDepth;
    }
    // Has to precede the bounds: endsWithin subtracts 1 from the rows, and the overlap test
    // divides by them.
    if (entry.width == 0 || entry.height == 0) return BlockCheck::noPixels;
    std::uint64_t length = 0;
    if (!streamLength(swp, length)) return BlockCheck::ioFailed;
    const BlockLayout l = layoutOf(entry);
    if (!endsWithin(l, length)) return BlockCheck::outsideFile;
    // Rows that overlap (pitch below a row's length) could claim more pixels
    // than the file holds; rows that don't are bounded by the file already.
    if (l.rowBytes > length / l.rows) return BlockCheck::tooLarge;
    if (entry.width > kMaxSide || entry.height > kMaxSide) return BlockCheck::tooLarge;
    return BlockCheck::ok;
}

std::uint64_t pixelBytesOf(const std::vector<TextureEntry>& entries) {
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t sum = 0;
    for (const TextureEntry& entry : entries) {
        const BlockLayout l = layoutOf(entry);
        // Dividing first avoids a wrapped product: 0xFFFFFFFF rows of 8589934590 bytes exceed the
        // quotient 4294967297, so the result is kMost.
        if (l.rows != 0 && l.rowBytes > kMost / l.rows) return kMost;
        const std::uint64_t bytes = l.rows * l.rowBytes;
        if (bytes > kMost - sum) return kMost;
        sum += bytes;
    }
    return sum;
}
