// Which file a path names, whether it is a regular file, and opening a file
// the run writes itself; one implementation per platform. Paths are host
// paths (files/paths.h).
#pragma once

#include "files/file_facts.h"
#include "files/paths.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// The identity of the file the path leads to, links followed, looked up
// without reading the file; none when nothing can be found there. Works while
// the run holds the file open.
std::optional<FileIdentity> fileIdentity(const HostPath& path);

// The identity of an open file, from the handle the platform gave for it (a
// file descriptor on POSIX, a HANDLE on Windows); none when it can't be asked.
std::optional<FileIdentity> openFileIdentity(std::intptr_t handle);

// True when the path leads to a regular file that can be opened for reading.
// Folders, FIFOs and devices are not: they are never opened in a way that
// waits (a FIFO without a writer, a terminal) and never read.
bool isRegularFile(const HostPath& path);

// Opens the file at the path for the run to write anew, as a stream that
// writes from its start: a new file is created when nothing is there, and an
// existing one is emptied only when it is a regular file reached by no link
// and none of the spared files. A link of any kind is refused, never
// followed: a symbolic link or reparse point at the path (dangling or not),
// and a file with a second hard link, since either may lead to a file of the
// user's that nothing here knows of. So nothing is created or emptied but a
// file at the path itself. The file is opened once, without emptying it, and
// what it is checked on the open file; a link made meanwhile isn't followed.
// Only the path's last name is looked at: the folders leading to it are
// taken as they are. Null when the file may not be written or can't be opened.
std::FILE* openFileToRewrite(const HostPath& path, const std::vector<FileIdentity>& spared);
