// The texture directory (PID file): magic word, header and entries.
//
// PID file, all words unsigned 32-bit little-endian:
//   0  magic (304)   4  not read   8  directoryOffset   12  textureCount
// Entries follow one another from directoryOffset; entry n+1 starts entrySize
// bytes after entry n. Entry: 0 entrySize, 4 swpOffset, 8 width, 12 height,
// 16 pitch, 20 depth, 24..51 not read, 52 mipFlag, 56..entrySize-1 not read.
#pragma once

#include "level/level_state.h"

#include <cstdint>

constexpr std::uint32_t kPidMagic = 304;
constexpr std::uint32_t kMinEntrySize = 56;

// True when the PID stream's first word is kPidMagic; a file too short to
// hold the word is not valid.
bool isValidDirectory(LevelState& level);

// Reads directoryOffset and textureCount. False when the file ends inside
// the header.
bool readDirectoryHeader(LevelState& level);

// Where and why a walk to an entry stopped.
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

// Reads entry number level.blockNumber into level.entry, walking from
// directoryOffset on every call. False when the file ends inside a walked or
// the wanted entry, or an entry's entrySize is below kMinEntrySize; level.entry
// is then left as it was, and fault (where given) tells where and why.
bool readEntry(LevelState& level, EntryFault& fault);
bool readEntry(LevelState& level);
