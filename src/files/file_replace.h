// Replacing a whole file by a new one beside it, and keeping the old one:
// what a patch of a packed source needs of the platform, one implementation
// per platform (file_replace_posix.cpp, file_replace_windows.cpp).
#pragma once

#include "files/paths.h"

enum class LinkMade {
    linked,       // the new name leads to the file as well
    exists,       // something is at the new name already: left as it is
    unsupported,  // the file system has no hard links (FAT, some network shares)
    failed,       // anything else; nothing is at the new name
};

// Gives the file at existing a second name, newName (a hard link): its bytes
// and times are the file's, whatever later becomes of the first name.
LinkMade linkFile(const HostPath& existing, const HostPath& newName);

// Puts the file at from in the place of the file at to, in one step, as far
// as the file system allows it: POSIX rename(2); Windows MoveFileEx,
// replacing and written through. False when it couldn't: both are as they
// were.
bool replaceFile(const HostPath& from, const HostPath& to);

// Gives the file at to the permissions (POSIX: the mode's permission bits)
// or attributes (Windows) of the file at from. False when it couldn't.
bool copyFileMode(const HostPath& from, const HostPath& to);

// True when the file at the path is marked read-only: POSIX, no write bit
// for anyone (which a run as root would otherwise write past), or it can't
// be written by this process; Windows, its read-only attribute.
bool isReadOnlyFile(const HostPath& path);
