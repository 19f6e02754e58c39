// Single key presses from the console itself (never from standard input).
//
// Key codes are the console's 8-bit character codes: 13 Enter, 10 Ctrl+Enter
// (line feed), 3 Ctrl-C. A key without a character of its own (cursor and
// function keys) is one key press, returned once as one code: 0 or 224, the
// first of the two codes the Windows console gives it, 224 on a terminal.
#pragma once

constexpr int kKeyEnter = 13;
constexpr int kKeyLineFeed = 10;
constexpr int kKeyCtrlC = 3;

// Returns the pending key if there is one, else waits for a key press, without
// echo. Ctrl-C (code 3) ends the program as the console's interrupt does; on
// a terminal its quit key (Ctrl-\) ends it as the quit signal does, and its
// suspend key (Ctrl-Z) stops it until it is continued, back in the same wait.
// When the console can't be read the run ends with a message and status 1.
int readKey();

// As readKey(); a key that was waited for (not the pending one) is echoed to
// the console when it is a printable character (32 to 126).
int readKeyEcho();

// As readKey(), but Ctrl-C is returned as the key 3 like any other key (and so
// are a terminal's quit and suspend keys), and -1 is returned at once when the
// console can't be read. For the last wait of a run, when the run ends
// whatever the key: where the console sends Ctrl-C or Ctrl-Break as an event,
// that too is the key 3, and closing the console window during the wait ends
// the process with endStatus.
int readFinalKey(int endStatus);

// True when a key is pending or the console holds a key press; consumes nothing.
bool keyWaiting();

// Keeps the low 8 bits of code as the pending key, unless a key is pending
// already or code is -1.
void pushBackKey(int code);

// Throws away the pending key and every key typed ahead on the console.
void drainKeys();
