#include "files/file_writes.h"

#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// The soft limit on the size of the files the process writes, as set.
TEST(FileSizeLimit, IsTheProcesssSoftLimit) {
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit lower = before;
    lower.rlim_cur = 123456;
    if (before.rlim_max != RLIM_INFINITY && before.rlim_max < lower.rlim_cur) {
        lower.rlim_cur = before.rlim_max;
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lower), 0);
    const std::optional<std::uint64_t> limited = fileSizeLimit();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_EQ(limited, std::optional<std::uint64_t>(lower.rlim_cur));
    if (before.rlim_cur == RLIM_INFINITY) {
        EXPECT_EQ(fileSizeLimit(), std::nullopt);
    }
}

#if defined(__linux__)
std::uint64_t rowStart(const FileRows& rows, std::uint64_t r) {
    return rows.offset + r * rows.pitch;
}

// Where the last row's bytes end.
std::uint64_t rowsEnd(const FileRows& rows) {
    return rowStart(rows, rows.rows - 1) + rows.rowBytes;
}

struct SparseFile {
    std::string path;
    int fd = -1;
    ~SparseFile() {
        if (fd >= 0) close(fd);
    }
};

// A file of `size` bytes whose first page holds data and the rest is a hole.
void makeSparse(ScratchFolder& scratch, SparseFile& file, off_t size) {
    file.path = scratch.path("sparse.swp").string();
    file.fd = open(file.path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file.fd, 0);
    const std::vector<unsigned char> page(4096, 0x5A);
    ASSERT_EQ(pwrite(file.fd, page.data(), page.size(), 0), 4096);
    ASSERT_EQ(ftruncate(file.fd, size), 0);
    ASSERT_EQ(lseek(file.fd, 0, SEEK_HOLE), 4096)
        << "the temporary folder's file system keeps no holes: these tests need one that does";
}

// The bytes of disk space the file has.
std::uint64_t allocated(int fd) {
    struct stat st {};
    EXPECT_EQ(fstat(fd, &st), 0);
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

bool allZero(int fd, std::uint64_t pos, std::size_t n) {
    std::vector<unsigned char> bytes(n, 0xFF);
    return pread(fd, bytes.data(), n, static_cast<off_t>(pos)) == static_cast<ssize_t>(n) &&
           std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

// The holes under the block's rows get their disk space, the file keeps its
// length and its bytes; the holes between rows far apart stay holes.
TEST(ReserveBlockSpace, FillsTheHolesUnderTheRowsAlone) {
    ScratchFolder scratch("reserve");
    SparseFile file;
    constexpr off_t kSize = 1 << 20;
    ASSERT_NO_FATAL_FAILURE(makeSparse(scratch, file, kSize));
    const std::uint64_t before = allocated(file.fd);
    // Four rows of 4096 bytes, 64 KiB apart, in the hole.
    const FileRows rows{8192, 64 * 1024, 4096, 4};
    ASSERT_EQ(reserveBlockSpace(hostPath(file.path), {rows}), 1u);

    const std::uint64_t grown = allocated(file.fd) - before;
    EXPECT_GE(grown, 4u * 4096) << "the rows' holes weren't reserved";
    EXPECT_LT(grown, 2u * 64 * 1024) << "the gaps between the rows were reserved too";
    struct stat st {};
    ASSERT_EQ(fstat(file.fd, &st), 0);
    EXPECT_EQ(st.st_size, kSize);
    for (std::uint64_t r = 0; r < rows.rows; ++r) {
        EXPECT_TRUE(allZero(file.fd, rowStart(rows, r), 4096)) << r;
    }
}

TEST(ReserveBlockSpace, RowsCloseTogetherAreReservedAsOneRange) {
    ScratchFolder scratch("reserve");
    SparseFile file;
    ASSERT_NO_FATAL_FAILURE(makeSparse(scratch, file, 1 << 20));
    const std::uint64_t before = allocated(file.fd);
    // 64 rows of 100 bytes, 200 apart, from the data page into the hole.
    const FileRows rows{4000, 200, 100, 64};
    ASSERT_EQ(reserveBlockSpace(hostPath(file.path), {rows}), 1u);
    EXPECT_GE(allocated(file.fd) - before, rowsEnd(rows) - 4096);
    EXPECT_TRUE(allZero(file.fd, 4096, static_cast<std::size_t>(rowsEnd(rows) - 4096)));
}

// A file without holes needs nothing reserved, and gets nothing.
TEST(ReserveBlockSpace, FileWithoutHolesIsLeftAsItIs) {
    ScratchFolder scratch("reserve");
    const std::string path = scratch.write("full.swp", std::string(3 * 4096, 'x'));
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_EQ(reserveBlockSpace(hostPath(path), {FileRows{100, 300, 200, 30}}), 1u);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_blocks, before.st_blocks);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}
#endif

}  // namespace
