#include "level/swap_read.h"

#include "image/little_endian.h"
#include "level/stream_io.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kIndexDepth = 8;       // one byte: a palette index
constexpr std::uint32_t kIndexBumpDepth = 16;  // one word: index and bump value
constexpr unsigned kIndexShift = 10;           // index in bits 15..10
constexpr std::uint16_t kBumpBits = 0x03FF;    // bump value in bits 9..0

// Largest width or height an IndexImage holds.
constexpr std::uint32_t kMaxSide =
    static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

struct Layout {
    std::uint64_t offset = 0;  // swpOffset
    std::uint64_t pitch = 0;
    std::uint64_t rowBytes = 0;  // the pixels of one row
    std::uint64_t rows = 0;
};

Layout layoutOf(const TextureEntry& entry) {
    return Layout{entry.swpOffset, entry.pitch, std::uint64_t{entry.width} * (entry.depth / 8),
                  entry.height};
}

// True when every row's pixels lie inside a file of length bytes (l.rows > 0).
bool insideLength(const Layout& l, std::uint64_t length) {
    const std::uint64_t last = l.rows - 1;
    if (l.offset > length) return false;
    if (last != 0 && l.pitch > (length - l.offset) / last) return false;
    const std::uint64_t lastRow = l.offset + last * l.pitch;
    return l.rowBytes <= length - lastRow;
}

// The block's pixel bytes, row after row with nothing between them: one read
// when the rows lie next to one another in the file, else one per row.
bool readRows(std::istream& in, const Layout& l, std::vector<unsigned char>& bytes) {
    bytes.resize(static_cast<std::size_t>(l.rows * l.rowBytes));
    if (l.pitch == l.rowBytes) return readAt(in, l.offset, bytes.data(), bytes.size());
    for (std::uint64_t r = 0; r < l.rows; ++r) {
        unsigned char* row = bytes.data() + static_cast<std::size_t>(r * l.rowBytes);
        if (!readAt(in, l.offset + r * l.pitch, row, static_cast<std::size_t>(l.rowBytes))) {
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
    const Layout l = layoutOf(entry);
    if (!insideLength(l, length)) return BlockRead::outsideFile;
    // Rows that overlap (pitch below a row's length) could claim more pixels
    // than the file holds; rows that don't are bounded by the file already.
    if (l.rowBytes > length / l.rows) return BlockRead::tooLarge;
    return BlockRead::read;
}

BlockRead readBlock(std::istream& swp, const TextureEntry& entry, BlockImages& out) {
    const BlockRead check = checkBlock(swp, entry);
    if (check != BlockRead::read) return check;

    const Layout l = layoutOf(entry);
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
