#include "files/file_identity.h"

#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(FileIdentity, SameFileByTwoSpellingsOfItsPath) {
    ScratchFolder scratch("identity-same");
    std::filesystem::create_directories(scratch.path("sub"));
    const std::string file = scratch.write("sub/level.swp", "swap");
    const std::string other = (scratch.root() / "sub" / "." / ".." / "sub" / "level.swp").string();
    const auto a = fileIdentity(file);
    const auto b = fileIdentity(other);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
}

TEST(FileIdentity, DifferentFilesDiffer) {
    ScratchFolder scratch("identity-differ");
    // Same bytes, same folder: only the identity tells them apart.
    const auto a = fileIdentity(scratch.write("a.pid", "same"));
    const auto b = fileIdentity(scratch.write("b.pid", "same"));
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

TEST(FileIdentity, FileReplacedByRenameIsAnotherFile) {
    ScratchFolder scratch("identity-rename");
    const std::string path = scratch.write("level.swp", "old");
    const auto before = fileIdentity(path);
    const std::string newer = scratch.write("newer.swp", "new");
    std::filesystem::rename(newer, path);
    const auto after = fileIdentity(path);
    ASSERT_TRUE(before && after);
    EXPECT_NE(*before, *after);
}

TEST(FileIdentity, LookedUpWhileTheRunHoldsTheFileOpen) {
    ScratchFolder scratch("identity-open");
    const std::string path = scratch.write("level.swp", "swap");
    const auto closed = fileIdentity(path);
    std::fstream held(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(held.is_open());
    const auto open = fileIdentity(path);
    ASSERT_TRUE(closed && open);
    EXPECT_EQ(*closed, *open);
    EXPECT_TRUE(isRegularFile(path));
}

TEST(FileIdentity, NoneForAMissingFile) {
    ScratchFolder scratch("identity-missing");
    EXPECT_FALSE(fileIdentity(scratch.path("missing.swp").string()));
    EXPECT_FALSE(fileIdentity(scratch.path("no/such/folder.swp").string()));
}

TEST(RegularFile, RegularFileFolderAndMissingPath) {
    ScratchFolder scratch("regular");
    EXPECT_TRUE(isRegularFile(scratch.write("plain.bmp", "BM")));
    EXPECT_TRUE(isRegularFile(scratch.write("empty.bup", "")));
    std::filesystem::create_directories(scratch.path("folder.pid"));
    EXPECT_FALSE(isRegularFile(scratch.path("folder.pid").string()));
    EXPECT_FALSE(isRegularFile(scratch.path("missing.swp").string()));
}

}  // namespace
