// The hold of the endings on POSIX: a Ctrl-C, hang-up, kill or quit that
// arrives while held waits for the release, then ends the process as that
// signal does; outside the hold the ending handlers let each of them end the
// process by itself; the call registered before an ending runs first, however
// the process dies of one.
#include "endings/hold.h"

#include "test_support/case_name.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using test_support::operator<<;  // cases print as their names

// A quit would leave a core file behind.
void noCoreFiles() {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

class HeldEnding : public ::testing::TestWithParam<int> {};

TEST_P(HeldEnding, TakesEffectOnRelease) {
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            noCoreFiles();
            prepareInterrupts();
            holdInterrupts();
            std::raise(signal);
            // Still running: the work under the hold goes on to its end.
            std::fputs("work finished", stderr);
            if (!interruptArrived()) {
                std::exit(7);
            }
            releaseInterrupts();
            std::exit(0);  // not reached: the release ends the process
        },
        ::testing::KilledBySignal(signal), "work finished");
}

TEST_P(HeldEnding, EndsTheProcessOutsideTheHold) {
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            noCoreFiles();
            prepareInterrupts();
            holdInterrupts();
            releaseInterrupts();
            std::raise(signal);
            std::exit(0);
        },
        ::testing::KilledBySignal(signal), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, HeldEnding, ::testing::Values(SIGINT, SIGHUP, SIGTERM, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             switch (info.param) {
                                 case SIGINT:
                                     return std::string("Interrupt");
                                 case SIGHUP:
                                     return std::string("HangUp");
                                 case SIGTERM:
                                     return std::string("Terminate");
                                 default:
                                     return std::string("Quit");
                             }
                         });

TEST(InterruptHold, ReleaseWithoutInterruptGoesOn) {
    EXPECT_EXIT(
        {
            prepareInterrupts();
            holdInterrupts();
            const bool held = interruptArrived();
            releaseInterrupts();
            std::exit(held ? 7 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(InterruptHold, FirstHeldEndingIsTheOneThatEndsTheProcess) {
    EXPECT_EXIT(
        {
            prepareInterrupts();
            holdInterrupts();
            std::raise(SIGTERM);
            std::raise(SIGHUP);
            releaseInterrupts();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

TEST(InterruptHold, SignalIgnoredBeforeTheRunStaysIgnored) {
    // As nohup starts a program: a hang-up neither ends it nor is held.
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            prepareInterrupts();
            std::raise(SIGHUP);
            holdInterrupts();
            std::raise(SIGHUP);
            if (interruptArrived()) {
                std::exit(7);
            }
            releaseInterrupts();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(InterruptHold, HeldEndingDoesntFailACallInProgress) {
    // A read waiting on a pipe stands for a write in progress: the signal
    // that comes during it is held, and the read still gets its byte.
    EXPECT_EXIT(
        {
            prepareInterrupts();
            int pipeEnds[2];
            if (pipe(pipeEnds) != 0) {
                std::exit(8);
            }
            holdInterrupts();
            std::thread sender([&] {
                // The signal must reach the reading thread, not this one.
                sigset_t all;
                sigfillset(&all);
                pthread_sigmask(SIG_BLOCK, &all, nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                kill(getpid(), SIGTERM);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const char byte = 'x';
                if (write(pipeEnds[1], &byte, 1) != 1) {
                    std::_Exit(9);
                }
            });
            char got = 0;
            const ssize_t n = read(pipeEnds[0], &got, 1);
            sender.join();
            if (n != 1 || got != 'x') {
                std::exit(7);
            }
            std::fputs("read went on", stderr);
            releaseInterrupts();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "read went on");
}

// Stands for the console's set-back: async-signal-safe, as the handlers
// call it.
void tellSetBack() {
    constexpr char kSetBack[] = "set back";
    if (write(STDERR_FILENO, kSetBack, sizeof kSetBack - 1) < 0) {
        _exit(9);
    }
}

// The ways the process dies of an ending, each of which makes the call
// before an ending first.
struct EndingWay {
    const char* name;
    void (*end)();
};

class BeforeEndingCall : public ::testing::TestWithParam<EndingWay> {};

TEST_P(BeforeEndingCall, RunsBeforeTheProcessDies) {
    EXPECT_EXIT(
        {
            noCoreFiles();
            setBeforeEnding(tellSetBack);
            GetParam().end();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "^set back$");
}

INSTANTIATE_TEST_SUITE_P(Ways, BeforeEndingCall,
                         ::testing::Values(EndingWay{"InTheHandler",
                                                     [] {
                                                         prepareInterrupts();
                                                         std::raise(SIGTERM);
                                                     }},
                                           EndingWay{"AtTheRelease",
                                                     [] {
                                                         holdInterrupts();
                                                         std::raise(SIGTERM);
                                                         releaseInterrupts();
                                                     }},
                                           EndingWay{"FromTheProgramsFlow",
                                                     [] { endBySignal(SIGTERM); }}),
                         CaseName());

TEST(BeforeEndingCall, NotMadeWhileTheEndingIsHeld) {
    EXPECT_EXIT(
        {
            setBeforeEnding(tellSetBack);
            holdInterrupts();
            std::raise(SIGTERM);
            std::fputs("held", stderr);
            std::exit(interruptArrived() ? 0 : 7);
        },
        ::testing::ExitedWithCode(0), "^held$");
}

TEST(BeforeEndingCall, NoneRegisteredEndsAllTheSame) {
    EXPECT_EXIT(
        {
            setBeforeEnding(tellSetBack);
            setBeforeEnding(nullptr);
            prepareInterrupts();
            std::raise(SIGTERM);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "^$");
}

}  // namespace
