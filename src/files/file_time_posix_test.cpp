/*
 * Sets a file's access time directly, changes the modification time through writeLastWriteTime,
 * then reads both with stat to see that only the second moved. The accessors at the top hide that
 * macOS names these stat fields differently.
 */
#include "files/file_time.h"

#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

namespace {

#if defined(__APPLE__)
const timespec& accessTime(const struct stat& st) {
    return st.st_atimespec;
}
const timespec& modificationTime(const struct stat& st) {
    return st.st_mtimespec;
}
#else
const timespec& accessTime(const struct stat& st) {
    return st.st_atim;
}
const timespec& modificationTime(const struct stat& st) {
    return st.st_mtim;
}
#endif

TEST(LastWriteTime, AccessTimeIsLeftAlone) {
    ScratchFolder scratch("atime");
    const std::string file = scratch.write("f.swp", "x");
    // A known access time, far from the modification time set below.
    const timespec times[2] = {{1000000000, 123456789}, {0, UTIME_OMIT}};
    // UTIME_OMIT in the second entry leaves the modification time untouched here.
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    // With 1,000,000,000 units a second the count is 1500000000000000042, which must split back
    // into 1500000000 seconds and 42 nanoseconds.
    ASSERT_TRUE(
        writeLastWriteTime(hostPath(file), FileTime{1500000000LL * kFileTimeUnitsPerSecond + 42}));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(accessTime(st).tv_sec, 1000000000);
    EXPECT_EQ(accessTime(st).tv_nsec, 123456789);
    EXPECT_EQ(modificationTime(st).tv_sec, 1500000000);
    EXPECT_EQ(modificationTime(st).tv_nsec, 42);
}

}  // namespace
