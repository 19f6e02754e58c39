// texloom-export: writes a texture block of a level (and its mip chain) out
// as the BMP and BUP files that texloom takes in, lists the level's blocks,
// draws its contact sheet or writes out its plain swap image.
#include "export/arguments.h"
#include "export/export.h"
#include "export/pack.h"
#include "export/sheet.h"
#include "program/command_line.h"
#include "program/command_words.h"
#include "program/exit_status.h"
#include "program/program_main.h"

#include <iostream>

namespace {

// Goes to answerAlike with kUsage. The adjoining literals join into one string with nothing
// between them, so each line needs its own \n and a blank line is a lone "\n". The text repeats
// rules kept in other files: the --pack paragraph, for instance, gives the names packPictureName
// makes, XXXXXXXX.png or XXXXXXXX@NAME-130.png, so a change there needs one here.
constexpr const char* kHelp =
    "Writes texture block BLOCK of a level out as the files texloom takes in:\n"
    "BLOCK.bmp, its palette indices as an 8-bit BMP whose colour table is the\n"
    "block's palette, stored top row first (a top-down BMP: viewers show it the\n"
    "way up the game does), and for a 16-bit block also BLOCK.bup, its bump\n"
    "values. A block without a usable palette gets a grey colour table, and its\n"
    "line says why. Only reads the level's files.\n"
    "\n"
    "LEVEL.swp may also be the level's packed source, NAME-130.spz or\n"
    "NAME-130.spp, from which the game makes its local copy NAME-130.swp: it is\n"
    "read as the swap image it unpacks to.\n"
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
    "  --pack DIR  write the textures of every level PLACE names into DIR instead,\n"
    "             each texture ID once, as XXXXXXXX.png (the ID's low word): an\n"
    "             indexed PNG of the block's palette and indices; where a later\n"
    "             level's picture of the ID differs, XXXXXXXX@NAME-130.png; and\n"
    "             index.html, their contact sheet. A PLACE is a folder (every\n"
    "             *-130.pid in it and below, each with its .spz, .spp or .swp) or\n"
    "             a LEVEL.pid, perhaps followed by its swap source\n"
    "  --list     list the level's blocks instead, one line each: number, size,\n"
    "             depth, place in its mip chain, palette, the transparent and\n"
    "             bump flags, the texture ID's low word, with LEVEL.swp\n"
    "             whether the block lies inside it, and with the level's\n"
    "             NAME.grf beside LEVEL.pid the texture's name; columns are two\n"
    "             or more blanks apart\n"
    "  --unpack   write the plain swap image of SOURCE (a .spz or .spp unpacked,\n"
    "             a plain swap file copied) to the file OUT instead; OUT is\n"
    "             never one of the level's files\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 written, 1 a file can't be opened or written, 2 the level's\n"
    "files are damaged or don't describe the block, or an argument is wrong.\n";

// The command line's work: what every program answers alike, or one of
// texloom-export's own commands.
ExitStatus run(int argc, char** argv) {
    const ParsedArguments parsed = parseArguments(commandLineWords(argc, argv));
    // Whatever isn't a command ends here, so parsed.command and parsed.arguments are used below
    // only when asked is Asked::command.
    if (parsed.asked != Asked::command) {
        return answerAlike(parsed.asked, parsed.why, ProgramUsage{"texloom-export", kUsage, kHelp},
                           std::cout, std::cerr);
    }
    // There is no default label, so a compiler that checks switches over enums can point out a
    // Command added without a case. Such a command would otherwise drop out of the switch and run
    // as a block export.
    switch (parsed.command) {
        case Command::list:
            return runList(parsed.arguments, std::cout, std::cerr);
        case Command::sheet:
            return runSheet(parsed.arguments, std::cout, std::cerr);
        case Command::unpack:
            return runUnpack(parsed.arguments, std::cout, std::cerr);
        case Command::pack:
            // The tuning argument is left out, so PackTuning's defaults hold: quality
            // kPackZlibQuality, and threads 0, which encodingThreads turns into the number of
            // hardware threads, or 1 where that number isn't known.
            return runPack(parsed.arguments, std::cout, std::cerr);
        // Breaks instead of returning, so that the function ends in a return on every path.
        case Command::exportBlock:
            break;
    }
    return runExport(parsed.arguments, std::cout, std::cerr);
}

// runExport has left the files as they were.
void tellOutOfMemory() {
    // The message is a literal, so no string has to be built when memory has just run out.
    std::cerr << "texloom-export: out of memory\n" << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
    // An exception that left a thread's own function would end the process through std::terminate
    // and never get as far as this call. For that reason encodeInOrder in pack.cpp catches what an
    // encoding thread throws and throws it again on the calling thread.
    return runProgram(argc, argv, run, tellOutOfMemory);
}
