// The end of a program from deep within its work (a failure told, no console
// to read a key from), which goes back to main rather than ending the
// process on the spot: main alone ends the program (runProgram), so that
// every open file is closed and every atexit call (the terminal's set-back)
// made as after any return from main. Only an ending the system sends ends
// the process elsewhere (endings/hold.h).
#pragma once

#include "program/exit_status.h"

// Thrown by endProgram and caught by runProgram alone. Not a std::exception,
// so that no handler of those takes it; a catch (...) on its way must throw
// it on.
struct ProgramEnd {
    ExitStatus status;
};

// Ends the program with status, through main.
[[noreturn]] inline void endProgram(ExitStatus status) {
    throw ProgramEnd{status};
}
