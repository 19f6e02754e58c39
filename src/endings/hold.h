// The endings the system can send a running program (the console's
// interrupt, hang-up, termination, quit; on Windows also closing the console
// window, logoff and shutdown), and the hold on them for work that must not
// be cut in the middle. One implementation per platform (hold_posix.cpp,
// hold_windows.cpp). The hold knows nothing of the console: the console
// registers what sets it back before the process dies of an ending.
#pragma once

// What runs right before the process dies of an ending. On POSIX it also runs
// inside a signal handler, so it may make only async-signal-safe calls.
using BeforeEnding = void (*)();

// Makes call (nullptr: none) the one thing done before the process dies of an
// ending, in place of any registered before.
void setBeforeEnding(BeforeEnding call);

// Called first thing in a program whose console is switched to key input:
// whatever ending arrives outside a hold makes the call before an ending,
// then the process dies of it as it would have. An ending ignored when this
// is called (as nohup leaves a hang-up) stays ignored.
void prepareInterrupts();

// While held, no ending ends the program at once; the first that arrives
// takes effect when released, as it would have. For work that must not be cut
// in the middle: calls in progress (a write, a read) aren't failed by an
// ending that arrives meanwhile.
void holdInterrupts();
void releaseInterrupts();

// True when an ending arrived while held.
bool interruptArrived();

// Ends the process from the program's own flow as the signal's ending does
// outside a hold: the call before an ending made, standard output flushed.
// POSIX: the process dies of the signal at its default action. Windows: it
// ends with the status of a console program cut off by Ctrl-C
// (STATUS_CONTROL_C_EXIT), whichever the signal.
[[noreturn]] void endBySignal(int signal);
