#include "level/directory.h"

#include "io/little_endian.h"
#include "io/stream_io.h"

#include <algorithm>

namespace {

// Big enough that a directory of small entries is walked with few reads,
// small enough that a walk over huge entries doesn't read much it skips.
constexpr std::size_t kWindowSize = 64 * 1024;

// Points at n bytes of the file from pos, refilling the window when they
// aren't all in it (every seek on the ifstream drops its buffer, so a walk
// that seeks once per entry would read the file anew for each one; the walk
// only moves forward, so one window does); nullptr when the file doesn't
// hold them. n <= kWindowSize.
const unsigned char* bytesAt(EntryCursor& c, std::uint64_t pos, std::size_t n) {
    if (pos > c.fileSize || n > c.fileSize - pos) return nullptr;
    if (pos < c.windowStart || pos + n > c.windowStart + c.window.size()) {
        const std::size_t len =
            static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, c.fileSize - pos));
        c.window.resize(len);
        c.windowStart = pos;
        if (!readAt(*c.pid, pos, c.window.data(), len)) {
            c.window.clear();
            return nullptr;
        }
    }
    return c.window.data() + (pos - c.windowStart);
}

// Checks the entry at the cursor: its size word first (below the minimum it
// is refused as that, whatever else the file holds), then that the whole
// entry lies inside the file. On success entrySize is its size.
bool checkEntryHere(EntryCursor& c, std::uint32_t& entrySize, EntryFault& fault) {
    fault = EntryFault{};
    fault.entry = c.number;
    if (!c.readable) {
        fault.kind = EntryFault::unreadable;
        return false;
    }
    const unsigned char* p = bytesAt(c, c.position, 4);
    if (p == nullptr) {
        fault.kind = EntryFault::cutShort;
        return false;
    }
    entrySize = get32le(p);
    if (entrySize < kMinEntrySize) {
        fault.kind = EntryFault::belowMinimum;
        fault.entrySize = entrySize;
        return false;
    }
    if (c.position > c.fileSize || entrySize > c.fileSize - c.position) {
        fault.kind = EntryFault::cutShort;
        return false;
    }
    return true;
}

void put32At(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value) {
    put32le(bytes.data() + at, value);
}

}  // namespace

bool isValidDirectory(std::istream& pid) {
    unsigned char word[4];
    if (!readAt(pid, kMagicField, word, sizeof word)) return false;
    return get32le(word) == kPidMagic;
}

bool readDirectoryHeader(std::istream& pid, DirectoryHeader& header) {
    unsigned char bytes[kHeaderSize];
    if (!readAt(pid, 0, bytes, sizeof bytes)) return false;
    header.directoryOffset = get32le(bytes + kDirectoryOffsetField);
    header.textureCount = get32le(bytes + kTextureCountField);
    return true;
}

bool readPaletteWords(std::istream& pid, DirectoryHeader& header) {
    constexpr std::size_t kWordsEnd = kPaletteCountField + 4;
    unsigned char bytes[kWordsEnd - kPaletteOffsetField];
    std::uint64_t fileSize = 0;
    const bool held = header.directoryOffset >= kWordsEnd && streamLength(pid, fileSize) &&
                      fileSize >= kWordsEnd &&
                      readAt(pid, kPaletteOffsetField, bytes, sizeof bytes);
    header.paletteOffset = held ? get32le(bytes) : 0;
    header.paletteCount = held ? get32le(bytes + (kPaletteCountField - kPaletteOffsetField)) : 0;
    return held;
}

EntryCursor entriesOf(std::istream& pid, const DirectoryHeader& header) {
    EntryCursor c;
    c.pid = &pid;
    c.readable = streamLength(pid, c.fileSize);
    c.position = header.directoryOffset;
    return c;
}

bool nextEntry(EntryCursor& c, TextureEntry& entry, EntryFault& fault) {
    std::uint32_t entrySize = 0;
    if (!checkEntryHere(c, entrySize, fault)) return false;
    const unsigned char* p = bytesAt(c, c.position, kMinEntrySize);
    if (p == nullptr) {
        fault.kind = EntryFault::unreadable;
        return false;
    }
    entry.entrySize = get32le(p + kEntrySizeField);
    entry.swpOffset = get32le(p + kSwpOffsetField);
    entry.width = get32le(p + kWidthField);
    entry.height = get32le(p + kHeightField);
    entry.pitch = get32le(p + kPitchField);
    entry.depth = get32le(p + kDepthField);
    entry.mipFlag = get32le(p + kMipFlagField);
    entry.transparent = get32le(p + kTransparentField);
    entry.bumpMap = get32le(p + kBumpMapField);
    entry.palette = get32le(p + kPaletteField);
    entry.textureId = get32le(p + kTextureIdField);
    entry.colour = get32le(p + kColourField);
    c.position += entrySize;
    ++c.number;
    return true;
}

bool skipTo(EntryCursor& c, std::uint32_t n, EntryFault& fault) {
    while (c.number < n) {
        std::uint32_t entrySize = 0;
        if (!checkEntryHere(c, entrySize, fault)) return false;
        c.position += entrySize;
        ++c.number;
    }
    return true;
}

bool readEntry(std::istream& pid, const DirectoryHeader& header, std::uint32_t n,
               TextureEntry& entry, EntryFault& fault) {
    EntryCursor cursor = entriesOf(pid, header);
    return skipTo(cursor, n, fault) && nextEntry(cursor, entry, fault);
}

void appendDirectoryHeader(std::vector<unsigned char>& bytes, const DirectoryHeader& header,
                           unsigned char fill) {
    const std::size_t at = bytes.size();
    bytes.resize(at + kHeaderSize, fill);
    put32At(bytes, at + kMagicField, kPidMagic);
    put32At(bytes, at + kDirectoryOffsetField, header.directoryOffset);
    put32At(bytes, at + kTextureCountField, header.textureCount);
}

void appendGameHeader(std::vector<unsigned char>& bytes, const DirectoryHeader& header) {
    const std::size_t at = bytes.size();
    appendDirectoryHeader(bytes, header);
    bytes.resize(at + kGameHeaderSize, 0);
    put32At(bytes, at + kBumpDepthField, kGameBumpDepth);
    put32At(bytes, at + kPaletteOffsetField, header.paletteOffset);
    put32At(bytes, at + kPaletteCountField, header.paletteCount);
    put32At(bytes, at + kPagedStartField, 0);
    put32At(bytes, at + kUnpagedBytesField, 0);
}

void appendEntry(std::vector<unsigned char>& bytes, const TextureEntry& entry, unsigned char fill) {
    const std::size_t at = bytes.size();
    bytes.resize(at + std::max(entry.entrySize, kMinEntrySize), fill);
    put32At(bytes, at + kEntrySizeField, entry.entrySize);
    put32At(bytes, at + kSwpOffsetField, entry.swpOffset);
    put32At(bytes, at + kWidthField, entry.width);
    put32At(bytes, at + kHeightField, entry.height);
    put32At(bytes, at + kPitchField, entry.pitch);
    put32At(bytes, at + kDepthField, entry.depth);
    put32At(bytes, at + kMipFlagField, entry.mipFlag);
    put32At(bytes, at + kTransparentField, entry.transparent);
    put32At(bytes, at + kBumpMapField, entry.bumpMap);
    put32At(bytes, at + kPaletteField, entry.palette);
    put32At(bytes, at + kTextureIdField, entry.textureId);
    put32At(bytes, at + kColourField, entry.colour);
}
