// What texloom-export needs of the platform beyond the standard library; one
// implementation file per platform.
#pragma once

#include <string>

// Called first thing in main: a write to a pipe whose reader has gone then
// fails as any failed write does, instead of ending the process in the
// middle of an export (POSIX's SIGPIPE). Windows ends no program for it.
void ignoreBrokenPipe();

// True when the file at path is marked read-only in a way that keeps it from
// being removed once renamed (Windows' read-only attribute). On POSIX a
// file's own permissions don't: its folder's do.
bool isReadOnly(const std::string& path);
