// The platform's interrupt hold, on the real console layer: a Ctrl-C that
// arrives while held waits for the release, then ends the process as the
// console's interrupt does.
#include "console/keys.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

void raiseConsoleInterrupt() {
    std::raise(SIGINT);
}

TEST(InterruptHold, HeldInterruptTakesEffectOnRelease) {
    EXPECT_EXIT(
        {
            holdInterrupts();
            raiseConsoleInterrupt();
            // Still running: the work under the hold goes on to its end.
            std::fputs("work finished", stderr);
            if (!interruptHeld()) {
                std::exit(7);
            }
            releaseInterrupts();
            std::exit(0);  // not reached: the release ends the process
        },
        ::testing::KilledBySignal(SIGINT), "work finished");
}

TEST(InterruptHold, ReleaseWithoutInterruptGoesOn) {
    EXPECT_EXIT(
        {
            holdInterrupts();
            const bool held = interruptHeld();
            releaseInterrupts();
            std::exit(held ? 7 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(InterruptHold, InterruptOutsideHoldEndsAtOnce) {
    EXPECT_EXIT(
        {
            holdInterrupts();
            releaseInterrupts();
            raiseConsoleInterrupt();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
