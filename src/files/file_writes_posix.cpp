// Writes on POSIX: the file-size limit (RLIMIT_FSIZE), space reserved by
// fallocate and the flush by fsync.
#include "files/file_writes.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

#if defined(__linux__)
// Allocates the disk blocks of length bytes at begin where there are none
// yet, the file's length left as it is; gives 0 or the error. Blocks that
// hold data already are left as they are. (glibc's posix_fallocate would
// write bytes where the file system can't allocate: not that.)
int allocateRange(int fd, std::uint64_t begin, std::uint64_t length) {
    for (;;) {
        if (fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(begin),
                      static_cast<off_t>(length)) == 0) {
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}
#else
int allocateRange(int, std::uint64_t, std::uint64_t) {
    return EOPNOTSUPP;
}
#endif

// The errors by which a file system says there is no room for the bytes.
bool noRoom(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// Rows whose pixels lie less than this apart are reserved as one range: the
// bytes between them share their disk blocks anyway.
constexpr std::uint64_t kNearRows = 4096;

std::uint64_t rowStart(const FileRows& l, std::uint64_t r) {
    return l.offset + r * l.pitch;
}

// Where the last row's bytes end (l.rows > 0).
std::uint64_t rowsEnd(const FileRows& l) {
    return rowStart(l, l.rows - 1) + l.rowBytes;
}

// Reserves the bytes of the rows that lie in the hole [begin, end); gives 0
// or the error.
int allocateRowsInHole(int fd, const FileRows& l, std::uint64_t begin, std::uint64_t end) {
    if (l.pitch <= l.rowBytes + kNearRows) {
        return allocateRange(fd, begin, end - begin);
    }
    // Rows far apart: each row's part of the hole by itself. The hole begins
    // inside the block, so at or after the first row's start.
    for (std::uint64_t r = (begin - l.offset) / l.pitch; r < l.rows && rowStart(l, r) < end; ++r) {
        const std::uint64_t from = std::max(rowStart(l, r), begin);
        const std::uint64_t to = std::min(rowStart(l, r) + l.rowBytes, end);
        if (from < to) {
            if (const int error = allocateRange(fd, from, to - from)) return error;
        }
    }
    return 0;
}

}  // namespace

std::optional<std::uint64_t> fileSizeLimit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

// Only the holes under the rows are reserved: they are found with SEEK_HOLE
// and SEEK_DATA, so a file without holes (the usual case) costs a seek or two
// and no allocation at all.
std::size_t reserveBlockSpace(const HostPath& path, const std::vector<FileRows>& blocks) {
    const int fd = open(path.text.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return blocks.size();  // nothing to tell by: the writes go through the run's own stream
    }
    std::size_t first = 0;
    for (; first < blocks.size(); ++first) {
        const FileRows& block = blocks[first];
        if (block.rows == 0 || block.rowBytes == 0) continue;
        const std::uint64_t end = rowsEnd(block);
        int error = 0;
        for (std::uint64_t at = block.offset; at < end && error == 0;) {
            const off_t hole = lseek(fd, static_cast<off_t>(at), SEEK_HOLE);
            if (hole < 0 || static_cast<std::uint64_t>(hole) >= end) break;
            // No data after the hole (ENXIO): it runs to the end of the file.
            const off_t data = lseek(fd, hole, SEEK_DATA);
            const std::uint64_t holeEnd =
                data < 0 ? end : std::min(static_cast<std::uint64_t>(data), end);
            error = allocateRowsInHole(fd, block, static_cast<std::uint64_t>(hole), holeEnd);
            at = holeEnd;
        }
        // Any other error (no fallocate here, say) leaves the writes to tell.
        if (noRoom(error)) break;
    }
    close(fd);
    return first;
}

bool flushToDisk(const HostPath& path) {
    // fsync wants no write access; O_NONBLOCK so that nothing waits in open.
    const int fd = open(path.text.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool flushed = fsync(fd) == 0;
    return close(fd) == 0 && flushed;
}

bool flushFolderToDisk(const HostPath& folder) {
    const int fd = open(folder.text.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // A file system whose folders take no fsync (EINVAL) keeps no names to flush.
    const bool flushed = fsync(fd) == 0 || errno == EINVAL;
    return close(fd) == 0 && flushed;
}
