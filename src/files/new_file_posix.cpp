// New files on POSIX: O_EXCL, write(2) until every byte is taken, fsync.
#include "files/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

NewFile writeNewFile(const HostPath& path, const std::vector<ByteRun>& runs) {
    const int fd =
        open(path.text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST ? NewFile::exists : NewFile::failed;
    bool ok = true;
    for (const auto& [bytes, n] : runs) {
        for (std::size_t done = 0; ok && done < n;) {
            const ssize_t written = write(fd, bytes + done, n - done);
            if (written > 0) {
                done += static_cast<std::size_t>(written);
            } else if (written < 0 && errno == EINTR) {
                continue;
            } else {
                ok = false;
            }
        }
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(path.text.c_str());
        return NewFile::failed;
    }
    return NewFile::written;
}

bool removeFile(const HostPath& path) {
    return unlink(path.text.c_str()) == 0 || errno == ENOENT;
}

HostPath folderOf(const HostPath& path) {
    const std::size_t slash = path.text.rfind('/');
    if (slash == std::string::npos) return hostPathAsIs(".");
    return hostPathAsIs(slash == 0 ? "/" : path.text.substr(0, slash));
}
