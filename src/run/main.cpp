// TEXLOOM: replaces one texture of a level in place inside its SWP file.
#include "console/keys.h"
#include "endings/hold.h"
#include "program/exit_status.h"
#include "program/program_main.h"
#include "run/run.h"

#include <cstdio>

namespace {

// The dialogue, step by step; a step that fails ends the program itself
// (failAndExit).
ExitStatus runDialogue(int, char**) {
    prepareInterrupts();
    LevelState& level = theLevel();
    printGreeting();
    selectLevel(level);
    selectBlock(level);
    ReplaceChoice choice;
    chooseReplacement(level, choice);
    Replacement images;
    loadReplacement(level, choice, images);
    runPatch(level, choice, images);
    finishRun(level, images);
    return ExitStatus::success;
}

// A failure like the others (an image too large to hold, say), told without
// taking more memory; returning from main then closes the open files.
void tellOutOfMemory() {
    std::fputs("\nERROR! out of memory :P\n", stdout);
    readFinalKey(static_cast<int>(ExitStatus::failure));
}

}  // namespace

int main(int argc, char** argv) {
    return runProgram(argc, argv, runDialogue, tellOutOfMemory);
}
