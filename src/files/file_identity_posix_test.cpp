#include "files/file_identity.h"

#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

TEST(FileIdentity, HardLinkAndSymlinkLeadToTheSameFile) {
    ScratchFolder scratch("identity-links");
    const std::string file = scratch.write("level.pid", "pid");
    const std::string hard = scratch.path("hard.swp").string();
    const std::string soft = scratch.path("soft.swp").string();
    ASSERT_EQ(link(file.c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink(file.c_str(), soft.c_str()), 0);
    const auto original = fileIdentity(file);
    ASSERT_TRUE(original);
    EXPECT_EQ(fileIdentity(hard), original);
    EXPECT_EQ(fileIdentity(soft), original);
}

TEST(FileIdentity, BackslashPathIsTheSameFile) {
    ScratchFolder scratch("identity-backslash");
    std::filesystem::create_directories(scratch.path("sub"));
    const std::string file = scratch.write("sub/level.swp", "swap");
    const auto typed = fileIdentity(scratch.root().string() + "\\sub\\level.swp");
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed, fileIdentity(file));
}

TEST(FileIdentity, DanglingSymlinkHasNone) {
    ScratchFolder scratch("identity-dangling");
    const std::string soft = scratch.path("TestBMP.bmp").string();
    ASSERT_EQ(symlink(scratch.path("gone").c_str(), soft.c_str()), 0);
    EXPECT_FALSE(fileIdentity(soft));
}

// Nothing here may wait: a FIFO without a writer would block a plain open
// for reading for ever. The alarm ends a test that hangs, failing it.
TEST(RegularFile, FifoDevicesAndLinksToThem) {
    alarm(10);
    ScratchFolder scratch("regular-posix");
    const std::string fifo = scratch.path("level.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(isRegularFile(fifo));
    EXPECT_TRUE(fileIdentity(fifo));  // it is there, just not a file to read

    EXPECT_FALSE(isRegularFile("/dev/null"));
    EXPECT_FALSE(isRegularFile("/dev/zero"));
    EXPECT_FALSE(isRegularFile("/dev/tty"));

    const std::string toFifo = scratch.path("to-fifo.pid").string();
    const std::string toFolder = scratch.path("to-folder.pid").string();
    const std::string toFile = scratch.path("to-file.pid").string();
    ASSERT_EQ(symlink(fifo.c_str(), toFifo.c_str()), 0);
    ASSERT_EQ(symlink(scratch.root().c_str(), toFolder.c_str()), 0);
    ASSERT_EQ(symlink(scratch.write("file.pid", "pid").c_str(), toFile.c_str()), 0);
    EXPECT_FALSE(isRegularFile(toFifo));
    EXPECT_FALSE(isRegularFile(toFolder));
    EXPECT_TRUE(isRegularFile(toFile));
    alarm(0);
}

}  // namespace
