/*
 * Checks on Windows that a typed ASCII path passes through hostPath unchanged, and that
 * writeLastWriteTime changes the last-write time alone, by setting and reading all three times
 * through handles of its own.
 */
#include "run/file_time.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

namespace {

ULONGLONG ticks(const FILETIME& ft) { return (ULONGLONG{ft.dwHighDateTime} << 32) | ft.dwLowDateTime; }

TEST(HostPath, PathIsUsedAsTyped)
{
    EXPECT_EQ(hostPath("..\\TestScene-130.pid"), "..\\TestScene-130.pid");
}

TEST(LastWriteTime, CreationAndAccessTimesAreLeftAlone)
{
    const auto dir = std::filesystem::temp_directory_path() / "texloom-times";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "f.swp").string();
    std::ofstream(file) << "x";

    // Share mode 0 keeps every other opening out, so this handle has to be closed before
    // writeLastWriteTime opens the file.
    HANDLE h = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME creation{0x11111110u, 0x01D00000u};
    FILETIME access{0x22222220u, 0x01D10000u};
    ASSERT_TRUE(SetFileTime(h, &creation, &access, nullptr));
    CloseHandle(h);

    // The high half, 0x01D20000, differs from both other times, and the low half ends in 7, so
    // lost low digits would show.
    const std::int64_t wanted = 0x01D2000033333337LL;
    ASSERT_TRUE(writeLastWriteTime(file, FileTime{wanted}));

    h = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME c, a, w;
    ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
    CloseHandle(h);
    EXPECT_EQ(ticks(c), ticks(creation));
    EXPECT_EQ(ticks(a), ticks(access));
    EXPECT_EQ(static_cast<std::int64_t>(ticks(w)), wanted);
    std::filesystem::remove_all(dir);
}

}  // namespace
