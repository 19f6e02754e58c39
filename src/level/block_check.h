// Whether a directory entry's block can be read from or written into the SWP
// file: the one check of its depth and bounds, for the reader, the patcher,
// the run and the exporter, each of which says in its own words what it
// makes of a refusal.
#pragma once

#include "level/texture_entry.h"

#include <cstdint>
#include <istream>
#include <vector>

enum class BlockCheck {
    ok,
    unsupportedDepth,  // depth neither 8 nor 16
    noPixels,          // width or height 0: nothing to read or write
    ioFailed,          // the file's length can't be found
    outsideFile,       // a row's pixels run past the file's end
    tooLarge,          // inside the file, but rows that overlap claim more pixels than the
                       // file has bytes, or a side is above 2^31 - 1 (more than a BMP describes)
};

// Checks the block of entry against swp, in the order of the results above:
// the first that applies is the result. Leaves the stream's state clear.
BlockCheck checkBlock(std::istream& swp, const TextureEntry& entry);

// The pixel bytes of the blocks together, each row's counted (and rows that
// overlap each time), at most 2^64 - 1. Blocks that share no byte, of rows
// that don't overlap, never hold more than the SWP file's length: a plan
// that does comes from a damaged directory, and would hold that many pixels.
std::uint64_t pixelBytesOf(const std::vector<TextureEntry>& entries);
