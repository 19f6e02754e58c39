#include "level/swap_patch.h"

#include "io/little_endian.h"
#include "test_support/bytes.h"
#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<unsigned char>;

using test_support::pattern;

IndexImage indexImage(std::uint32_t width, std::uint32_t height, std::uint8_t base) {
    IndexImage image{width, height, {}};
    for (std::uint32_t i = 0; i < width * height; ++i)
        image.pixels.push_back(static_cast<std::uint8_t>(base + i));
    return image;
}

IndexImage uniformIndex(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
    return IndexImage{width, height, std::vector<std::uint8_t>(std::size_t{width} * height, value)};
}

BumpImage uniformBump(std::uint32_t width, std::uint32_t height, std::uint16_t value) {
    return BumpImage{width, height, std::vector<std::uint16_t>(width * height, value)};
}

// Each test gets a folder of its own for its SWP file, removed afterwards.
class SwapPatchTest : public ::testing::Test {
protected:
    // The folder can only go once nothing holds its files open.
    void TearDown() override { swp_.close(); }

    // Writes the bytes as the SWP file and opens it for update as the run does.
    void open(const Bytes& bytes) {
        original_ = bytes;
        swp_.close();
        path_ = scratch_.write("level.swp", bytes);
        swp_.open(path_, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(swp_.is_open());
    }

    // The file as it is on disk now.
    Bytes onDisk() const {
        std::ifstream in(path_, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void setBlock(std::uint32_t offset, std::uint32_t width, std::uint32_t height,
                  std::uint32_t pitch, std::uint32_t depth) {
        entry_ = TextureEntry{56, offset, width, height, pitch, depth, 0};
    }

    // original_ with an 8-bit image's first rows x cols pixels put in the block.
    Bytes withIndexRows(const Bytes& base, const IndexImage& image, std::size_t rows,
                        std::size_t cols) const {
        Bytes want = base;
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t c = 0; c < cols; ++c) {
                want[entry_.swpOffset + r * entry_.pitch + c] = image.pixels[r * image.width + c];
            }
        }
        return want;
    }

    ScratchFolder scratch_ = ScratchFolder::forCurrentTest("swp-");
    fs::path path_;
    Bytes original_;
    std::fstream swp_;
    TextureEntry entry_;
};

TEST_F(SwapPatchTest, EightBitRowsSkipThePaddingBetweenRows) {
    open(pattern(200));
    setBlock(20, 5, 4, 9, 8);
    const IndexImage image = indexImage(5, 4, 100);
    ASSERT_EQ(PatchResult::written, patchBlock(swp_, entry_, &image, nullptr));
    // Rows at 20, 29, 38, 47; bytes 25..28 etc. and everything outside stay.
    EXPECT_EQ(withIndexRows(original_, image, 4, 5), onDisk());
}

// A 3 x 2 block of 16-bit words with two bytes between rows; every word
// starts out as `old`.
TEST_F(SwapPatchTest, SixteenBitWordsKeepTheBitsOfTheMissingImage) {
    struct Case {
        const char* name;
        bool withIndex;
        bool withBump;
        std::uint16_t old;
        std::uint8_t index;
        std::uint16_t bump;
        std::uint16_t want;
    };
    const std::vector<Case> cases = {
        {"index only keeps bits 9..0", true, false, 0xA5A5, 42, 0x155, 0xA9A5},
        {"bump only keeps bits 15..10", false, true, 0xA5A5, 42, 0x155, 0xA555},
        {"both replace every bit", true, true, 0xA5A5, 42, 0x155, 0xA955},
        {"index 65 is stored as 1", true, false, 0xFFFF, 65, 0, 0x07FF},
        {"bump 0x7FF is stored as 0x3FF", false, true, 0x0000, 0, 0x7FF, 0x03FF},
        {"both at their limits", true, true, 0x0000, 65, 0x7FF, 0x07FF},
        {"both: a bump's bits above 9 never reach the index", true, true, 0x0000, 42, 0xFFFF,
         0xABFF},
    };
    constexpr std::uint32_t kOffset = 10;
    constexpr std::uint32_t kPitch = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = pattern(40);
        for (std::size_t r = 0; r < 2; ++r) {
            for (std::size_t col = 0; col < 3; ++col)
                put16le(bytes.data() + kOffset + r * kPitch + 2 * col, c.old);
        }
        open(bytes);
        setBlock(kOffset, 3, 2, kPitch, 16);
        const IndexImage index = uniformIndex(3, 2, c.index);
        const BumpImage bump = uniformBump(3, 2, c.bump);
        ASSERT_EQ(PatchResult::written, patchBlock(swp_, entry_, c.withIndex ? &index : nullptr,
                                                   c.withBump ? &bump : nullptr));
        Bytes want = bytes;
        for (std::size_t r = 0; r < 2; ++r) {
            for (std::size_t col = 0; col < 3; ++col)
                put16le(want.data() + kOffset + r * kPitch + 2 * col, c.want);
        }
        EXPECT_EQ(want, onDisk());
    }
}

// Each pixel lands at its own place: row r, column c of the images goes to
// row r, column c of the block, low byte first.
TEST_F(SwapPatchTest, SixteenBitPixelsLandInPlace) {
    open(pattern(64));
    setBlock(6, 2, 3, 10, 16);
    const IndexImage index = indexImage(2, 3, 1);  // 1..6
    const BumpImage bump{2, 3, {0x101, 0x102, 0x103, 0x104, 0x105, 0x106}};
    ASSERT_EQ(PatchResult::written, patchBlock(swp_, entry_, &index, &bump));
    const Bytes got = onDisk();
    Bytes want = original_;
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 2; ++c) {
            const std::size_t i = r * 2 + c;
            put16le(want.data() + 6 + r * 10 + 2 * c,
                    static_cast<std::uint16_t>(((1 + i) << 10) | (0x101 + i)));
        }
    }
    EXPECT_EQ(want, got);
    EXPECT_EQ(0x0501, get16le(got.data() + 6));  // index 1, bump 0x101
}

// A block of more than a megabyte is moved in several pieces: every row,
// with or without bytes between rows, must come out as if written alone.
TEST_F(SwapPatchTest, LargeSixteenBitBlocksComeOutWhole) {
    constexpr std::uint32_t kWidth = 1024;
    constexpr std::uint32_t kHeight = 700;
    constexpr std::uint32_t kOffset = 333;
    IndexImage index{kWidth, kHeight, std::vector<std::uint8_t>(kWidth * kHeight)};
    BumpImage bump{kWidth, kHeight, std::vector<std::uint16_t>(kWidth * kHeight)};
    for (std::size_t i = 0; i < index.pixels.size(); ++i) {
        index.pixels[i] = static_cast<std::uint8_t>(i % 64);
        bump.values[i] = static_cast<std::uint16_t>(i % 1021);
    }
    for (std::uint32_t gap : {0u, 16u}) {
        for (int images = 1; images <= 3; ++images) {
            const bool withIndex = images & 1;
            const bool withBump = images & 2;
            SCOPED_TRACE(testing::Message()
                         << "gap " << gap << ", index " << withIndex << ", bump " << withBump);
            const std::uint32_t pitch = kWidth * 2 + gap;
            open(pattern(kOffset + std::size_t{kHeight} * pitch + 50));
            setBlock(kOffset, kWidth, kHeight, pitch, 16);
            ASSERT_EQ(PatchResult::written, patchBlock(swp_, entry_, withIndex ? &index : nullptr,
                                                       withBump ? &bump : nullptr));
            Bytes want = original_;
            for (std::size_t r = 0; r < kHeight; ++r) {
                for (std::size_t c = 0; c < kWidth; ++c) {
                    const std::size_t at = kOffset + r * pitch + 2 * c;
                    const std::size_t i = r * kWidth + c;
                    const std::uint16_t old = get16le(want.data() + at);
                    const unsigned high = withIndex ? index.pixels[i] << 10 : old & 0xFC00u;
                    const unsigned low = withBump ? bump.values[i] & 0x3FFu : old & 0x3FFu;
                    put16le(want.data() + at, static_cast<std::uint16_t>(high | low));
                }
            }
            EXPECT_EQ(want, onDisk());
        }
    }
}

TEST_F(SwapPatchTest, EachBlockOfAChainIsWrittenAtItsOwnOffset) {
    open(pattern(160));
    const IndexImage first = indexImage(4, 2, 200);
    const IndexImage second = indexImage(2, 1, 50);

    setBlock(10, 4, 2, 4, 8);
    ASSERT_EQ(PatchResult::written, patchBlock(swp_, entry_, &first, nullptr));
    Bytes want = withIndexRows(original_, first, 2, 4);

    // Leave the stream somewhere else, and failed, before the next block.
    swp_.seekg(0, std::ios::end);
    swp_.get();
    ASSERT_FALSE(swp_.good());

    setBlock(100, 2, 1, 2, 8);
    ASSERT_EQ(PatchResult::written, patchBlock(swp_, entry_, &second, nullptr));
    want = withIndexRows(want, second, 1, 2);
    EXPECT_EQ(want, onDisk());
}

TEST_F(SwapPatchTest, RefusesBlocksItCannotWriteAndLeavesTheFile) {
    struct Case {
        const char* name;
        std::uint32_t depth;
        bool withIndex;
        bool withBump;
        PatchResult want;
    };
    const std::vector<Case> cases = {
        {"depth 24", 24, true, true, PatchResult::refused},
        {"depth 0", 0, true, false, PatchResult::refused},
        {"depth 32", 32, false, true, PatchResult::refused},
        {"8-bit with bump only", 8, false, true, PatchResult::missingImage},
        {"8-bit without images", 8, false, false, PatchResult::missingImage},
        {"16-bit without images", 16, false, false, PatchResult::missingImage},
    };
    const IndexImage index = uniformIndex(4, 4, 9);
    const BumpImage bump = uniformBump(4, 4, 0x3FF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(pattern(128));
        setBlock(8, 4, 4, 8, c.depth);
        EXPECT_EQ(c.want, patchBlock(swp_, entry_, c.withIndex ? &index : nullptr,
                                     c.withBump ? &bump : nullptr));
        swp_.close();
        EXPECT_EQ(original_, onDisk());
    }
}

TEST_F(SwapPatchTest, EmptyBlockChangesNothing) {
    for (std::uint32_t depth : {8u, 16u}) {
        for (auto [width, height] : {std::pair{0u, 4u}, std::pair{4u, 0u}}) {
            SCOPED_TRACE(testing::Message() << depth << "-bit " << width << " x " << height);
            const IndexImage index = uniformIndex(width, height, 9);
            const BumpImage bump = uniformBump(width, height, 0x3FF);
            open(pattern(64));
            setBlock(4, width, height, 8, depth);
            EXPECT_EQ(PatchResult::written, patchBlock(swp_, entry_, &index, &bump));
            swp_.close();
            EXPECT_EQ(original_, onDisk());
        }
    }
}

// Every image given must have the block's size: one that doesn't is refused
// by name before anything is written, whichever of the images it is. An
// 8-bit block takes no bump image, so the bump image's size doesn't matter there.
TEST_F(SwapPatchTest, ImageOfAnotherSizeIsRefusedAndNothingWritten) {
    struct Case {
        const char* name;
        std::uint32_t depth;
        std::uint32_t blockWidth, blockHeight;
        std::uint32_t indexWidth, indexHeight;  // 0 x 0: no index image given
        std::uint32_t bumpWidth, bumpHeight;    // 0 x 0: no bump image given
        PatchResult want;
    };
    const std::vector<Case> cases = {
        {"8-bit, smaller image", 8, 4, 3, 3, 2, 0, 0, PatchResult::sizeMismatch},
        {"8-bit, larger image", 8, 4, 3, 6, 5, 0, 0, PatchResult::sizeMismatch},
        {"8-bit, narrower but taller", 8, 4, 3, 2, 7, 0, 0, PatchResult::sizeMismatch},
        {"8-bit, width and height swapped", 8, 4, 3, 3, 4, 0, 0, PatchResult::sizeMismatch},
        {"8-bit, no rows in the block", 8, 4, 0, 4, 3, 0, 0, PatchResult::sizeMismatch},
        {"16-bit, index image only, smaller", 16, 3, 3, 2, 3, 0, 0, PatchResult::sizeMismatch},
        {"16-bit, bump image only, shorter", 16, 3, 3, 0, 0, 3, 2, PatchResult::sizeMismatch},
        {"16-bit, index fits but bump doesn't", 16, 3, 3, 3, 3, 5, 2, PatchResult::sizeMismatch},
        {"16-bit, bump fits but index doesn't", 16, 3, 3, 2, 4, 3, 3, PatchResult::sizeMismatch},
        {"8-bit ignores a bump image of any size", 8, 4, 3, 4, 3, 9, 9, PatchResult::written},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(pattern(100));
        setBlock(12, c.blockWidth, c.blockHeight, 8, c.depth);
        const IndexImage index = indexImage(c.indexWidth, c.indexHeight, 50);
        const BumpImage bump = uniformBump(c.bumpWidth, c.bumpHeight, 0x2AA);
        const bool withIndex = c.indexWidth != 0;
        const bool withBump = c.bumpWidth != 0;
        EXPECT_EQ(c.want, patchBlock(swp_, entry_, withIndex ? &index : nullptr,
                                     withBump ? &bump : nullptr));
        swp_.close();
        const Bytes want = c.want == PatchResult::written
                               ? withIndexRows(original_, index, c.blockHeight, c.blockWidth)
                               : original_;
        EXPECT_EQ(want, onDisk());
    }
}

// Rows that run past the end of the file are refused before anything is
// written: the file keeps its bytes and its length.
TEST_F(SwapPatchTest, BlocksPastTheEndOfTheFileFail) {
    struct Case {
        const char* name;
        std::uint32_t offset;
        std::uint32_t depth;
        bool withIndex;
        bool withBump;
    };
    const std::vector<Case> cases = {
        {"16-bit, last row cut short", 90, 16, false, true},
        {"16-bit with both images, last row cut short", 90, 16, true, true},
        {"16-bit, whole block beyond the end", 500, 16, true, false},
        {"8-bit, last row cut short", 95, 8, true, false},
        {"8-bit, whole block beyond the end", 0xFFFFFFF0, 8, true, false},
    };
    const IndexImage index = uniformIndex(4, 2, 7);
    const BumpImage bump = uniformBump(4, 2, 0x1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(pattern(100));
        setBlock(c.offset, 4, 2, 8, c.depth);
        EXPECT_EQ(PatchResult::refused, patchBlock(swp_, entry_, c.withIndex ? &index : nullptr,
                                                   c.withBump ? &bump : nullptr));
        swp_.close();
        EXPECT_EQ(original_, onDisk());
    }
}

// A block that ends exactly at the end of the file is inside it.
TEST_F(SwapPatchTest, BlockEndingAtTheEndOfTheFileIsWritten) {
    open(pattern(100));
    setBlock(88, 4, 2, 8, 8);  // rows at 88 and 96, the last ending at 100
    const IndexImage image = indexImage(4, 2, 40);
    ASSERT_EQ(PatchResult::written, patchBlock(swp_, entry_, &image, nullptr));
    EXPECT_EQ(withIndexRows(original_, image, 2, 4), onDisk());
}

TEST_F(SwapPatchTest, ClosedStreamFails) {
    open(pattern(32));
    swp_.close();
    const IndexImage index = uniformIndex(2, 2, 1);
    for (std::uint32_t depth : {8u, 16u}) {
        SCOPED_TRACE(depth);
        setBlock(0, 2, 2, 4, depth);
        EXPECT_EQ(PatchResult::ioFailed, patchBlock(swp_, entry_, &index, nullptr));
    }
    EXPECT_EQ(original_, onDisk());
}

}  // namespace

// Writing the blocks back after a write that failed -------------------------------
namespace {

// A writer in the patcher's place that lets `allowed` bytes through and then
// fails (the write that would pass the count writes what fits), counting
// every byte it is asked for and where the writes start.
struct TestWriter {
    static inline std::uint64_t allowed = 0;
    static inline std::uint64_t asked = 0;
    static inline std::vector<std::uint64_t> starts;

    static bool write(std::iostream& swp, const unsigned char* bytes, std::size_t n) {
        starts.push_back(static_cast<std::uint64_t>(swp.tellp()));
        asked += n;
        if (n > allowed) {
            writeToStream(swp, bytes, static_cast<std::size_t>(allowed));
            allowed = 0;
            return false;
        }
        allowed -= n;
        return writeToStream(swp, bytes, n);
    }
};

class PutBackTest : public SwapPatchTest {
protected:
    void SetUp() override {
        TestWriter::allowed = 0;
        TestWriter::asked = 0;
        TestWriter::starts.clear();
        setSwapWriter(TestWriter::write);
    }
    void TearDown() override {
        setSwapWriter(nullptr);
        SwapPatchTest::TearDown();
    }

    // Lets `allowed` bytes through, then every write fails.
    static void failAfter(std::uint64_t allowed) { TestWriter::allowed = allowed; }
    // Every write goes through from here on, counted afresh.
    static void writeFreely() {
        TestWriter::allowed = UINT64_MAX;
        TestWriter::asked = 0;
        TestWriter::starts.clear();
    }
    // Closes the stream that failed and opens the file afresh, as the run does.
    void reopen() {
        swp_.close();
        swp_.clear();
        swp_.open(path_, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(swp_.is_open());
    }
};

struct PutBackCase {
    const char* name;
    std::uint32_t width, height, pitch, depth;
    bool withIndex, withBump;
    std::uint64_t failAfter;  // bytes the patch writes before its write fails
};

class PutBackCases : public PutBackTest, public testing::WithParamInterface<PutBackCase> {};

TEST_P(PutBackCases, BlockHalfWrittenIsPutBackAsItWas) {
    const PutBackCase& c = GetParam();
    open(pattern(40 + std::size_t{c.height} * c.pitch + 40));
    setBlock(40, c.width, c.height, c.pitch, c.depth);
    KeptBytes kept;
    ASSERT_TRUE(keepBlocks(swp_, {entry_}, kept));
    const IndexImage index = uniformIndex(c.width, c.height, 0x3F);
    const BumpImage bump = uniformBump(c.width, c.height, 0x155);

    failAfter(c.failAfter);
    ASSERT_EQ(PatchResult::ioFailed, patchBlock(swp_, entry_, c.withIndex ? &index : nullptr,
                                                c.withBump ? &bump : nullptr));
    reopen();
    ASSERT_NE(original_, onDisk()) << "the failed write left nothing to put back";

    writeFreely();
    EXPECT_TRUE(restoreBlock(swp_, entry_, kept));
    swp_.close();
    EXPECT_EQ(original_, onDisk());
}

INSTANTIATE_TEST_SUITE_P(
    SwapPatch, PutBackCases,
    testing::Values(
        // One write of all rows, cut in the middle of a row.
        PutBackCase{"EightBitContiguous", 16, 16, 16, 8, true, false, 100},
        // A write per row; the padding between rows is never written back.
        PutBackCase{"EightBitPadded", 16, 16, 21, 8, true, false, 16 * 5 + 3},
        PutBackCase{"SixteenBitIndexOnly", 8, 16, 16, 16, true, false, 16 * 7 + 1},
        PutBackCase{"SixteenBitBothPadded", 8, 16, 24, 16, true, true, 16 * 3 + 15}),
    [](const testing::TestParamInfo<PutBackCase>& info) { return std::string(info.param.name); });

// Only the rows that changed are written back, and only their pixels: a row
// that was never written may lie in a hole of a sparse file on a full disk,
// where writing it would fail.
TEST_F(PutBackTest, OnlyTheChangedRowsPixelsAreWrittenBack) {
    struct Case {
        const char* name;
        std::uint32_t pitch;
        std::vector<std::uint64_t> starts;  // where the writes back begin
        std::uint64_t bytes;                // how many bytes they write
    };
    // 8 x 6 block at 10; the patch gets through rows 0 and 1 and 3 bytes of row 2.
    const std::vector<Case> cases = {
        {"contiguous: one run of rows 0 to 2", 8, {10}, 24},
        {"padded: rows 0, 1 and 2 each by itself", 13, {10, 23, 36}, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(pattern(10 + 6 * std::size_t{c.pitch} + 10));
        setBlock(10, 8, 6, c.pitch, 8);
        KeptBytes kept;
        ASSERT_TRUE(keepBlocks(swp_, {entry_}, kept));
        const IndexImage index = uniformIndex(8, 6, 0xC3);
        failAfter(8 * 2 + 3);
        ASSERT_EQ(PatchResult::ioFailed, patchBlock(swp_, entry_, &index, nullptr));
        reopen();

        writeFreely();
        EXPECT_TRUE(restoreBlock(swp_, entry_, kept));
        EXPECT_EQ(c.starts, TestWriter::starts);
        EXPECT_EQ(c.bytes, TestWriter::asked);
        swp_.close();
        EXPECT_EQ(original_, onDisk());
    }
}

TEST_F(PutBackTest, UnchangedBlockIsNotWrittenAtAll) {
    open(pattern(100));
    setBlock(12, 4, 4, 9, 8);
    KeptBytes kept;
    ASSERT_TRUE(keepBlocks(swp_, {entry_}, kept));
    writeFreely();
    EXPECT_TRUE(restoreBlock(swp_, entry_, kept));
    EXPECT_EQ(0u, TestWriter::asked);
}

TEST_F(PutBackTest, WriteBackThatFailsSaysSo) {
    open(pattern(100));
    setBlock(8, 8, 4, 8, 8);
    KeptBytes kept;
    ASSERT_TRUE(keepBlocks(swp_, {entry_}, kept));
    const IndexImage index = uniformIndex(8, 4, 0xC3);
    failAfter(12);
    ASSERT_EQ(PatchResult::ioFailed, patchBlock(swp_, entry_, &index, nullptr));
    reopen();
    failAfter(0);
    EXPECT_FALSE(restoreBlock(swp_, entry_, kept));
}

// Blocks that overlap, or come twice in a chain, are kept once: what is kept
// is the union of their bytes, each span read from the file as it was.
TEST_F(PutBackTest, OverlappingBlocksAreKeptOnce) {
    open(pattern(300));
    const TextureEntry a{56, 10, 8, 4, 10, 8, 0};      // bytes 10..48
    const TextureEntry b{56, 40, 4, 2, 20, 16, 1};     // bytes 40..68, overlapping a
    const TextureEntry c{56, 200, 2, 2, 4, 8, 1};      // bytes 200..206, apart
    const TextureEntry rows{56, 220, 8, 40, 0, 8, 1};  // 40 rows at one place: 220..228
    KeptBytes kept;
    ASSERT_TRUE(keepBlocks(swp_, {c, a, b, a, rows}, kept));
    ASSERT_EQ(3u, kept.spans.size());
    const std::vector<std::pair<std::uint64_t, std::size_t>> want = {{10, 58}, {200, 6}, {220, 8}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(want[i].first, kept.spans[i].begin);
        ASSERT_EQ(want[i].second, kept.spans[i].bytes.size());
        EXPECT_TRUE(std::equal(kept.spans[i].bytes.begin(), kept.spans[i].bytes.end(),
                               original_.begin() + static_cast<std::ptrdiff_t>(want[i].first)));
    }
}

TEST_F(PutBackTest, BlockThatCantBeReadIsNotKept) {
    open(pattern(64));
    const TextureEntry inside{56, 0, 4, 4, 4, 8, 0};
    const TextureEntry pastTheEnd{56, 60, 8, 1, 8, 8, 0};
    KeptBytes kept;
    EXPECT_FALSE(keepBlocks(swp_, {inside, pastTheEnd}, kept));
}

}  // namespace
