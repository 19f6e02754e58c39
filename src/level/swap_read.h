// Reading one block of the SWP file back into images: the patcher's layout
// (level/block_layout.h) read the other way.
#pragma once

#include "image/images.h"
#include "level/block_check.h"
#include "level/texture_entry.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <vector>

// The images of one block: what patchBlock takes to write the block as it is.
struct BlockImages {
    IndexImage index;               // the byte, or bits 15..10 of the word
    std::optional<BumpImage> bump;  // 16-bit blocks: bits 9..0 of the word
};

// Reads the block of entry into out: image row 0 is the block's first row,
// column 0 a row's first pixel. The block must be one checkBlock accepts (its
// result is the result here); ioFailed too when a move or read fails. out is
// left as it was unless the result is ok. Leaves the stream's state clear.
BlockCheck readBlock(std::istream& swp, const TextureEntry& entry, BlockImages& out);

// Reads count pixels of the block of entry, from pixel first on in row order
// (pixel r * width + c is row r, column c), split as readBlock splits them:
// the indices into index, and for a 16-bit block the bump values into bump
// (which may then be null, for none). The block must be one checkBlock
// accepts and the pixels must lie inside it. bytes holds the pixels' bytes on
// their way; each run of them within one row is one read, and a block whose
// rows lie next to one another is one run. False when a read fails. Leaves
// the stream's state clear.
bool readPixels(std::istream& swp, const TextureEntry& entry, std::uint64_t first,
                std::size_t count, std::vector<unsigned char>& bytes, std::uint8_t* index,
                std::uint16_t* bump);
