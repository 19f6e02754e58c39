#include "level/swap_patch.h"

#include "io/little_endian.h"
#include "io/stream_io.h"
#include "level/block_layout.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace {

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

// True when the image (index or bump) has the block's width and height; an
// image holds its width * height pixels, so then it holds every pixel of the block.
template <typename Image>
bool sameSize(const Image& image, const TextureEntry& entry) {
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

SwapWriter& currentWriter() {
    static SwapWriter writer = writeToStream;
    return writer;
}

// Writes n bytes where the stream stands.
bool writeHere(std::iostream& swp, const unsigned char* bytes, std::size_t n) {
    return currentWriter()(swp, bytes, n);
}

// Writes n bytes at pos.
bool writeAt(std::iostream& swp, std::uint64_t pos, const unsigned char* bytes, std::size_t n) {
    swp.seekp(static_cast<std::streamoff>(pos));
    return swp && writeHere(swp, bytes, n);
}

// How many rows from r0 on are moved with one read: a stream seek drops the
// stream's buffer, so a seek and a read per row costs a system call or two
// each. Rows are grouped only when the bytes between them are few (reading
// them is harmless, but a far pitch would read mostly gaps) and when rows
// don't overlap, where each row must see the one written before it.
std::uint64_t spanRows(const BlockLayout& l, std::uint64_t r0) {
    if (l.pitch < l.rowBytes || l.pitch - l.rowBytes > l.rowBytes) return 1;
    if (l.rowBytes >= kSpanBytes) return 1;
    return std::min(l.rows - r0, (kSpanBytes - l.rowBytes) / l.pitch + 1);
}

// 8-bit rows, written straight from the image (whose rows are the block's
// width): all at once when the block has nothing between rows, else a run
// per row.
bool patchIndexRows(std::iostream& swp, const BlockLayout& l, const IndexImage& index) {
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

// The bytes a block covers, [begin, end): from its first row's start to its
// last row's last pixel; none for a block of no pixels.
bool blockSpan(const BlockLayout& l, std::uint64_t& begin, std::uint64_t& end) {
    if (l.rows == 0 || l.rowBytes == 0) return false;
    begin = l.offset;
    end = blockEnd(l);
    return true;
}

// 16-bit rows: with a single image the words are read, merged in memory and
// written back, since the other image's bits of every word stay; with both
// images no bit of the old words survives, so nothing is read. Rows go by
// spans of up to kSpanBytes; only the pixels are written back. The images'
// rows are the block's width.
bool patchWordRows(std::iostream& swp, const BlockLayout& l, const IndexImage* index,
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
PatchResult patchBlock(std::iostream& swp, const TextureEntry& entry, const IndexImage* index,
                       const BumpImage* bump) {
    swp.clear();
    const BlockCheck check = checkBlock(swp, entry);
    if (check == BlockCheck::unsupportedDepth) return PatchResult::refused;
    if (index == nullptr && bump == nullptr) return PatchResult::missingImage;
    if (entry.depth == kIndexDepth && index == nullptr) return PatchResult::missingImage;
    // An 8-bit block takes only the index image.
    if (entry.depth == kIndexDepth) bump = nullptr;
    if ((index != nullptr && !sameSize(*index, entry)) ||
        (bump != nullptr && !sameSize(*bump, entry))) {
        return PatchResult::sizeMismatch;
    }
    switch (check) {
        case BlockCheck::ok:
        case BlockCheck::tooLarge:
            break;
        case BlockCheck::noPixels:
            return PatchResult::written;
        case BlockCheck::unsupportedDepth:
        case BlockCheck::outsideFile:
            return PatchResult::refused;
        case BlockCheck::ioFailed:
            return PatchResult::ioFailed;
    }

    const BlockLayout layout = layoutOf(entry);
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

bool writeToStream(std::iostream& swp, const unsigned char* bytes, std::size_t n) {
    swp.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(n));
    return static_cast<bool>(swp);
}

void setSwapWriter(SwapWriter writer) {
    currentWriter() = writer != nullptr ? writer : writeToStream;
}

// Blocks outside the file are never kept: their spans are read, and a read
// past the end fails. Every block is inside the file when the run keeps it.
bool keepBlocks(std::iostream& swp, const std::vector<TextureEntry>& entries, KeptBytes& kept) {
    struct Range {
        std::uint64_t begin, end;
    };
    std::vector<Range> ranges;
    for (const TextureEntry& entry : entries) {
        Range range{};
        if (blockSpan(layoutOf(entry), range.begin, range.end)) ranges.push_back(range);
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return a.begin < b.begin; });
    std::vector<Range> merged;
    for (const Range& range : ranges) {
        if (!merged.empty() && range.begin <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, range.end);
        } else {
            merged.push_back(range);
        }
    }
    kept.spans.clear();
    try {
        for (const Range& range : merged) {
            KeptBytes::Span span;
            span.begin = range.begin;
            span.bytes.resize(static_cast<std::size_t>(range.end - range.begin));
            if (!readAt(swp, span.begin, span.bytes.data(), span.bytes.size())) {
                return false;
            }
            kept.spans.push_back(std::move(span));
        }
    } catch (const std::bad_alloc&) {
        kept.spans.clear();
        return false;
    }
    return true;
}

// Only the rows that differ from their kept bytes are written: the others
// are as they were, and a row that was never written may lie in a hole that
// a full disk has no room for.
bool restoreBlock(std::iostream& swp, const TextureEntry& entry, const KeptBytes& kept) {
    const BlockLayout l = layoutOf(entry);
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    if (!blockSpan(l, begin, end)) return true;
    // The span that holds the block: the last one that begins at or before it.
    const auto after = std::upper_bound(
        kept.spans.begin(), kept.spans.end(), begin,
        [](std::uint64_t at, const KeptBytes::Span& span) { return at < span.begin; });
    if (after == kept.spans.begin()) return false;
    const KeptBytes::Span& span = *(after - 1);
    if (end - span.begin > span.bytes.size()) return false;
    const unsigned char* const old = span.bytes.data() + (begin - span.begin);

    // What the block holds now; when it can't be read, every row is written.
    std::vector<unsigned char> now;
    bool known = false;
    try {
        now.resize(static_cast<std::size_t>(end - begin));
        known = readAt(swp, begin, now.data(), now.size());
    } catch (const std::bad_alloc&) {
        known = false;
    }
    const auto changed = [&](std::uint64_t r) {
        const auto at = static_cast<std::size_t>(r * l.pitch);
        return !known || !std::equal(old + at, old + at + l.rowBytes, now.data() + at);
    };

    bool ok = true;
    if (contiguous(l)) {
        // One run from the first changed row to the last.
        std::uint64_t first = 0;
        while (first < l.rows && !changed(first)) ++first;
        std::uint64_t last = l.rows;
        while (last > first && !changed(last - 1)) --last;
        if (first < last) {
            ok = writeAt(swp, rowStart(l, first), old + first * l.rowBytes,
                         static_cast<std::size_t>((last - first) * l.rowBytes));
        }
    } else {
        for (std::uint64_t r = 0; r < l.rows && ok; ++r) {
            if (changed(r)) {
                ok = writeAt(swp, rowStart(l, r), old + r * l.pitch,
                             static_cast<std::size_t>(l.rowBytes));
            }
        }
    }
    if (ok) swp.flush();
    const bool flushed = ok && static_cast<bool>(swp);
    swp.clear();
    return flushed;
}
