// What the key functions need of the platform's console; one implementation
// file per platform.
#pragma once

namespace console_platform {

// Waits for the next key press on the console and returns its code (0..255),
// without echo and with the console's own Ctrl-C handling off, so Ctrl-C is 3.
// A key without a character of its own is read whole and returned once, as 0
// or 224; nothing of it is left for a later read. Returns -1 at once when the
// console can't be read.
int waitKey();

// True when the console holds a key press that waitKey() would return.
bool keyAvailable();

// Writes one character to the console device (not to standard output).
void echo(int code);

// Ends the process as the console's interrupt does, the console set back first.
[[noreturn]] void interrupt();

// Defers the console interrupt until releaseInterrupt(), which then ends the
// process as interrupt() does if one arrived meanwhile.
void holdInterrupt();
void releaseInterrupt();

// True when an interrupt arrived while held.
bool interruptPending();

}  // namespace console_platform
