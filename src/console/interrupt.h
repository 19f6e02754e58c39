// The console's interrupt and the other endings the system can send a
// running program (hang-up, termination, quit; on Windows closing the console
// window, logoff and shutdown).
#pragma once

// Called first thing in main: whatever ending arrives while the console is
// switched to key input sets the console back before the process dies of it.
void prepareInterrupts();

// While held, no ending ends the program at once; the first that arrives
// takes effect when released, as it would have. For work that must not be cut
// in the middle.
void holdInterrupts();
void releaseInterrupts();

// True when an ending arrived while held.
bool interruptArrived();
