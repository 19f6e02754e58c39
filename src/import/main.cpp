// texloom-import: puts a picture (and bump values) into a texture block of a
// level, or a folder of them into their blocks, in place in the SWP file.
#include "import/arguments.h"
#include "import/import.h"
#include "import/pack.h"
#include "program/command_line.h"
#include "program/command_words.h"
#include "program/exit_status.h"
#include "program/program_main.h"

#include <iostream>

namespace {

// Neighbouring literals join into one string, so every line carries its own \n and a quotation
// mark inside it needs a backslash. run hands the text to answerAlike inside a ProgramUsage. It
// states rules that are kept elsewhere, so a change to one belongs in both places: for --pack,
// planLevel in src/import/pack.cpp leaves out a texture whose indices come out the same, and
// readPack there refuses two pictures for one ID and level.
constexpr const char* kHelp =
    "Puts IMAGE into texture block BLOCK of a level, in place in LEVEL.swp, and\n"
    "for a 16-bit block BUMP.bup into its bump values (bits 9 to 0); a part not\n"
    "given keeps what the block holds. IMAGE must have the block's size: an\n"
    "8-bit BMP (uncompressed or RLE8; 1-, 2- and 4-bit ones, RLE4 too, are read\n"
    "as 8-bit ones), a true-colour or 32-bit BMP, a PNG, a TGA or a JPEG. Its\n"
    "top row goes into the block's top row (row 0), whichever way the file\n"
    "stores its rows. Its pixels become the block's palette indices as the\n"
    "file says:\n"
    "  - an 8-bit BMP whose colour table begins with the block's palette (as\n"
    "    texloom-export writes it): its values as they are;\n"
    "  - an 8-bit BMP with the grey table on a block of a colour palette\n"
    "    (texloom's TestBMP.bmp, a --grey export): its values as they are and\n"
    "    its rows in stored order, as texloom's dialogue reads them;\n"
    "  - any other picture: each pixel, of the 4 palette colours nearest to\n"
    "    it in CIELAB, the one nearest by CIEDE2000 (the colour difference that\n"
    "    follows the eye best), colours 0 to 63 only for a 16-bit block; in a\n"
    "    transparent texture a pixel whose alpha is below half becomes index 0\n"
    "    and no other pixel does.\n"
    "A block without a usable palette takes an 8-bit BMP with the grey table,\n"
    "its values as they are, and any other picture only with --indices.\n"
    "\n"
    "FOLDER holds files named as texloom-export writes them, N.bmp and N.bup for\n"
    "block N (or N.png, N.tga, N.jpg, N.jpeg), or by the texture ID's low word\n"
    "as 8 hex digits (0a1b2c3d.png: the top level of the texture with that ID).\n"
    "Hidden files, Thumbs.db, desktop.ini, index.html and *.part are passed\n"
    "over; any other name, or two files for the same part of one block, is\n"
    "refused. So `texloom-export --chain --out saved ...` and later\n"
    "`texloom-import ... saved` put the blocks back as they were.\n"
    "\n"
    "Every file is loaded and every block checked before the first write:\n"
    "all blocks are written or none, only their pixels change, the SWP file's\n"
    "time is put back, and Ctrl-C waits until the writes are done. The old\n"
    "pixels go first into LEVEL.swp.journal beside the SWP file, which is\n"
    "deleted once the writes are done: a run cut off by a crash or a power cut\n"
    "is rolled back from it by the next run on the file, or by --recover.\n"
    "\n"
    "LEVEL.swp may be the level's source beside its PID file, NAME-130.spz or\n"
    "NAME-130.spp, which the game unpacks into its local copy: it is unpacked,\n"
    "patched, packed again and put in its place by a rename, its time the\n"
    "patch's, so that the game makes its local copy anew. The first patch keeps\n"
    "the original beside it as SOURCE.orig, which --restore puts back.\n"
    "\n"
    "--pack DIR PLACE... puts a texture pack into every level the PLACEs name\n"
    "(a folder: every NAME-130.pid in it and below, with its .spz, .spp or .swp;\n"
    "or LEVEL.pid, or LEVEL.pid SOURCE). DIR holds one picture per texture ID,\n"
    "XXXXXXXX.png (the ID's low word as 8 hex digits; .bmp, .tga, .jpg too), or\n"
    "XXXXXXXX@NAME-130.png for level NAME-130 alone, which wins there; a blank\n"
    "and a name may follow (\"0a1b2c3d rock01.png\"). Every texture of that ID,\n"
    "in every level, gets the picture mapped to its own palette, and its mip\n"
    "levels by --mips (average, the game's rule, unless given). A pixel of its\n"
    "texture's present colour keeps its index, so a texture left as it was\n"
    "is left alone: the pack exported, edited and imported changes only what\n"
    "was edited. Every level is read and planned before the first write, then\n"
    "written one after the other; one line per level says how many textures\n"
    "were written, unchanged and not in the pack. --backup DIR exports each\n"
    "level's blocks into DIR/NAME-130/ first; --restore PLACE... puts every\n"
    "packed source back from its .orig. The round trip:\n"
    "  texloom-export --pack pack levels\n"
    "  (edit the pictures in pack; delete the ones not edited, if you like)\n"
    "  texloom-import --pack pack levels\n"
    "  texloom-import --restore levels      (the game's own textures again)\n"
    "\n"
    "  --map        map every picture to the palette, 8-bit BMPs included\n"
    "  --dither     map by error diffusion in linear light (Floyd-Steinberg,\n"
    "               serpentine)\n"
    "  --indices    take an 8-bit BMP's values as they are, whatever its\n"
    "               colour table\n"
    "  --mips RULE  also write the block's mip levels (the following entries\n"
    "               whose mipFlag isn't 0, each half the size of the one\n"
    "               before): none (the default), halve (texloom's rule: the\n"
    "               top-left pixel of each 2 x 2 square) or average (the game's:\n"
    "               each level the mean colour of squares of the top level);\n"
    "               bump values are halved by texloom's rule either way\n"
    "  --bump-only  write BUMP.bup into a 16-bit block, its indices kept\n"
    "  --dry-run    make every check and say how many pixels of each block\n"
    "               would change; the level's files are only read\n"
    "  --backup DIR before the first write, export the blocks about to be\n"
    "               written into DIR (made if it isn't there) as texloom-export\n"
    "               writes them, so that importing DIR undoes the run; a file\n"
    "               already there is never replaced\n"
    "  --recover    only roll back a cut-off run from the SWP file's journal\n"
    "  --pack DIR   import the texture pack in DIR into every level named\n"
    "  --restore    only put a packed source's original (SOURCE.orig) back\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 written, 1 a file can't be opened, read or written, 2 the\n"
    "level doesn't describe the block or an argument is wrong, 3 a size\n"
    "doesn't match.\n";

// The command line's work: what every program answers alike, or the import.
ExitStatus run(int argc, char** argv) {
    // The parse result is used in a fixed order: asked first, then why if this isn't a command, or
    // command and arguments if it is.
    const ParsedImport parsed = parseImportArguments(commandLineWords(argc, argv));
    // This test stands before the import functions are called, so a command line that asks for
    // something else, or can't be understood, never reaches a level's files. parsed.command is
    // looked at only below it.
    if (parsed.asked != Asked::command) {
        // The streams are passed in here and in the calls below. runPackImport and runPackRestore
        // write only to the streams they are given, so this function alone decides where the lines
        // go.
        return answerAlike(parsed.asked, parsed.why,
                           ProgramUsage{"texloom-import", kImportUsage, kHelp}, std::cout,
                           std::cerr);
    }
    // The commands are named one by one and there is no default, so a compiler that checks
    // switches over enumerations can point out a new command without a case. Without that warning
    // the new command would slip through to runImport below.
    switch (parsed.command) {
        // The two commands that return from inside the switch work over many levels: they take the
        // PLACE words in arguments.places and find the levels themselves.
        case ImportCommand::importPack:
            return runPackImport(parsed.arguments, std::cout, std::cerr);
        // Restoring PLACEs is a command apart from the restore below: it goes through the levels
        // found one after the other and returns the status of the first that fails.
        case ImportCommand::restorePlaces:
            return runPackRestore(parsed.arguments, std::cout, std::cerr);
        // These four share the return after the switch. Only parsed.arguments is handed on there,
        // not the command, so runImport has to tell the four apart by the arguments alone.
        case ImportCommand::importBlock:
        case ImportCommand::importFolder:
        case ImportCommand::recover:
        case ImportCommand::restore:
            break;
    }
    // Standing outside the switch, this return also gives the function a result for a value that
    // no case names.
    return runImport(parsed.arguments, std::cout, std::cerr);
}

// Nothing was written, or the write was undone.
void tellOutOfMemory() {
    // A fixed literal is streamed, with no message put together first: building a std::string
    // could ask for the very memory that has just run out. A failed allocation in one of the pack
    // import's worker threads can lead here too, because forEachLevel throws it again on the
    // thread that called it.
    std::cerr << "texloom-import: out of memory\n" << std::flush;
}

}  // namespace

// Both functions are handed over rather than called here, so runProgram decides when each of them
// runs, and what it returns becomes the process's exit status. run therefore needs no try block of
// its own and lets exceptions pass through.
int main(int argc, char** argv) {
    return runProgram(argc, argv, run, tellOutOfMemory);
}
