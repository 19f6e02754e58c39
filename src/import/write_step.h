// The importer's write into the SWP file: the blocks of a plan, each through
// a writer of the importer's, inside texloom's guarded write.
#pragma once

#include "level/chain.h"
#include "program/failure.h"

#include <cstddef>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

struct WriteStep {
    std::string swpPath;             // the SWP file, as the file functions take it
    std::vector<BlockPatch> blocks;  // in the order they are written
    // Runs once the file is open and locked for the writes, before endings
    // are held for them (the backup, which holds them itself while it writes
    // its files); false, the failure named, stops the run there, nothing
    // written.
    std::function<bool(Failure& failure)> beforeFirstWrite;
};

// Writes every block of the step or none: the SWP file opened for update
// and locked, its time taken, every block checked and its old bytes kept
// before the first write, endings held while the blocks are written, the
// blocks written so far put back when one fails, then the file closed, its
// time put back and flushed to the disk. False, the failure named (and what
// became of the file), where the blocks couldn't be written. Once they are,
// warnings holds the lines to show when the file's time couldn't be put
// back or the file couldn't be flushed to the disk (else nothing). The
// words name no program (program/failure.h).
bool writeBlocks(const WriteStep& step, Failure& failure, std::string& warnings);
