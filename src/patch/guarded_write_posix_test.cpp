// The guarded write where the platform lets a file held open be moved away
// (POSIX; Windows refuses to move a file a stream holds open).
#include "patch/guarded_write.h"

#include "files/file_time.h"
#include "level/swap_patch.h"
#include "patch/guarded_write_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using namespace guarded_write_test;

TEST_F(GuardedWriteTest, FileNoLongerAtThePathIsNotPutBackNorIsTheNewOneTouched) {
    const std::vector<ChainBlock> plan = threeBlocks();
    const Bytes newcomer(kFileSize, 0x55);
    FileTime newcomerTime;
    // The first block is written, then the file is moved away and another
    // put at its path, and the second block's write fails.
    const BlockWriter writer = [&](std::iostream& swp) {
        const IndexImage image{8, 4, std::vector<std::uint8_t>(32, 0xEE)};
        EXPECT_EQ(patchBlock(swp, plan[0].entry, &image, nullptr), PatchResult::written);
        swp.flush();
        fs::rename(scratch_.path("level.swp"), scratch_.path("moved.swp"));
        scratch_.write("level.swp", std::string(newcomer.begin(), newcomer.end()));
        newcomerTime = *readLastWriteTime(path_);
        newcomerTime.count -= 5000 * kFileTimeUnitsPerSecond;
        EXPECT_TRUE(writeLastWriteTime(path_, newcomerTime));
        return ChainWritten{1, PatchResult::ioFailed};
    };
    const GuardedWrite written = writeGuarded(swap_, plan, writer);
    EXPECT_EQ(written.outcome, WriteOutcome::failedNotPutBack);
    EXPECT_EQ(written.block, 9u);
    EXPECT_FALSE(stillAtPath(swap_));
    EXPECT_FALSE(swap_.stream.is_open());

    const WritesEnded ended = endSwapWrites(swap_);
    EXPECT_FALSE(ended.atPath);
    EXPECT_EQ(swap_.lock.handle, -1);
    EXPECT_EQ(onDisk(), newcomer);
    EXPECT_EQ(readLastWriteTime(path_), newcomerTime);
    Bytes halfWritten = original_;
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 8; ++c) halfWritten[10 + r * 12 + c] = 0xEE;
    }
    EXPECT_EQ(onDisk("moved.swp"), halfWritten);
}

}  // namespace
