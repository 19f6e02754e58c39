/*
 * Checks block reading against bytes laid out by hand, against the patcher and against itself.
 * Most tests read from a string stream in memory; the round trip uses a real file, because
 * patchBlock needs a stream it can both read and write. The parameterised suites pair an entry
 * with a file size, and pattern fills the file. Expected pixels come from known offsets, from the
 * bytes before patching, or from readBlock's result when readPixels is tried in pieces.
 */
#include "level/swap_read.h"

#include "io/little_endian.h"
#include "level/swap_patch.h"
#include "test_support/bytes.h"
#include "test_support/case_name.h"
#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test_support::operator<<;  // cases print as their names

using Bytes = std::vector<unsigned char>;

using test_support::pattern;

// The stream holds its own copy of the bytes, so a temporary can be passed in. Binary mode keeps
// every byte as it is.
std::istringstream streamOf(const Bytes& bytes) {
    return std::istringstream(std::string(bytes.begin(), bytes.end()),
                              std::ios::in | std::ios::binary);
}

// Takes just the fields the cases vary; the entry's first and last fields are the same in every
// test here.
TextureEntry entryOf(std::uint32_t offset, std::uint32_t width, std::uint32_t height,
                     std::uint32_t pitch, std::uint32_t depth) {
    return TextureEntry{56, offset, width, height, pitch, depth, 0};
}

TEST(ReadBlock, EightBitRowsSkipTheBytesBetweenThem) {
    // 3 x 2 block at 5, pitch 4: rows at 5..7 and 9..11.
    const Bytes swp = pattern(16);
    auto in = streamOf(swp);
    BlockImages images;
    ASSERT_EQ(readBlock(in, entryOf(5, 3, 2, 4, 8), images), BlockCheck::ok);
    EXPECT_EQ(images.index.width, 3);
    EXPECT_EQ(images.index.height, 2);
    // Byte 8 is the one between the rows: row 0 starts at 5 and takes 3 bytes, row 1 starts at 5 +
    // 4 = 9.
    EXPECT_EQ(images.index.pixels,
              (std::vector<std::uint8_t>{swp[5], swp[6], swp[7], swp[9], swp[10], swp[11]}));
    EXPECT_FALSE(images.bump.has_value());
}

TEST(ReadBlock, SixteenBitWordsSplitIntoIndexAndBump) {
    // 2 x 2 block at 1, pitch 6 (one spare word per row), little-endian words.
    const std::vector<std::uint16_t> words{0xFFFF, 0x0400, 0x03FF, 0x8C01};
    // The filler makes a misplaced read visible: a word 0xEEEE would come out as index 59 and bump
    // 0x2EE, which no expected pixel has.
    Bytes swp(14, 0xEE);
    // Rows start at 1 and 1 + 6 = 7, with two bytes per word. The odd offset also means no word
    // lies on an even address in the file.
    const std::size_t at[] = {1, 3, 7, 9};
    for (std::size_t i = 0; i < 4; ++i) put16le(swp.data() + at[i], words[i]);
    auto in = streamOf(swp);
    BlockImages images;
    ASSERT_EQ(readBlock(in, entryOf(1, 2, 2, 6, 16), images), BlockCheck::ok);
    // 0xFFFF gives 63 and 0x3FF, 0x0400 gives 1 and 0, 0x03FF gives 0 and 0x3FF, 0x8C01 gives 35
    // and 1. The second and third words differ by one but lie on either side of bit 10, so a shift
    // or mask off by one bit shows.
    EXPECT_EQ(images.index.pixels, (std::vector<std::uint8_t>{63, 1, 0, 35}));
    ASSERT_TRUE(images.bump.has_value());
    EXPECT_EQ(images.bump->width, 2u);
    EXPECT_EQ(images.bump->height, 2u);
    EXPECT_EQ(images.bump->values, (std::vector<std::uint16_t>{0x3FF, 0, 0x3FF, 1}));
}

// Rows lie at 2..5 and 8..11, so the last pixel byte is the file's last. A full pitch for the last
// row would reach 14; the bytes after its pixels must not be asked for.
TEST(ReadBlock, ABlockEndingAtTheFilesEndIsRead) {
    const Bytes swp = pattern(12);
    auto in = streamOf(swp);
    BlockImages images;
    ASSERT_EQ(readBlock(in, entryOf(2, 2, 2, 6, 16), images), BlockCheck::ok);
    EXPECT_EQ(images.index.pixels.size(), 4u);
}

// An entry that must be refused in a file of fileSize bytes, and the reason both checkBlock and
// readBlock must give.
struct RefusedCase {
    const char* name;
    TextureEntry entry;
    std::size_t fileSize;
    BlockCheck expected;
};

// Cases print as their names in test listings.
class ReadBlockRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ReadBlockRefuses, LeavesTheImagesAsTheyWere) {
    const RefusedCase& c = GetParam();
    auto in = streamOf(pattern(c.fileSize));
    BlockImages images;
    // A recognisable image with no bump image: had readBlock resized or filled out before
    // refusing, the 42 would be gone or a bump image would be there.
    images.index = IndexImage{1, 1, {42}};
    // Asked directly first, on the same stream, so readBlock is shown to pass on checkBlock's own
    // result, and a check that refuses must not spoil the next one.
    EXPECT_EQ(checkBlock(in, c.entry), c.expected);
    EXPECT_EQ(readBlock(in, c.entry, images), c.expected);
    EXPECT_EQ(images.index.pixels, std::vector<std::uint8_t>{42});
    EXPECT_FALSE(images.bump.has_value());
    EXPECT_TRUE(in.good());  // a later read on the stream still works
}

// The last row of lastRowOneBytePastTheEnd lies at 8..11 and needs 12 bytes where the file has 11.
// With pitch 0 all 1000 rows lie on bytes 0..3, inside the file, yet they make 4000 pixels from 64
// bytes: that is tooLarge, not outsideFile. The cases with huge values put the block's end beyond
// 32 bits, the widest near 2^63, so the sums must be done in 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Entries, ReadBlockRefuses,
    ::testing::Values(
        RefusedCase{"depth24", entryOf(0, 2, 2, 6, 24), 64, BlockCheck::unsupportedDepth},
        RefusedCase{"depth0", entryOf(0, 2, 2, 2, 0), 64, BlockCheck::unsupportedDepth},
        RefusedCase{"width0", entryOf(0, 0, 2, 2, 8), 64, BlockCheck::noPixels},
        RefusedCase{"height0", entryOf(0, 2, 0, 2, 8), 64, BlockCheck::noPixels},
        RefusedCase{"lastRowOneBytePastTheEnd", entryOf(2, 2, 2, 6, 16), 11,
                    BlockCheck::outsideFile},
        RefusedCase{"offsetPastTheEnd", entryOf(100, 1, 1, 1, 8), 64, BlockCheck::outsideFile},
        RefusedCase{"pitchBeyondAnyFile", entryOf(0, 1, 3, 0xFFFFFFFFu, 8), 64,
                    BlockCheck::outsideFile},
        RefusedCase{"widestRowsBeyondAnyFile",
                    entryOf(0xFFFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu, 16), 64,
                    BlockCheck::outsideFile},
        RefusedCase{"overlappingRowsMoreThanTheFile", entryOf(0, 4, 1000, 0, 8), 64,
                    BlockCheck::tooLarge},
        RefusedCase{"widerThanABitmap", entryOf(0, 0x80000000u, 1, 0x80000000u, 8), 64,
                    BlockCheck::outsideFile}),
    CaseName());

// Reading a block and patching what was read back into it leaves the file as
// it was: the reader lays the pixels out exactly as the patcher takes them.
struct RoundTripCase {
    const char* name;
    TextureEntry entry;
    std::size_t fileSize;
};

class ReadBlockRoundTrip : public ::testing::TestWithParam<RoundTripCase> {
protected:
    ScratchFolder scratch_{"swap-read"};
};

// A 16-bit block gets both images back, so every bit of its words is rewritten from what was read.
// A pixel read from the wrong place, or bytes written between rows, would change the file.
TEST_P(ReadBlockRoundTrip, PatchingWhatWasReadChangesNoByte) {
    const RoundTripCase& c = GetParam();
    const Bytes original = pattern(c.fileSize);
    const std::string path = scratch_.write("swp", original);

    BlockImages images;
    {
        // Closed at the end of this scope, before the file is opened again for update.
        std::ifstream in(path, std::ios::binary);
        ASSERT_EQ(readBlock(in, c.entry, images), BlockCheck::ok);
    }
    {
        // Leaving this scope closes the stream and flushes what it still buffers, so the read
        // below sees the final bytes.
        std::fstream swp;
        swp.open(path, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(swp.is_open());
        // Null for an 8-bit block, which has no bump image and needs none to be written.
        const BumpImage* bump = images.bump ? &*images.bump : nullptr;
        ASSERT_EQ(patchBlock(swp, c.entry, &images.index, bump), PatchResult::written);
    }
    std::ifstream in(path, std::ios::binary);
    const Bytes after{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(after, original);
}

// Odd widths, heights and offsets, with and without bytes between rows. In oneByOne the block is
// the whole 2-byte file; its pitch of 1 is less than the row's 2 bytes, which doesn't matter as no
// second row follows.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ReadBlockRoundTrip,
    ::testing::Values(RoundTripCase{"eightBitContiguousOdd", entryOf(3, 5, 3, 5, 8), 40},
                      RoundTripCase{"eightBitPadded", entryOf(8, 7, 5, 12, 8), 80},
                      RoundTripCase{"sixteenBitContiguousOdd", entryOf(2, 3, 7, 6, 16), 48},
                      RoundTripCase{"sixteenBitPadded", entryOf(1, 5, 3, 14, 16), 50},
                      RoundTripCase{"oneByOne", entryOf(0, 1, 1, 1, 16), 2}),
    CaseName());

// A block read a piece at a time, in pieces that begin and end inside rows
// and run over row ends, gives readBlock's images.
struct PiecesCase {
    const char* name;
    TextureEntry entry;
    std::size_t fileSize;
    std::size_t piece;  // pixels per piece
};

class ReadPixels : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(ReadPixels, InPiecesGiveTheWholeBlock) {
    const PiecesCase& c = GetParam();
    std::istringstream in = streamOf(pattern(c.fileSize));
    BlockImages whole;
    ASSERT_EQ(readBlock(in, c.entry, whole), BlockCheck::ok);

    const std::size_t pixels = whole.index.pixels.size();
    // For 16-bit blocks neither filler can be a real value, since an index is at most 63 and a
    // bump value at most 0x3FF, so a pixel left unread shows.
    std::vector<std::uint8_t> index(pixels, 0xAA);
    std::vector<std::uint16_t> bump(pixels, 0xAAAA);
    const bool withBump = whole.bump.has_value();
    // One buffer serves every piece; readPixels sets its length anew on each call, also for a
    // shorter last piece.
    Bytes bytes;
    for (std::size_t first = 0; first < pixels; first += c.piece) {
        // The last piece may be shorter: 35 pixels in pieces of 9 leave 8 from pixel 27 on.
        const std::size_t count = std::min(c.piece, pixels - first);
        // The outputs move along with first because readPixels fills them from their start,
        // whatever pixel it begins at.
        ASSERT_TRUE(readPixels(in, c.entry, first, count, bytes, index.data() + first,
                               withBump ? bump.data() + first : nullptr));
    }
    EXPECT_EQ(index, whole.index.pixels);
    if (withBump) {
        EXPECT_EQ(bump, whole.bump->values);
    }
}

// With width 7, the piece of 3 from pixel 6 takes the end of row 0 and two pixels of row 1, and a
// piece of 9 always needs more than one row. The contiguous case has rows of 3 * 2 = 6 bytes at
// pitch 6, so its pieces cross row ends in a single read. The last case asks for all 5 * 3 pixels
// at once, still one read per row.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ReadPixels,
    ::testing::Values(
        PiecesCase{"eightBitPaddedPiecesOverRowEnds", entryOf(8, 7, 5, 12, 8), 80, 3},
        PiecesCase{"eightBitPaddedPieceLongerThanARow", entryOf(8, 7, 5, 12, 8), 80, 9},
        PiecesCase{"sixteenBitPaddedOnePixelAtATime", entryOf(1, 5, 3, 14, 16), 50, 1},
        PiecesCase{"sixteenBitPaddedPiecesOverRowEnds", entryOf(1, 5, 3, 14, 16), 50, 4},
        PiecesCase{"sixteenBitContiguousPiecesOverRowEnds", entryOf(2, 3, 7, 6, 16), 48, 5},
        PiecesCase{"wholeBlockInOnePiece", entryOf(1, 5, 3, 14, 16), 50, 15}),
    CaseName());

// The bump bits, 1 and 2 here, are dropped when no place is given for them, and must not leak into
// the indices.
TEST(ReadPixels, SixteenBitIndicesAloneWithoutBump) {
    // Words 0xFC01 and 0x0802: indices 63 and 2.
    std::istringstream in = streamOf(Bytes{0x01, 0xFC, 0x02, 0x08});
    std::vector<std::uint8_t> index(2);
    Bytes bytes;
    ASSERT_TRUE(readPixels(in, entryOf(0, 2, 1, 4, 16), 0, 2, bytes, index.data(), nullptr));
    EXPECT_EQ(index, (std::vector<std::uint8_t>{63, 2}));
}

// readPixels is called without checkBlock, so the failure has to come from the read itself. Row 0
// at bytes 1..2 is read, then row 1 at 9..10 finds one byte left. The second call asks for row 0
// alone and would fail if the end-of-file state were still set.
TEST(ReadPixels, AReadPastTheEndFails) {
    std::istringstream in = streamOf(pattern(10));
    std::vector<std::uint8_t> index(4);
    Bytes bytes;
    // Rows 0 and 1 of a 2-pixel block of pitch 8: row 1 runs past byte 10.
    EXPECT_FALSE(readPixels(in, entryOf(1, 2, 2, 8, 8), 0, 4, bytes, index.data(), nullptr));
    // The stream is left clear for the next read.
    EXPECT_TRUE(readPixels(in, entryOf(1, 2, 2, 8, 8), 0, 2, bytes, index.data(), nullptr));
}

}  // namespace
