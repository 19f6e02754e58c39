// Where the levels are that a command line names: each PLACE is a folder
// (every level in it and below) or a level's PID file. A level is its
// NAME-130.pid and the source of its swap image beside it, which the game
// takes in this order: NAME-130.spz, else NAME-130.spp, else NAME-130.swp.
// For the programs that work over many levels at once (texloom-export
// --pack). The failures are words without a program's name
// (program/failure.h).
#pragma once

#include "program/failure.h"

#include <string>
#include <vector>

// One level found.
struct LevelPlace {
    // Both as the file functions take them (program/command_line.h's
    // commandPath), and as the programs show them.
    std::string pidPath;
    std::string sourcePath;  // its .spz, .spp or .swp
    std::string name;        // the PID file's name without its extension: "NAME-130"
};

// The swap sources the game looks for beside a PID file, in its order.
inline const char* const kSourceExtensions[] = {".spz", ".spp", ".swp"};

// The levels the words (the command line's, as commandPath takes them) name,
// in their order:
//   FOLDER            every file named *-130.pid in it and below (any letter
//                     case; links to folders not followed), sorted by path,
//                     component by component
//   LEVEL.pid         that level (any name ending .pid, any letter case)
//   LEVEL.pid SOURCE  that level with that source, where the word after the
//                     PID file's ends .swp, .spz or .spp (any letter case)
// A level's source, where not given, is the file beside its PID file of the
// PID file's name with the first of kSourceExtensions that is there (the
// whole name in any letter case). False, the failure named, for a word that
// names nothing ("can't open W: no such file or folder", failure), names
// neither a folder nor a PID file, or a source not after its PID file
// (invalidLevel); a PID file without a source beside it, or with two of one
// form that differ only in letter case (failure); a folder that can't be read
// whole (failure); two levels of one name among all found, in any letter
// case ("two levels are named NAME-130: P1 and P2", invalidLevel); or no
// level at all (invalidLevel).
bool findLevels(const std::vector<std::string>& placeWords, std::vector<LevelPlace>& levels,
                Failure& failure);
