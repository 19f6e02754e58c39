// The command line of texloom-export.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kUsage =
    "usage: texloom-export [--chain] [--grey] [--out DIR] [--force] LEVEL.pid LEVEL.swp BLOCK\n"
    "       texloom-export --list LEVEL.pid [LEVEL.swp]\n"
    "       texloom-export --sheet DIR [--force] LEVEL.pid LEVEL.swp";

struct ExportArguments {
    bool chain = false;  // also the following entries of the block's mip chain
    bool force = false;  // files that exist are overwritten
    std::string outDir;  // empty: the working folder
    std::string pidPath;
    std::string swpPath;  // with --list: empty where none is given
    std::uint32_t blockNumber = 0;
    bool grey = false;     // the grey table, stored bottom-up: texloom's own test copy
    std::string sheetDir;  // Command::sheet: the contact sheet's folder
};

enum class Command { exportBlock, list, sheet, help, version, wrong };

struct ParsedArguments {
    Command command = Command::wrong;
    ExportArguments arguments;  // set for exportBlock and sheet; for list its pidPath and swpPath
};

// The words after the program's name. Options may come before, between or
// after the names; "--" ends the options. --help or --version, the first of
// them, wins over every other word. Wrong: an unknown option, --out without
// its folder, other than three names, or a BLOCK that isn't a decimal number
// below 2^32; with --list, any other option or other than one or two names;
// with --sheet DIR, other than the two names of the level's files or an
// option other than --force.
ParsedArguments parseArguments(const std::vector<std::string>& words);
