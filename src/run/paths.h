// Path text helpers.
#pragma once

#include <string>

// Cuts the last '.' of the whole path and everything after it (if there is a
// '.', also one in a directory name), then appends extension, which begins
// with its own '.'.
std::string replaceExtension(const std::string& path, const std::string& extension);
