// The process on POSIX: the two signals a failed write would be met with
// ignored, so that the write fails with EFBIG or EPIPE instead.
#include "program/process.h"

#include <csignal>
#include <cstdio>

void setUpProcess() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}
