// The console on Windows: key presses through the C runtime's console
// functions, which read the console input itself, also when standard input is
// redirected.
#include "console/console_platform.h"

#include <cstdio>

#include <windows.h>

#include <conio.h>

namespace {

// The console device's input; opened once to learn whether there is one.
constexpr char kConsoleInputName[] = "CONIN$";

// Whether the console input exists, found out on first use.
struct ConsoleInput {
    bool checked = false;
    bool present = false;
    HANDLE handle = INVALID_HANDLE_VALUE;  // kept open to the end of the run
};

ConsoleInput consoleInput;

// Set from the control handler, which runs on a thread of its own.
volatile LONG interruptArrived = 0;
bool holding = false;

// True when there is a console to read keys from. Without one _getch would
// read nothing and every question would be asked forever.
bool haveConsole() {
    if (!consoleInput.checked) {
        consoleInput.checked = true;
        const HANDLE handle =
            CreateFileA(kConsoleInputName, GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD mode = 0;
        if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0) {
            consoleInput.handle = handle;
            consoleInput.present = true;
        } else if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
    return consoleInput.present;
}

// The first of the two codes of a key without a character of its own.
bool isKeyPrefix(int key) {
    return key == 0 || key == 0xE0;
}

// Records Ctrl-C and Ctrl-Break for releaseInterrupt(); other events (closing
// the window, logoff) go on to the next handler.
BOOL WINAPI recordInterrupt(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        InterlockedExchange(&interruptArrived, 1);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

namespace console_platform {

int waitKey() {
    if (!haveConsole()) {
        return -1;
    }
    // _getch switches the console's line input, echo and Ctrl-C processing off
    // for the read. A key without a character comes as two codes, 0 or 224 and
    // then the key's own; the C runtime holds the second for the next call, so
    // _kbhit reports it at once. It is taken here, so that the key is one key
    // press: left over, it would answer the next key read (the confirming key
    // of the patch among them). A character 224 typed as such has nothing
    // held behind it and stays a key of its own.
    const int key = _getch();
    if (key < 0 || key > 0xFF) {
        return -1;
    }
    if (isKeyPrefix(key) && _kbhit() != 0) {
        _getch();
    }
    return key;
}

bool keyAvailable() {
    return haveConsole() && _kbhit() != 0;
}

void echo(int code) {
    if (haveConsole()) {
        _putch(code);
    }
}

void interrupt() {
    std::fflush(stdout);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void holdInterrupt() {
    if (holding) {
        return;
    }
    InterlockedExchange(&interruptArrived, 0);
    holding = SetConsoleCtrlHandler(recordInterrupt, TRUE) != 0;
}

bool interruptPending() {
    return holding && InterlockedCompareExchange(&interruptArrived, 0, 0) != 0;
}

void releaseInterrupt() {
    if (!holding) {
        return;
    }
    SetConsoleCtrlHandler(recordInterrupt, FALSE);
    holding = false;
    if (InterlockedCompareExchange(&interruptArrived, 0, 0) != 0) {
        interrupt();
    }
}

}  // namespace console_platform
