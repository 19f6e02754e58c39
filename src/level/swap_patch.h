// Writing replacement pixels into one block of the SWP file, in place.
//
// Row r of a block starts at swpOffset + r * pitch; its pixels are the first
// width * depth/8 bytes, the rest up to the next row is never touched.
// 16-bit pixels: bits 15..10 palette index, bits 9..0 bump value.
#pragma once

#include "image/images.h"
#include "level/texture_entry.h"

#include <iostream>

enum class PatchResult {
    written,
    unsupportedDepth,  // depth neither 8 nor 16: nothing written
    missingImage,      // no image given, or an 8-bit block without an index image
    sizeMismatch,      // a given image hasn't the block's width and height: nothing written
    ioFailed,          // the block runs past the file's end, or a read, move or write failed
};

// Writes the images into the block of entry in swp; each given image must
// have the block's width and height (an 8-bit block ignores the bump image).
PatchResult patchBlock(std::iostream& swp, const TextureEntry& entry, const IndexImage* index,
                       const BumpImage* bump);

// True when the pixels of every row of the entry's block lie inside the SWP
// file (a block of no pixels always does).
bool blockInsideFile(std::iostream& swp, const TextureEntry& entry);
