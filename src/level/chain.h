// A texture's mip chain: the entry of a block and the entries that follow it
// as its smaller levels (mipFlag non-zero), read in one walk and written with
// images made for each level from the top level's.
#pragma once

#include "image/images.h"
#include "level/directory.h"
#include "level/swap_patch.h"
#include "level/texture_entry.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iostream>
#include <optional>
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

// The chains of many blocks, taken in the order of their first blocks, in
// one walk over the directory: each entry is read and checked once. A chain
// may start inside the one before it or at the entry that ended it, so the
// entries from the last chain's first block on are kept (as many as the
// longest chain, never as many as the directory claims). Made by
// chainWalkOf; the fields are the walk's own.
struct ChainWalk {
    DirectoryHeader header;
    EntryCursor cursor;
    std::deque<ChainBlock> kept;  // the entries read, up to cursor.number - 1
};

// A walk at entry 0 of the directory the header describes.
ChainWalk chainWalkOf(std::istream& pid, const DirectoryHeader& header);

// The chain of block `first` as walkChain gives it, by the walk. A first
// below the first block of the chain asked for before starts the walk anew
// from entry 0.
bool nextChain(ChainWalk& walk, std::uint32_t first, bool onlyFirst, std::vector<ChainBlock>& chain,
               EntryFault& fault, const ChainRule& rule = {});

// The new pixels of one block: its entry and the images written into it. A
// part not given keeps what the block holds (a 16-bit block's indices or bump
// values); an 8-bit block takes only the index image.
struct BlockPatch {
    ChainBlock block;
    std::optional<IndexImage> index;
    std::optional<BumpImage> bump;
};

// How a chain's index image for mip level k (1 or more) is made: from the
// top level's image, the level before it (k - 1, the top for k = 1) and the
// level's entry, whose size the image must have.
using IndexMipRule = std::function<IndexImage(const IndexImage& top, const IndexImage& previous,
                                              unsigned level, const TextureEntry& entry)>;

// texloom's rule: the level before, halved (halveIndexImage).
IndexImage halvedIndexLevel(const IndexImage& top, const IndexImage& previous, unsigned level,
                            const TextureEntry& entry);

// The images of every block of the chain (walkChain's, its first block the
// top level): the top level gets index and bump as given, each level after
// it the index image indexRule makes and the bump image of the level before,
// halved. A part not given stays not given on every level.
std::vector<BlockPatch> mipChainPatches(const std::vector<ChainBlock>& chain,
                                        std::optional<IndexImage> index,
                                        std::optional<BumpImage> bump,
                                        const IndexMipRule& indexRule = halvedIndexLevel);
