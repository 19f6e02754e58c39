// Path text helpers.
#pragma once

#include <string>

// Cuts the last '.' of the whole path and everything after it (if there is a
// '.', also one in a directory name), then appends extension, which begins
// with its own '.'.
std::string replaceExtension(const std::string& path, const std::string& extension);

// The path to hand to the platform's file functions for a path as the user
// typed it: on POSIX a backslash acts as a directory separator; on Windows the
// bytes, which standard input gives in the console's input code page, are put
// into the ANSI code page that the narrow file functions take. The typed text
// itself stays as it is for showing and for the defaults made from it.
std::string hostPath(const std::string& path);
