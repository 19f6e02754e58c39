#include "run/run.h"

#include "console/keys.h"
#include "patch/guarded_write.h"
#include "program/program_end.h"

#include <cstdio>

LevelState& theLevel() {
    static LevelState level;
    return level;
}

const char kInvalidPidMessage[] = "\nERROR! not a valid PID file :P\n";

void say(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void closeLevelStreams(LevelState& level) {
    if (level.pid.is_open()) {
        level.pid.close();
    }
    if (level.swap.stream.is_open()) {
        level.swap.stream.close();
    }
}

void closeLevelFiles(LevelState& level) {
    closeLevelStreams(level);
    closeSwapFile(level.swap);
}

void failAndExit(const std::string& message, ExitStatus status) {
    say(message);
    // Every key ends the run here, Ctrl-C included; without a console the
    // read fails at once and the run ends all the same.
    readFinalKey(static_cast<int>(status));
    closeLevelFiles(theLevel());
    endProgram(status);
}
