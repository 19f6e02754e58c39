// The endings on POSIX: the signals that end a process by default and that a
// user or the system sends to end a run.
#include "endings/hold.h"

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdio>

#include <unistd.h>

namespace {

// Ctrl-C, closing the terminal, kill, Ctrl-\.
constexpr int kEndingSignals[] = {SIGINT, SIGHUP, SIGTERM, SIGQUIT};
constexpr std::size_t kEndingCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// Read by the signal handlers: only a lock-free atomic is safe there.
std::atomic<BeforeEnding> beforeEnding{nullptr};
static_assert(std::atomic<BeforeEnding>::is_always_lock_free,
              "the call before an ending is read inside a signal handler");

// While held: the first ending signal that arrived (0: none yet), and the
// actions that were in place before the hold, to be put back at its release.
volatile std::sig_atomic_t heldSignal = 0;
bool holding = false;
struct Held {
    bool replaced = false;  // false: the signal was ignored and stays so
    struct sigaction before {};
};
Held held[kEndingCount];

void callBeforeEnding() {
    if (const BeforeEnding call = beforeEnding.load()) {
        call();
    }
}

// Records the first ending signal for releaseInterrupts(); nothing else is
// safe here.
void recordEnding(int signal) {
    if (heldSignal == 0) {
        heldSignal = signal;
    }
}

// Installed by prepareInterrupts for the whole run: the call before an
// ending, then the process dies of the signal with its default action
// (SA_RESETHAND put that back, and SA_NODEFER leaves the signal unblocked),
// so the parent sees it. Only async-signal-safe calls.
void callThenDie(int signal) {
    callBeforeEnding();
    raise(signal);
    _exit(128 + signal);
}

// True when the signal is ignored, as a starter such as nohup leaves SIGHUP:
// then it stays ignored.
bool ignored(int signal) {
    struct sigaction now {};
    return sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

}  // namespace

void setBeforeEnding(BeforeEnding call) {
    beforeEnding.store(call);
}

void prepareInterrupts() {
    struct sigaction callFirst {};
    callFirst.sa_handler = callThenDie;
    sigemptyset(&callFirst.sa_mask);
    callFirst.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (const int signal : kEndingSignals) {
        if (!ignored(signal)) {
            sigaction(signal, &callFirst, nullptr);
        }
    }
}

void holdInterrupts() {
    if (holding) {
        return;
    }
    heldSignal = 0;
    struct sigaction record {};
    record.sa_handler = recordEnding;
    // One ending signal at a time in the handler, so the first one is kept.
    sigemptyset(&record.sa_mask);
    for (const int signal : kEndingSignals) {
        sigaddset(&record.sa_mask, signal);
    }
    // Restarted calls: a held signal must not make the file writes fail.
    record.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kEndingCount; ++i) {
        held[i].replaced = !ignored(kEndingSignals[i]) &&
                           sigaction(kEndingSignals[i], &record, &held[i].before) == 0;
    }
    holding = true;
}

bool interruptArrived() {
    return holding && heldSignal != 0;
}

void releaseInterrupts() {
    if (!holding) {
        return;
    }
    for (std::size_t i = 0; i < kEndingCount; ++i) {
        if (held[i].replaced) {
            sigaction(kEndingSignals[i], &held[i].before, nullptr);
            held[i].replaced = false;
        }
    }
    holding = false;
    if (heldSignal != 0) {
        endBySignal(heldSignal);
    }
}

void endBySignal(int signal) {
    callBeforeEnding();
    std::fflush(stdout);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    raise(signal);
    _exit(128 + signal);
}
