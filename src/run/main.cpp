// TEXLOOM: replaces one texture of a level in place inside its SWP file.
#include "console/interrupt.h"
#include "console/keys.h"
#include "files/file_writes.h"
#include "program/exit_status.h"
#include "run/run.h"

#include <cstdio>
#include <new>

int main() {
    // Every message reaches the console at once, prompts included: standard
    // output is unbuffered before anything is written to it.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    failWritesPastSizeLimit();
    failWritesToClosedPipes();
    prepareInterrupts();

    try {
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
    } catch (const std::bad_alloc&) {
        // A failure like the others (an image too large to hold, say), told
        // without taking more memory; returning closes the open files.
        std::fputs("\nERROR! out of memory :P\n", stdout);
        readFinalKey(static_cast<int>(ExitStatus::failure));
        return static_cast<int>(ExitStatus::failure);
    }
}
