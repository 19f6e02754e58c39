// Writing texture blocks of a level out as the BMP and BUP files that
// texloom takes in, and listing the level's blocks: texloom-export's
// commands (its contact sheet is export/sheet.h's).
#pragma once

#include "export/arguments.h"
#include "level_open/texture_names.h"
#include "outputs/output_set.h"
#include "program/exit_status.h"
#include "program/failure.h"

#include <ostream>
#include <string>

// Before each line texloom-export prints to standard error.
inline const std::string kExportPrefix = "texloom-export: ";

// What a file that is there and not to be replaced is told, after "PATH exists; ".
inline const std::string kExistsWithoutForce = "--force overwrites it";

// The command line's paths (program/command_line.h's commandPath) as the file
// functions take them, in host; folder the --out or --sheet folder's. A
// folder whose name can't be put so may be one still to make.
bool toHostPaths(const ExportArguments& args, ExportArguments& host, FolderWord& folder,
                 Failure& failure);

// Exports the block (and with args.chain its mip chain): prints one line per
// file written to out, or one line naming the file and the problem to err.
// The paths are the command line's words (program/command_line.h). A --out folder
// that isn't there is made (its last component only) once the level's files
// have been checked, and removed again when the export fails or is ended.
// Every check is made before the first file is written, the level's own
// files are never among them, and a block is read from the SWP file a piece
// at a time. Each file is written under a temporary name in its folder; once
// all are whole they get their names, the old files of those names kept
// aside until the last is in place. A failure, or an ending (Ctrl-C and the
// like, held meanwhile), leaves the files as they were: no file, whole or
// part, behind, every old file back under its name; an ending then ends the
// program as it would have. Returns the exit status: failure when a file
// can't be opened, read or written, invalidLevel when the level's files don't
// describe the block.
ExitStatus runExport(const ExportArguments& args, std::ostream& out, std::ostream& err);

// Writes the plain swap image of the source args.swpPath (a packed one
// unpacked, a plain one copied byte for byte) to the file args.unpackTo, and
// prints its line to out: all or nothing through the output set (a
// temporary file beside it, then put in place), never over the source or the
// level's PID file beside it (its name with .pid), over a file that is there
// only with args.force. A source that can't be opened or read gives failure,
// a damaged packed one invalidLevel, each in one line to err, and nothing is
// written. Returns the exit status.
ExitStatus runUnpack(const ExportArguments& args, std::ostream& out, std::ostream& err);
// The note of a GRF that gives no names, as one line to err
// ("texloom-export: note: no texture names from P: ..."); nothing where
// there is none.
void noteNames(const LevelNames& names, std::ostream& err);

// Lists the directory of the level's PID file as export/list.h's table, to
// out; with args.swpPath, also whether each block lies inside the SWP file,
// and where the level has a GRF (level_open/texture_names.h) each texture's
// checked name, its note (noteNames) first. A file that can't be opened, or
// a bad header or entry, gives its one line to err (after the lines that
// could be listed). Returns the exit status.
ExitStatus runList(const ExportArguments& args, std::ostream& out, std::ostream& err);
