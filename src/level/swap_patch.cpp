#include "level/swap_patch.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr std::uint32_t kIndexDepth = 8;       // one byte: a palette index
constexpr std::uint32_t kIndexBumpDepth = 16;  // one word: index and bump value
constexpr unsigned kIndexShift = 10;           // index in bits 15..10
constexpr std::uint16_t kIndexBits = 0xFC00;
constexpr std::uint16_t kBumpBits = 0x03FF;    // bump value in bits 9..0

// Rows and columns that the block and every given image share: only those
// are written, so that no image is read outside its pixels.
struct Overlap {
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
};

// Rows an image of this size really holds, should its buffer be short.
std::uint64_t heldRows(std::uint64_t width, std::uint64_t height, std::size_t held) {
    if (width == 0) return 0;
    return std::min<std::uint64_t>(height, held / width);
}

Overlap overlapOf(const TextureEntry& entry, const IndexImage* index, const BumpImage* bump) {
    Overlap o{entry.height, entry.width};
    if (index != nullptr) {
        const std::uint64_t w = index->width > 0 ? static_cast<std::uint64_t>(index->width) : 0;
        const std::uint64_t h = index->height > 0 ? static_cast<std::uint64_t>(index->height) : 0;
        o.rows = std::min(o.rows, heldRows(w, h, index->pixels.size()));
        o.cols = std::min(o.cols, w);
    }
    if (bump != nullptr) {
        o.rows = std::min(o.rows, heldRows(bump->width, bump->height, bump->values.size()));
        o.cols = std::min<std::uint64_t>(o.cols, bump->width);
    }
    if (o.rows == 0 || o.cols == 0) return Overlap{};
    return o;
}

std::uint16_t loadWord(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void storeWord(unsigned char* p, unsigned word) {
    p[0] = static_cast<unsigned char>(word & 0xFF);
    p[1] = static_cast<unsigned char>((word >> 8) & 0xFF);
}

// Merges one row of 16-bit little-endian words in place. indexRow or bumpRow
// is null when that image isn't given; one loop per case keeps the test of
// which images there are out of the per-pixel work.
void mergeRow(unsigned char* row, std::size_t cols, const std::uint8_t* indexRow,
              const std::uint16_t* bumpRow) {
    if (indexRow != nullptr && bumpRow != nullptr) {
        for (std::size_t c = 0; c < cols; ++c) {
            storeWord(row + 2 * c, (unsigned{indexRow[c]} << kIndexShift) | (bumpRow[c] & kBumpBits));
        }
    } else if (indexRow != nullptr) {
        for (std::size_t c = 0; c < cols; ++c) {
            const std::uint16_t v = loadWord(row + 2 * c);
            storeWord(row + 2 * c, (unsigned{indexRow[c]} << kIndexShift) | (v & kBumpBits));
        }
    } else {
        for (std::size_t c = 0; c < cols; ++c) {
            const std::uint16_t v = loadWord(row + 2 * c);
            storeWord(row + 2 * c, (v & kIndexBits) | (bumpRow[c] & kBumpBits));
        }
    }
}

// A file position the stream can be moved to, with room for n bytes after it.
bool reachable(std::uint64_t pos, std::uint64_t n) {
    const auto max = static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max());
    return pos <= max && n <= max - pos;
}

// Writes n bytes at pos.
bool writeAt(std::fstream& swp, std::uint64_t pos, const unsigned char* bytes, std::size_t n) {
    swp.seekp(static_cast<std::streamoff>(pos));
    if (!swp) return false;
    swp.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(n));
    return static_cast<bool>(swp);
}

// Reads exactly n bytes at pos; a short read is a failure.
bool readAt(std::fstream& swp, std::uint64_t pos, unsigned char* bytes, std::size_t n) {
    swp.seekg(static_cast<std::streamoff>(pos));
    if (!swp) return false;
    swp.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(n));
    return swp && swp.gcount() == static_cast<std::streamsize>(n);
}

// 8-bit rows: each row's indices are written straight from the image.
bool patchIndexRows(std::fstream& swp, const TextureEntry& entry, const IndexImage& index,
                    Overlap o) {
    const auto stride = static_cast<std::size_t>(index.width);
    for (std::uint64_t r = 0; r < o.rows; ++r) {
        const std::uint64_t pos = entry.swpOffset + r * entry.pitch;
        if (!reachable(pos, o.cols)) return false;
        const unsigned char* src = index.pixels.data() + static_cast<std::size_t>(r) * stride;
        if (!writeAt(swp, pos, src, static_cast<std::size_t>(o.cols))) return false;
    }
    return true;
}

// 16-bit rows: each row is read, merged in memory and written back, since a
// single image keeps the other image's bits of every word.
bool patchWordRows(std::fstream& swp, const TextureEntry& entry, const IndexImage* index,
                   const BumpImage* bump, Overlap o) {
    const auto cols = static_cast<std::size_t>(o.cols);
    std::vector<unsigned char> row(cols * 2);
    for (std::uint64_t r = 0; r < o.rows; ++r) {
        const std::uint64_t pos = entry.swpOffset + r * entry.pitch;
        if (!reachable(pos, row.size())) return false;
        if (!readAt(swp, pos, row.data(), row.size())) return false;
        const std::uint8_t* indexRow =
            index ? index->pixels.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(index->width)
                  : nullptr;
        const std::uint16_t* bumpRow =
            bump ? bump->values.data() + static_cast<std::size_t>(r) * bump->width : nullptr;
        mergeRow(row.data(), cols, indexRow, bumpRow);
        if (!writeAt(swp, pos, row.data(), row.size())) return false;
    }
    return true;
}

}  // namespace

// An 8-bit block whose rows lie past the end of the file is written there
// all the same, and the file grows: the caller checks that a block lies
// inside the file before it writes one.
PatchResult patchBlock(LevelState& level, const IndexImage* index, const BumpImage* bump) {
    const TextureEntry& entry = level.entry;
    if (entry.depth != kIndexDepth && entry.depth != kIndexBumpDepth) {
        return PatchResult::unsupportedDepth;
    }
    if (index == nullptr && bump == nullptr) return PatchResult::missingImage;
    if (entry.depth == kIndexDepth && index == nullptr) return PatchResult::missingImage;

    const Overlap o = entry.depth == kIndexDepth ? overlapOf(entry, index, nullptr)
                                                 : overlapOf(entry, index, bump);
    if (o.rows == 0) return PatchResult::written;

    std::fstream& swp = level.swp;
    swp.clear();
    const bool ok = entry.depth == kIndexDepth ? patchIndexRows(swp, entry, *index, o)
                                               : patchWordRows(swp, entry, index, bump, o);
    if (!ok) {
        swp.clear();
        return PatchResult::ioFailed;
    }
    swp.flush();
    if (!swp) {
        swp.clear();
        return PatchResult::ioFailed;
    }
    return PatchResult::written;
}
