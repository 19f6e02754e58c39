// Writes on Windows: no file-size limit of its own, no holes in a level's
// files, the flush by FlushFileBuffers.
#include "files/file_writes.h"

#include <windows.h>

std::optional<std::uint64_t> fileSizeLimit() {
    return std::nullopt;  // Windows has no limit of its own on a process's files
}

std::size_t reserveBlockSpace(const HostPath&, const std::vector<FileRows>& blocks) {
    // Only a file marked sparse has holes on Windows, which a level's SWP
    // file isn't: its blocks have their space since the file was written.
    return blocks.size();
}

bool flushToDisk(const HostPath& path) {
    // FlushFileBuffers wants write access; the handle writes nothing, so the
    // file's last-write time stays as it is.
    HANDLE file = CreateFileA(path.text.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const BOOL flushed = FlushFileBuffers(file);
    return CloseHandle(file) != 0 && flushed != 0;
}

bool flushFolderToDisk(const HostPath&) {
    return true;
}
