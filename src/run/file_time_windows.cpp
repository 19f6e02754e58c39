// Last-write time on Windows: the file's FILETIME through the file API.
#include "run/file_time.h"

#include "run/host_path_windows.h"

#include <windows.h>

#include <cstddef>
#include <string>

namespace {

FileTime fromFiletime(const FILETIME& ft) {
    const ULONGLONG ticks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return FileTime{static_cast<std::int64_t>(ticks)};
}

FILETIME toFiletime(FileTime time) {
    const ULONGLONG ticks = static_cast<ULONGLONG>(time.count);
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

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

const std::int64_t kFileTimeUnitsPerSecond = 10000000;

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
std::string hostPath(const std::string& path) {
    const UINT consoleCodePage = GetConsoleCP();
    if (consoleCodePage == 0) {
        return path;
    }
    return recodePath(path, consoleCodePage, GetACP());
}

std::optional<FileTime> readLastWriteTime(const std::string& path) {
    HANDLE file = CreateFileA(hostPath(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    FILETIME lastWrite;
    const BOOL ok = GetFileTime(file, nullptr, nullptr, &lastWrite);
    CloseHandle(file);
    if (!ok) {
        return std::nullopt;
    }
    return fromFiletime(lastWrite);
}

bool writeLastWriteTime(const std::string& path, FileTime time) {
    HANDLE file = CreateFileA(hostPath(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const FILETIME lastWrite = toFiletime(time);
    // Creation and last-access times aren't passed, so they stay as they are.
    const BOOL ok = SetFileTime(file, nullptr, nullptr, &lastWrite);
    CloseHandle(file);
    return ok != 0;
}

void failWritesPastSizeLimit() {
    // No signal for it on Windows: such a write fails by itself.
}

bool flushToDisk(const std::string& path) {
    // FlushFileBuffers wants write access; the handle writes nothing, so the
    // file's last-write time stays as it is.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const BOOL flushed = FlushFileBuffers(file);
    return CloseHandle(file) != 0 && flushed != 0;
}
