// texloom-export on POSIX.
#include "export/export_platform.h"

#include <csignal>

void ignoreBrokenPipe() {
    // The write then fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

bool isReadOnly(const std::string&) {
    return false;
}
