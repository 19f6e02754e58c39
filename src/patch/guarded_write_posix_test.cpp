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
    static const Bytes newcomer(kFileSize, 0x55);
    static FileTime newcomerTime;
    static decltype(this) test = nullptr;
    static int writes = 0;
    test = this;
    writes = 0;
    // The first block (4 rows, a write each) is written, then the file is
    // moved away and another put at its path, and the second block's write
    // fails.
    setSwapWriter([](std::iostream& swp, const unsigned char* bytes, std::size_t n) {
        if (++writes <= 4) return writeToStream(swp, bytes, n);
        swp.flush();
        fs::rename(test->scratch_.path("level.swp"), test->scratch_.path("moved.swp"));
        test->scratch_.write("level.swp", std::string(newcomer.begin(), newcomer.end()));
        newcomerTime = *readLastWriteTime(test->path_);
        newcomerTime.count -= 5000 * kFileTimeUnitsPerSecond;
        EXPECT_TRUE(writeLastWriteTime(test->path_, newcomerTime));
        return false;
    });
    const GuardedWrite written = writeGuarded(swap_, perBlockImages(threeBlocks()));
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
        for (std::size_t c = 0; c < 8; ++c) halfWritten[10 + r * 12 + c] = 0xA0;
    }
    EXPECT_EQ(onDisk("moved.swp"), halfWritten);
}

}  // namespace
