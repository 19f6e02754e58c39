/*
 * Writes last-write times and reads them back in the platform's own unit, and checks that doing so
 * neither alters a file's contents nor creates a missing file. Times are built from
 * kFileTimeUnitsPerSecond, so the same tests hold whether a second is 10,000,000 units or
 * 1,000,000,000.
 */
#include "files/file_time.h"

#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Each test gets a folder of its own holding one swap file, removed afterwards.
class FileTimeTest : public ::testing::Test {
protected:
    void SetUp() override { file = scratch.write("level.swp", "swap file bytes"); }

    ScratchFolder scratch = ScratchFolder::forCurrentTest("filetime-");
    std::string file;
};

TEST_F(FileTimeTest, WrittenTimeIsReadBackToTheFullPrecision) {
    const std::optional<FileTime> now = readLastWriteTime(hostPath(file));
    ASSERT_TRUE(now.has_value());
    // Whole seconds a while back, plus fractions that use the last digit of
    // the platform's unit.
    const std::int64_t second =
        (now->count / kFileTimeUnitsPerSecond - 100000) * kFileTimeUnitsPerSecond;
    // The last unit before the next second, the first unit after a second, and a third of a second
    // one day earlier. With 10,000,000 units a second, the fractions are 9,999,999, 1 and
    // 3,333,333; rounding to a coarser unit would change each of them.
    const FileTime times[] = {
        {second + kFileTimeUnitsPerSecond - 1},
        {second + 1},
        {second - 86400 * kFileTimeUnitsPerSecond + kFileTimeUnitsPerSecond / 3},
    };
    for (const FileTime& t : times) {
        ASSERT_TRUE(writeLastWriteTime(hostPath(file), t));
        const std::optional<FileTime> read = readLastWriteTime(hostPath(file));
        ASSERT_TRUE(read.has_value());
        // Compared exactly, with no tolerance, so the loss of a single unit fails.
        EXPECT_EQ(read->count, t.count);
    }
}

TEST_F(FileTimeTest, SettingTheTimeLeavesTheContentsAlone) {
    const std::optional<FileTime> before = readLastWriteTime(hostPath(file));
    ASSERT_TRUE(before.has_value());
    // Five seconds back from the time just read, so the call has a real change to make.
    ASSERT_TRUE(
        writeLastWriteTime(hostPath(file), FileTime{before->count - 5 * kFileTimeUnitsPerSecond}));
    std::ifstream in(file, std::ios::binary);
    const std::string contents((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    EXPECT_EQ(contents, "swap file bytes");
}

TEST_F(FileTimeTest, MissingFileHasNoTimeAndCantBeSet) {
    const std::string missing = scratch.path("missing.swp").string();
    EXPECT_FALSE(readLastWriteTime(hostPath(missing)).has_value());
    EXPECT_FALSE(writeLastWriteTime(hostPath(missing), FileTime{kFileTimeUnitsPerSecond}));
    // Checked after the attempt to set a time, which must fail without creating the file.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
