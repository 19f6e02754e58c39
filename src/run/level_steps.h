// The run's steps over the texture directory and the swap file, on the one
// level of the run: each reads or writes through the level's streams and
// keeps what it read in the state.
#pragma once

#include "run/level_state.h"

// True when the PID file's first word is the PID magic word.
bool isValidDirectory(LevelState& level);

// Reads directoryOffset and textureCount; false when the header is cut short.
bool readDirectoryHeader(LevelState& level);

// Reads entry blockNumber into entry, walking from the directory's start;
// false (entry left as it was) when the walk can't reach it.
bool readEntry(LevelState& level);
