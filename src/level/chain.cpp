/*
 * Collects the blocks of one texture from the directory and writes a pair of images into them.
 * walkChain moves one cursor forward and keeps each entry it takes with its number; writeChain
 * goes through that list, halving the images on the way. A rule from halvingRule, passed to
 * walkChain, holds the later blocks to the sizes this halving makes.
 */
#include "level/chain.h"

#include "image/mip.h"
#include "level/block_layout.h"

bool walkChain(std::istream& pid, const DirectoryHeader& header, std::uint32_t first,
               bool onlyFirst, std::vector<ChainBlock>& chain, EntryFault& fault,
               const ChainRule& rule) {
    chain.clear();
    EntryCursor cursor = entriesOf(pid, header);
    TextureEntry entry;
    if (!skipTo(cursor, first, fault) || !nextEntry(cursor, entry, fault)) return false;
    chain.push_back({first, entry});
    if (onlyFirst) return true;
    // The entries after it while they lie inside the directory: the last
    // block is textureCount - 1 counted in 32 bits, so a directory that
    // claims no textures doesn't end the chain, and the number never wraps.
    while (chain.back().number < header.textureCount - 1) {
        // Taken before nextEntry, which moves the cursor on to the following number.
        const std::uint32_t number = cursor.number;
        if (!nextEntry(cursor, entry, fault)) return false;
        if (entry.mipFlag == 0) break;
        if (rule && !rule(entry, chain.back())) break;
        chain.push_back({number, entry});
    }
    return true;
}

ChainWritten writeChain(std::iostream& swp, const std::vector<ChainBlock>& chain, IndexImage* index,
                        BumpImage* bump) {
    ChainWritten done;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        // Halved ahead of a block, not after it, so the images end at the size of the last block
        // tried.
        if (i > 0) {
            if (index != nullptr) halveIndexImage(*index);
            if (bump != nullptr) halveBumpImage(*bump);
        }
        const PatchResult result = patchBlock(swp, chain[i].entry, index, bump);
        if (result != PatchResult::written) {
            done.result = result;
            return done;
        }
        ++done.blocks;
    }
    return done;
}

ChainRule halvingRule(bool indexImage) {
    return [indexImage](const TextureEntry& next, const ChainBlock& previous) {
        if (next.depth == kIndexDepth && !indexImage) return false;
        // Copies, as halvedSize changes its arguments in place.
        std::uint32_t width = previous.entry.width;
        std::uint32_t height = previous.entry.height;
        halvedSize(width, height);
        return next.width == width && next.height == height;
    };
}
