#include "level/swap_read.h"

#include "io/little_endian.h"
#include "io/stream_io.h"
#include "level/block_layout.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Largest width or height an IndexImage holds.
constexpr std::uint32_t kMaxSide =
    static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

// The block's pixel bytes, row after row with nothing between them: one read
// when the rows lie next to one another in the file, else one per row.
bool readRows(std::istream& in, const BlockLayout& l, std::vector<unsigned char>& bytes) {
    bytes.resize(static_cast<std::size_t>(l.rows * l.rowBytes));
    if (contiguous(l)) return readAt(in, l.offset, bytes.data(), bytes.size());
    for (std::uint64_t r = 0; r < l.rows; ++r) {
        unsigned char* row = bytes.data() + static_cast<std::size_t>(r * l.rowBytes);
        if (!readAt(in, rowStart(l, r), row, static_cast<std::size_t>(l.rowBytes))) {
            return false;
        }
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

BlockRead readBlock(std::istream& swp, const TextureEntry& entry, BlockImages& out) {
    const BlockRead check = checkBlock(swp, entry);
    if (check != BlockRead::read) return check;

    const BlockLayout l = layoutOf(entry);
    std::vector<unsigned char> bytes;
    const bool ok = readRows(swp, l, bytes);
    swp.clear();
    if (!ok) return BlockRead::ioFailed;

    const std::size_t pixels = static_cast<std::size_t>(std::uint64_t{entry.width} * entry.height);
    BlockImages images;
    images.index.width = static_cast<std::int32_t>(entry.width);
    images.index.height = static_cast<std::int32_t>(entry.height);
    if (entry.depth == kIndexDepth) {
        images.index.pixels.assign(bytes.begin(), bytes.end());
    } else {
        images.index.pixels.resize(pixels);
        BumpImage bump{entry.width, entry.height, std::vector<std::uint16_t>(pixels)};
        for (std::size_t i = 0; i < pixels; ++i) {
            const unsigned word = get16le(bytes.data() + 2 * i);
            images.index.pixels[i] = static_cast<std::uint8_t>(word >> kIndexShift);
            bump.values[i] = static_cast<std::uint16_t>(word & kBumpBits);
        }
        images.bump = std::move(bump);
    }
    out = std::move(images);
    return BlockRead::read;
}
