// What the platform's file functions tell of a file, kept by the run: its
// last-write time, which file it is, and the lock the run holds on it.
#pragma once

#include <cstdint>

// A file's last-write time as the platform counts it: on Windows the 64-bit
// FILETIME (100 ns intervals since 1601), elsewhere nanoseconds since 1970.
struct FileTime {
    std::int64_t count = 0;
};

inline bool operator==(FileTime a, FileTime b) {
    return a.count == b.count;
}

// Which file a path leads to, whatever name it is reached by: on POSIX the
// device and inode, on Windows the volume serial number and the file index.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};

inline bool operator==(FileIdentity a, FileIdentity b) {
    return a.volume == b.volume && a.index == b.index;
}

inline bool operator!=(FileIdentity a, FileIdentity b) {
    return !(a == b);
}

// A lock held on a file through a handle of its own (files/file_lock.h): on
// POSIX the file descriptor, on Windows the HANDLE; -1 while none is held.
struct FileLock {
    std::intptr_t handle = -1;
};
