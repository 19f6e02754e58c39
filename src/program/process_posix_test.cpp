// The process as setUpProcess leaves it on POSIX: a write past the file-size
// limit and a write to a pipe whose reader has gone fail instead of ending
// the process, and standard output goes out at once. Each in a process of its
// own, as the set-up is for a whole process.
#include "program/process.h"

#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// As a shell's `ulimit -f` and a pipe leave a program: both signals at
// their default actions, which end the process.
void signalsAtTheirDefaults() {
    std::signal(SIGXFSZ, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
}

TEST(SetUpProcess, AWritePastTheFileSizeLimitFails) {
    ScratchFolder scratch = ScratchFolder::forCurrentTest("process-");
    const std::string path = scratch.path("limited.bin").string();
    EXPECT_EXIT(
        {
            signalsAtTheirDefaults();
            setUpProcess();
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = 16;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(8);
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) std::_Exit(9);
            const char bytes[32] = {};
            // The part below the limit goes in; the rest fails.
            const bool cut = write(fd, bytes, sizeof bytes) == 16;
            const bool failed = write(fd, bytes, sizeof bytes) < 0 && errno == EFBIG;
            std::_Exit(cut && failed ? 0 : 7);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SetUpProcess, AWriteToAPipeWithoutReaderFails) {
    EXPECT_EXIT(
        {
            signalsAtTheirDefaults();
            setUpProcess();
            int ends[2];
            if (pipe(ends) != 0) std::_Exit(8);
            close(ends[0]);
            const char byte = 'x';
            std::_Exit(write(ends[1], &byte, 1) < 0 && errno == EPIPE ? 0 : 7);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SetUpProcess, StandardOutputGoesOutAtOnce) {
    EXPECT_EXIT(
        {
            int ends[2];
            if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) std::_Exit(8);
            fcntl(ends[0], F_SETFL, O_NONBLOCK);
            setUpProcess();
            std::fputs("prompt: ", stdout);
            char got[16] = {};
            const ssize_t n = read(ends[0], got, sizeof got);
            std::_Exit(n == 8 && std::string(got, 8) == "prompt: " ? 0 : 7);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
