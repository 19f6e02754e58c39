// TEXLOOM: replaces one texture of a level in place inside its SWP file.
#include "console/interrupt.h"
#include "run/file_time.h"
#include "run/run.h"

#include <cstdio>

int main() {
    // Every message reaches the console at once, prompts included: standard
    // output is unbuffered before anything is written to it.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    failWritesPastSizeLimit();
    failWritesToClosedPipes();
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
}
