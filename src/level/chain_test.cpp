/*
 * Builds small texture directories in memory and checks how chains are walked through them and how
 * images are made for each level. Entries are serialised by the directory's own writers into a
 * string stream, so the walks parse real bytes through the same window and checks as a file. The
 * walkChain tests fix what a chain is; the nextChain tests then use walkChain as the reference for
 * a walk shared by many chains, including its faults and how much it reads. The last test needs no
 * stream: it hands mipChainPatches a hand-made chain and small images whose pixel values reveal
 * their source.
 */
#include "level/chain.h"

#include "level/directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// count goes into the header independently of how many entries are written, so a directory can
// claim to end before its bytes do. The offset 16 is kHeaderSize: the entries start right after
// the header.
std::istringstream pidOf(const std::vector<TextureEntry>& entries, std::uint32_t count) {
    Bytes bytes;
    appendDirectoryHeader(bytes, DirectoryHeader{16, count});
    for (const TextureEntry& e : entries) appendEntry(bytes, e);
    return std::istringstream(std::string(bytes.begin(), bytes.end()),
                              std::ios::in | std::ios::binary);
}

// A square entry with tightly packed rows: side 9 at depth 16 gives a pitch of 9 * 16 / 8 = 18
// bytes. The default size is kMinEntrySize, the smallest the reader accepts.
TextureEntry entry(std::uint32_t side, std::uint32_t depth, std::uint32_t mipFlag,
                   std::uint32_t size = 56) {
    return TextureEntry{size, 0, side, side, side * depth / 8, depth, mipFlag};
}

std::vector<std::uint32_t> numbers(const std::vector<ChainBlock>& chain) {
    std::vector<std::uint32_t> out;
    for (const ChainBlock& b : chain) out.push_back(b.number);
    return out;
}

// 0: a texture of its own; 1-3 a chain (3 of another depth and a size that
// doesn't halve); 4 begins another texture; 5 a mip level that is the
// directory's last entry.
const std::vector<TextureEntry> kEntries = {entry(64, 8, 0), entry(32, 8, 0), entry(16, 8, 1),
                                            entry(9, 16, 1), entry(8, 8, 0),  entry(4, 8, 1)};

TEST(WalkChain, FollowsMipFlagsToTheEndOfTheDirectory) {
    struct Case {
        const char* name;
        std::uint32_t first;
        bool onlyFirst;
        std::uint32_t count;
        std::vector<std::uint32_t> want;
    };
    // With count 3 the bytes of entry 3 are still there with mipFlag 1, so it is textureCount
    // alone that stops the chain at block 2.
    const Case cases[] = {
        {"a texture of its own", 0, false, 6, {0}},
        {"the chain, whatever the sizes and depths", 1, false, 6, {1, 2, 3}},
        {"from the middle of a chain", 2, false, 6, {2, 3}},
        {"only the first", 1, true, 6, {1}},
        {"up to the directory's end", 4, false, 6, {4, 5}},
        {"the directory ends inside the chain", 1, false, 3, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pid = pidOf(kEntries, c.count);
        std::vector<ChainBlock> chain;
        EntryFault fault;
        ASSERT_TRUE(
            walkChain(pid, DirectoryHeader{16, c.count}, c.first, c.onlyFirst, chain, fault));
        EXPECT_EQ(c.want, numbers(chain));
        // Numbers alone wouldn't show an entry stored under the wrong number, so the last one's
        // fields are compared too. This needs a non-empty want.
        EXPECT_EQ(kEntries[c.want.back()], chain.back().entry);
    }
}

TEST(WalkChain, TheRuleEndsTheChainEarlier) {
    auto pid = pidOf(kEntries, 6);
    std::vector<ChainBlock> chain;
    EntryFault fault;
    const ChainRule sameDepth = [](const TextureEntry& next, const ChainBlock& previous) {
        return next.depth == previous.entry.depth;
    };
    // Without the rule this chain is 1, 2, 3; entry 3 has depth 16 against the 8 of block 2, so
    // the rule drops it.
    ASSERT_TRUE(walkChain(pid, DirectoryHeader{16, 6}, 1, false, chain, fault, sameDepth));
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2}), numbers(chain));
}

TEST(WalkChain, ABadEntryInTheChainIsAFault) {
    std::vector<TextureEntry> entries = kEntries;
    // appendEntry still writes 56 bytes for this entry, so the file isn't short and the fault can
    // come from the size word alone.
    entries[3].entrySize = 8;  // below the minimum
    auto pid = pidOf(entries, 6);
    std::vector<ChainBlock> chain;
    EntryFault fault;
    EXPECT_FALSE(walkChain(pid, DirectoryHeader{16, 6}, 1, false, chain, fault));
    EXPECT_EQ(EntryFault::belowMinimum, fault.kind);
    EXPECT_EQ(3u, fault.entry);
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2}), numbers(chain));
}

// The chains of many blocks in one walk: each as walkChain walks it, whether
// it starts after the one before, inside it, at the entry that ended it, or
// (out of order) before it.
TEST(NextChain, EachChainAsWalkChainWalksIt) {
    struct Step {
        std::uint32_t first;
        bool onlyFirst;
    };
    // Chain 0 reads entry 1 to learn that it ends there, and chain 1 takes that entry from the
    // kept ones. Chain 2 lies wholly in what chain 1 read. Going from 5 back to 1 is the one step
    // that restarts the walk; the following 3 then has to skip over entry 2.
    const Step steps[] = {{0, false}, {1, false}, {2, false}, {2, true}, {4, false},
                          {5, false}, {1, true},  {3, false}, {5, false}};
    auto pid = pidOf(kEntries, 6);
    ChainWalk walk = chainWalkOf(pid, DirectoryHeader{16, 6});
    for (const Step& step : steps) {
        SCOPED_TRACE(step.first);
        std::vector<ChainBlock> got;
        std::vector<ChainBlock> want;
        EntryFault fault;
        ASSERT_TRUE(nextChain(walk, step.first, step.onlyFirst, got, fault));
        // The reference walk gets its own stream, so it can't move the one the shared walk reads
        // from.
        auto alone = pidOf(kEntries, 6);
        ASSERT_TRUE(
            walkChain(alone, DirectoryHeader{16, 6}, step.first, step.onlyFirst, want, fault));
        EXPECT_EQ(numbers(want), numbers(got));
        // A mismatch in the numbers above doesn't stop the test, so the loop is bounded by both
        // sizes.
        for (std::size_t i = 0; i < want.size() && i < got.size(); ++i) {
            EXPECT_EQ(want[i].entry, got[i].entry);
        }
    }
}

TEST(NextChain, ABadEntryIsFoundByTheChainThatReachesIt) {
    std::vector<TextureEntry> entries = kEntries;
    entries[3].entrySize = 8;  // below the minimum
    auto pid = pidOf(entries, 6);
    ChainWalk walk = chainWalkOf(pid, DirectoryHeader{16, 6});
    std::vector<ChainBlock> chain;
    EntryFault fault;
    ASSERT_TRUE(nextChain(walk, 0, false, chain, fault));
    ASSERT_TRUE(nextChain(walk, 1, true, chain, fault));
    // Entry 1 is a kept one, entry 2 is read, and entry 3 is refused. The two earlier calls
    // succeed because they never get as far as entry 3.
    EXPECT_FALSE(nextChain(walk, 1, false, chain, fault));
    EXPECT_EQ(EntryFault::belowMinimum, fault.kind);
    EXPECT_EQ(3u, fault.entry);
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2}), numbers(chain));
}

// A stream that counts the bytes read from it.
class CountingBuffer : public std::stringbuf {
public:
    explicit CountingBuffer(const std::string& bytes)
        : std::stringbuf(bytes, std::ios::in | std::ios::binary) {}
    std::uint64_t read = 0;

protected:
    // istream::read fetches its bytes through this call. What was delivered is counted, not what
    // was asked for, as the two differ at the end of the data.
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        const std::streamsize got = std::stringbuf::xsgetn(s, n);
        read += static_cast<std::uint64_t>(got);
        return got;
    }
};

// 20,000 blocks, every other one a chain of two: their chains walked in
// order read the directory about once, not once for each.
TEST(NextChain, ManyChainsReadTheDirectoryOnce) {
    constexpr std::uint32_t kCount = 20000;
    Bytes bytes;
    appendDirectoryHeader(bytes, DirectoryHeader{16, kCount});
    // Even entries are 8 x 8 with mipFlag 0, odd ones 4 x 4 with mipFlag 1, so each pair is one
    // chain.
    for (std::uint32_t n = 0; n < kCount; ++n) appendEntry(bytes, entry(8 >> (n % 2), 8, n % 2));
    CountingBuffer buffer(std::string(bytes.begin(), bytes.end()));
    std::istream pid(&buffer);
    ChainWalk walk = chainWalkOf(pid, DirectoryHeader{16, kCount});
    std::vector<ChainBlock> chain;
    EntryFault fault;
    for (std::uint32_t n = 0; n < kCount; n += 2) {
        ASSERT_TRUE(nextChain(walk, n, false, chain, fault));
        ASSERT_EQ((std::vector<std::uint32_t>{n, n + 1}), numbers(chain));
    }
    // Not an exact match, because a window refill can read again the start of an entry cut off at
    // the old window's end. The directory is 16 + 20000 * 56 = 1,120,016 bytes; restarting for
    // each chain would go far past twice that.
    EXPECT_LT(buffer.read, 2 * bytes.size());
}

// A chain of 4 x 4, 2 x 2 and 1 x 1: each level's images made from the one
// before by halving, or by the rule given; a part not given stays so.
TEST(MipChainPatches, EachLevelMadeFromTheLevelBeforeOrByTheRule) {
    const std::vector<ChainBlock> chain = {{0, TextureEntry{56, 0, 4, 4, 8, 16, 0}},
                                           {1, TextureEntry{56, 32, 2, 2, 4, 16, 1}},
                                           {2, TextureEntry{56, 40, 1, 1, 2, 16, 1}}};
    IndexImage index{4, 4, {}};
    BumpImage bump{4, 4, {}};
    // Pixel (x, y) holds y * 4 + x, and the bump values the same plus 100, so a value tells which
    // pixel it came from.
    for (std::uint8_t i = 0; i < 16; ++i) {
        index.pixels.push_back(i);
        bump.values.push_back(static_cast<std::uint16_t>(100 + i));
    }

    const std::vector<BlockPatch> halved = mipChainPatches(chain, index, bump);
    ASSERT_EQ(3u, halved.size());
    EXPECT_EQ(index.pixels, halved[0].index->pixels);
    // Halving keeps the top left pixel of each 2 x 2 square: 0 and 2 from row 0, 8 and 10 from row
    // 2. An average would give other values.
    EXPECT_EQ((std::vector<std::uint8_t>{0, 2, 8, 10}), halved[1].index->pixels);
    EXPECT_EQ((std::vector<std::uint16_t>{100, 102, 108, 110}), halved[1].bump->values);
    EXPECT_EQ((std::vector<std::uint8_t>{0}), halved[2].index->pixels);
    EXPECT_EQ((std::vector<std::uint16_t>{100}), halved[2].bump->values);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(chain[k].number, halved[k].block.number);

    // The rule sees the top level, the level before and the level's entry.
    const IndexMipRule fromTop = [](const IndexImage& top, const IndexImage& previous,
                                    unsigned level, const TextureEntry& entry) {
        // The sum depends on all three arguments: level 1 gives 15 + 16 + 1 = 32, level 2 gives 15
        // + 4 + 2 = 21. Were the top passed as previous at level 2, it would be 33.
        const auto value =
            static_cast<std::uint8_t>(top.pixels[15] + previous.pixels.size() + level);
        return IndexImage{
            entry.width, entry.height,
            std::vector<std::uint8_t>(std::size_t{entry.width} * entry.height, value)};
    };
    const std::vector<BlockPatch> ruled = mipChainPatches(chain, index, std::nullopt, fromTop);
    EXPECT_EQ((std::vector<std::uint8_t>(4, 15 + 16 + 1)), ruled[1].index->pixels);
    EXPECT_EQ((std::vector<std::uint8_t>{15 + 4 + 2}), ruled[2].index->pixels);
    EXPECT_FALSE(ruled[1].bump || ruled[2].bump);

    // With no index image the default index rule is never called, and the bump images are still
    // halved down to the last level.
    const std::vector<BlockPatch> bumpOnly = mipChainPatches(chain, std::nullopt, bump);
    EXPECT_FALSE(bumpOnly[0].index || bumpOnly[2].index);
    EXPECT_EQ((std::vector<std::uint16_t>{100}), bumpOnly[2].bump->values);
}

}  // namespace
