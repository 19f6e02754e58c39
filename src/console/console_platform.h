// What the key functions need of the platform's console; one implementation
// file per platform.
#pragma once

namespace console_platform {

// Waits for the next key press on the console and returns its code (0..255),
// without echo and with the console's own Ctrl-C handling off, so Ctrl-C is 3.
// A key without a character of its own is read whole and returned once, as 0
// or 224; nothing of it is left for a later read. Returns -1 at once when the
// console can't be read. On a terminal its quit and suspend keys (Ctrl-\ and
// Ctrl-Z as a rule) act as they do while a line is read: quit ends the process
// as SIGQUIT does, the console set back first; suspend stops it with the
// console set back, and once continued the wait goes on.
int waitKey();

// True when the console holds a key press that waitKey() would return.
bool keyAvailable();

// Throws away what the console still holds after every key keyAvailable()
// saw has been read: key presses the platform's test doesn't count (the
// Windows C runtime may pass over those without a character).
void dropQueuedKeys();

// Writes one character to the console device (not to standard output).
void echo(int code);

// As waitKey(), for a wait after which the run ends whatever the key: a
// terminal's quit and suspend keys are keys like any other; where the console
// sends Ctrl-C or Ctrl-Break as an event rather than a key, the event is taken
// as the key 3; closing the console window (and logoff or shutdown) ends the
// process with endStatus.
int waitFinalKey(int endStatus);

// Ends the process as the console's interrupt does, the console set back first.
[[noreturn]] void interrupt();

}  // namespace console_platform
