// Replacing files on POSIX: link(2), rename(2), chmod(2).
#include "files/file_replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// link(2) never replaces what is at the new name, so no look beforehand is needed and nothing can
// slip in between.
LinkMade linkFile(const HostPath& existing, const HostPath& newName) {
    if (link(existing.text.c_str(), newName.text.c_str()) == 0) return LinkMade::linked;
    switch (errno) {
        case EEXIST:
            return LinkMade::exists;
        case EPERM:  // a file system that has no hard links (FAT) says so
        case EOPNOTSUPP:
        // Two file systems, or a file with as many links as it may have: no link can be made here
        // either.
        case EXDEV:
        case EMLINK:
            return LinkMade::unsupported;
        default:
            return LinkMade::failed;
    }
}

// Both names must be on one file system, since rename(2) doesn't copy.
bool replaceFile(const HostPath& from, const HostPath& to) {
    return std::rename(from.text.c_str(), to.text.c_str()) == 0;
}

bool copyFileMode(const HostPath& from, const HostPath& to) {
    struct stat facts {};
    if (stat(from.text.c_str(), &facts) != 0) return false;
    // The mask drops the file type: 0100644 becomes 0644.
    return chmod(to.text.c_str(), facts.st_mode & 07777) == 0;
}

bool isReadOnlyFile(const HostPath& path) {
    struct stat facts {};
    if (stat(path.text.c_str(), &facts) != 0) return false;
    // 0444 has no write bit and is read-only at once; for 0644 access decides.
    return (facts.st_mode & 0222) == 0 || access(path.text.c_str(), W_OK) != 0;
}
