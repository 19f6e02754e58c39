// A shared library for the end-to-end tests of the output sets on Linux
// (texloom-export's files, texloom-import's backup), loaded with LD_PRELOAD:
// it stands in for rename, renameat and renameat2 so that a test can make the
// program's renames go wrong where it wants, and for mkdir, so that a test
// can put a file into a folder the moment the program has made it.
//
//   TEXLOOM_TEST_RENAME_FAILS=PATTERN[:PATTERN...]
//       a rename whose source's file name matches one of the patterns
//       (fnmatch) fails with EACCES and moves nothing
//   TEXLOOM_TEST_RENAME_RAISES=PATTERN[:PATTERN...]
//       after such a rename, done, the process sends itself SIGTERM
//   TEXLOOM_TEST_MKDIR_PUTS=NAME
//       after a folder is made, a file NAME is made in it, as another
//       program could meanwhile
//
// Every other call is passed on as it is. Only the tests set these.
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* fileName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// True when the path's file name matches one of the variable's patterns,
// which ':' separates.
bool matches(const char* variable, const char* path) {
    const char* patterns = std::getenv(variable);
    if (patterns == nullptr) return false;
    const char* name = fileName(path);
    char pattern[256];
    for (const char* at = patterns; *at != '\0';) {
        const std::size_t length = std::strcspn(at, ":");
        if (length > 0 && length < sizeof pattern) {
            std::memcpy(pattern, at, length);
            pattern[length] = '\0';
            if (fnmatch(pattern, name, 0) == 0) return true;
        }
        at += length;
        if (*at == ':') ++at;
    }
    return false;
}

// The platform's own function of that name, behind this library.
template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Runs the rename unless the source is to fail; raises after it if asked.
template <typename Rename>
int renameAs(const char* from, Rename rename) {
    if (matches("TEXLOOM_TEST_RENAME_FAILS", from)) {
        errno = EACCES;
        return -1;
    }
    const int result = rename();
    if (result == 0 && matches("TEXLOOM_TEST_RENAME_RAISES", from)) {
        const int saved = errno;
        std::raise(SIGTERM);
        errno = saved;
    }
    return result;
}

// After a folder is made at path: the file the test asks for, in it.
void putFileInto(const char* path) {
    const char* name = std::getenv("TEXLOOM_TEST_MKDIR_PUTS");
    if (name == nullptr || *name == '\0') return;
    const int saved = errno;
    const std::string file = std::string(path) + "/" + name;
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        static const char kBytes[] = "another run's file";
        const ssize_t written = write(fd, kBytes, sizeof kBytes - 1);
        static_cast<void>(written);
        close(fd);
    }
    errno = saved;
}

}  // namespace

extern "C" {

int mkdir(const char* path, mode_t mode) noexcept {
    using Function = int (*)(const char*, mode_t);
    static const Function real = next<Function>("mkdir");
    const int result = real(path, mode);
    if (result == 0) putFileInto(path);
    return result;
}

int rename(const char* from, const char* to) noexcept {
    using Function = int (*)(const char*, const char*);
    static const Function real = next<Function>("rename");
    return renameAs(from, [&] { return real(from, to); });
}

int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
    using Function = int (*)(int, const char*, int, const char*);
    static const Function real = next<Function>("renameat");
    return renameAs(from, [&] { return real(fromDir, from, toDir, to); });
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) noexcept {
    using Function = int (*)(int, const char*, int, const char*, unsigned);
    static const Function real = next<Function>("renameat2");
    return renameAs(from, [&] { return real(fromDir, from, toDir, to, flags); });
}

}  // extern "C"
