// For the end-to-end tests on Linux, loaded into texloom with LD_PRELOAD:
// setting a file's times fails, as it does on a file of another owner that
// the user may write. Built with the tests only, never installed.
#include <sys/stat.h>

#include <cerrno>

extern "C" int utimensat(int, const char*, const struct timespec*, int) {
    errno = EPERM;
    return -1;
}
