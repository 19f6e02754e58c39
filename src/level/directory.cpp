#include "level/directory.h"

#include "io/little_endian.h"
#include "io/stream_io.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

constexpr std::uint64_t kMagicOffset = 0;
constexpr std::uint64_t kHeaderSize = 16;
constexpr std::size_t kDirectoryOffsetField = 8;
constexpr std::size_t kTextureCountField = 12;

// Entry field offsets; 24..51 and 56.. are not read.
constexpr std::size_t kEntrySizeField = 0;
constexpr std::size_t kSwpOffsetField = 4;
constexpr std::size_t kWidthField = 8;
constexpr std::size_t kHeightField = 12;
constexpr std::size_t kPitchField = 16;
constexpr std::size_t kDepthField = 20;
constexpr std::size_t kMipFlagField = 52;

// Big enough that a directory of small entries is walked with few reads,
// small enough that a walk over huge entries doesn't read much it skips.
constexpr std::size_t kWindowSize = 64 * 1024;

// A read-ahead window over the directory: every seek on the ifstream drops
// its buffer, so a walk that seeks once per entry would read the file anew
// for each one. The walk only moves forward, so one window does.
struct Window {
    std::ifstream* in = nullptr;
    std::uint64_t fileSize = 0;
    std::uint64_t start = 0;
    std::vector<unsigned char> bytes;  // the file from start on, bytes.size() long
};

// Points at n bytes of the file from pos, refilling the window when they
// aren't all in it; nullptr when the file doesn't hold them. n <= kWindowSize.
const unsigned char* bytesAt(Window& w, std::uint64_t pos, std::size_t n) {
    if (pos > w.fileSize || n > w.fileSize - pos) return nullptr;
    if (pos < w.start || pos + n > w.start + w.bytes.size()) {
        const std::size_t len =
            static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, w.fileSize - pos));
        w.bytes.resize(len);
        w.start = pos;
        if (!readAt(*w.in, pos, w.bytes.data(), len)) {
            w.bytes.clear();
            return nullptr;
        }
    }
    return w.bytes.data() + (pos - w.start);
}

// An entry (of at least kMinEntrySize bytes, which keeps every step moving
// forward) that lies wholly inside the file.
bool entryFits(const Window& w, std::uint64_t start, std::uint32_t entrySize) {
    return start <= w.fileSize && entrySize <= w.fileSize - start;
}

}  // namespace

bool isValidDirectory(LevelState& level) {
    unsigned char word[4];
    if (!readAt(level.pid, kMagicOffset, word, sizeof word)) return false;
    return get32le(word) == kPidMagic;
}

bool readDirectoryHeader(LevelState& level) {
    unsigned char header[kHeaderSize];
    if (!readAt(level.pid, 0, header, sizeof header)) return false;
    level.directoryOffset = get32le(header + kDirectoryOffsetField);
    level.textureCount = get32le(header + kTextureCountField);
    return true;
}

bool readEntry(LevelState& level, EntryFault& fault) {
    fault = EntryFault{};
    Window w;
    w.in = &level.pid;
    if (!streamLength(level.pid, w.fileSize)) {
        fault.kind = EntryFault::unreadable;
        return false;
    }

    // Each entry's size word first: below the minimum it is refused as that,
    // whatever else the file holds; then the whole entry must be inside.
    std::uint64_t pos = level.directoryOffset;
    for (std::uint32_t n = 0;; ++n) {
        fault.entry = n;
        const unsigned char* p = bytesAt(w, pos, 4);
        if (p == nullptr) {
            fault.kind = EntryFault::cutShort;
            return false;
        }
        const std::uint32_t entrySize = get32le(p);
        if (entrySize < kMinEntrySize) {
            fault.kind = EntryFault::belowMinimum;
            fault.entrySize = entrySize;
            return false;
        }
        if (!entryFits(w, pos, entrySize)) {
            fault.kind = EntryFault::cutShort;
            return false;
        }
        if (n == level.blockNumber) break;
        pos += entrySize;
    }

    const unsigned char* p = bytesAt(w, pos, kMinEntrySize);
    if (p == nullptr) {
        fault.kind = EntryFault::unreadable;
        return false;
    }
    TextureEntry entry;
    entry.entrySize = get32le(p + kEntrySizeField);
    entry.swpOffset = get32le(p + kSwpOffsetField);
    entry.width = get32le(p + kWidthField);
    entry.height = get32le(p + kHeightField);
    entry.pitch = get32le(p + kPitchField);
    entry.depth = get32le(p + kDepthField);
    entry.mipFlag = get32le(p + kMipFlagField);
    level.entry = entry;
    return true;
}

bool readEntry(LevelState& level) {
    EntryFault ignored;
    return readEntry(level, ignored);
}
