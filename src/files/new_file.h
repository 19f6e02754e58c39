// Files the programs make for themselves beside a user's file (a patch's
// journal): made new, never over a file that is there, and made to reach
// the disk before anything relies on them; one implementation per platform.
#pragma once

#include "files/paths.h"

#include <cstddef>
#include <utility>
#include <vector>

enum class NewFile {
    written,  // made, every byte written and flushed to the disk
    exists,   // something is at the path already: left as it is
    failed,   // it couldn't be made or written whole; nothing is left at the path
};

// A run of bytes to write: where they are and how many.
using ByteRun = std::pair<const unsigned char*, std::size_t>;

// Makes a new file at the path holding the runs of bytes one after another,
// written with write calls and flushed to the disk (its name too: the
// folder's flush is flushFolderToDisk's, files/file_writes.h). A file cut
// short by a failed write is removed again.
NewFile writeNewFile(const HostPath& path, const std::vector<ByteRun>& runs);

// The same for one run of n bytes.
inline NewFile writeNewFile(const HostPath& path, const unsigned char* bytes, std::size_t n) {
    return writeNewFile(path, std::vector<ByteRun>{ByteRun{bytes, n}});
}

// Removes the file at the path; false when it is there and can't be removed.
bool removeFile(const HostPath& path);

// The folder that holds the file at the path ("." for a bare name), as the
// platform's file functions take it.
HostPath folderOf(const HostPath& path);
