// The console on Windows: key presses through the C runtime's console
// functions, which read the console input itself, also when standard input is
// redirected.
#include "console/console_platform.h"

#include "endings/hold.h"

#include <csignal>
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

// The status a close event ends the process with at the last wait; read by
// its control handler, on a thread of the system's own.
volatile LONG finalWaitStatus = 0;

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

// Puts the key 3 into the console's input, as a Ctrl-C read as a key gives it.
bool typeCtrlC() {
    INPUT_RECORD press{};
    press.EventType = KEY_EVENT;
    press.Event.KeyEvent.bKeyDown = TRUE;
    press.Event.KeyEvent.wRepeatCount = 1;
    press.Event.KeyEvent.wVirtualKeyCode = 'C';
    press.Event.KeyEvent.uChar.AsciiChar = 3;
    press.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
    DWORD written = 0;
    return WriteConsoleInputA(consoleInput.handle, &press, 1, &written) != 0 && written == 1;
}

// At the last wait: a console that turns Ctrl-C or Ctrl-Break into an event
// instead of the key (Wine's does) has it taken as the key 3; closing the
// window ends the process with the run's status.
BOOL WINAPI endFinalWait(DWORD event) {
    const UINT status = static_cast<UINT>(InterlockedCompareExchange(&finalWaitStatus, 0, 0));
    const bool asAKey = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    if (!asAKey || !typeCtrlC()) {
        std::fflush(stdout);
        ExitProcess(status);
    }
    return TRUE;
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

// A C runtime may count only keys with a character in _kbhit (Wine's does),
// and a cursor key typed ahead would then stay for the next key read: the
// console's own queue is emptied too. Standard input has taken its line
// already; whatever else was typed ahead is what the drain is to drop.
void dropQueuedKeys() {
    if (haveConsole()) {
        FlushConsoleInputBuffer(consoleInput.handle);
    }
}

void echo(int code) {
    if (haveConsole()) {
        _putch(code);
    }
}

int waitFinalKey(int endStatus) {
    if (!haveConsole()) {
        return -1;
    }
    InterlockedExchange(&finalWaitStatus, endStatus);
    // Left in place after the wait: the run ends right after it, and an event
    // in between must not end it with another status.
    static bool handlerSet = false;
    if (!handlerSet) {
        handlerSet = SetConsoleCtrlHandler(endFinalWait, TRUE) != 0;
    }
    return waitKey();
}

void interrupt() {
    // _getch sets the console's mode back itself: nothing to do before the end.
    endBySignal(SIGINT);
}

}  // namespace console_platform
