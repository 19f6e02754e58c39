// For the end-to-end tests on Linux, loaded into texloom with LD_PRELOAD:
// flushing the SWP file (a file whose name ends in ".swp") to the disk
// fails, as it does when the disk reports an error on the way; every other
// file (the journal beside it, the folder) is flushed as usual. Built with
// the tests only, never installed.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool isSwapFile(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 4) return false;
    return std::memcmp(path + n - 4, ".swp", 4) == 0;
}

template <typename Call>
Call real(const char* name) {
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    if (isSwapFile(fd)) {
        errno = EIO;
        return -1;
    }
    static const auto call = real<int (*)(int)>("fsync");
    return call(fd);
}

extern "C" int fdatasync(int fd) {
    if (isSwapFile(fd)) {
        errno = EIO;
        return -1;
    }
    static const auto call = real<int (*)(int)>("fdatasync");
    return call(fd);
}
