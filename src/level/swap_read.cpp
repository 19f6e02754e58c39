/*
 * Turns a range of a block's pixels into byte reads and splits the bytes into index and bump
 * values. readBlock checks the entry, sizes the images and hands the whole block to readPixels,
 * which fetches the bytes through readBytes. Only readBlock checks; readPixels works on the layout
 * as given.
 */
#include "level/swap_read.h"

#include "io/little_endian.h"
#include "io/stream_io.h"
#include "level/block_layout.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// The bytes of count pixels from pixel first on.
bool readBytes(std::istream& in, const BlockLayout& l, std::uint64_t pixelBytes,
               std::uint64_t first, std::size_t count, unsigned char* bytes) {
    // Without gaps pixel n sits at offset + n * pixelBytes, so one read serves a range that
    // crosses row ends.
    if (contiguous(l)) {
        return readAt(in, l.offset + first * pixelBytes, bytes,
                      static_cast<std::size_t>(count * pixelBytes));
    }
    // In pixels, not bytes. An accepted block has pixels, so the modulo and division below never
    // meet a zero width.
    const std::uint64_t width = l.rowBytes / pixelBytes;
    std::uint64_t done = 0;
    while (done < count) {
        const std::uint64_t pixel = first + done;
        const std::uint64_t column = pixel % width;
        // A run ends at the row's end or with the count. Width 7, first 6, count 3: one pixel at
        // column 6, then two from the next row's column 0.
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

bool readPixels(std::istream& swp, const TextureEntry& entry, std::uint64_t first,
                std::size_t count, std::vector<unsigned char>& bytes, std::uint8_t* index,
                std::uint16_t* bump) {
    const BlockLayout l = layoutOf(entry);
    const std::uint64_t pixelBytes = bytesPerPixel(entry.depth);
    bytes.resize(static_cast<std::size_t>(count * pixelBytes));
    const bool ok = readBytes(swp, l, pixelBytes, first, count, bytes.data());
    // Cleared before the result is looked at, so a failed read leaves no state behind either.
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

BlockCheck readBlock(std::istream& swp, const TextureEntry& entry, BlockImages& out) {
    const BlockCheck check = checkBlock(swp, entry);
    if (check != BlockCheck::ok) return check;

    // Widened first, as a 32-bit product could wrap and leave the vectors too short.
    const std::size_t pixels = static_cast<std::size_t>(std::uint64_t{entry.width} * entry.height);
    BlockImages images;
    images.index.width = entry.width;
    images.index.height = entry.height;
    images.index.pixels.resize(pixels);
    std::uint16_t* bump = nullptr;
    if (entry.depth == kIndexBumpDepth) {
        images.bump = BumpImage{entry.width, entry.height, std::vector<std::uint16_t>(pixels)};
        // Stays valid because the values are not resized again before readPixels fills them.
        bump = images.bump->values.data();
    }
    std::vector<unsigned char> bytes;
    if (!readPixels(swp, entry, 0, pixels, bytes, images.index.pixels.data(), bump)) {
        return BlockCheck::ioFailed;
    }
    out = std::move(images);
    return BlockCheck::ok;
}
