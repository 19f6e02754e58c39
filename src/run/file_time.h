// A file's last-write time, read and set back; one implementation per platform.
#pragma once

#include "level/level_state.h"

#include <optional>
#include <string>

// The file's last-write time, or none when it can't be read.
std::optional<FileTime> readLastWriteTime(const std::string& path);

// Sets the file's last-write time, leaving its creation and last-access times
// as they are. False when it couldn't be set.
bool writeLastWriteTime(const std::string& path, FileTime time);

// The path to hand to the platform's file functions for a path as the user
// typed it: on POSIX a backslash acts as a directory separator.
std::string hostPath(const std::string& path);
