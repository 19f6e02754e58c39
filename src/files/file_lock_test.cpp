/*
 * Takes and releases the level lock through two FileLock objects on one scratch file, checking who
 * gets it and what it leaves possible for others. Each attempt passes the path together with the
 * identity expected there, and an attempt that fails must leave its FileLock at -1, so there is
 * nothing to release.
 */
#include "files/file_lock.h"

#include "files/file_identity.h"
#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Two locks in one process stand for two runs: each lock has a handle of its own.
class FileLocks : public testing::Test {
protected:
    void SetUp() override {
        path_ = hostPath(scratch_.write("level.swp", "swap file bytes"));
        // The file has to be written first: dereferencing the identity is valid only if the lookup
        // finds it.
        identity_ = *fileIdentity(path_);
    }
    // Runs after a failed assertion too. Unlocking does nothing for a lock not held, so tests may
    // end in any state.
    void TearDown() override {
        unlockFile(first_);
        unlockFile(second_);
    }

    ScratchFolder scratch_ = ScratchFolder::forCurrentTest("lock-");
    HostPath path_;
    FileIdentity identity_;
    FileLock first_;
    FileLock second_;
};

TEST_F(FileLocks, OneHolderAtATime) {
    ASSERT_EQ(lockFile(path_, identity_, first_), LockResult::locked);
    EXPECT_EQ(lockFile(path_, identity_, second_), LockResult::heldElsewhere);
    EXPECT_EQ(second_.handle, -1);
    unlockFile(first_);
    EXPECT_EQ(first_.handle, -1);
    EXPECT_EQ(lockFile(path_, identity_, second_), LockResult::locked);
    unlockFile(first_);  // none held: nothing happens
    // Still held by second_: the empty unlock above released nobody else's lock.
    EXPECT_EQ(lockFile(path_, identity_, first_), LockResult::heldElsewhere);
}

TEST_F(FileLocks, KeptWhenAnotherHandleOfTheFileIsClosed) {
    ASSERT_EQ(lockFile(path_, identity_, first_), LockResult::locked);
    {
        // The inner block closes this stream before the next attempt. A lock that belonged to the
        // process could be lost by that close.
        std::ifstream other(path_.text, std::ios::binary);
        ASSERT_TRUE(other.is_open());
    }
    EXPECT_EQ(lockFile(path_, identity_, second_), LockResult::heldElsewhere);
}

TEST_F(FileLocks, ReadersAndTheRunsOwnStreamAreNotKeptOut) {
    // Opened before the lock is taken, so the write below goes through a handle that was already
    // there.
    std::fstream swp(path_.text, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(swp.is_open());
    ASSERT_EQ(lockFile(path_, identity_, first_), LockResult::locked);
    swp.seekp(0);
    swp.write("SWAP", 4);
    // Without the flush the new bytes could stay in this stream's buffer, and the reader would see
    // the old ones. Only the first four bytes change, "swap" to "SWAP".
    swp.flush();
    ASSERT_TRUE(swp.good());
    std::ifstream reader(path_.text, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(reader)),
                            std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "SWAP file bytes");
}

TEST_F(FileLocks, AnotherFileAtThePathIsNotLocked) {
    const FileIdentity other = *fileIdentity(hostPath(scratch_.write("other.swp", "other")));
    EXPECT_EQ(lockFile(path_, other, first_), LockResult::notThatFile);
    EXPECT_EQ(first_.handle, -1);
    // Succeeds only if the refused attempt kept no lock on the file.
    EXPECT_EQ(lockFile(path_, identity_, second_), LockResult::locked);
}

TEST_F(FileLocks, MissingFileCantBeLocked) {
    // The identity belongs to another, existing file, but the open fails before it is compared.
    EXPECT_EQ(lockFile(hostPath(scratch_.path("missing.swp").string()), identity_, first_),
              LockResult::unavailable);
    EXPECT_EQ(first_.handle, -1);
}

}  // namespace
