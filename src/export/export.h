// Writing texture blocks of a level out as the BMP and BUP files that
// texloom takes in.
#pragma once

#include "export/arguments.h"

#include <ostream>

// Exit statuses, as texloom's.
constexpr int kExitOk = 0;
constexpr int kExitCannotOpen = 1;  // a file can't be opened, read or written
constexpr int kExitInvalidLevel =
    2;  // the level's files don't describe the block (or a wrong argument)

// Exports the block (and with args.chain its mip chain): prints one line per
// file written to out, or one line naming the file and the problem to err.
// Every check is made before the first file is written; each file is written
// under a temporary name in its folder and renamed once whole, so a failure
// leaves no file, whole or part, behind. Returns the exit status.
int runExport(const ExportArguments& args, std::ostream& out, std::ostream& err);
