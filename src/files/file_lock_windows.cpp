// The lock on Windows: LockFileEx on one byte at offset 2^63 - 1, through a
// handle of its own that shares the file with every other. Windows locks
// keep other handles from reading and writing the bytes they cover; this
// byte lies past the end of any file, so the game, a viewer or the run's own
// stream read and write the file's bytes as if there were no lock.
#include "files/file_lock.h"

#include "files/file_identity.h"

#include <cstdint>

#include <windows.h>

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

OVERLAPPED lockedByte() {
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFF;
    at.OffsetHigh = 0x7FFFFFFF;
    return at;
}

}  // namespace

LockResult lockFile(const HostPath& path, const FileIdentity& expected, FileLock& lock) {
    HANDLE file = CreateFileA(path.text.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return LockResult::unavailable;
    }
    if (openFileIdentity(reinterpret_cast<std::intptr_t>(file)) != expected) {
        CloseHandle(file);
        return LockResult::notThatFile;
    }
    OVERLAPPED at = lockedByte();
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const bool held = GetLastError() == ERROR_LOCK_VIOLATION;
        CloseHandle(file);
        return held ? LockResult::heldElsewhere : LockResult::unavailable;
    }
    lock.handle = reinterpret_cast<std::intptr_t>(file);
    return LockResult::locked;
}

void unlockFile(FileLock& lock) {
    if (lock.handle == -1) {
        return;
    }
    HANDLE file = reinterpret_cast<HANDLE>(lock.handle);
    OVERLAPPED at = lockedByte();
    UnlockFileEx(file, 0, 1, 0, &at);
    CloseHandle(file);
    lock.handle = -1;
}
