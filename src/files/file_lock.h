// The lock that lets one run at a time patch a level's SWP file, while the
// game, a viewer or texloom-export go on reading it; one implementation per
// platform. Every tool that writes into a level's files takes it first.
#pragma once

#include "files/file_facts.h"
#include "files/paths.h"

#include <string>

enum class LockResult {
    locked,         // held through the FileLock until unlockFile
    heldElsewhere,  // another run holds it
    notThatFile,    // the path no longer leads to the file expected
    unavailable,    // the file can't be opened for it, or its file system has no locks
};

// Takes the lock on the file at the path at once or not at all, through a
// handle of its own, opened for reading and sharing the file with every
// other handle, and checks that this handle's file is the one expected. The
// lock stays however the process opens and closes the file by other handles,
// and goes with unlockFile or the end of the process.
LockResult lockFile(const HostPath& path, const FileIdentity& expected, FileLock& lock);

// Lets the lock go and closes its handle; does nothing when none is held.
void unlockFile(FileLock& lock);
