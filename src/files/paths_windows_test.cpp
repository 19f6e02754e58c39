/*
 * Checks how typed paths are recoded between Windows code pages, mostly by calling recodePath with
 * both pages given, so that the console's own setting doesn't matter. The table's cases are
 * settled from the bytes alone. The last two tests go to the disk, because a letter the target
 * page lacks is looked up through the short name of an existing file: one test makes that file,
 * the other leaves it out.
 */
#include "files/paths.h"

#include "files/host_path_windows.h"

#include "test_support/case_name.h"
#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

namespace {

constexpr unsigned kConsoleUs = 437;  // the console's code page of a US Windows
constexpr unsigned kAnsiWestern = 1252;

TEST(HostPath, AsciiPathIsUsedAsTyped) {
    EXPECT_EQ(hostPath("..\\TestScene-130.pid").text, "..\\TestScene-130.pid");
}

// The bytes of typed are in code page from and those of host in to, so one letter can be written
// with different escapes in the two.
struct RecodeCase {
    const char* name;
    std::string typed;
    unsigned from;
    unsigned to;
    std::string host;
};

using test_support::operator<<;

class RecodePathTest : public testing::TestWithParam<RecodeCase> {};

TEST_P(RecodePathTest, SameLettersInTheFileFunctionsCodePage) {
    const RecodeCase& c = GetParam();
    EXPECT_EQ(recodePath(c.typed, c.from, c.to), c.host);
}

// SameCodePage and Empty come back before any conversion. 0xFF never occurs in UTF-8, so toWide
// gives nothing for NotValidInConsoleCodePage and the path is returned as typed.
INSTANTIATE_TEST_SUITE_P(
    HostPath, RecodePathTest,
    testing::Values(
        // e-acute is 0x82 in the console's code page and 0xE9 in the ANSI one.
        RecodeCase{"AccentedFileName", "caf\x82.pid", kConsoleUs, kAnsiWestern, "caf\xE9.pid"},
        RecodeCase{"AccentedFolder", "C:\\Users\\J\x81rgen\\a.swp", kConsoleUs, kAnsiWestern,
                   "C:\\Users\\J\xFCrgen\\a.swp"},
        RecodeCase{"Ascii", "..\\lvl\\Scene-1.pid", kConsoleUs, kAnsiWestern,
                   "..\\lvl\\Scene-1.pid"},
        RecodeCase{"Utf8Console", "caf\xC3\xA9.pid", CP_UTF8, kAnsiWestern, "caf\xE9.pid"},
        RecodeCase{"Utf8Ansi", "caf\x82.pid", kConsoleUs, CP_UTF8, "caf\xC3\xA9.pid"},
        RecodeCase{"SameCodePage", "caf\x82.pid", kConsoleUs, kConsoleUs, "caf\x82.pid"},
        RecodeCase{"NotValidInConsoleCodePage", "caf\xFF.pid", CP_UTF8, kAnsiWestern,
                   "caf\xFF.pid"},
        RecodeCase{"Empty", "", kConsoleUs, kAnsiWestern, ""}),
    CaseName());

// A file that doesn't open gives an empty string, so the comparison with its contents fails.
std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file whose name holds a letter the ANSI code page hasn't got (alpha, 0xE0
// in the console's code page), made through the wide file functions.
std::string makeAlphaFile(ScratchFolder& scratch) {
    const std::wstring name = scratch.root().wstring() + L"\\\u03b1lpha.pid";
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // ASSERT macros need a function that returns void, so failure is told by an empty path,
        // which the test asserts against.
        return std::string();
    }
    DWORD written = 0;
    WriteFile(h, "alpha", 5, &written, nullptr);
    // The handle shares nothing: until it is closed, the test couldn't open the file to read it.
    CloseHandle(h);
    return scratch.root().string() + "\\\xE0lpha.pid";
}

TEST(HostPath, LetterMissingFromTheAnsiCodePageOpensThroughTheShortName) {
    ScratchFolder scratch("alpha");
    const std::string typed = makeAlphaFile(scratch);
    ASSERT_FALSE(typed.empty());
    const std::string host = recodePath(typed, kConsoleUs, kAnsiWestern);
    // No '?' shows that the short name was taken; the contents show that it leads to the same
    // file.
    EXPECT_EQ(host.find('?'), std::string::npos) << host;
    EXPECT_EQ(contentsOf(host), "alpha");
}

TEST(HostPath, LetterMissingFromTheAnsiCodePageOfNoFileOpensNothing) {
    ScratchFolder scratch("alpha");
    // With no such file there is no short name, so recodePath falls back on its first result, with
    // '?' for the alpha.
    const std::string typed = scratch.root().string() + "\\\xE0-none.pid";
    const std::string host = recodePath(typed, kConsoleUs, kAnsiWestern);
    EXPECT_NE(host.find('?'), std::string::npos) << host;
    EXPECT_FALSE(std::ifstream(host).is_open());
}

}  // namespace
