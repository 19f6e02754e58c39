// Text between the narrow code pages and Windows' wide characters, for the
// command line's words and paths.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// Converts in two calls: the first, without a buffer, gives the length needed, and the second
// fills a string of that length. As the size is passed, no terminating zero is counted. Empty text
// gives an empty string.
inline std::wstring toWide(const std::string& text, UINT from) {
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(from, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(from, 0, text.data(), size, &wide[0], length);
    return wide;
}

inline std::string fromWide(const std::wstring& wide, UINT to) {
    const int size = static_cast<int>(wide.size());
    // The last two arguments must be null for CP_UTF8; for other code pages null means the
    // system's default replacement character.
    const int length = WideCharToMultiByte(to, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(to, 0, wide.data(), size, &text[0], length, nullptr, nullptr);
    return text;
}
