// Which file a path names, and whether it is a regular file; one
// implementation per platform. Paths are taken as the user typed them.
#pragma once

#include "files/file_facts.h"

#include <optional>
#include <string>

// The identity of the file the path leads to, links followed, looked up
// without reading the file; none when nothing can be found there. Works while
// the run holds the file open.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// True when the path leads to a regular file that can be opened for reading.
// Folders, FIFOs and devices are not: they are never opened in a way that
// waits (a FIFO without a writer, a terminal) and never read.
bool isRegularFile(const std::string& path);
