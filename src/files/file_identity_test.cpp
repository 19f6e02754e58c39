/*
 * Runs identity lookup, the regular-file check and opening for rewrite against real files in a
 * scratch folder made by each test. Lookups give an optional identity, so tests assert that it is
 * there before they dereference it. The rewrite tests hand the returned stream to writeAndClose
 * and read the file back only afterwards, because buffered bytes may not reach the disk before
 * fclose. A null stream means the path was refused, and the tests then look at the disk to see
 * that nothing changed.
 */
#include "files/file_identity.h"

#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Binary mode keeps line endings as stored. A file that can't be opened gives an empty string, the
// same result as an empty file.
std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the text through a stream from openFileToRewrite and closes it.
void writeAndClose(std::FILE* out, const std::string& text) {
    // A failure here returns from this helper only; the calling test goes on to its own checks.
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), out), text.size());
    // Buffered bytes are flushed by fclose, so a failed write may show up only in its result.
    EXPECT_EQ(std::fclose(out), 0);
}

TEST(FileIdentity, SameFileByTwoSpellingsOfItsPath) {
    ScratchFolder scratch("identity-same");
    std::filesystem::create_directories(scratch.path("sub"));
    const std::string file = scratch.write("sub/level.swp", "swap");
    // Joining paths with / doesn't normalize them, so the "." and ".." stay in the string and the
    // system has to resolve them.
    const std::string other = (scratch.root() / "sub" / "." / ".." / "sub" / "level.swp").string();
    const auto a = fileIdentity(hostPath(file));
    const auto b = fileIdentity(hostPath(other));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
}

TEST(FileIdentity, DifferentFilesDiffer) {
    ScratchFolder scratch("identity-differ");
    // Same bytes, same folder: only the identity tells them apart.
    const auto a = fileIdentity(hostPath(scratch.write("a.pid", "same")));
    // The first file still exists at this point, so its identity can't have been freed and given
    // to this one.
    const auto b = fileIdentity(hostPath(scratch.write("b.pid", "same")));
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

TEST(FileIdentity, FileReplacedByRenameIsAnotherFile) {
    ScratchFolder scratch("identity-rename");
    const std::string path = scratch.write("level.swp", "old");
    const auto before = fileIdentity(hostPath(path));
    // Written while the old file is still there: deleting the old one first could let the file
    // system reuse its identity, and the two would then compare equal.
    const std::string newer = scratch.write("newer.swp", "new");
    // The rename replaces the file at the target, so the path now leads to the file created as
    // newer.swp.
    std::filesystem::rename(newer, path);
    const auto after = fileIdentity(hostPath(path));
    ASSERT_TRUE(before && after);
    EXPECT_NE(*before, *after);
}

TEST(FileIdentity, LookedUpWhileTheRunHoldsTheFileOpen) {
    ScratchFolder scratch("identity-open");
    const std::string path = scratch.write("level.swp", "swap");
    const auto closed = fileIdentity(hostPath(path));
    // Without trunc, in and out together open the existing file and keep its bytes. The stream
    // stays open through the lookups below.
    std::fstream held(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(held.is_open());
    const auto open = fileIdentity(hostPath(path));
    ASSERT_TRUE(closed && open);
    EXPECT_EQ(*closed, *open);
    EXPECT_TRUE(isRegularFile(hostPath(path)));
}

TEST(FileIdentity, NoneForAMissingFile) {
    ScratchFolder scratch("identity-missing");
    // A missing name in an existing folder and a missing parent folder are different errors to the
    // system; both come back as no identity.
    EXPECT_FALSE(fileIdentity(hostPath(scratch.path("missing.swp").string())));
    EXPECT_FALSE(fileIdentity(hostPath(scratch.path("no/such/folder.swp").string())));
}

TEST(RegularFile, RegularFileFolderAndMissingPath) {
    ScratchFolder scratch("regular");
    EXPECT_TRUE(isRegularFile(hostPath(scratch.write("plain.bmp", "BM"))));
    // Length plays no part: a file of zero bytes is still regular.
    EXPECT_TRUE(isRegularFile(hostPath(scratch.write("empty.bup", ""))));
    // A folder with a file's extension, so that only what is on the disk can decide the answer,
    // not the name.
    std::filesystem::create_directories(scratch.path("folder.pid"));
    EXPECT_FALSE(isRegularFile(hostPath(scratch.path("folder.pid").string())));
    EXPECT_FALSE(isRegularFile(hostPath(scratch.path("missing.swp").string())));
}

}  // namespace

namespace {

TEST(FileToRewrite, MissingFileIsCreated) {
    ScratchFolder scratch("rewrite-new");
    const std::string path = scratch.path("TestBMP.bmp").string();
    writeAndClose(openFileToRewrite(hostPath(path), {}), "grey");
    EXPECT_EQ(contentsOf(path), "grey");
}

TEST(FileToRewrite, PlainFileIsEmptiedAndWrittenFromItsStart) {
    ScratchFolder scratch("rewrite-plain");
    // Much longer than the new text: were the file not emptied, "grey" would be followed by 4996
    // leftover x's.
    const std::string path = scratch.write("TestBMP.bmp", std::string(5000, 'x'));
    const auto before = fileIdentity(hostPath(path));
    writeAndClose(openFileToRewrite(hostPath(path), {}), "grey");
    EXPECT_EQ(contentsOf(path), "grey");
    EXPECT_EQ(fileIdentity(hostPath(path)), before);  // the same file, not a new one
}

TEST(FileToRewrite, SparedFilesAreLeftAsTheyAre) {
    ScratchFolder scratch("rewrite-spared");
    const std::string path = scratch.write("TestBMP.bmp", "the user's bitmap");
    const std::string other = scratch.write("level.swp", "swap");
    const auto identity = fileIdentity(hostPath(path));
    ASSERT_TRUE(identity);
    // The matching identity stands second in the list, so a check of the first entry alone would
    // let the file through.
    EXPECT_EQ(openFileToRewrite(hostPath(path), {*fileIdentity(hostPath(other)), *identity}),
              nullptr);
    // The refusal has to come before the file is emptied; emptying it on opening would already
    // have lost these bytes.
    EXPECT_EQ(contentsOf(path), "the user's bitmap");
    // Spared files elsewhere don't keep this one from being written.
    writeAndClose(openFileToRewrite(hostPath(path), {*fileIdentity(hostPath(other))}), "grey");
    EXPECT_EQ(contentsOf(path), "grey");
}

TEST(FileToRewrite, FolderOrMissingFolderIsRefused) {
    ScratchFolder scratch("rewrite-folder");
    std::filesystem::create_directories(scratch.path("TestBMP.bmp"));
    EXPECT_EQ(openFileToRewrite(hostPath(scratch.path("TestBMP.bmp").string()), {}), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(scratch.path("TestBMP.bmp")));
    // Creating a missing file doesn't extend to its folder: the call fails and leaves no folder
    // behind.
    EXPECT_EQ(openFileToRewrite(hostPath(scratch.path("no-such-folder/TestBMP.bmp").string()), {}),
              nullptr);
    EXPECT_FALSE(std::filesystem::exists(scratch.path("no-such-folder")));
}

}  // namespace
