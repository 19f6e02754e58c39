// What writes into a file need of the platform: the process's limits on
// them, the disk space for them and their flush to the disk; one
// implementation per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "files/paths.h"

// The largest file offset the process may write up to (a write that would
// end past it fails), or none when there is no such limit.
std::optional<std::uint64_t> fileSizeLimit();

// Rows of bytes in a file that are written together (a texture block's
// pixels): row r starts at offset + r * pitch, and its first rowBytes bytes
// are the row's; what lies between rows isn't.
struct FileRows {
    std::uint64_t offset = 0;
    std::uint64_t pitch = 0;
    std::uint64_t rowBytes = 0;
    std::uint64_t rows = 0;
};

// Makes sure the disk has room for the bytes of each block's rows where the
// file has holes (a sparse file), in turn, its length left as it is; where
// the file system can't reserve space, or the file has no holes there, there
// is nothing to do. The file is opened once for all of them. Returns the
// index of the first block the file system says there is no room for, else
// blocks.size().
std::size_t reserveBlockSpace(const HostPath& path, const std::vector<FileRows>& blocks);

// Makes what has been written to the file reach the disk: its data and its
// times. For a file no stream holds open any more. False when it couldn't be.
bool flushToDisk(const HostPath& path);

// Makes the names in a folder (its files made or renamed there) reach the
// disk. POSIX: the folder's fsync. Windows: nothing to do, as NTFS logs a
// name before the rename returns. False when it couldn't be.
bool flushFolderToDisk(const HostPath& folder);
