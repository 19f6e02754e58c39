// The command line on Windows: read as wide characters, its paths put into
// the ANSI code page that the narrow file functions take.
#include "program/command_line.h"

#include "files/host_path_windows.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <algorithm>
#include <cstddef>

namespace {

std::wstring toWide(const std::string& text, UINT from) {
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(from, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(from, 0, text.data(), size, &wide[0], length);
    return wide;
}

std::string fromWide(const std::wstring& wide, UINT to) {
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(to, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(to, 0, wide.data(), size, &text[0], length, nullptr, nullptr);
    return text;
}

}  // namespace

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
