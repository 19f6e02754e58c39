#include "files/file_identity.h"

#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

TEST(FileIdentity, HardLinkLeadsToTheSameFile) {
    ScratchFolder scratch("identity-hardlink");
    const std::string file = scratch.write("level.pid", "pid");
    const std::string hard = scratch.path("hard.swp").string();
    ASSERT_TRUE(CreateHardLinkA(hard.c_str(), file.c_str(), nullptr));
    const auto original = fileIdentity(file);
    ASSERT_TRUE(original);
    EXPECT_EQ(fileIdentity(hard), original);
}

TEST(FileIdentity, FileHeldOpenWithoutSharingIsStillLookedUp) {
    ScratchFolder scratch("identity-locked");
    const std::string file = scratch.write("level.swp", "swap");
    const auto before = fileIdentity(file);
    HANDLE held = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto during = fileIdentity(file);
    CloseHandle(held);
    ASSERT_TRUE(before && during);
    EXPECT_EQ(*before, *during);
}

TEST(RegularFile, CharacterDeviceIsNot) {
    EXPECT_FALSE(isRegularFile("NUL"));
}

}  // namespace
