// The command line's words on Windows: read as wide characters, each put
// into UTF-8, every letter kept.
#include "program/command_line.h"

#include "program/wide_windows.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

std::vector<std::string> commandLineWords(int argc, char** argv) {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) {
        // The narrow words, in the ANSI code page: UTF-8 only for ASCII.
        return std::vector<std::string>(argv + 1, argv + argc);
    }
    std::vector<std::string> utf8;
    for (int i = 1; i < count; ++i) utf8.push_back(fromWide(words[i], CP_UTF8));
    LocalFree(words);
    return utf8;
}
