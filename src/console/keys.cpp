// Single key presses, with one key of look-ahead kept in the pending slot.
#include "console/keys.h"

#include "console/console_platform.h"
#include "program/exit_status.h"
#include "program/program_end.h"

#include <cstdio>

namespace {

// Marks the pending slot as empty; real key codes are 0..255.
constexpr int kNoKey = -1;

// Printed when a key is needed but there is no console to read it from.
constexpr char kNoConsoleMessage[] = "\nERROR! no console to read keys from :P\n";

// The key that the next key read returns before any key press is waited for.
int pendingKey = kNoKey;

// Printable characters, blank to '~'. Other codes aren't written back: a
// control code would act on the console (ESC begins a control sequence there),
// and the first code of a cursor key isn't a character that was typed.
bool isPrintable(int key) {
    return key >= 32 && key <= 126;
}

// Empties the pending slot and returns what it held (kNoKey when empty).
int takePendingKey() {
    const int key = pendingKey;
    pendingKey = kNoKey;
    return key;
}

// A key the run can't do without was asked for and there is no console:
// asking again would never end, so the run ends here, through main, which
// closes the run's open files.
[[noreturn]] void endForNoConsole() {
    std::fputs(kNoConsoleMessage, stdout);
    endProgram(ExitStatus::failure);
}

// Checks a key that was waited for: Ctrl-C cancels the run, no console ends it.
int acceptWaitedKey(int key) {
    if (key == kKeyCtrlC) {
        console_platform::interrupt();
    }
    if (key < 0) {
        endForNoConsole();
    }
    return key;
}

}  // namespace

int readKey() {
    if (pendingKey != kNoKey) {
        return takePendingKey();
    }
    return acceptWaitedKey(console_platform::waitKey());
}

int readKeyEcho() {
    if (pendingKey != kNoKey) {
        return takePendingKey();
    }
    const int key = acceptWaitedKey(console_platform::waitKey());
    if (isPrintable(key)) {
        console_platform::echo(key);
    }
    return key;
}

int readFinalKey(int endStatus) {
    if (pendingKey != kNoKey) {
        return takePendingKey();
    }
    return console_platform::waitFinalKey(endStatus);
}

bool keyWaiting() {
    return pendingKey != kNoKey || console_platform::keyAvailable();
}

void pushBackKey(int code) {
    if (pendingKey != kNoKey || code == -1) {
        return;
    }
    pendingKey = code & 0xFF;
}

void drainKeys() {
    while (keyWaiting()) {
        readKey();
    }
    console_platform::dropQueuedKeys();
}
