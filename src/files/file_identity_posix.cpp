// File identity on POSIX: device and inode.
#include "files/file_identity.h"

#include "files/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat st {};
    if (stat(hostPath(path).c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

bool isRegularFile(const std::string& path) {
    const std::string host = hostPath(path);
    // A look at the name first, so that a device is never opened at all; the
    // open that follows doesn't wait, and its own type is checked too, since
    // the name may have been pointed elsewhere in between.
    struct stat named {};
    if (stat(host.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) {
        return false;
    }
    const int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat opened {};
    const bool regular = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    close(fd);
    return regular;
}
