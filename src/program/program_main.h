// The main that texloom, texloom-export and texloom-import share: the
// process set up, the program's work, and what ends it.
#pragma once

#include "program/exit_status.h"

// A program's work, given main's arguments: gives the status the program
// ends with, unless it ends sooner by endProgram (program/program_end.h).
using ProgramRun = ExitStatus (*)(int argc, char** argv);

// Tells, in the program's own words and where it tells its failures, that
// memory ran out; the program then ends with ExitStatus::failure.
using OutOfMemoryTelling = void (*)();

// The whole of main: setUpProcess, then run; gives the status main returns,
// run's own or endProgram's, and failure when memory ran out (told by
// tellOutOfMemory, the open files then closed as main returns).
int runProgram(int argc, char** argv, ProgramRun run, OutOfMemoryTelling tellOutOfMemory);
