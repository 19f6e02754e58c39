// The command line's paths on Windows, put into the ANSI code page that the
// narrow file functions take. (The words themselves are read in
// command_line_words_windows.cpp, apart, so that a program that reads no
// command line but uses these paths doesn't import shell32.dll.)
#include "program/command_line.h"

#include "files/host_path_windows.h"
#include "program/wide_windows.h"

#include <windows.h>

#include <algorithm>

bool commandPath(const std::string& word, std::string& path) {
    path = recodePath(word, CP_UTF8, GetACP());
    // recodePath gives '?' for a letter it can't put into the code page; no
    // Windows file name holds one.
    return std::count(path.begin(), path.end(), '?') == std::count(word.begin(), word.end(), '?');
}

std::filesystem::path wordPath(const std::string& word) {
    return std::filesystem::path(toWide(word, CP_UTF8));
}

std::filesystem::path nativePath(const std::string& path) {
    return std::filesystem::path(toWide(path, CP_ACP));
}

std::string narrowPath(const std::filesystem::path& path) {
    return fromWide(path.wstring(), CP_ACP);
}
