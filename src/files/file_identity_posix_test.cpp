/*
 * Runs the POSIX file functions against real links, FIFOs and devices, the files among them made
 * in a scratch folder for each test. Identity and the regular-file check follow a symbolic link to
 * what it names, while opening for rewriting refuses the link itself. The refusal tests therefore
 * look at the disk afterwards too: contents unchanged, links still links, no new file.
 */
#include "files/file_identity.h"

#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// A file that can't be opened reads as empty, so comparing with non-empty text also shows that the
// file is still there.
std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// lstat looks at the name itself, so a dangling link counts as well; stat would fail on it.
bool isSymlink(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(FileIdentity, HardLinkAndSymlinkLeadToTheSameFile) {
    ScratchFolder scratch("identity-links");
    const std::string file = scratch.write("level.pid", "pid");
    const std::string hard = scratch.path("hard.swp").string();
    const std::string soft = scratch.path("soft.swp").string();
    ASSERT_EQ(link(file.c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink(file.c_str(), soft.c_str()), 0);
    const auto original = fileIdentity(hostPath(file));
    // Needed before the comparisons: two empty optionals are equal, so lookups that all failed
    // would pass.
    ASSERT_TRUE(original);
    EXPECT_EQ(fileIdentity(hostPath(hard)), original);
    EXPECT_EQ(fileIdentity(hostPath(soft)), original);
}

// A backslash is an ordinary character in a POSIX name, so this finds the file only if hostPath
// turns the separators round.
TEST(FileIdentity, BackslashPathIsTheSameFile) {
    ScratchFolder scratch("identity-backslash");
    std::filesystem::create_directories(scratch.path("sub"));
    const std::string file = scratch.write("sub/level.swp", "swap");
    const auto typed = fileIdentity(hostPath(scratch.root().string() + "\\sub\\level.swp"));
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed, fileIdentity(hostPath(file)));
}

TEST(FileIdentity, DanglingSymlinkHasNone) {
    ScratchFolder scratch("identity-dangling");
    const std::string soft = scratch.path("TestBMP.bmp").string();
    // The target is never created. stat follows the link and fails, though lstat would find the
    // link.
    ASSERT_EQ(symlink(scratch.path("gone").c_str(), soft.c_str()), 0);
    EXPECT_FALSE(fileIdentity(hostPath(soft)));
}

// Nothing here may wait: a FIFO without a writer would block a plain open
// for reading for ever. The alarm ends a test that hangs, failing it.
TEST(RegularFile, FifoDevicesAndLinksToThem) {
    alarm(10);
    ScratchFolder scratch("regular-posix");
    const std::string fifo = scratch.path("level.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(isRegularFile(hostPath(fifo)));
    EXPECT_TRUE(fileIdentity(hostPath(fifo)));  // it is there, just not a file to read

    EXPECT_FALSE(isRegularFile(hostPath("/dev/null")));
    EXPECT_FALSE(isRegularFile(hostPath("/dev/zero")));
    EXPECT_FALSE(isRegularFile(hostPath("/dev/tty")));

    // The type that counts is the target's: links to a FIFO and to a folder are refused, and one
    // to a regular file is accepted.
    const std::string toFifo = scratch.path("to-fifo.pid").string();
    const std::string toFolder = scratch.path("to-folder.pid").string();
    const std::string toFile = scratch.path("to-file.pid").string();
    ASSERT_EQ(symlink(fifo.c_str(), toFifo.c_str()), 0);
    ASSERT_EQ(symlink(scratch.root().c_str(), toFolder.c_str()), 0);
    ASSERT_EQ(symlink(scratch.write("file.pid", "pid").c_str(), toFile.c_str()), 0);
    EXPECT_FALSE(isRegularFile(hostPath(toFifo)));
    EXPECT_FALSE(isRegularFile(hostPath(toFolder)));
    EXPECT_TRUE(isRegularFile(hostPath(toFile)));
    // Cancels the alarm, which would otherwise end the process during a later test.
    alarm(0);
}

// A link of any kind is refused and left as it is, with what it leads to.
TEST(FileToRewrite, LinksAreNeverFollowed) {
    ScratchFolder scratch("rewrite-links");
    const std::string bump = scratch.write("tex.bup", "bump values");
    const std::string other = scratch.write("other.bup", "other values");
    const std::string soft = scratch.path("soft.bmp").string();
    const std::string hard = scratch.path("hard.bmp").string();
    // A relative target is resolved from the link's own folder, so this leads to the tex.bup
    // beside it.
    ASSERT_EQ(symlink("tex.bup", soft.c_str()), 0);
    // Gives the file a link count of 2, which is what has both of its names refused.
    ASSERT_EQ(link(other.c_str(), hard.c_str()), 0);
    EXPECT_EQ(openFileToRewrite(hostPath(soft), {}), nullptr);
    EXPECT_EQ(openFileToRewrite(hostPath(hard), {}), nullptr);
    // Either name of a hard-linked file is refused.
    EXPECT_EQ(openFileToRewrite(hostPath(other), {}), nullptr);
    // Emptying is the last step before the stream is made, so a refusal that came too late would
    // show here as an empty file.
    EXPECT_EQ(contentsOf(bump), "bump values");
    EXPECT_EQ(contentsOf(other), "other values");
    EXPECT_TRUE(isSymlink(soft));
}

TEST(FileToRewrite, DanglingSymlinkMakesNoFile) {
    ScratchFolder scratch("rewrite-dangling");
    // The folder must exist: without it a followed link couldn't create its target either, and the
    // test would pass for the wrong reason.
    std::filesystem::create_directories(scratch.path("elsewhere"));
    const std::string beside = scratch.path("beside.bmp").string();
    const std::string outside = scratch.path("outside.bmp").string();
    const std::string target = scratch.path("elsewhere/made.bmp").string();
    // One link leads to a name in its own folder, the other by a full path into another folder;
    // neither target exists.
    ASSERT_EQ(symlink("made.bmp", beside.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), outside.c_str()), 0);
    // lstat succeeds on a dangling link, so the call refuses it as no regular file and doesn't get
    // as far as creating one.
    EXPECT_EQ(openFileToRewrite(hostPath(beside), {}), nullptr);
    EXPECT_EQ(openFileToRewrite(hostPath(outside), {}), nullptr);
    EXPECT_FALSE(std::filesystem::exists(scratch.path("made.bmp")));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(isSymlink(beside));
    EXPECT_TRUE(isSymlink(outside));
}

// The alarm ends a test that hangs on a FIFO without a reader, failing it.
TEST(FileToRewrite, FifoAndDevicesAreRefusedWithoutWaiting) {
    alarm(10);
    ScratchFolder scratch("rewrite-fifo");
    const std::string fifo = scratch.path("TestBMP.bmp").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO just for writing waits until a reader comes. The type is checked by name
    // first, so no open is tried.
    EXPECT_EQ(openFileToRewrite(hostPath(fifo), {}), nullptr);
    EXPECT_EQ(openFileToRewrite(hostPath("/dev/null"), {}), nullptr);
    alarm(0);
}

}  // namespace
