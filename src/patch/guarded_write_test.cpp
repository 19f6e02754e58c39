/*
 * Tests the write of a patch into a level's SWP file, step by step (checkPlan, writeGuarded,
 * endSwapWrites) and as the single call writePatch. The fixture's tests start from a 400-byte file
 * already opened and locked, its time set back 1000 seconds so that a write which isn't followed
 * by putting the time back shows. Failures come from a swap writer put in place of the usual one;
 * it captures nothing, so its state lives in globals or statics that a test sets before the write,
 * and the fixture's TearDown takes the writer out again. Bytes on disk are compared after the
 * writes have ended, when the stream is closed.
 */
#include "patch/guarded_write.h"

#include "files/file_time.h"
#include "level/swap_patch.h"
#include "patch/guarded_write_fixture.h"
#include "test_support/bytes.h"
#include "test_support/case_name.h"
#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test_support::operator<<;

using namespace guarded_write_test;

// Bytes that go through the swap writer before every later write fails; the
// writes after the failed one go through again, as a disk that had room
// again would take them.
std::size_t gBytesLeft = 0;
// Makes the failure happen once only. It outlives a test, so each test that installs failOnce
// clears it and sets gBytesLeft first.
bool gFailed = false;

// Fails the first write that is larger than the bytes left, after letting its beginning through,
// so that a row or block is left half written. With 21 bytes left, rows of 8 leave 13, then 5, and
// the third row puts 5 bytes in the file and fails.
bool failOnce(std::iostream& swp, const unsigned char* bytes, std::size_t n) {
    if (!gFailed && n > gBytesLeft) {
        writeToStream(swp, bytes, gBytesLeft);  // the part that fits reaches the file
        gFailed = true;
        return false;
    }
    // After the failure the count stops, since n may be more than what is left and the unsigned
    // subtraction would wrap.
    if (!gFailed) gBytesLeft -= n;
    return writeToStream(swp, bytes, n);
}

TEST_F(GuardedWriteTest, WrittenPlanEndsWithTheTimePutBackAndTheLockLetGo) {
    const std::vector<BlockPatch> plan = perBlockImages(threeBlocks());
    EXPECT_FALSE(checkPlan(swap_.stream, plan));
    const GuardedWrite written = writeGuarded(swap_, plan);
    EXPECT_EQ(written.outcome, WriteOutcome::written);

    // Another run can't open the file until the writes have ended.
    SwapFile other;
    // Both opens happen in this one process, so the lock has to shut out a second open of the file
    // and not just a second process.
    EXPECT_EQ(openSwapFile(path_, other), SwapOpen::heldElsewhere);
    EXPECT_FALSE(other.stream.is_open());
    EXPECT_EQ(other.lock.handle, -1);

    // This must come before the file is looked at by its path: it closes the stream, puts the time
    // back and lets the lock go.
    const WritesEnded ended = endSwapWrites(swap_);
    EXPECT_TRUE(ended.atPath && ended.timePutBack && ended.flushed);
    EXPECT_FALSE(swap_.stream.is_open());
    EXPECT_EQ(swap_.lock.handle, -1);
    EXPECT_EQ(readLastWriteTime(path_), oldTime_);
    const Bytes patched = onDisk();
    EXPECT_EQ(patched.size(), kFileSize);
    EXPECT_EQ(patched[200], 0xA2);
    // Block 4's third row covers bytes 34 to 41 and block 9 covers 40 to 57, so byte 40 shows that
    // the plan's order decides which block stays on top.
    EXPECT_EQ(patched[40], 0xA1);  // the second block over the first
    EXPECT_EQ(patched[10], 0xA0);

    // The failed open above left other holding nothing, so it can be used again. It now reads the
    // time that was put back, not the time of the patch.
    ASSERT_EQ(openSwapFile(path_, other), SwapOpen::opened);
    EXPECT_EQ(other.lastWrite, oldTime_);
    closeSwapFile(other);
}

TEST_F(GuardedWriteTest, TimeThatWasNeverReadIsNotPutBack) {
    // Stands for a file whose time couldn't be read at opening. The writes then leave their own,
    // later time on the file, and timePutBack says so while the flush still succeeds.
    swap_.lastWrite.reset();
    EXPECT_EQ(writeGuarded(swap_, perBlockImages(threeBlocks())).outcome, WriteOutcome::written);
    const WritesEnded ended = endSwapWrites(swap_);
    EXPECT_TRUE(ended.atPath);
    EXPECT_FALSE(ended.timePutBack);
    EXPECT_TRUE(ended.flushed);
    EXPECT_FALSE(readLastWriteTime(path_) == oldTime_);
}

struct FailCase {
    const char* name;
    std::size_t bytesBeforeFailing;  // through the writer before the failing write
    // The block's number in the directory, as GuardedWrite reports it, not its place in the plan.
    std::uint32_t failedBlock;
};

class FailingWrite : public GuardedWriteTest, public testing::WithParamInterface<FailCase> {};

// Block 4 is written row by row, 8 bytes a row; blocks 9 (18 bytes) and 17
// (100 bytes), whose rows lie end to end, in one write each.
INSTANTIATE_TEST_SUITE_P(GuardedWrite, FailingWrite,
                         testing::Values(FailCase{"firstRowOfTheFirstBlock", 3, 4},
                                         FailCase{"partOfTheFirstBlock", 8 * 2 + 5, 4},
                                         FailCase{"overTheFirstBlock", 8 * 4 + 6 + 2, 9},
                                         FailCase{"lastBlock", 8 * 4 + 6 * 3 + 9, 17}),
                         CaseName());

// The cases fail after 3, 21, 40 and 59 bytes. The third, for example, spends 32 on block 4's rows
// and has 8 left for block 9's single write of 18, so block 4 is whole and block 9 partly written
// when the putting back starts.
TEST_P(FailingWrite, WrittenBlocksArePutBackFromTheirKeptBytes) {
    gBytesLeft = GetParam().bytesBeforeFailing;
    gFailed = false;
    setSwapWriter(failOnce);
    const GuardedWrite written = writeGuarded(swap_, perBlockImages(threeBlocks()));
    EXPECT_EQ(written.outcome, WriteOutcome::failedPutBack);
    EXPECT_EQ(written.block, GetParam().failedBlock);
    EXPECT_TRUE(gFailed);
    // The file opened afresh: the stream that failed was let go.
    EXPECT_TRUE(swap_.stream.is_open());
    const WritesEnded ended = endSwapWrites(swap_);
    EXPECT_TRUE(ended.atPath && ended.timePutBack && ended.flushed);
    // Bytes 40, 41 and 46 to 53 lie under both block 4 and block 9. Both blocks' old bytes were
    // kept before the first write, so neither copy holds the other block's new pixels.
    EXPECT_EQ(onDisk(), original_);
    EXPECT_EQ(readLastWriteTime(path_), oldTime_);
}

TEST_F(GuardedWriteTest, PlanWhoseBytesCantBeKeptIsRefusedBeforeAnyWrite) {
    // Unchecked: the last block runs past the file's end.
    const std::vector<BlockPatch> plan =
        perBlockImages({block8(3, 0, 4, 4, 4), block8(8, kFileSize - 8, 4, 4, 4)});
    std::size_t writes = 0;
    // The writer can't capture the local count, so it reaches it through this static pointer, set
    // anew on each run of the test.
    static std::size_t* counted = nullptr;
    counted = &writes;
    setSwapWriter([](std::iostream& swp, const unsigned char* bytes, std::size_t n) {
        ++*counted;
        return writeToStream(swp, bytes, n);
    });
    const GuardedWrite written = writeGuarded(swap_, plan);
    EXPECT_EQ(written.outcome, WriteOutcome::refused);
    // Block 8 is the one that can't be read whole (16 bytes from 392 end at 408, past 400), but
    // the bytes are kept for the plan as a whole, so the refusal names its first block.
    EXPECT_EQ(written.block, 3u);
    EXPECT_EQ(writes, 0u);
    // A refused write still has to be ended, as the file stays open and locked until then.
    EXPECT_TRUE(endSwapWrites(swap_).timePutBack);
    EXPECT_EQ(onDisk(), original_);
    EXPECT_EQ(readLastWriteTime(path_), oldTime_);
}

struct PlanCase {
    const char* name;
    std::vector<ChainBlock> plan;
    bool refused;
    std::uint32_t block;
    BlockCheck why;
};

// Uses the fixture for its real file of 400 bytes, against whose length the blocks are measured.
class PlanCheck : public GuardedWriteTest, public testing::WithParamInterface<PlanCase> {};

// In the overlapping case the last of 100 rows starts at 99 and ends at 199, well inside the file,
// though width times height is 10000. In the last case 16 bytes from 385 end at 401, one past the
// end. Where two blocks are bad, block 5 with its depth of 24 is reported before block 6, which
// lies outside the file.
INSTANTIATE_TEST_SUITE_P(
    GuardedWrite, PlanCheck,
    testing::Values(PlanCase{"blocksInside", threeBlocks(), false, 0, BlockCheck::ok},
                    // Written by writing nothing, and row over row.
                    PlanCase{"noPixelsAndOverlappingRows",
                             {block8(1, 0, 0, 4, 4), block8(2, 0, 100, 100, 1)},
                             false,
                             0,
                             BlockCheck::ok},
                    PlanCase{
                        "firstRefusalWins",
                        {block8(1, 0, 4, 4, 4), ChainBlock{5, TextureEntry{56, 0, 4, 4, 4, 24, 0}},
                         block8(6, kFileSize, 4, 4, 4)},
                        true,
                        5,
                        BlockCheck::unsupportedDepth},
                    PlanCase{"lastRowPastTheEnd",
                             {block8(1, 0, 4, 4, 4), block8(7, kFileSize - 15, 4, 4, 4)},
                             true,
                             7,
                             BlockCheck::outsideFile}),
    CaseName());

// The blocks carry no images, because the check rests on their directory entries and the file's
// length alone.
TEST_P(PlanCheck, FirstBlockThatCantBeWritten) {
    const std::optional<RefusedBlock> refused =
        checkPlan(swap_.stream, withoutImages(GetParam().plan));
    ASSERT_EQ(refused.has_value(), GetParam().refused);
    if (refused) {
        EXPECT_EQ(refused->block.number, GetParam().block);
        EXPECT_EQ(refused->why, GetParam().why);
    }
    // A failed state left by the check would make the writes that follow on the same stream fail.
    EXPECT_TRUE(swap_.stream.good());
}

// A stream that takes every byte but can't make them reach its file: its
// sync fails, as a small block's flush does where the disk has no room for
// the bytes under a sparse hole.
class UnsyncedBuffer : public std::stringbuf {
public:
    explicit UnsyncedBuffer(const std::string& bytes)
        : std::stringbuf(bytes, std::ios::in | std::ios::out | std::ios::binary) {}

protected:
    // A stream's flush calls this, and -1 sets its badbit; the writes before it succeed, so the
    // flush is the only place the failure shows.
    int sync() override { return -1; }
};

TEST(WriteBlocks, ABlockWhoseBytesDontReachTheFileIsNotWritten) {
    UnsyncedBuffer buffer(std::string(kFileSize, '\0'));
    std::iostream swp(&buffer);
    const BlocksWritten written = writeBlocks(swp, perBlockImages(threeBlocks()));
    // Block 4's bytes were all taken by the stream, yet it isn't counted, since a block counts
    // only once its flush has succeeded.
    EXPECT_EQ(written.blocks, 0u);
    EXPECT_EQ(written.result, PatchResult::ioFailed);
}

TEST_F(GuardedWriteTest, APatchIsWrittenWholeAndEndedInOneCall) {
    const PatchEnd end = writePatch(swap_, PatchPlan{perBlockImages(threeBlocks()), {}});
    EXPECT_EQ(end.outcome, PatchOutcome::written);
    EXPECT_TRUE(end.ended.atPath && end.ended.timePutBack && end.ended.flushed);
    // No ending arrived during the writes, so the hold is already let go and the caller has
    // nothing to release.
    EXPECT_FALSE(end.endingHeld);
    EXPECT_FALSE(swap_.stream.is_open());
    EXPECT_EQ(swap_.lock.handle, -1);
    EXPECT_EQ(readLastWriteTime(path_), oldTime_);
    EXPECT_EQ(onDisk()[200], 0xA2);
}

TEST_F(GuardedWriteTest, APatchOfABlockOutsideTheFileIsRefusedBeforeAnyWrite) {
    const PatchEnd end = writePatch(
        swap_,
        PatchPlan{perBlockImages({block8(1, 0, 4, 4, 4), block8(7, kFileSize - 15, 4, 4, 4)}), {}});
    EXPECT_EQ(end.outcome, PatchOutcome::refused);
    EXPECT_EQ(end.block, 7u);
    EXPECT_EQ(end.refusedWhy, BlockCheck::outsideFile);
    EXPECT_FALSE(swap_.stream.is_open());
    EXPECT_EQ(swap_.lock.handle, -1);
    // Block 1 fits and comes first in the plan, yet it isn't written either: one bad block (16
    // bytes from 385) refuses the whole plan.
    EXPECT_EQ(onDisk(), original_);
}

TEST_F(GuardedWriteTest, APatchWhoseWriteFailsIsPutBackAndEnded) {
    // The first row uses up all 8 bytes, as a write equal to what is left still goes through; the
    // second row then fails with nothing of it written, still within block 4.
    gBytesLeft = 8;
    gFailed = false;
    setSwapWriter(failOnce);
    const PatchEnd end = writePatch(swap_, PatchPlan{perBlockImages(threeBlocks()), {}});
    EXPECT_EQ(end.outcome, PatchOutcome::failedPutBack);
    EXPECT_EQ(end.block, 4u);
    EXPECT_TRUE(end.ended.timePutBack && end.ended.flushed);
    EXPECT_EQ(swap_.lock.handle, -1);
    EXPECT_EQ(onDisk(), original_);
    EXPECT_EQ(readLastWriteTime(path_), oldTime_);
}

TEST(SwapOpening, WhatIsntARegularFileIsNeverOpened) {
    ScratchFolder scratch = ScratchFolder::forCurrentTest("guarded-");
    SwapFile swap;
    // A folder exists at its path and the next path leads to nothing; both give the same answer,
    // and swap can be passed again because a failed open leaves it holding nothing.
    EXPECT_EQ(openSwapFile(hostPath(scratch.root().string()), swap), SwapOpen::cannotOpen);
    EXPECT_EQ(openSwapFile(hostPath(scratch.path("missing.swp").string()), swap),
              SwapOpen::cannotOpen);
    EXPECT_FALSE(swap.stream.is_open());
    EXPECT_EQ(swap.lock.handle, -1);
}

}  // namespace
