// Paths on Windows: a typed path, in the console's input code page, becomes
// the path the narrow file functions take, in the ANSI code page.
#include "files/host_path_windows.h"
#include "files/paths.h"

#include <windows.h>

#include <cstddef>
#include <string>

namespace {

// The text in code page `from` as UTF-16; empty when it isn't valid there.
std::wstring toWide(const std::string& text, UINT from) {
    const int size = static_cast<int>(text.size());
    const int length =
        MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), size, &wide[0], length);
    return wide;
}

// UTF-16 in code page `to`; lost tells whether a letter had no code there.
std::string fromWide(const std::wstring& wide, UINT to, bool& lost) {
    // The UTF code pages have every letter and take no "default used" flag.
    const bool unicode = to == CP_UTF8 || to == CP_UTF7;
    BOOL usedDefault = FALSE;
    const int size = static_cast<int>(wide.size());
    // No best fit: it would make an alpha an 'a', which names another file.
    const DWORD flags = unicode ? 0 : WC_NO_BEST_FIT_CHARS;
    const int length =
        WideCharToMultiByte(to, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(to, flags, wide.data(), size, &text[0], length, nullptr,
                            unicode ? nullptr : &usedDefault);
    }
    lost = length <= 0 || usedDefault != FALSE;
    return text;
}

// The short (8.3) form of an existing file's path; empty when there is none.
std::wstring shortPath(const std::wstring& path) {
    const DWORD length = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (length == 0) {
        return std::wstring();
    }
    std::wstring shortened(length, L'\0');
    const DWORD written = GetShortPathNameW(path.c_str(), &shortened[0], length);
    if (written == 0 || written >= length) {
        return std::wstring();
    }
    shortened.resize(written);
    return shortened;
}

}  // namespace

std::string recodePath(const std::string& path, unsigned from, unsigned to) {
    if (path.empty() || from == to) {
        return path;
    }
    const std::wstring wide = toWide(path, from);
    if (wide.empty()) {
        return path;
    }
    bool lost = false;
    const std::string recoded = fromWide(wide, to, lost);
    if (!lost) {
        return recoded;
    }
    const std::wstring shortened = shortPath(wide);
    if (!shortened.empty()) {
        const std::string shortRecoded = fromWide(shortened, to, lost);
        if (!lost) {
            return shortRecoded;
        }
    }
    return recoded;
}

// Typed answers come from standard input in the console's input code page.
// Without a console (GetConsoleCP gives 0) there is nothing to go by and the
// path is taken as it is.
HostPath hostPath(const std::string& typed) {
    const UINT consoleCodePage = GetConsoleCP();
    if (consoleCodePage == 0) {
        return HostPath(typed);
    }
    return HostPath(recodePath(typed, consoleCodePage, GetACP()));
}
