// Last-write time on POSIX: the modification time, nanoseconds kept.
#include "files/file_time.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;

#if defined(__APPLE__)
timespec modificationTime(const struct stat& st) {
    return st.st_mtimespec;
}
#else
timespec modificationTime(const struct stat& st) {
    return st.st_mtim;
}
#endif

}  // namespace

const std::int64_t kFileTimeUnitsPerSecond = kNanosPerSecond;

std::optional<FileTime> readLastWriteTime(const HostPath& path) {
    struct stat st {};
    if (stat(path.text.c_str(), &st) != 0) {
        return std::nullopt;
    }
    const timespec t = modificationTime(st);
    return FileTime{static_cast<std::int64_t>(t.tv_sec) * kNanosPerSecond + t.tv_nsec};
}

bool writeLastWriteTime(const HostPath& path, FileTime time) {
    // Floor division, so that times before 1970 keep a nanosecond part in range.
    std::int64_t seconds = time.count / kNanosPerSecond;
    std::int64_t nanos = time.count % kNanosPerSecond;
    if (nanos < 0) {
        nanos += kNanosPerSecond;
        seconds -= 1;
    }
    timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;  // access time left as it is
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(nanos);
    return utimensat(AT_FDCWD, path.text.c_str(), times, 0) == 0;
}
