#include "files/file_time.h"

#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

namespace {

// Wine makes up a file's creation time from the host's times, so there it
// moves with the last-write time whatever the program does.
bool underWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

ULONGLONG ticks(const FILETIME& ft) {
    return (ULONGLONG{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

TEST(LastWriteTime, CreationAndAccessTimesAreLeftAlone) {
    ScratchFolder scratch("times");
    const std::string file = scratch.write("f.swp", "x");

    // A known access time; the creation time is whatever the file system
    // keeps (Wine's hosts may not let it be set), compared before and after.
    HANDLE h = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME creationBefore, unused, lastWriteBefore;
    ASSERT_TRUE(GetFileTime(h, &creationBefore, &unused, &lastWriteBefore));
    const ULONGLONG accessTicks = ticks(lastWriteBefore) - 7200ULL * 10000000ULL;
    FILETIME access{static_cast<DWORD>(accessTicks), static_cast<DWORD>(accessTicks >> 32)};
    ASSERT_TRUE(SetFileTime(h, nullptr, &access, nullptr));
    CloseHandle(h);

    const auto wanted =
        static_cast<std::int64_t>(ticks(lastWriteBefore) - 3600ULL * 10000000ULL + 1234567);
    ASSERT_TRUE(writeLastWriteTime(hostPath(file), FileTime{wanted}));

    h = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME c, a, w;
    ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
    CloseHandle(h);
    if (!underWine()) {
        EXPECT_EQ(ticks(c), ticks(creationBefore));
    }
    EXPECT_EQ(ticks(a), accessTicks);
    EXPECT_EQ(static_cast<std::int64_t>(ticks(w)), wanted);
}

// While another program holds the file open (the game, a second run), the
// time is read and put back all the same, whatever that program shares.
struct HeldCase {
    const char* name;
    DWORD access;
    DWORD share;
};

class HeldOpenTest : public testing::TestWithParam<HeldCase> {};

TEST_P(HeldOpenTest, TimeIsReadAndPutBack) {
    const HeldCase& c = GetParam();
    ScratchFolder scratch("held");
    const std::string file = scratch.write("level.swp", "swap");
    HANDLE held = CreateFileA(file.c_str(), c.access, c.share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    const std::optional<FileTime> read = readLastWriteTime(hostPath(file));
    const auto wanted = FileTime{read ? read->count - 36000000000LL + 1234567 : 0};
    const bool written = read && writeLastWriteTime(hostPath(file), wanted);
    FILETIME lastWrite{};
    const BOOL got = GetFileTime(held, nullptr, nullptr, &lastWrite);
    CloseHandle(held);

    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(written);
    ASSERT_TRUE(got);
    EXPECT_EQ(static_cast<std::int64_t>(ticks(lastWrite)), wanted.count);
}

INSTANTIATE_TEST_SUITE_P(
    LastWriteTime, HeldOpenTest,
    testing::Values(HeldCase{"ReadWriteSharingReadWrite", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE},
                    HeldCase{"ReadSharingRead", GENERIC_READ, FILE_SHARE_READ},
                    HeldCase{"ReadWriteSharingNothing", GENERIC_READ | GENERIC_WRITE, 0}),
    [](const testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

}  // namespace
