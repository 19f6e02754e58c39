// What the output set asks of the platform beyond the standard library and
// the command line (program/command_line.h); one implementation file per
// platform. Paths are in the narrow file functions' form (commandPath).
#pragma once

#include <string>

// True when the file at path is marked read-only in a way that keeps it from
// being removed once renamed (Windows' read-only attribute). On POSIX a
// file's own permissions don't: its folder's do.
bool isReadOnly(const std::string& path);
