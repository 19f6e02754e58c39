#include "files/file_writes.h"

#include "files/file_time.h"

#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Each test gets a folder of its own holding one swap file, removed afterwards.
class FlushTest : public ::testing::Test {
protected:
    void SetUp() override { file = scratch.write("level.swp", "swap file bytes"); }

    ScratchFolder scratch = ScratchFolder::forCurrentTest("flush-");
    std::string file;
};

// The end of a run sets the time back first and then flushes the file: the
// flush must keep both the bytes and the time just set.
TEST_F(FlushTest, FlushingKeepsTheBytesAndTheTimeJustSet) {
    const std::optional<FileTime> now = readLastWriteTime(hostPath(file));
    ASSERT_TRUE(now.has_value());
    const FileTime old{now->count - 100000 * kFileTimeUnitsPerSecond + 7};
    ASSERT_TRUE(writeLastWriteTime(hostPath(file), old));
    EXPECT_TRUE(flushToDisk(hostPath(file)));
    const std::optional<FileTime> after = readLastWriteTime(hostPath(file));
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->count, old.count);
    std::ifstream in(file, std::ios::binary);
    const std::string contents((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    EXPECT_EQ(contents, "swap file bytes");
}

TEST_F(FlushTest, MissingFileCantBeFlushed) {
    const std::string missing = scratch.path("missing.swp").string();
    EXPECT_FALSE(flushToDisk(hostPath(missing)));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
