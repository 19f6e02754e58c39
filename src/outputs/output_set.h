// A set of output files written all or nothing: each new file under a
// temporary name beside its own (NAME.RANDOM.part) until every file of the
// set is whole, then all put in place, the old file of each name kept aside
// (NAME.RANDOM.old) until the last is in place; a failure, or an ending
// (endings/hold.h), held meanwhile, leaves every file as it was. For
// texloom-export's blocks and contact sheet and texloom-import's backup.
// Failures are words without a program's name (program/failure.h).
#pragma once

#include "level_open/level_open.h"
#include "program/failure.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// How a step of the set ended: an ending is one of the signals or console
// events that end a program, which wait meanwhile.
enum class Outcome { done, failed, ended };

// One file of the set.
struct OutputFile {
    std::string path;
    std::string temporary;  // set while the new file has no name of its own
    std::string aside;      // the name the old file is kept by, while it is
    bool placed = false;    // the new file has its name
    std::string line;       // printed once every file is in place (none when empty)
};

// Opens a new temporary file for path in files; its index, or none.
std::optional<std::size_t> startFile(std::vector<OutputFile>& files, const std::string& path,
                                     std::ofstream& out);

// True when the file at path has exactly size bytes.
bool hasSize(const std::string& path, std::uint64_t size);

// Writes bytes as the new file path of files, with its line: whole, closed
// and of its size, or false.
bool writeWholeFile(std::vector<OutputFile>& files, const std::string& path, const char* bytes,
                    std::size_t size, std::string line);

// A file of the set: in the folder, or the working folder where folder is empty.
std::string outputPath(const std::string& folder, const std::string& name);

// What is at a path the set would write.
enum class OutputCheck {
    free,        // nothing, or a file that may be replaced
    pidFile,     // the level's PID file, by whatever name or link
    swpFile,     // its SWP file
    exists,      // a file, and replacing wasn't asked for
    notRegular,  // a folder, link or the like, which is never replaced
    readOnly,    // a file that couldn't be removed once kept aside (Windows)
};

// Whether the set may write at path: where something is there, only with
// replace and only a regular file that can be removed once kept aside;
// never one of the level's files.
OutputCheck checkOutput(const std::string& path, bool replace, const LevelFiles& level);

// checkOutput in words: false, the failure named, unless free. A file there
// that isn't to be replaced is refused as "PATH exists; " and whyExists, the
// program's own words for it ("--force overwrites it").
bool mayWrite(const std::string& path, bool replace, const LevelFiles& level,
              const std::string& whyExists, Failure& failure);

// The folder the files go in (--out DIR, --sheet DIR, --backup DIR) as the
// command line names it: word, the command line's (empty: the working
// folder), shown, its path as the file functions take it, with '?' for
// letters lost where whole is false (Windows).
struct FolderWord {
    std::string word;
    std::string shown;
    bool whole = true;
};

// The folder word names; one whose name can't be put into the file
// functions' form may be one still to make.
FolderWord folderWord(const std::string& word);

// The folder the files go in, made ready. One that isn't there is made, its
// last component only: a parent that isn't there either is more likely a
// mistyped path than one to make, and undoing the set then has one folder
// to remove.
struct OutFolder {
    std::string path;            // as the file functions take it; empty: the working folder
    std::filesystem::path made;  // the folder made for the set, if one was
};

// The folder word names: there, or made (as above); false, the failure
// named, where it is no folder, can't be made or can't be named. Without
// make, only the checks: a folder that isn't there is left so, and true
// where its parent is one to make it in.
bool prepareFolder(const FolderWord& word, OutFolder& folder, Failure& failure, bool make = true);

// Writes every file of the set in folder (the working folder where empty;
// through startFile, each whole and closed before it returns done) and names
// the failure where it can't.
using FileWriter = std::function<Outcome(const std::string& folder, std::vector<OutputFile>& files,
                                         Failure& failure)>;

// Where the set's lines go. They are printed while endings are still held,
// so that the lines of files put in place are out before an ending that
// arrives meanwhile ends the program: each file's line to out after
// linePrefix ("backup: ", or nothing), each note to err ("the old P is kept
// as P.1.old") after notePrefix, the program's name.
struct OutputLines {
    std::ostream& out;
    std::ostream& err;
    std::string linePrefix;
    std::string notePrefix;
};

// Holds endings, makes the folder ready (prepareFolder, where folder names
// one), lets write make every file under its temporary name, with flush
// makes each reach the disk, then puts them all in place and prints their
// lines. On a failure, or an ending, every file is left as it was and a
// folder made is removed again; a failure's notes are further lines of its
// message, and an ending then ends the program as it would have.
bool writeAllOrNothing(const FileWriter& write, const FolderWord& folder, const OutputLines& lines,
                       Failure& failure, bool flush = false);
