// The console's interrupt and the other endings the system can send a
// running program (hang-up, termination, quit; on Windows closing the console
// window, logoff and shutdown). One implementation per platform, in the
// platform's console file (console_posix.cpp, console_windows.cpp), since an
// ending sets the console back before the process dies of it.
#pragma once

// Called first thing in main: whatever ending arrives while the console is
// switched to key input sets the console back before the process dies of it.
void prepareInterrupts();

// While held, no ending ends the program at once; the first that arrives
// takes effect when released, as it would have. For work that must not be cut
// in the middle: calls in progress (a write, a read) aren't failed by an
// ending that arrives meanwhile.
void holdInterrupts();
void releaseInterrupts();

// True when an ending arrived while held.
bool interruptArrived();
