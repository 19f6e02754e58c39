/*
 * Exercises a scratch folder against the real file system: nothing exists before the first path,
 * root or write call, and leaving the scope deletes whatever was made. The tests share no state,
 * so their order doesn't matter. Written files are read back through a separate binary reader,
 * which keeps newline translation from hiding a difference.
 */
#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that can't be opened also reads as an empty string, so an empty result doesn't prove that
// the file exists.
std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ScratchFolder, IsMadeOnFirstUseOnlyAndRemovedWithItsFiles) {
    fs::path made;
    {
        ScratchFolder unused("scratch-unused");
        EXPECT_TRUE(unused.folder.empty());
    }
    {
        ScratchFolder scratch("scratch-lazy");
        EXPECT_TRUE(scratch.folder.empty());
        const fs::path file = scratch.path("a.bin");
        // Copied, because the member is gone by the time the removal is checked after the scope.
        made = scratch.folder;
        ASSERT_FALSE(made.empty());
        EXPECT_TRUE(fs::is_directory(made));
        EXPECT_EQ(file, made / "a.bin");
        EXPECT_FALSE(fs::exists(file));
        // Compared by joining, as Windows gives the temporary folder with a
        // separator at its end.
        EXPECT_EQ(made, fs::temp_directory_path() / made.filename());
        EXPECT_EQ(made.filename().string().rfind("texloom-scratch-lazy-", 0), 0u) << made;

        // Made by hand, as write creates the scratch folder itself but no folders below it.
        fs::create_directories(made / "sub" / "deeper");
        scratch.write("sub/deeper/b.bin", "b");
        EXPECT_EQ(scratch.root(), made);  // the same folder on every use
    }
    EXPECT_FALSE(fs::exists(made));
}

TEST(ScratchFolder, FoldersOfTheSameTagAreDistinct) {
    ScratchFolder first("scratch-same");
    ScratchFolder second("scratch-same");
    EXPECT_NE(first.root(), second.root());
    first.write("f.txt", "first");
    second.write("f.txt", "second");
    EXPECT_EQ(contentsOf(first.path("f.txt")), "first");
    EXPECT_EQ(contentsOf(second.path("f.txt")), "second");
}

TEST(ScratchFolder, TagIsMadeSafeForAFileName) {
    // The space, '*', '?' and backslash each become one '_', hence the four in a row after the 1.
    ScratchFolder scratch("Suite/Case:1 *?\\x.y_z-0");
    EXPECT_EQ(scratch.tag, "Suite_Case_1____x.y_z-0");
    EXPECT_EQ(scratch.root().filename().string().rfind("texloom-Suite_Case_1____x.y_z-0-", 0), 0u);
}

TEST(ScratchFolder, ForTheCurrentTestIsTaggedWithItsName) {
    ScratchFolder scratch = ScratchFolder::forCurrentTest("suite-");
    EXPECT_EQ(scratch.tag, "suite-ForTheCurrentTestIsTaggedWithItsName");
}

TEST(ScratchFolder, WriteStoresTheBytesExactlyAndReplacesALongerFile) {
    ScratchFolder scratch("scratch-write");
    const std::vector<std::uint8_t> bytes = {0x00, 0x0A, 0x0D, 0x0A, 0xFF, 0x1A, 0x80};
    const std::string path = scratch.write("bytes.bin", bytes);
    EXPECT_EQ(path, scratch.path("bytes.bin").string());
    // The length is explicit because the first byte is zero and would end a C string at once.
    EXPECT_EQ(contentsOf(path), std::string("\x00\x0A\x0D\x0A\xFF\x1A\x80", 7));

    scratch.write("bytes.bin", std::string(5000, 'x'));
    // Five bytes over 5000: without truncation, 4995 x's would remain after them.
    EXPECT_EQ(scratch.write("bytes.bin", std::string("line\n")), path);
    EXPECT_EQ(contentsOf(path), "line\n");

    scratch.write("empty.bin", std::vector<std::uint8_t>{});
    EXPECT_TRUE(fs::exists(scratch.path("empty.bin")));
    EXPECT_EQ(fs::file_size(scratch.path("empty.bin")), 0u);
}

TEST(ScratchFolder, WriteThatCantCreateTheFileThrows) {
    ScratchFolder scratch("scratch-fail");
    EXPECT_THROW(scratch.write("no-such-folder/x.bin", "x"), std::runtime_error);
    // A folder already has this name, so opening it as an output file fails.
    fs::create_directory(scratch.path("a-folder"));
    EXPECT_THROW(scratch.write("a-folder", "x"), std::runtime_error);
}

}  // namespace
