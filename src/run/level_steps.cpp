/*
 * Runs the stream-based directory functions on the level's PID stream and keeps their results in
 * the level.
 */
#include "run/level_steps.h"

#include "level/directory.h"

bool isValidDirectory(LevelState& level) {
    return isValidDirectory(level.pid);
}

bool readDirectoryHeader(LevelState& level) {
    DirectoryHeader header;
    if (!readDirectoryHeader(level.pid, header)) return false;
    level.directoryOffset = header.directoryOffset;
    level.textureCount = header.textureCount;
    return true;
}

// Needs readDirectoryHeader to have succeeded first, as the header is rebuilt from its two kept
// fields.
bool readEntry(LevelState& level) {
    EntryFault ignored;
    return readEntry(level.pid, DirectoryHeader{level.directoryOffset, level.textureCount},
                     level.blockNumber, level.entry, ignored);
}
