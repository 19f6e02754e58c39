// Paths as typed and as the platform takes them.
#pragma once

#include <string>
#include <utility>

// Cuts the last '.' of the whole path and everything after it (if there is a
// '.', also one in a directory name), then appends extension, which begins
// with its own '.'.
std::string replaceExtension(const std::string& path, const std::string& extension);

// A path as the platform's file functions take it, made from a typed path by
// hostPath() alone (or by hostPathAsIs from one that is in that form
// already). Every function here that opens a file by its path takes one, so
// a typed path can't reach the platform unconverted (nor a path be
// converted twice). Kept beside the typed path, which stays as it is for
// showing and for the defaults made from it.
struct HostPath {
    HostPath() = default;  // no path: opens nothing
    std::string text;      // for the standard library's streams

private:
    explicit HostPath(std::string host) : text(std::move(host)) {}
    friend HostPath hostPath(const std::string& typed);
    friend HostPath hostPathAsIs(const std::string& host);
};

// The path to hand to the platform's file functions for a path as the user
// typed it: on POSIX a backslash acts as a directory separator; on Windows the
// bytes, which standard input gives in the console's input code page, are put
// into the ANSI code page that the narrow file functions take (a letter that
// page lacks through the file's short name, so the file must be there).
HostPath hostPath(const std::string& typed);

// A path that is in the platform's form already, as a command line's paths
// are once program/command_line.h's commandPath has put them so, and the
// paths made from them: taken as it is. (Through hostPath it would be
// converted a second time: a backslash in a POSIX name made a separator, a
// Windows path recoded from the console's code page.)
HostPath hostPathAsIs(const std::string& host);
