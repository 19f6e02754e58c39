// For the end-to-end tests on Linux, loaded into texloom with LD_PRELOAD:
// flushing a file to the disk fails, as it does when the disk reports an
// error on the way. Built with the tests only, never installed.
#include <unistd.h>

#include <cerrno>

extern "C" int fsync(int) {
    errno = EIO;
    return -1;
}

extern "C" int fdatasync(int) {
    errno = EIO;
    return -1;
}
