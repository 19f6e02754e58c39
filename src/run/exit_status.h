// The statuses the run ends with. A run cancelled by Ctrl-C (or ended by any
// other interrupt) has none of its own: it ends as that interrupt ends a
// program.
#pragma once

enum class ExitStatus : int {
    // The patch is written, the files closed, the SWP file's time put back.
    success = 0,
    // A file can't be opened or written, a bitmap can't be loaded, there is
    // no console or no more input, or the run would destroy a file it reads.
    failure = 1,
    // The PID file isn't valid, or doesn't fit the SWP file.
    invalidLevel = 2,
    // A replacement's size doesn't match the block.
    sizeMismatch = 3,
};
