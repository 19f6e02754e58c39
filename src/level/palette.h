// The level's palettes, kept in the texture directory (PID file) between its
// header and its entries: read from a stream and written into bytes.
//
// From the header's paletteOffset on, paletteCount chunks, each beginning
// `size` bytes after the one before. Chunk, all words unsigned 32-bit
// little-endian: 0 size, 4 coloursUsed (at most 256), 8 a hash of the
// palette, 12 the colours, 4 bytes each: blue, green, red and a byte that
// isn't read. The game writes size as 16 + 4 x coloursUsed: one spare 4-byte
// slot after the colours.
//
// An 8-bit block's pixel is an index into its whole palette. A 16-bit
// block's palette is read whole too (up to 256 colours), but its pixels'
// 6-bit index reaches colours 0 to kBumpPaletteReach - 1 only: that limit is
// the caller's to apply.
//
// Nothing here trusts the file: every chunk a reader walks must lie inside
// it, and no walk reads a byte past its end.
#pragma once

#include "image/colour.h"
#include "level/texture_entry.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// Chunk field offsets.
constexpr std::size_t kChunkSizeField = 0;
constexpr std::size_t kColoursUsedField = 4;
constexpr std::size_t kPaletteHashField = 8;
constexpr std::size_t kColoursField = 12;   // also the smallest chunk a walk can step over
constexpr std::size_t kColourSize = 4;      // blue, green, red, unread
constexpr std::size_t kChunkSpareSize = 4;  // the slot the game leaves after the colours

constexpr std::uint32_t kMaxPaletteColours = 256;
// The colours a 16-bit block's index (its pixels' bits 15 to 10) can reach.
constexpr std::uint32_t kBumpPaletteReach = 64;

struct Palette {
    std::vector<Colour> colours;  // as read, at most kMaxPaletteColours
    std::uint32_t hash = 0;       // the chunk's hash word, as read or to be written
};

// The grey table: colour i is blue = green = red = i, for all 256 indices;
// hash 0. What a block without a usable palette is shown in.
Palette greyPalette();

// This tool's own hash of a palette: the CRC-32 of its colour table as
// appendPalette writes it (blue, green, red, 0 for each colour). Not the
// game's hash; nothing reads the word but the palette bits of a mip level's
// texture ID.
std::uint32_t paletteHash(const Palette& palette);

// What a palette read found.
enum class PaletteStatus {
    read,            // the colours are in the palette given
    noPalette,       // the number is kNoPalette: the block has none
    notInLevel,      // the number is past paletteCount
    pastFileEnd,     // the chunk (its header or its size's bytes) runs past the end of the file
    sizeTooSmall,    // its size is below kColoursField + kColourSize x coloursUsed
    tooManyColours,  // its coloursUsed is above kMaxPaletteColours
    unreadable,      // the stream couldn't tell its length or be read
};

struct PaletteResult {
    PaletteStatus status = PaletteStatus::read;
    std::uint32_t number = 0;  // the palette asked for
    // The palette the status is about: `number`, or an earlier one whose
    // chunk the walk couldn't step over (pastFileEnd, sizeTooSmall, unreadable).
    std::uint32_t chunk = 0;
    std::uint32_t size = 0;         // the chunk's size word, where it was read
    std::uint32_t coloursUsed = 0;  // its coloursUsed, where it was read
};

bool operator==(const PaletteResult& a, const PaletteResult& b);

// The result in words, for a line of the exporter's:
//   "palette 3 of 256 colours"                        (read)
//   "the block has no palette"                        (noPalette)
//   "the level has no palette 7"                      (notInLevel)
//   "palette 2 runs past the end of the PID file"     (pastFileEnd)
//   "palette 2 claims 20 bytes, too few for its 3 colours",
//   "palette 2 claims 8 bytes, too few for its header" (sizeTooSmall)
//   "palette 3 claims 300 colours"                    (tooManyColours)
//   "the PID file can't be read"                      (unreadable)
// Where the walk stopped at an earlier palette, the words say so:
//   "palette 5 lies behind palette 2, which runs past the end of the PID file".
std::string paletteReason(const PaletteResult& result);

// Reads palette `number` of the level the header describes (its palette
// words read by readPaletteWords) into out, walking the chunks before it.
// out is left as it was unless the status is read.
PaletteResult readPalette(std::istream& pid, const DirectoryHeader& header, std::uint32_t number,
                          Palette& out);

// A forward walk over the palettes, one chunk after the other from
// paletteOffset on. Made by palettesOf; the fields are the walk's own.
struct PaletteCursor {
    std::istream* pid = nullptr;
    std::uint64_t fileSize = 0;
    bool readable = false;       // the stream's length could be found
    std::uint64_t position = 0;  // where palette `number` starts
    std::uint32_t number = 0;    // the palette nextPalette reads
    std::uint32_t count = 0;     // paletteCount
};

// A cursor at palette 0 of the level the header describes.
PaletteCursor palettesOf(std::istream& pid, const DirectoryHeader& header);

// Reads palette cursor.number into out (left as it was unless read) and
// moves the cursor to the next palette wherever this one's chunk can be
// stepped over, even when its colours were refused (tooManyColours, or a
// size too small for its colours but not for its header). Where it can't
// (pastFileEnd, sizeTooSmall below the header, unreadable) or at the end
// (notInLevel) the cursor stays, and every later call says the same.
PaletteResult nextPalette(PaletteCursor& cursor, Palette& out);

// Every palette of the level, read in one walk.
struct LevelPalette {
    PaletteResult result;
    Palette palette;  // its colours where result.status is read, else empty
};

struct LevelPalettes {
    std::uint32_t count = 0;           // paletteCount
    std::vector<LevelPalette> walked;  // palettes 0 to walked.size() - 1
    // Why the walk stopped before palette `count` (status read when it
    // didn't); every palette from walked.size() on is behind it.
    PaletteResult stop;
};

LevelPalettes readPalettes(std::istream& pid, const DirectoryHeader& header);

// Palette `number` of a walk, with the result readPalette would give;
// palette points at its colours where read, else it is nullptr.
PaletteResult findPalette(const LevelPalettes& palettes, std::uint32_t number,
                          const Palette*& palette);

// Appends one chunk for the palette as the game writes it: size = 16 + 4 x
// colours, coloursUsed, palette.hash, the colours (blue, green, red, 0) and
// the spare slot as 0. A palette of more than kMaxPaletteColours is written
// as it is (the readers refuse it).
void appendPalette(std::vector<unsigned char>& bytes, const Palette& palette);
