// texloom-export: writes a texture block of a level (and its mip chain) out
// as the BMP and BUP files that texloom takes in, or lists the level's blocks.
#include "export/arguments.h"
#include "export/export.h"
#include "export/sheet.h"
#include "program/command_line.h"
#include "program/command_words.h"
#include "program/exit_status.h"
#include "program/program_main.h"

#include <iostream>

namespace {

constexpr const char* kHelp =
    "Writes texture block BLOCK of a level out as the files texloom takes in:\n"
    "BLOCK.bmp, its palette indices as an 8-bit BMP whose colour table is the\n"
    "block's palette, stored top row first (a top-down BMP: viewers show it the\n"
    "way up the game does), and for a 16-bit block also BLOCK.bup, its bump\n"
    "values. A block without a usable palette gets a grey colour table, and its\n"
    "line says why. Only reads the level's files.\n"
    "\n"
    "  --chain    also write each following block of the mip chain (N.bmp, N.bup)\n"
    "  --grey     write each bitmap as texloom's TestBMP.bmp: a grey colour table,\n"
    "             stored bottom-up (its first stored row is still row 0)\n"
    "  --out DIR  write into the folder DIR instead of the working folder; DIR is\n"
    "             made if it isn't there (its parent must be), and removed again\n"
    "             if the export fails\n"
    "  --force    overwrite files that exist\n"
    "  --sheet DIR  write a contact sheet of the level's textures into DIR instead:\n"
    "             index.html, and sheet-N.png for block N in its palette's colours\n"
    "  --list     list the level's blocks instead, one line each: number, size,\n"
    "             depth, place in its mip chain, palette, the transparent and\n"
    "             bump flags, the texture ID's low word, with LEVEL.swp\n"
    "             whether the block lies inside it, and with the level's\n"
    "             NAME.grf beside LEVEL.pid the texture's name; columns are two\n"
    "             or more blanks apart\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 written, 1 a file can't be opened or written, 2 the level's\n"
    "files don't describe the block or an argument is wrong.\n";

// The command line's work: what every program answers alike, or one of
// texloom-export's own commands.
ExitStatus run(int argc, char** argv) {
    const ParsedArguments parsed = parseArguments(commandLineWords(argc, argv));
    if (parsed.asked != Asked::command) {
        return answerAlike(parsed.asked, parsed.why, ProgramUsage{"texloom-export", kUsage, kHelp},
                           std::cout, std::cerr);
    }
    switch (parsed.command) {
        case Command::list:
            return runList(parsed.arguments, std::cout, std::cerr);
        case Command::sheet:
            return runSheet(parsed.arguments, std::cout, std::cerr);
        case Command::exportBlock:
            break;
    }
    return runExport(parsed.arguments, std::cout, std::cerr);
}

// runExport has left the files as they were.
void tellOutOfMemory() {
    std::cerr << "texloom-export: out of memory\n" << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
    return runProgram(argc, argv, run, tellOutOfMemory);
}
