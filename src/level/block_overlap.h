// Whether blocks of the SWP file share pixel bytes: a plan that writes two
// such blocks would write the later over part of the earlier, so it is
// refused before anything is loaded or written. Rows are compared as
// block_layout.h lays them: the bytes between one row's pixels and the next
// row are not the block's, so textures side by side in one page (their rows
// interleaved) share nothing.
#pragma once

#include "level/block_layout.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Two blocks of a list that hold one byte: their places in the list, first
// before second, and the byte.
struct SharedByte {
    std::size_t first = 0;
    std::size_t second = 0;
    std::uint64_t offset = 0;
};

// The lowest byte that two of the blocks both hold as pixels, and two blocks
// that hold it; none where no two blocks share a byte. A block's rows may
// overlap one another (a pitch below a row's length): that is the block's
// own and not looked at. A block of no rows or no pixels holds nothing. Each
// block ends within 2^64 - 1 bytes (endsWithin(l, UINT64_MAX)), as every
// block that checkBlock passes does, so nothing overflows. Takes time of the
// order of n log n for n blocks whose spans (first byte to last) don't
// cross, and for those whose spans do, of their rows up to the shared byte,
// each taken once.
std::optional<SharedByte> lowestSharedByte(const std::vector<BlockLayout>& blocks);
