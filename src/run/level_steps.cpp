/*
 * Passes the level's PID stream and fields to the directory overloads.
 */
#include "run/level_steps.h"

#include "level/directory.h"

bool isValidDirectory(LevelState& level) {
    return isValidDirectory(level.pid);
}

bool readDirectoryHeader(LevelState& level) {
    return readDirectoryHeader(level.pid, level.directory);
}

bool readEntry(LevelState& level) {
    // Dropped here, so callers learn only true or false.
    EntryFault ignored;
    return readEntry(level.pid, level.directory, level.blockNumber, level.entry, ignored);
}
