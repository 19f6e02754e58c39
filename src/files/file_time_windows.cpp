// Last-write time on Windows: the file's FILETIME through the file API.
#include "files/file_time.h"

#include <windows.h>

namespace {

FileTime fromFiletime(const FILETIME& ft) {
    const ULONGLONG ticks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return FileTime{static_cast<std::int64_t>(ticks)};
}

FILETIME toFiletime(FileTime time) {
    const ULONGLONG ticks = static_cast<ULONGLONG>(time.count);
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

// Opens the file for its attributes only, sharing everything: that works
// while another program (the game, a second run) holds the file open,
// whatever it shares, where opening it for reading or writing would fail.
HANDLE openForAttributes(const HostPath& path, DWORD access) {
    return CreateFileA(path.text.c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

const std::int64_t kFileTimeUnitsPerSecond = 10000000;

std::optional<FileTime> readLastWriteTime(const HostPath& path) {
    HANDLE file = openForAttributes(path, FILE_READ_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    FILETIME lastWrite;
    const BOOL ok = GetFileTime(file, nullptr, nullptr, &lastWrite);
    CloseHandle(file);
    if (!ok) {
        return std::nullopt;
    }
    return fromFiletime(lastWrite);
}

bool writeLastWriteTime(const HostPath& path, FileTime time) {
    HANDLE file = openForAttributes(path, FILE_WRITE_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const FILETIME lastWrite = toFiletime(time);
    // Creation and last-access times aren't passed, so they stay as they are.
    const BOOL ok = SetFileTime(file, nullptr, nullptr, &lastWrite);
    CloseHandle(file);
    return ok != 0;
}
