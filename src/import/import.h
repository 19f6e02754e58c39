// Putting pictures and bump files into a level's texture blocks: the work of
// texloom-import.
#pragma once

#include "import/arguments.h"
#include "program/exit_status.h"

#include <ostream>

// Imports the block's picture and bump file, or every file of the folder,
// into the SWP file as the arguments say: one line per block written to out
// (the block, its size, the files and the rule their pixels were taken by,
// the pixels made transparent, for a mip level which one and how it was
// made), or one line naming the file and the problem to err. Every file is
// loaded and every block planned and checked against the SWP file before the
// first write; the write itself is texloom's guarded one (import/write_step.h):
// all blocks or none, only their pixels, the file's time put back, endings
// held meanwhile. With dryRun nothing is written and the level's files are
// only read: each line says how many pixels would change (and a dry run
// whose lines can't be written fails). With backupDir the
// blocks about to be written are first exported into that folder (as
// texloom-export writes them, flushed to the disk; no file there replaced),
// so that importing the folder undoes the run. Returns the exit status.
ExitStatus runImport(const ImportArguments& args, std::ostream& out, std::ostream& err);
