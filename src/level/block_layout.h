// Where a texture block's pixels lie in the SWP file and what they hold; the
// one account of it for the patcher and the reader.
//
// Row r of a block starts at swpOffset + r * pitch; its pixels are the first
// width * depth/8 bytes, the rest up to the next row is not the block's.
// 8-bit pixels are palette indices; 16-bit pixels are little-endian words,
// bits 15..10 the palette index, bits 9..0 the bump value.
#pragma once

#include "level/texture_entry.h"

#include <cstdint>

constexpr std::uint32_t kIndexDepth = 8;       // one byte: a palette index
constexpr std::uint32_t kIndexBumpDepth = 16;  // one word: index and bump value
constexpr unsigned kIndexShift = 10;           // index in bits 15..10
constexpr std::uint16_t kIndexBits = 0xFC00;
constexpr std::uint16_t kBumpBits = 0x03FF;  // bump value in bits 9..0

// The bytes of one pixel of a block of that depth.
constexpr std::uint32_t bytesPerPixel(std::uint32_t depth) {
    return depth / 8;
}

struct BlockLayout {
    std::uint64_t offset = 0;  // swpOffset
    std::uint64_t pitch = 0;
    std::uint64_t rowBytes = 0;  // the pixels of one row
    std::uint64_t rows = 0;
};

inline BlockLayout layoutOf(const TextureEntry& entry) {
    return BlockLayout{entry.swpOffset, entry.pitch,
                       std::uint64_t{entry.width} * bytesPerPixel(entry.depth), entry.height};
}

inline std::uint64_t rowStart(const BlockLayout& l, std::uint64_t r) {
    return l.offset + r * l.pitch;
}

// Where the last row's pixels end (l.rows > 0): the block's bytes run from
// l.offset up to here.
inline std::uint64_t blockEnd(const BlockLayout& l) {
    return rowStart(l, l.rows - 1) + l.rowBytes;
}

// Rows with nothing between them: the whole block is one run of bytes.
inline bool contiguous(const BlockLayout& l) {
    return l.pitch == l.rowBytes;
}

// True when every row's pixels lie inside a file of length bytes (l.rows > 0),
// worked out so that nothing overflows.
inline bool endsWithin(const BlockLayout& l, std::uint64_t length) {
    const std::uint64_t last = l.rows - 1;
    if (l.offset > length) return false;
    if (last != 0 && l.pitch > (length - l.offset) / last) return false;
    const std::uint64_t lastRow = l.offset + last * l.pitch;
    return l.rowBytes <= length - lastRow;
}
