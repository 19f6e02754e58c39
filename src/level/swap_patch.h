// Writing replacement pixels into one block of the SWP file, in place.
//
// Row r of a block starts at swpOffset + r * pitch; its pixels are the first
// width * depth/8 bytes, the rest up to the next row is never touched.
// 16-bit pixels: bits 15..10 palette index, bits 9..0 bump value.
#pragma once

#include "image/images.h"
#include "level/block_check.h"
#include "level/texture_entry.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <vector>

enum class PatchResult {
    written,
    refused,       // checkBlock refuses the block (its depth, or rows past the file's
                   // end) for a reason other than noPixels or tooLarge: nothing written
    missingImage,  // no image given, or an 8-bit block without an index image
    sizeMismatch,  // a given image hasn't the block's width and height: nothing written
    ioFailed,      // the file's length can't be found, or a read, move or write failed
};

// Writes the images into the block of entry in swp; each given image must
// have the block's width and height (an 8-bit block ignores the bump image).
// A block of no pixels is written as it is, by writing nothing; one whose
// rows overlap is written row after row, each over the one before.
PatchResult patchBlock(std::iostream& swp, const TextureEntry& entry, const IndexImage* index,
                       const BumpImage* bump);

// The file's bytes under the blocks a patch is about to write, read before
// its first write so that the blocks can be written back as they were. Each
// block covers the bytes from its first row's start to its last row's last
// pixel; blocks that overlap are kept once, so what is kept is never more
// than the file's length.
struct KeptBytes {
    struct Span {
        std::uint64_t begin = 0;
        std::vector<unsigned char> bytes;
    };
    std::vector<Span> spans;  // by begin, none overlapping or touching another
};

// Reads the bytes under the entries' blocks. False when they can't all be
// read, or there is no memory for them.
bool keepBlocks(std::iostream& swp, const std::vector<TextureEntry>& entries, KeptBytes& kept);

// Writes the pixels of each row of the entry's block back from kept, which
// holds them (keepBlocks of a list with this entry), and flushes them to the
// file. Only the pixels are written, as patchBlock writes them.
bool restoreBlock(std::iostream& swp, const TextureEntry& entry, const KeptBytes& kept);

// The one call through which the patcher's and restoreBlock's bytes go into
// the SWP file: n bytes where the stream stands; false when they didn't all
// go. A test puts a writer of its own in its place to make writes fail.
using SwapWriter = bool (*)(std::iostream& swp, const unsigned char* bytes, std::size_t n);
bool writeToStream(std::iostream& swp, const unsigned char* bytes, std::size_t n);
void setSwapWriter(SwapWriter writer);  // nullptr puts writeToStream back
