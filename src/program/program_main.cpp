/*
 * Runs a program's work and turns its status, an early end or a lack of memory into main's int;
 * other exceptions pass through.
 */
#include "program/program_main.h"

#include "program/process.h"
#include "program/program_end.h"

#include <new>

int runProgram(int argc, char** argv, ProgramRun run, OutOfMemoryTelling tellOutOfMemory) {
    setUpProcess();
    try {
        return static_cast<int>(run(argc, argv));
    } catch (const ProgramEnd& end) {
        return static_cast<int>(end.status);
    } catch (const std::bad_alloc&) {
        tellOutOfMemory();
        return static_cast<int>(ExitStatus::failure);
    }
}
