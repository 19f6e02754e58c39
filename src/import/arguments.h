// The command line of texloom-import.
#pragma once

#include "program/command_words.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kImportUsage =
    "usage: texloom-import [options] LEVEL.pid LEVEL.swp BLOCK IMAGE [BUMP.bup]\n"
    "       texloom-import [options] LEVEL.pid LEVEL.swp FOLDER\n"
    "       texloom-import [options] --bump-only LEVEL.pid LEVEL.swp BLOCK BUMP.bup\n"
    "       texloom-import [options] --pack DIR PLACE...\n"
    "       texloom-import --recover LEVEL.pid LEVEL.swp\n"
    "       texloom-import --restore LEVEL.pid SOURCE\n"
    "       texloom-import --restore PLACE...";

// How a picture's pixels become palette indices: by what the file is (an
// 8-bit BMP in the block's palette or in the grey table keeps its values,
// any other picture is mapped), always mapped (--map, --dither), or an 8-bit
// BMP's values taken whatever its colour table (--indices).
enum class ColourRule { byFile, map, indices };

// The block's following mip levels: left as they are, halved as texloom
// halves, or averaged as the game makes them.
enum class MipRule { none, halve, average };

struct ImportArguments {
    std::string pidPath;
    std::string swpPath;
    // The block form: the block, its picture (empty with --bump-only) and
    // its bump file (empty where none is given).
    std::uint32_t blockNumber = 0;
    std::string imagePath;
    std::string bumpPath;
    // The folder form: the folder of files named by block or texture ID.
    std::string folderPath;
    // The pack form (--pack DIR), and --restore over many levels: the
    // folders and PID files that name the levels (places/places.h).
    std::string packDir;
    std::vector<std::string> places;
    ColourRule colours = ColourRule::byFile;
    bool dither = false;  // mapped by error diffusion (implies ColourRule::map)
    MipRule mips = MipRule::none;
    bool bumpOnly = false;
    bool dryRun = false;
    std::string backupDir;  // empty: no backup
    bool recover = false;   // only roll back a cut-off run (ImportCommand::recover)
    bool restore = false;   // only put a packed source's original back (ImportCommand::restore)
};

enum class ImportCommand { importBlock, importFolder, importPack, recover, restore, restorePlaces };

struct ParsedImport {
    Asked asked = Asked::wrong;
    ImportCommand command = ImportCommand::importBlock;  // what Asked::command asks
    ImportArguments arguments;                           // set for every command
    // For Asked::wrong, what is wrong, in words to follow the program's name
    // ("unknown option --bogus"); empty for no words at all.
    std::string why;
};

// The words after the program's name, as program/command_words.h sorts them:
// options may come before, between or after the names. Three names are the
// folder form; four or five the block form, BLOCK a block number
// (program/block_number.h); with --bump-only exactly four, the fourth the
// bump file. Wrong: no words, an
// unknown option, --mips without none, halve or average, --backup without
// its folder, --map with --indices, --dither with --indices, --bump-only
// with --map, --indices or --dither or in the folder form, any other count
// of names, an empty IMAGE, BUMP.bup or FOLDER, or a BLOCK that isn't such a
// number. --pack DIR takes one or more names, the places, and --mips
// (average where not given), --map, --dither, --dry-run and --backup; with
// --indices or --bump-only it is wrong. --recover takes the level's two
// files and no other option; --restore no other option and either the
// level's two files (a PID file and a name ending .swp, .spz or .spp) or
// one or more places. The first wrong found is the one named.
ParsedImport parseImportArguments(const std::vector<std::string>& words);
