// What the exporter's commands share: opening the level's files, their
// one-line failures, the checks on an output's name, and writing a set of
// files all or nothing (each under a temporary name until all are whole,
// then all put in place, an ending held meanwhile). export.cpp has the code.
#pragma once

#include "export/arguments.h"
#include "export/export.h"
#include "files/file_identity.h"
#include "level/block_check.h"
#include "level/chain.h"
#include "level/directory.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace exporter {

inline const std::string kPrefix = "texloom-export: ";

// A failure: its one line and its exit status.
struct Failure {
    std::string message;
    ExitStatus status = ExitStatus::success;
};

// Opens a file for reading only, after making sure it is a regular file; why
// says what is wrong where it isn't ("no such file", "not a regular file",
// "can't be read").
bool openForReading(const std::string& path, std::ifstream& in, std::string& why);

// What the walk to an entry found wrong, in words ("entry 3 is cut short").
std::string entryFault(const EntryFault& fault);

// "texloom-export: LEVEL.pid is not a valid PID file: " and the problem.
Failure invalidPid(const ExportArguments& args, const std::string& problem);

// Why block `number` (its entry e, which checkBlock found not ok) can't be
// read or written whole, as the one line of the program whose prefix is
// given ("texloom-export: "), naming the level's files as given.
Failure blockRefusal(const std::string& prefix, const std::string& pidPath,
                     const std::string& swpPath, std::uint32_t number, const TextureEntry& e,
                     BlockCheck check);

// Opens args.pidPath, checks its magic word and reads the header, its
// palette words included (a directory without them has no palettes): false,
// the failure named, where it can't.
bool openPid(const ExportArguments& args, std::ifstream& pid, DirectoryHeader& header,
             Failure& failure);

// Opens args.swpPath for reading.
bool openSwp(const ExportArguments& args, std::ifstream& swp, Failure& failure);

// Which files the level's are, found by their identity: a name of the export
// that leads to one of them (by another name, or a link) is refused.
struct LevelFiles {
    std::optional<FileIdentity> pid;
    std::optional<FileIdentity> swp;
};

// Whether a file may be written at path: where one is there, only with
// --force and only a regular file that can be removed once kept aside;
// never one of the level's files.
bool checkOutput(const ExportArguments& args, const LevelFiles& level, const std::string& path,
                 Failure& failure);

// One file of the export: written under a temporary name beside its own,
// then put in place of the file of that name, which is kept aside under a
// name of its own until every file of the export is in place.
struct OutputFile {
    std::string path;
    std::string temporary;  // set while the new file has no name of its own
    std::string aside;      // the name the old file is kept by, while it is
    bool placed = false;    // the new file has its name
    std::string line;       // printed once every file is in place (none when empty)
};

// How a step of the export ended: an ending is one of the signals or console
// events that end a program, which wait meanwhile (console/interrupt.h).
enum class Outcome { done, failed, ended };

// Opens a new temporary file for path in files; its index, or none.
std::optional<std::size_t> startFile(std::vector<OutputFile>& files, const std::string& path,
                                     std::ofstream& out);

// True when the file at path has exactly size bytes.
bool hasSize(const std::string& path, std::uint64_t size);

// Where a name from the command line can't be put into the narrow file
// functions' form (Windows only).
inline const char* const kOutsideCodePage =
    "its name has letters outside the ANSI code page, and it has no short name";

// The folder the files go in (--out DIR, --sheet DIR) as the command line
// names it: word, the command line's (empty: the working folder), shown, its
// path as the file functions take it, with '?' for letters lost where whole
// is false (Windows).
struct FolderWord {
    std::string word;
    std::string shown;
    bool whole = true;
};

// The command line's paths (program/command_line.h's commandPath) as the file
// functions take them, in host; folder the --out or --sheet folder's. A
// folder whose name can't be put so may be one still to make.
bool toHostPaths(const ExportArguments& args, ExportArguments& host, FolderWord& folder,
                 Failure& failure);

// The folder the files go in, made ready. One that isn't there is made, its
// last component only: a parent that isn't there either is more likely a
// mistyped path than one to make, and the export's undoing then has one
// folder to remove.
struct OutFolder {
    std::string path;            // as the file functions take it; empty: the working folder
    std::filesystem::path made;  // the folder made for the export, if one was
};

// The folder word names: there, or made (as above); false, the failure
// named, where it is no folder, can't be made or can't be named. Without
// make, only the checks: a folder that isn't there is left so, and true
// where its parent is one to make it in.
bool prepareFolder(const FolderWord& word, OutFolder& folder, Failure& failure, bool make = true);

// Removes the folder made for the export, once the export is undone: it is
// empty then, unless another program has put a file in it meanwhile, and it
// then stays.
void removeMadeFolder(const OutFolder& folder);

// Writes every file of an export in folder (the working folder where empty;
// through startFile, each whole and closed before it returns done) and names
// the failure where it can't.
using FileWriter = std::function<Outcome(const std::string& folder, std::vector<OutputFile>& files,
                                         Failure& failure)>;

// Holds endings, makes the folder ready (prepareFolder, where folder names
// one), lets write make every file under its temporary name, with flush
// makes each reach the disk, then puts them all in place and prints their
// lines to out. On a failure, or an ending, every file is left as it was and
// a folder made is removed again (an ending then ends the program as it
// would have).
bool writeAllOrNothing(const FileWriter& write, const FolderWord& folder, std::ostream& out,
                       std::ostream& err, Failure& failure, bool flush = false);

// The block export's own work, for blocks already walked to (walkChain's,
// each exported at its own size): the colours chosen (args.grey), every
// block checked against the SWP file, then its files written into folder all
// or nothing by writeAllOrNothing (with flush, each flushed to the disk
// before it gets its name). args names the level's files (host paths) and
// says whether old files may be replaced (force). False, the failure named,
// where the export can't be made; nothing is then left behind.
bool exportBlocks(std::istream& pid, const DirectoryHeader& header, std::istream& swp,
                  const ExportArguments& args, const FolderWord& folder,
                  const std::vector<ChainBlock>& blocks, bool flush, std::ostream& out,
                  std::ostream& err, Failure& failure);

// Prints the failure's line to err; its status.
ExitStatus fail(std::ostream& err, const Failure& failure);

}  // namespace exporter
