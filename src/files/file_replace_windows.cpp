// Replacing files on Windows: CreateHardLink, MoveFileEx (replacing,
// written through), the file's attributes.
#include "files/file_replace.h"

#include <windows.h>

// CreateHardLink takes the new name first, the reverse of this function's order, and fails when
// that name is taken.
LinkMade linkFile(const HostPath& existing, const HostPath& newName) {
    if (CreateHardLinkA(newName.text.c_str(), existing.text.c_str(), nullptr) != 0) {
        return LinkMade::linked;
    }
    switch (GetLastError()) {
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return LinkMade::exists;
        case ERROR_INVALID_FUNCTION:  // FAT and other file systems without links
        case ERROR_NOT_SUPPORTED:
        // The counterparts of EXDEV and EMLINK on POSIX: another volume, or no more links allowed
        // for the file.
        case ERROR_NOT_SAME_DEVICE:
        case ERROR_TOO_MANY_LINKS:
            return LinkMade::unsupported;
        default:
            return LinkMade::failed;
    }
}

// Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
// which wouldn't be one step.
bool replaceFile(const HostPath& from, const HostPath& to) {
    return MoveFileExA(from.text.c_str(), to.text.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool copyFileMode(const HostPath& from, const HostPath& to) {
    const DWORD attributes = GetFileAttributesA(from.text.c_str());
    // The failure value has every bit set, so it must be caught before the mask, which would turn
    // it into all five attributes.
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // Only what SetFileAttributes sets; a plain file's 0 means "normal".
    const DWORD settable = attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
    return SetFileAttributesA(to.text.c_str(), settable != 0 ? settable : FILE_ATTRIBUTE_NORMAL) !=
           0;
}

bool isReadOnlyFile(const HostPath& path) {
    const DWORD attributes = GetFileAttributesA(path.text.c_str());
    // Tested against the failure value first, whose read-only bit is set too: a file that can't be
    // looked up counts as not read-only, as on POSIX.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}
