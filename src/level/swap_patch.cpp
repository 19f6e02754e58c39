#include "level/swap_patch.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr std::uint32_t kIndexDepth = 8;       // one byte: a palette index
constexpr std::uint32_t kIndexBumpDepth = 16;  // one word: index and bump value
constexpr unsigned kIndexShift = 10;           // index in bits 15..10
constexpr std::uint16_t kIndexBits = 0xFC00;
constexpr std::uint16_t kBumpBits = 0x03FF;  // bump value in bits 9..0

// Bytes moved by one read or write of a 16-bit block: few calls per block,
// little memory.
constexpr std::uint64_t kSpanBytes = 1u << 20;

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

// True where the host stores a word low byte first, as the file does; the
// compiler folds it to a constant.
bool littleEndianHost() {
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// The file's 16-bit word at p. Where the host's byte order is the file's,
// a plain load (which the merge loops vectorise); else byte by byte.
std::uint16_t loadWord(const unsigned char* p) {
    if (littleEndianHost()) {
        std::uint16_t w = 0;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void storeWord(unsigned char* p, unsigned word) {
    const auto w = static_cast<std::uint16_t>(word);
    if (littleEndianHost()) {
        std::memcpy(p, &w, sizeof w);
        return;
    }
    p[0] = static_cast<unsigned char>(w & 0xFF);
    p[1] = static_cast<unsigned char>(w >> 8);
}

// Merges one row of 16-bit words in place. indexRow or bumpRow is null when
// that image isn't given; one loop per case keeps that test out of the
// per-pixel work.
void mergeRow(unsigned char* row, std::size_t cols, const std::uint8_t* indexRow,
              const std::uint16_t* bumpRow) {
    if (indexRow != nullptr && bumpRow != nullptr) {
        for (std::size_t c = 0; c < cols; ++c) {
            storeWord(row + 2 * c,
                      (unsigned{indexRow[c]} << kIndexShift) | (bumpRow[c] & kBumpBits));
        }
    } else if (indexRow != nullptr) {
        for (std::size_t c = 0; c < cols; ++c) {
            storeWord(row + 2 * c,
                      (unsigned{indexRow[c]} << kIndexShift) | (loadWord(row + 2 * c) & kBumpBits));
        }
    } else {
        for (std::size_t c = 0; c < cols; ++c) {
            storeWord(row + 2 * c, (loadWord(row + 2 * c) & kIndexBits) | (bumpRow[c] & kBumpBits));
        }
    }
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

// Where the written part of a block lies in the file.
struct Layout {
    std::uint64_t offset = 0;  // swpOffset
    std::uint64_t pitch = 0;
    std::uint64_t rowBytes = 0;  // the written pixels of one row
    std::uint64_t rows = 0;
};

std::uint64_t rowStart(const Layout& l, std::uint64_t r) {
    return l.offset + r * l.pitch;
}

// Rows with nothing between them: the whole block is one run of bytes.
bool contiguous(const Layout& l) {
    return l.pitch == l.rowBytes;
}

// One past the block's last written byte; false when that lies beyond what
// a stream position can count (l.rows > 0).
bool blockEnd(const Layout& l, std::uint64_t& end) {
    const auto max = static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max());
    const std::uint64_t last = l.rows - 1;
    if (l.offset > max || (last != 0 && l.pitch > (max - l.offset) / last)) return false;
    const std::uint64_t lastRow = l.offset + last * l.pitch;
    if (l.rowBytes > max - lastRow) return false;
    end = lastRow + l.rowBytes;
    return true;
}

// The file's length; the stream's pending writes reach the file first.
bool fileLength(std::fstream& swp, std::uint64_t& length) {
    swp.seekg(0, std::ios::end);
    const std::streamoff end = swp.tellg();
    if (!swp || end < 0) return false;
    length = static_cast<std::uint64_t>(end);
    return true;
}

// True when the layout's last written byte lies inside the file.
bool insideFile(std::fstream& swp, const Layout& l) {
    std::uint64_t end = 0;
    std::uint64_t length = 0;
    const bool inside = blockEnd(l, end) && fileLength(swp, length) && end <= length;
    swp.clear();
    return inside;
}

// How many rows from r0 on are moved with one read: a stream seek drops the
// stream's buffer, so a seek and a read per row costs a system call or two
// each. Rows are grouped only when the bytes between them are few (reading
// them is harmless, but a far pitch would read mostly gaps) and when rows
// don't overlap, where each row must see the one written before it.
std::uint64_t spanRows(const Layout& l, std::uint64_t r0) {
    if (l.pitch < l.rowBytes || l.pitch - l.rowBytes > l.rowBytes) return 1;
    if (l.rowBytes >= kSpanBytes) return 1;
    return std::min(l.rows - r0, (kSpanBytes - l.rowBytes) / l.pitch + 1);
}

// 8-bit rows, written straight from the image: all at once when neither the
// block nor the image has anything between rows, else a run per row.
bool patchIndexRows(std::fstream& swp, const Layout& l, const IndexImage& index) {
    const auto stride = static_cast<std::uint64_t>(index.width);
    if (contiguous(l) && stride == l.rowBytes) {
        return writeAt(swp, l.offset, index.pixels.data(),
                       static_cast<std::size_t>(l.rows * l.rowBytes));
    }
    for (std::uint64_t r = 0; r < l.rows; ++r) {
        const unsigned char* src = index.pixels.data() + static_cast<std::size_t>(r * stride);
        if (!writeAt(swp, rowStart(l, r), src, static_cast<std::size_t>(l.rowBytes))) return false;
    }
    return true;
}

// 16-bit rows: with a single image the words are read, merged in memory and
// written back, since the other image's bits of every word stay; with both
// images no bit of the old words survives, so nothing is read. Rows go by
// spans of up to kSpanBytes; only the pixels are written back.
bool patchWordRows(std::fstream& swp, const Layout& l, const IndexImage* index,
                   const BumpImage* bump) {
    const auto cols = static_cast<std::size_t>(l.rowBytes / 2);
    const bool keepsOldBits = index == nullptr || bump == nullptr;
    std::vector<unsigned char> span;
    for (std::uint64_t r0 = 0; r0 < l.rows;) {
        const std::uint64_t n = spanRows(l, r0);
        const std::uint64_t pos = rowStart(l, r0);
        const std::uint64_t len = (n - 1) * l.pitch + l.rowBytes;
        span.resize(static_cast<std::size_t>(len));
        if (keepsOldBits && !readAt(swp, pos, span.data(), span.size())) return false;
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::size_t r = static_cast<std::size_t>(r0 + i);
            const std::uint8_t* indexRow =
                index ? index->pixels.data() + r * static_cast<std::size_t>(index->width) : nullptr;
            const std::uint16_t* bumpRow = bump ? bump->values.data() + r * bump->width : nullptr;
            mergeRow(span.data() + i * l.pitch, cols, indexRow, bumpRow);
        }
        if (contiguous(l)) {
            if (!writeAt(swp, pos, span.data(), span.size())) return false;
        } else {
            for (std::uint64_t i = 0; i < n; ++i) {
                const std::size_t at = static_cast<std::size_t>(i * l.pitch);
                if (!writeAt(swp, pos + at, span.data() + at,
                             static_cast<std::size_t>(l.rowBytes))) {
                    return false;
                }
            }
        }
        r0 += n;
    }
    return true;
}

}  // namespace

// A block whose rows run past the end of the file is refused before any byte
// is written, so that a wrong directory entry can't make the file grow.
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

    const std::uint64_t bytesPerPixel = entry.depth / 8;
    const Layout layout{entry.swpOffset, entry.pitch, o.cols * bytesPerPixel, o.rows};
    std::fstream& swp = level.swp;
    swp.clear();
    if (!insideFile(swp, layout)) {
        return PatchResult::ioFailed;
    }
    const bool ok = entry.depth == kIndexDepth ? patchIndexRows(swp, layout, *index)
                                               : patchWordRows(swp, layout, index, bump);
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

bool blockInsideFile(LevelState& level, const TextureEntry& entry) {
    const Layout layout{entry.swpOffset, entry.pitch,
                        std::uint64_t{entry.width} * (entry.depth / 8), entry.height};
    if (layout.rows == 0 || layout.rowBytes == 0) return true;
    level.swp.clear();
    return insideFile(level.swp, layout);
}
