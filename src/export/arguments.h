// The command line of texloom-export.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kUsage =
    "usage: texloom-export [--chain] [--out DIR] [--force] LEVEL.pid LEVEL.swp BLOCK\n"
    "       texloom-export --sheet DIR [--force] LEVEL.pid LEVEL.swp";

struct ExportArguments {
    bool chain = false;  // also the following entries of the block's mip chain
    bool force = false;  // files that exist are overwritten
    std::string outDir;  // empty: the working folder
    std::string pidPath;
    std::string swpPath;
    std::uint32_t blockNumber = 0;
    std::string sheetDir;  // Command::sheet: the contact sheet's folder
};

enum class Command { exportBlock, sheet, help, version, wrong };

struct ParsedArguments {
    Command command = Command::wrong;
    ExportArguments arguments;  // set for Command::exportBlock and Command::sheet
};

// The words after the program's name. Options may come before, between or
// after the three names; "--" ends the options. --help or --version, the
// first of them, wins over every other word. Wrong: an unknown option,
// --out without its folder, other than three names, or a BLOCK that isn't a
// decimal number below 2^32. With --sheet DIR: the two names of the level's
// files, --force or not, and no other option.
ParsedArguments parseArguments(const std::vector<std::string>& words);
