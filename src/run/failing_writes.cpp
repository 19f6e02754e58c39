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
#include "level/swap_patch.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::uint64_t bytesLeft = 0;
bool staysFailed = false;
bool failed = false;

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
