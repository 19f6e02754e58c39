/*
 * Covers cases that need the Windows API: a file with two names, a file opened without sharing,
 * and the NUL device. Identity follows the file whatever name leads to it, while opening for
 * rewrite turns down a file with more than one name, since writing by one name would change what
 * the other shows.
 */
#include "files/file_identity.h"

#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

TEST(FileIdentity, HardLinkLeadsToTheSameFile) {
    ScratchFolder scratch("identity-hardlink");
    const std::string file = scratch.write("level.pid", "pid");
    const std::string hard = scratch.path("hard.swp").string();
    ASSERT_TRUE(CreateHardLinkA(hard.c_str(), file.c_str(), nullptr));
    const auto original = fileIdentity(hostPath(file));
    ASSERT_TRUE(original);
    // Since original is known to hold a value, equality also proves that the second lookup
    // succeeded.
    EXPECT_EQ(fileIdentity(hostPath(hard)), original);
}

TEST(FileIdentity, FileHeldOpenWithoutSharingIsStillLookedUp) {
    ScratchFolder scratch("identity-locked");
    const std::string file = scratch.write("level.swp", "swap");
    const auto before = fileIdentity(hostPath(file));
    // Share mode 0 makes other opens for reading or writing fail while this handle lives. The
    // lookup gets through because it asks for no access.
    HANDLE held = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto during = fileIdentity(hostPath(file));
    // Closed before the assertions, so that a failing one can't return with the file still locked.
    CloseHandle(held);
    ASSERT_TRUE(before && during);
    EXPECT_EQ(*before, *during);
}

TEST(FileToRewrite, HardLinkedFileIsRefusedByEitherName) {
    ScratchFolder scratch("rewrite-hardlink");
    const std::string bump = scratch.write("tex.bup", "bump values");
    const std::string hard = scratch.path("TestBMP.bmp").string();
    ASSERT_TRUE(CreateHardLinkA(hard.c_str(), bump.c_str(), nullptr));
    // The link count belongs to the file, not to a name, so it is 2 whichever name is opened.
    EXPECT_EQ(openFileToRewrite(hostPath(hard), {}), nullptr);
    EXPECT_EQ(openFileToRewrite(hostPath(bump), {}), nullptr);
    std::ifstream in(bump, std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "bump values");
}

TEST(FileToRewrite, CharacterDeviceIsRefused) {
    EXPECT_EQ(openFileToRewrite(hostPath("NUL"), {}), nullptr);
}

TEST(RegularFile, CharacterDeviceIsNot) {
    // NUL can be opened for reading, so a successful open proves nothing; the handle's type tells
    // a device from a disk file.
    EXPECT_FALSE(isRegularFile(hostPath("NUL")));
}

}  // namespace
