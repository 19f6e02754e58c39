/*
 * Checks a round trip of last-write times through writeLastWriteTime and readLastWriteTime on a
 * real file. The fixture gives each test a folder with one small file and removes it afterwards. A
 * missing file must fail both calls.
 */
#include "run/file_time.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

class FileTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name keeps the folders of this fixture's tests apart, so one TearDown can't
        // remove another test's file.
        dir = std::filesystem::temp_directory_path() /
              ("texloom-filetime-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        file = (dir / "level.swp").string();
        // The temporary stream closes at the end of this statement; on Windows the time functions
        // open the file unshared and would fail while it was open.
        std::ofstream(file, std::ios::binary) << "swap file bytes";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
    std::string file;
};

TEST_F(FileTimeTest, WrittenTimeIsReadBackToTheFullPrecision)
{
    const std::optional<FileTime> now = readLastWriteTime(file);
    ASSERT_TRUE(now.has_value());
    // Whole seconds a while back, plus fractions that use the last digit of
    // the platform's unit.
    const std::int64_t second = (now->count / kFileTimeUnitsPerSecond - 100000) * kFileTimeUnitsPerSecond;
    // With 10000000 units per second the fractions are 9999999, 1 and 3333333, so a time rounded
    // to a coarser unit fails the comparison.
    const FileTime times[] = {
        {second + kFileTimeUnitsPerSecond - 1},
        {second + 1},
        {second - 86400 * kFileTimeUnitsPerSecond + kFileTimeUnitsPerSecond / 3},
    };
    for (const FileTime& t : times) {
        ASSERT_TRUE(writeLastWriteTime(file, t));
        const std::optional<FileTime> read = readLastWriteTime(file);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->count, t.count);
    }
}

TEST_F(FileTimeTest, SettingTheTimeLeavesTheContentsAlone)
{
    const std::optional<FileTime> before = readLastWriteTime(file);
    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE(writeLastWriteTime(file, FileTime{before->count - 5 * kFileTimeUnitsPerSecond}));
    std::ifstream in(file, std::ios::binary);
    const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(contents, "swap file bytes");
}

TEST_F(FileTimeTest, MissingFileHasNoTimeAndCantBeSet)
{
    const std::string missing = (dir / "missing.swp").string();
    EXPECT_FALSE(readLastWriteTime(missing).has_value());
    EXPECT_FALSE(writeLastWriteTime(missing, FileTime{kFileTimeUnitsPerSecond}));
    // A failed set must not have created the file.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
