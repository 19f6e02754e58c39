// The endings on Windows: the console's control events (Ctrl-C, Ctrl-Break,
// closing the console window, logoff, shutdown), each handled on a thread of
// the system's own.
#include "endings/hold.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include <windows.h>

namespace {

// Read by the control handlers, on threads of their own.
std::atomic<BeforeEnding> beforeEnding{nullptr};

// Set from the control handlers.
volatile LONG endingArrived = 0;
bool holding = false;
// Set by releaseInterrupts(): a handler holding a close, logoff or shutdown
// event may then return and let the process end. Manual reset.
HANDLE holdReleased = nullptr;

bool endsTheProcess(DWORD event) {
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// While held: records the event for releaseInterrupts(). Ctrl-C and Ctrl-Break
// are simply taken. After closing the window, logoff or shutdown the system
// ends the process as soon as the handlers return (or after a few seconds),
// so the handler returns only once the work under the hold is done; it then
// passes the event on, and the process ends as it would have.
BOOL WINAPI holdEnding(DWORD event) {
    InterlockedExchange(&endingArrived, 1);
    if (endsTheProcess(event)) {
        WaitForSingleObject(holdReleased, INFINITE);
        return FALSE;
    }
    return TRUE;
}

// For the whole run: Ctrl-C or Ctrl-Break that the console sends as an event
// (while standard input is read, say, or where the console doesn't give it to
// a key read as the key 3) ends the process as the key 3 does, with the
// status an interrupted console program has. Later handlers (the hold, the
// console's last wait) come first and take the event themselves.
BOOL WINAPI endAsInterrupted(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        endBySignal(SIGINT);
    }
    return FALSE;
}

}  // namespace

void setBeforeEnding(BeforeEnding call) {
    beforeEnding.store(call);
}

void prepareInterrupts() {
    // Closing the window, logoff and shutdown end the process as the system
    // does.
    SetConsoleCtrlHandler(endAsInterrupted, TRUE);
}

void holdInterrupts() {
    if (holding) {
        return;
    }
    InterlockedExchange(&endingArrived, 0);
    if (holdReleased == nullptr) {
        holdReleased = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    if (holdReleased == nullptr) {
        return;
    }
    ResetEvent(holdReleased);
    holding = SetConsoleCtrlHandler(holdEnding, TRUE) != 0;
}

bool interruptArrived() {
    return holding && InterlockedCompareExchange(&endingArrived, 0, 0) != 0;
}

void releaseInterrupts() {
    if (!holding) {
        return;
    }
    SetEvent(holdReleased);
    SetConsoleCtrlHandler(holdEnding, FALSE);
    holding = false;
    if (InterlockedCompareExchange(&endingArrived, 0, 0) != 0) {
        endBySignal(SIGINT);
    }
}

void endBySignal(int) {
    if (const BeforeEnding call = beforeEnding.load()) {
        call();
    }
    std::fflush(stdout);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}
