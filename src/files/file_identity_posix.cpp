// File identity on POSIX: device and inode.
#include "files/file_identity.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileIdentity identityOf(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

// A regular file with no name but this one.
bool isPlainFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const HostPath& path) {
    struct stat st {};
    if (stat(path.text.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return identityOf(st);
}

std::optional<FileIdentity> openFileIdentity(std::intptr_t handle) {
    struct stat st {};
    if (fstat(static_cast<int>(handle), &st) != 0) {
        return std::nullopt;
    }
    return identityOf(st);
}

bool isRegularFile(const HostPath& path) {
    const std::string& host = path.text;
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

std::FILE* openFileToRewrite(const HostPath& path, const std::vector<FileIdentity>& spared) {
    const std::string& host = path.text;
    // The name itself, not what a link there leads to. Anything but a plain
    // file is refused before it is opened: a FIFO or a device never is.
    struct stat named {};
    int fd = -1;
    if (lstat(host.c_str(), &named) == 0) {
        if (!isPlainFile(named)) {
            return nullptr;
        }
        // Not emptied yet; O_NOFOLLOW refuses a link put there meanwhile.
        fd = open(host.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } else if (errno == ENOENT) {
        // Created here or not at all: a name that appeared meanwhile, a
        // dangling link included, is refused rather than followed.
        fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                  0666);
    }
    if (fd < 0) {
        return nullptr;
    }
    struct stat opened {};
    const bool mayWrite =
        fstat(fd, &opened) == 0 && isPlainFile(opened) &&
        std::find(spared.begin(), spared.end(), identityOf(opened)) == spared.end() &&
        ftruncate(fd, 0) == 0;
    std::FILE* stream = mayWrite ? fdopen(fd, "wb") : nullptr;
    if (stream == nullptr) {
        close(fd);
    }
    return stream;
}
