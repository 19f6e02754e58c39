// How every program here sets up its process before its work; one
// implementation per platform.
#pragma once

// Called first thing in main (runProgram): standard output unbuffered, so
// that every message reaches the console at once, prompts included; a write
// past the process's file-size limit, or to a pipe whose reader has gone,
// fails as any failed write does instead of ending the process in the middle
// of its work (POSIX's SIGXFSZ and SIGPIPE are ignored; Windows ends no
// program for either).
void setUpProcess();
