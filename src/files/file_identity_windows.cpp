// File identity on Windows: volume serial number and file index.
#include "files/file_identity.h"

#include <algorithm>
#include <cstdint>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    const std::uint64_t index =
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return FileIdentity{info.dwVolumeSerialNumber, index};
}

// A file on a disk, neither a folder nor a reparse point (a symbolic link, a
// junction), with no name but this one.
bool isPlainFile(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info) {
    return GetFileType(file) == FILE_TYPE_DISK &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
               0 &&
           info.nNumberOfLinks == 1;
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const HostPath& path) {
    // No access asked for and every sharing allowed, so that this works while
    // the run (or another program) holds the file open; backup semantics let
    // a folder be looked at too.
    HANDLE file = CreateFileA(path.text.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL ok = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!ok) {
        return std::nullopt;
    }
    return identityOf(info);
}

std::optional<FileIdentity> openFileIdentity(std::intptr_t handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &info)) {
        return std::nullopt;
    }
    return identityOf(info);
}

bool isRegularFile(const HostPath& path) {
    // Without backup semantics a folder can't be opened at all.
    HANDLE file = CreateFileA(path.text.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool regular = GetFileType(file) == FILE_TYPE_DISK;
    BY_HANDLE_FILE_INFORMATION info;
    regular = regular && GetFileInformationByHandle(file, &info) &&
              (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(file);
    return regular;
}

std::FILE* openFileToRewrite(const HostPath& path, const std::vector<FileIdentity>& spared) {
    const std::string& host = path.text;
    // The reparse point itself is opened, never what it leads to; without
    // backup semantics a folder isn't opened at all. The file is not emptied yet.
    constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE file =
        CreateFileA(host.c_str(), GENERIC_WRITE, kShare, nullptr, OPEN_EXISTING, kFlags, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
        // Created here or not at all: a name that appeared meanwhile is refused.
        file =
            CreateFileA(host.c_str(), GENERIC_WRITE, kShare, nullptr, CREATE_NEW, kFlags, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool mayWrite =
        GetFileInformationByHandle(file, &info) && isPlainFile(file, info) &&
        std::find(spared.begin(), spared.end(), identityOf(info)) == spared.end() &&
        SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
        SetEndOfFile(file);
    if (!mayWrite) {
        CloseHandle(file);
        return nullptr;
    }
    // The stream takes the handle over: closing it closes the handle.
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        _close(fd);
    }
    return stream;
}
