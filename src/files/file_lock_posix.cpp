// The lock on POSIX: flock on a descriptor of its own. A flock lock belongs
// to that open file, not to the process, so closing another descriptor of
// the same file (a stream, or the file opened by path as a bump file) leaves
// it in place, as fcntl locks wouldn't. Readers don't take it and aren't
// kept out.
#include "files/file_lock.h"

#include "files/file_identity.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

LockResult lockFile(const HostPath& path, const FileIdentity& expected, FileLock& lock) {
    const int fd = open(path.text.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return LockResult::unavailable;
    }
    if (openFileIdentity(fd) != expected) {
        close(fd);
        return LockResult::notThatFile;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? LockResult::heldElsewhere : LockResult::unavailable;
    }
    lock.handle = fd;
    return LockResult::locked;
}

void unlockFile(FileLock& lock) {
    if (lock.handle < 0) {
        return;
    }
    const int fd = static_cast<int>(lock.handle);
    flock(fd, LOCK_UN);
    close(fd);
    lock.handle = -1;
}
