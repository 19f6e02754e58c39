// The texture directory (PID file): magic word, header and entries, read
// from a stream and written into bytes.
//
// PID file, all words unsigned 32-bit little-endian:
//   0  magic (304)   4  bits per pixel of a bump-mapped block (not read)
//   8  directoryOffset   12  textureCount
//   16 paletteOffset   20 paletteCount   24, 28 the swap file's paging (not read)
// texloom reads the first 16 bytes only: a directory may start at byte 16,
// over the palette words (readPaletteWords tells). The palettes themselves
// are level/palette.h's.
// Entries follow one another from directoryOffset; entry n+1 starts entrySize
// bytes after entry n. Entry: 0 entrySize, 4 swpOffset, 8 width, 12 height,
// 16 pitch, 20 depth, 24 constant colour, 28 transparent,
// 32 bumpMap, 36 occlusion map (not read), 40 palette, 44 padding (not read),
// 48 textureId (the ID's low word), 52 mipFlag (its high word),
// 56..entrySize-1 not read. texloom uses the first seven fields it reads only.
#pragma once

#include "level/texture_entry.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <vector>

constexpr std::uint32_t kPidMagic = 304;
constexpr std::uint32_t kMinEntrySize = 56;

// Header field offsets. kHeaderSize bytes are what texloom reads; the game
// writes kGameHeaderSize.
constexpr std::size_t kMagicField = 0;
constexpr std::size_t kBumpDepthField = 4;
constexpr std::size_t kDirectoryOffsetField = 8;
constexpr std::size_t kTextureCountField = 12;
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kPaletteOffsetField = 16;
constexpr std::size_t kPaletteCountField = 20;
constexpr std::size_t kPagedStartField = 24;    // first byte of the swap file that can be paged
constexpr std::size_t kUnpagedBytesField = 28;  // bytes at its start that can't be
constexpr std::size_t kGameHeaderSize = 32;

// The bits per pixel of a bump-mapped block, as the game writes (and wants)
// the header word at kBumpDepthField.
constexpr std::uint32_t kGameBumpDepth = 16;

// Entry field offsets; 36, 44 and 56.. are not read.
constexpr std::size_t kEntrySizeField = 0;
constexpr std::size_t kSwpOffsetField = 4;
constexpr std::size_t kWidthField = 8;
constexpr std::size_t kHeightField = 12;
constexpr std::size_t kPitchField = 16;
constexpr std::size_t kDepthField = 20;
constexpr std::size_t kColourField = 24;
constexpr std::size_t kTransparentField = 28;
constexpr std::size_t kBumpMapField = 32;
constexpr std::size_t kPaletteField = 40;
constexpr std::size_t kTextureIdField = 48;
constexpr std::size_t kMipFlagField = 52;

// True when the stream's first word is kPidMagic; a file too short to hold
// the word is not valid.
bool isValidDirectory(std::istream& pid);

// Reads directoryOffset and textureCount into header. False, header left as
// it was, when the file ends inside the header. The palette words are left
// as they were.
bool readDirectoryHeader(std::istream& pid, DirectoryHeader& header);

// Reads paletteOffset and paletteCount into a header readDirectoryHeader
// has read. The words are the header's only where the file holds them and
// the directory starts after them: otherwise (a short file, or entries from
// byte 16 on) the level has no palettes, both are set to 0, and false.
bool readPaletteWords(std::istream& pid, DirectoryHeader& header);

// Where and why a walk over the entries stopped.
struct EntryFault {
    enum Kind {
        none,
        cutShort,      // the file ends inside the entry
        belowMinimum,  // its entrySize is below kMinEntrySize
        unreadable,    // the stream couldn't be moved or read
    };
    Kind kind = none;
    std::uint32_t entry = 0;      // the entry the walk stopped at
    std::uint32_t entrySize = 0;  // belowMinimum: the entrySize found
};

// A forward walk over the entries, one entry after the other from
// directoryOffset on, reading the file through a window so that a walk over
// many small entries takes few reads. Made by entriesOf; the fields are the
// walk's own.
struct EntryCursor {
    std::istream* pid = nullptr;
    std::uint64_t fileSize = 0;
    bool readable = false;              // the stream's length could be found
    std::uint64_t windowStart = 0;      // the file from windowStart on ...
    std::vector<unsigned char> window;  // ... window.size() bytes of it
    std::uint64_t position = 0;         // where entry `number` starts
    std::uint32_t number = 0;           // the entry nextEntry reads
};

// A cursor at entry 0 of the directory the header describes.
EntryCursor entriesOf(std::istream& pid, const DirectoryHeader& header);

// Reads entry cursor.number into entry and moves the cursor to the next.
// False when the file ends inside the entry or its entrySize is below
// kMinEntrySize: entry and the cursor are then left as they were, and fault
// tells where and why. The cursor doesn't stop at textureCount: the caller
// knows where the directory ends.
bool nextEntry(EntryCursor& cursor, TextureEntry& entry, EntryFault& fault);

// Moves the cursor forward to entry n (n >= cursor.number), checking each
// entry it passes as nextEntry does.
bool skipTo(EntryCursor& cursor, std::uint32_t n, EntryFault& fault);

// Reads entry n, walking from directoryOffset. False as nextEntry, entry left
// as it was.
bool readEntry(std::istream& pid, const DirectoryHeader& header, std::uint32_t n,
               TextureEntry& entry, EntryFault& fault);

// The writers, with the readers' layout, appending to bytes: the header
// texloom reads (kHeaderSize bytes: magic, the unread word, directoryOffset,
// textureCount; the palette words aren't written), and one entry of
// max(entry.entrySize, kMinEntrySize) bytes with every field of entry. The
// bytes no reader reads hold fill.
void appendDirectoryHeader(std::vector<unsigned char>& bytes, const DirectoryHeader& header,
                           unsigned char fill = 0);
// The header as the game writes it, kGameHeaderSize bytes: the magic,
// kGameBumpDepth, every word of header, and the two paging words as 0.
void appendGameHeader(std::vector<unsigned char>& bytes, const DirectoryHeader& header);
void appendEntry(std::vector<unsigned char>& bytes, const TextureEntry& entry,
                 unsigned char fill = 0);
