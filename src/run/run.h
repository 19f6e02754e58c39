// The steps of the one interactive run, in the order main runs them.
#pragma once

#include "image/images.h"
#include "program/exit_status.h"
#include "run/level_state.h"

#include <optional>
#include <string>

struct ReplaceChoice {
    bool replaceTexture = false;
    bool replaceBump = false;
    bool regenerateMips = false;
};

// The replacement images; each exists exactly when its choice is set.
struct Replacement {
    std::optional<IndexImage> index;
    std::optional<BumpImage> bump;
};

// The one open level of the run, shared with failAndExit so that it can close
// the files.
LevelState& theLevel();

void printGreeting();
void selectLevel(LevelState& level);
void selectBlock(LevelState& level);
// Ends the run unless the SWP path still leads to the file opened as the
// SWP file (stillAtPath); called before the first write.
void checkSwpStillAtPath(LevelState& level);
void chooseReplacement(LevelState& level, ReplaceChoice& choice);
void loadReplacement(LevelState& level, const ReplaceChoice& choice, Replacement& images);
void runPatch(LevelState& level, const ReplaceChoice& choice, Replacement& images);
// The end of a run whose writes went through: "All done!" and the last wait.
void finishRun(LevelState& level, Replacement& images);

// Prints message, waits for one key, closes every open file and ends the
// program with status (endProgram: through main).
[[noreturn]] void failAndExit(const std::string& message, ExitStatus status);

// The message of every step that finds the PID file invalid.
extern const char kInvalidPidMessage[];

// Closes the PID and SWP streams where they are open, and lets the lock on
// the SWP file go.
void closeLevelFiles(LevelState& level);
// Closes the streams only: the lock stays until the writes have ended.
void closeLevelStreams(LevelState& level);

// Writes text to standard output, which main makes unbuffered, so that it
// reaches the console at once.
void say(const std::string& text);
