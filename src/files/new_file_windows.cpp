// New files on Windows: CREATE_NEW, WriteFile until every byte is taken,
// FlushFileBuffers.
#include "files/new_file.h"

#include <windows.h>

NewFile writeNewFile(const HostPath& path, const std::vector<ByteRun>& runs) {
    HANDLE file = CreateFileA(path.text.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFile::exists
                                                                           : NewFile::failed;
    }
    bool ok = true;
    for (const auto& [bytes, n] : runs) {
        for (std::size_t done = 0; ok && done < n;) {
            const DWORD chunk = n - done > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n - done);
            DWORD written = 0;
            ok = WriteFile(file, bytes + done, chunk, &written, nullptr) != 0 && written > 0;
            done += written;
        }
    }
    ok = ok && FlushFileBuffers(file) != 0;
    ok = CloseHandle(file) != 0 && ok;
    if (!ok) {
        DeleteFileA(path.text.c_str());
        return NewFile::failed;
    }
    return NewFile::written;
}

bool removeFile(const HostPath& path) {
    if (DeleteFileA(path.text.c_str()) != 0) return true;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

HostPath folderOf(const HostPath& path) {
    const std::string& text = path.text;
    const std::size_t separator = text.find_last_of("\\/");
    if (separator == std::string::npos) {
        // "C:name" lies in drive C's working folder.
        if (text.size() >= 2 && text[1] == ':') return hostPathAsIs(text.substr(0, 2) + ".");
        return hostPathAsIs(".");
    }
    // A root keeps its separator: "C:\" and "\" are folders, "C:" is not.
    if (separator == 0 || (separator == 2 && text[1] == ':')) {
        return hostPathAsIs(text.substr(0, separator + 1));
    }
    return hostPathAsIs(text.substr(0, separator));
}
