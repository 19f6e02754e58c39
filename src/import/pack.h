// A texture pack into every level a command line names (texloom-import
// --pack DIR PLACE...), and --restore over many levels: the work of
// texloom-import over the levels places/places.h finds.
#pragma once

#include "import/arguments.h"
#include "program/exit_status.h"

#include <ostream>

// Imports the pack (args.packDir, its files named as import/pack_names.h
// reads them) into every level of args.places: each top entry whose texture
// ID has a picture gets it, mapped to its own palette, a pixel of its
// current index's colour keeping that index, its mip levels made by
// args.mips; a texture whose indices come out as they are is left as it is.
// Every level is read and planned (in parallel) before the first write, then
// written as a unit, one after the other in their order; the run stops at
// the first level whose write fails, naming the levels written before it.
// One summary line per level to out (textures written, unchanged, not in the
// pack), notes of the files passed over, warnings and failures to err. With
// args.dryRun nothing is written; with args.backupDir each level's blocks are
// first exported into DIR/NAME-130/. Returns the exit status.
ExitStatus runPackImport(const ImportArguments& args, std::ostream& out, std::ostream& err);

// Restores every packed source of the levels of args.places from its .orig,
// as --restore LEVEL.pid SOURCE does, one level after the other; stops at
// the first that fails. Returns the exit status.
ExitStatus runPackRestore(const ImportArguments& args, std::ostream& out, std::ostream& err);
