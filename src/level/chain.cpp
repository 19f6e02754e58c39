#include "level/chain.h"

#include "image/mip.h"
#include "level/block_layout.h"

bool walkChain(std::istream& pid, const DirectoryHeader& header, std::uint32_t first,
               bool onlyFirst, std::vector<ChainBlock>& chain, EntryFault& fault,
               const ChainRule& rule) {
    ChainWalk walk = chainWalkOf(pid, header);
    return nextChain(walk, first, onlyFirst, chain, fault, rule);
}

ChainWalk chainWalkOf(std::istream& pid, const DirectoryHeader& header) {
    return ChainWalk{header, entriesOf(pid, header), {}};
}

bool nextChain(ChainWalk& walk, std::uint32_t first, bool onlyFirst, std::vector<ChainBlock>& chain,
               EntryFault& fault, const ChainRule& rule) {
    chain.clear();
    if (first < (walk.kept.empty() ? walk.cursor.number : walk.kept.front().number)) {
        walk = chainWalkOf(*walk.cursor.pid, walk.header);
    }
    while (!walk.kept.empty() && walk.kept.front().number < first) walk.kept.pop_front();
    // Entry n (first or after it): kept where the walk has passed it, else
    // read, every entry before it checked on the way. What is skipped is
    // below first, so the kept entries run on from first.
    const auto entryAt = [&](std::uint32_t n, TextureEntry& entry) {
        if (n < walk.cursor.number) {
            entry = walk.kept[n - walk.kept.front().number].entry;
            return true;
        }
        if (!skipTo(walk.cursor, n, fault) || !nextEntry(walk.cursor, entry, fault)) return false;
        walk.kept.push_back({n, entry});
        return true;
    };
    TextureEntry entry;
    if (!entryAt(first, entry)) return false;
    chain.push_back({first, entry});
    if (onlyFirst) return true;
    // The entries after it while they lie inside the directory: the last
    // block is textureCount - 1 counted in 32 bits, so a directory that
    // claims no textures doesn't end the chain, and the number never wraps.
    while (chain.back().number < walk.header.textureCount - 1) {
        const std::uint32_t number = chain.back().number + 1;
        if (!entryAt(number, entry)) return false;
        if (entry.mipFlag == 0) break;
        if (rule && !rule(entry, chain.back())) break;
        chain.push_back({number, entry});
    }
    return true;
}

IndexImage halvedIndexLevel(const IndexImage&, const IndexImage& previous, unsigned,
                            const TextureEntry&) {
    IndexImage image = previous;
    halveIndexImage(image);
    return image;
}

std::vector<BlockPatch> mipChainPatches(const std::vector<ChainBlock>& chain,
                                        std::optional<IndexImage> index,
                                        std::optional<BumpImage> bump,
                                        const IndexMipRule& indexRule) {
    std::vector<BlockPatch> patches;
    if (chain.empty()) return patches;
    patches.reserve(chain.size());
    patches.push_back(BlockPatch{chain.front(), std::move(index), std::move(bump)});
    for (std::size_t k = 1; k < chain.size(); ++k) {
        const BlockPatch& before = patches.back();
        BlockPatch next{chain[k], {}, {}};
        if (before.index) {
            next.index = indexRule(*patches.front().index, *before.index, static_cast<unsigned>(k),
                                   chain[k].entry);
        }
        if (before.bump) {
            next.bump = *before.bump;
            halveBumpImage(*next.bump);
        }
        patches.push_back(std::move(next));
    }
    return patches;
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
