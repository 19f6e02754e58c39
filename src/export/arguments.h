// The command line of texloom-export.
#pragma once

#include "program/command_words.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kUsage =
    "usage: texloom-export [--chain] [--grey] [--out DIR] [--force] LEVEL.pid LEVEL.swp BLOCK\n"
    "       texloom-export --list LEVEL.pid [LEVEL.swp]\n"
    "       texloom-export --sheet DIR [--force] LEVEL.pid LEVEL.swp\n"
    "       texloom-export --unpack [--force] SOURCE OUT\n"
    "       texloom-export --pack DIR [--force] PLACE...";

struct ExportArguments {
    bool chain = false;  // also the following entries of the block's mip chain
    bool force = false;  // files that exist are overwritten
    std::string outDir;  // empty: the working folder
    std::string pidPath;
    std::string swpPath;  // with --list: empty where none is given; with --unpack SOURCE
    std::uint32_t blockNumber = 0;
    bool grey = false;     // the grey table, stored bottom-up: texloom's own test copy
    std::string sheetDir;  // Command::sheet: the contact sheet's folder
    std::string unpackTo;  // Command::unpack: OUT, the file the plain swap image goes to
    std::string packDir;   // Command::pack: the texture pack's folder
    // Command::pack: the folders and PID files (each perhaps followed by its
    // swap source) that hold the levels, as places/places.h takes them.
    std::vector<std::string> places;
};

enum class Command { exportBlock, list, sheet, unpack, pack };

struct ParsedArguments {
    Asked asked = Asked::wrong;
    Command command = Command::exportBlock;  // what Asked::command asks
    // Set for exportBlock, sheet and pack; for list its pidPath and swpPath;
    // for unpack its swpPath, unpackTo and force.
    ExportArguments arguments;
    // For Asked::wrong, what is wrong, in words to follow the program's name
    // ("not a block number: 1x"); empty for no words at all.
    std::string why;
};

// The words after the program's name, as program/command_words.h sorts them:
// options may come before, between or after the names. Wrong: no words, an
// unknown option, --out or --sheet without its folder, other than three
// names, or a BLOCK that isn't a block number (program/block_number.h); with
// --list, any other option or other than one or two names; with --sheet DIR,
// other than the two names of the level's files or an option other than
// --force; with --unpack, other than the two names SOURCE and OUT or an
// option other than --force; with --pack DIR, no name or an option other
// than --force. The first wrong found is the one named.
ParsedArguments parseArguments(const std::vector<std::string>& words);
