#include "level/swap_patch.h"

#include "image/little_endian.h"
#include "level/stream_io.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

namespace {

constexpr std::uint32_t kIndexDepth = 8;       // one byte: a palette index
constexpr std::uint32_t kIndexBumpDepth = 16;  // one word: index and bump value
constexpr unsigned kIndexShift = 10;           // index in bits 15..10
constexpr std::uint16_t kIndexBits = 0xFC00;
constexpr std::uint16_t kBumpBits = 0x03FF;  // bump value in bits 9..0

// Bytes moved by one read or write of a 16-bit block: few calls per block,
// and few enough that the merged words are still in the core's own cache
// when the write copies them out.
constexpr std::uint64_t kSpanBytes = 1u << 16;

// The bytes of one span, kept from one block to the next: the blocks of a
// chain get smaller, so the first block's buffer serves them all, and its
// pages are touched once. Never cleared: every byte written back from it has
// been read from the file or merged first. (The patcher runs on one thread.)
unsigned char* spanBuffer(std::size_t size) {
    static std::unique_ptr<unsigned char[]> bytes;
    static std::size_t capacity = 0;
    if (size > capacity) {
        bytes.reset(new unsigned char[size]);  // left uninitialised
        capacity = size;
    }
    return bytes.get();
}

// True when the image has the block's width and height; an image holds its
// width * height pixels, so then it holds every pixel of the block.
bool sameSize(const IndexImage& image, const TextureEntry& entry) {
    return std::int64_t{image.width} == std::int64_t{entry.width} &&
           std::int64_t{image.height} == std::int64_t{entry.height};
}

bool sameSize(const BumpImage& image, const TextureEntry& entry) {
    return image.width == entry.width && image.height == entry.height;
}

// Merges one row of 16-bit words in place. indexRow or bumpRow is null when
// that image isn't given; one loop per case keeps that test out of the
// per-pixel work.
void mergeRow(unsigned char* row, std::size_t cols, const std::uint8_t* indexRow,
              const std::uint16_t* bumpRow) {
    // get16le and put16le are plain loads and stores here, so the loops vectorise.
    if (indexRow != nullptr && bumpRow != nullptr) {
        for (std::size_t c = 0; c < cols; ++c) {
            put16le(row + 2 * c, static_cast<std::uint16_t>((unsigned{indexRow[c]} << kIndexShift) |
                                                            (bumpRow[c] & kBumpBits)));
        }
    } else if (indexRow != nullptr) {
        for (std::size_t c = 0; c < cols; ++c) {
            put16le(row + 2 * c, static_cast<std::uint16_t>((unsigned{indexRow[c]} << kIndexShift) |
                                                            (get16le(row + 2 * c) & kBumpBits)));
        }
    } else {
        for (std::size_t c = 0; c < cols; ++c) {
            put16le(row + 2 * c, static_cast<std::uint16_t>((get16le(row + 2 * c) & kIndexBits) |
                                                            (bumpRow[c] & kBumpBits)));
        }
    }
}

// Writes n bytes where the stream stands.
bool writeHere(std::fstream& swp, const unsigned char* bytes, std::size_t n) {
    swp.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(n));
    return static_cast<bool>(swp);
}

// Writes n bytes at pos.
bool writeAt(std::fstream& swp, std::uint64_t pos, const unsigned char* bytes, std::size_t n) {
    swp.seekp(static_cast<std::streamoff>(pos));
    return swp && writeHere(swp, bytes, n);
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

// True when the layout's last written byte lies inside the file.
bool insideFile(std::fstream& swp, const Layout& l) {
    std::uint64_t end = 0;
    std::uint64_t length = 0;
    return blockEnd(l, end) && streamLength(swp, length) && end <= length;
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

// 8-bit rows, written straight from the image (whose rows are the block's
// width): all at once when the block has nothing between rows, else a run
// per row.
bool patchIndexRows(std::fstream& swp, const Layout& l, const IndexImage& index) {
    if (contiguous(l)) {
        return writeAt(swp, l.offset, index.pixels.data(),
                       static_cast<std::size_t>(l.rows * l.rowBytes));
    }
    for (std::uint64_t r = 0; r < l.rows; ++r) {
        const unsigned char* src = index.pixels.data() + static_cast<std::size_t>(r * l.rowBytes);
        if (!writeAt(swp, rowStart(l, r), src, static_cast<std::size_t>(l.rowBytes))) return false;
    }
    return true;
}

// 16-bit rows: with a single image the words are read, merged in memory and
// written back, since the other image's bits of every word stay; with both
// images no bit of the old words survives, so nothing is read. Rows go by
// spans of up to kSpanBytes; only the pixels are written back. The images'
// rows are the block's width.
bool patchWordRows(std::fstream& swp, const Layout& l, const IndexImage* index,
                   const BumpImage* bump) {
    const auto cols = static_cast<std::size_t>(l.rowBytes / 2);
    const bool keepsOldBits = index == nullptr || bump == nullptr;
    // Where nothing is read, contiguous spans follow one another: after the
    // first span's write the stream already stands at the next one.
    const bool followsOn = contiguous(l) && !keepsOldBits;
    for (std::uint64_t r0 = 0; r0 < l.rows;) {
        const std::uint64_t n = spanRows(l, r0);
        const std::uint64_t pos = rowStart(l, r0);
        const auto len = static_cast<std::size_t>((n - 1) * l.pitch + l.rowBytes);
        unsigned char* const span = spanBuffer(len);
        if (keepsOldBits && !readAt(swp, pos, span, len)) return false;
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::size_t r = static_cast<std::size_t>(r0 + i);
            const std::uint8_t* indexRow = index ? index->pixels.data() + r * cols : nullptr;
            const std::uint16_t* bumpRow = bump ? bump->values.data() + r * cols : nullptr;
            mergeRow(span + i * l.pitch, cols, indexRow, bumpRow);
        }
        if (followsOn && r0 > 0) {
            if (!writeHere(swp, span, len)) return false;
        } else if (contiguous(l)) {
            if (!writeAt(swp, pos, span, len)) return false;
        } else {
            for (std::uint64_t i = 0; i < n; ++i) {
                const std::size_t at = static_cast<std::size_t>(i * l.pitch);
                if (!writeAt(swp, pos + at, span + at, static_cast<std::size_t>(l.rowBytes))) {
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
    // An 8-bit block takes only the index image.
    if (entry.depth == kIndexDepth) bump = nullptr;
    if ((index != nullptr && !sameSize(*index, entry)) ||
        (bump != nullptr && !sameSize(*bump, entry))) {
        return PatchResult::sizeMismatch;
    }
    if (entry.width == 0 || entry.height == 0) return PatchResult::written;

    const std::uint64_t bytesPerPixel = entry.depth / 8;
    const Layout layout{entry.swpOffset, entry.pitch, std::uint64_t{entry.width} * bytesPerPixel,
                        entry.height};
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
