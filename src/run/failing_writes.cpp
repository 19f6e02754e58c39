// texloom for the end-to-end tests whose writes into the SWP file fail: the
// program itself (main.cpp) with a writer of its own in the patcher's place,
// the only way to a write that fails after every check made before the first.
// Built with the tests only, never installed.
//
// TEXLOOM_WRITES_FAIL_AFTER=N: the write that would take the bytes written
// into the SWP file past N writes only up to N and fails, as a write to a
// full disk does; the writes after it go through. With
// TEXLOOM_WRITES_STAY_FAILED set as well, every write after it fails too, so
// the blocks can't be written back.
//
// TEXLOOM_DIE_AT_WRITE=K: the process ends at once at its K-th write into
// the SWP file, before it is made, as a process killed there (or a machine
// whose power goes off) does: nothing of it runs after that, no destructor
// and no exit handler; the system closes its files and lets its lock go. On
// Windows, which has no SIGKILL, the one way to cut a run off where a test
// wants it.
#include "level/swap_patch.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::uint64_t bytesLeft = 0;
bool staysFailed = false;
bool failed = false;
unsigned long long writesBeforeDying = 0;

constexpr int kDiedStatus = 9;  // as a shell shows a process killed by SIGKILL

bool dyingWriter(std::iostream& swp, const unsigned char* bytes, std::size_t n) {
    if (--writesBeforeDying == 0) std::_Exit(kDiedStatus);
    return writeToStream(swp, bytes, n);
}

bool failingWriter(std::iostream& swp, const unsigned char* bytes, std::size_t n) {
    if (failed) {
        return !staysFailed && writeToStream(swp, bytes, n);
    }
    if (n > bytesLeft) {
        // The part that fits reaches the file, the rest doesn't.
        writeToStream(swp, bytes, static_cast<std::size_t>(bytesLeft));
        failed = true;
        return false;
    }
    bytesLeft -= n;
    return writeToStream(swp, bytes, n);
}

// Put in place before main runs.
const bool installed = [] {
    if (const char* at = std::getenv("TEXLOOM_DIE_AT_WRITE")) {
        writesBeforeDying = std::stoull(at);
        setSwapWriter(dyingWriter);
        return true;
    }
    const char* after = std::getenv("TEXLOOM_WRITES_FAIL_AFTER");
    if (after == nullptr) {
        return false;
    }
    bytesLeft = std::stoull(after);
    staysFailed = std::getenv("TEXLOOM_WRITES_STAY_FAILED") != nullptr;
    setSwapWriter(failingWriter);
    return true;
}();

}  // namespace
