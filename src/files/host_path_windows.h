// How a path typed at the console becomes the path the Windows file functions
// take: standard input hands over the console's input code page, the narrow
// file functions (CreateFileA, fopen) want the ANSI code page.
#pragma once

#include <string>

// The path's bytes, in code page `from`, as the same letters in code page `to`.
// A path that isn't valid in `from` is returned as it is. A letter that `to`
// has no code for is looked up through the file's short name, which the file
// system makes of plain letters (the file must exist, and short names must be
// kept on its volume); failing that it becomes '?', which no file name holds,
// so the open then fails as for a file that isn't there.
std::string recodePath(const std::string& path, unsigned from, unsigned to);
