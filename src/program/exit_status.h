// The statuses every program here ends with: texloom, texloom-export and the
// console code they share. A program ended by Ctrl-C (or by any other
// ending the system sends) has none of its own: it ends as that ending ends
// a program.
#pragma once

enum class ExitStatus : int {
    // The work is done: texloom's patch written, the files closed and the SWP
    // file's time put back; texloom-export's files written.
    success = 0,
    // A file can't be opened, read or written, a bitmap can't be loaded,
    // there is no console or no more input, or the run would destroy a file
    // it reads.
    failure = 1,
    // The PID file isn't valid, or doesn't fit the SWP file or the block
    // asked for; for texloom-export also a wrong argument.
    invalidLevel = 2,
    // A replacement's size doesn't match the block.
    sizeMismatch = 3,
};
