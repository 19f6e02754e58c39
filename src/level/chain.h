// A texture's mip chain: the entry of a block and the entries that follow it
// as its smaller levels (mipFlag non-zero), read in one walk and written with
// one pair of images halved from block to block.
#pragma once

#include "image/images.h"
#include "level/directory.h"
#include "level/swap_patch.h"
#include "level/texture_entry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <vector>

// One block of a chain: its number in the directory and its entry.
struct ChainBlock {
    std::uint32_t number = 0;
    TextureEntry entry;
};

// Whether the next entry (already known to continue the chain by its
// mipFlag) is taken into the chain; the chain ends before the first that
// isn't. previous is the last block taken.
using ChainRule = std::function<bool(const TextureEntry& next, const ChainBlock& previous)>;

// The chain texloom writes from one pair of images, halved from block to
// block: each next entry of the size halvedSize makes of the block before
// it, and, where there is no index image (only bump values), no 8-bit entry
// (it would be left with nothing to write).
ChainRule halvingRule(bool indexImage);

// Block `first` and, unless onlyFirst, each following entry while its mipFlag
// is non-zero (and `rule`, where given, takes it), up to the end of the
// directory (block textureCount - 1), in one walk from the directory's start. False
// when an entry the walk needs can't be read: fault tells where and why, and
// chain holds the blocks read before it.
bool walkChain(std::istream& pid, const DirectoryHeader& header, std::uint32_t first,
               bool onlyFirst, std::vector<ChainBlock>& chain, EntryFault& fault,
               const ChainRule& rule = {});

// What writeChain did: how many blocks of the chain it wrote, and how the
// block after them (if any) failed.
struct ChainWritten {
    std::size_t blocks = 0;
    PatchResult result = PatchResult::written;
};

// Writes the images into each block of the chain in turn, halving them
// (in place) before every block after the first. index or bump may be null,
// as patchBlock takes them. Stops at the first block that can't be written.
ChainWritten writeChain(std::iostream& swp, const std::vector<ChainBlock>& chain, IndexImage* index,
                        BumpImage* bump);
