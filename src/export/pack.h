// The texture pack: the textures of many levels (the top level of each mip
// chain, an entry whose mipFlag is 0), each texture ID once, as indexed PNG
// pictures named by the ID, for editing and for putting back into every
// level that uses them.
//
//   texloom-export --pack DIR [--force] PLACE...
//
// writes DIR/XXXXXXXX.png for the texture whose ID's low word is XXXXXXXX
// (lower-case hex) and DIR/index.html, a contact sheet of the pack's
// pictures, each with the levels that hold it. A picture is upright, its
// palette (PLTE) the block's palette, its values the block's indices (a
// 16-bit block's bits 15 to 10), index 0 transparent (tRNS) where the
// texture's transparent flag is set; so an unedited picture, or one edited in
// a program that keeps it indexed, holds the block's own values.
//
// The levels (places/places.h) are taken in their order. A texture whose ID
// an earlier level had already is no new file where its picture is the same
// (size, indices, palette and transparency): the file gets the level too.
// Where the picture differs, the level's own is XXXXXXXX@NAME-130.png. Of
// several textures of one ID in one level only the first is in the pack.
#pragma once

#include "export/arguments.h"
#include "image/png_write.h"
#include "program/exit_status.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// The zlib quality of the pack's pictures: the stb writer's default. Its
// least (kFastestZlibQuality) encoded textures 2 % faster alone and made no
// pack faster (bench/pack_bench.cpp: its stream's codes are fixed, and the
// matches it finds hardly differ), its files 0.1 % larger.
constexpr int kPackZlibQuality = kDefaultZlibQuality;

// How the pack's pictures are encoded.
struct PackTuning {
    unsigned threads = 0;  // the threads that encode; 0: one for each core
    int quality = kPackZlibQuality;
};

// "XXXXXXXX.png" for the texture whose ID's low word is id; for a level's
// own picture of the ID "XXXXXXXX@LEVEL.png"; with the texture's name (from
// the level's GRF) its leaf after a blank, "XXXXXXXX@LEVEL rock01.png", as
// export/id_file_name.h makes them and texloom-import reads them.
std::string packPictureName(std::uint32_t id, const std::string& textureName,
                            const std::string& level);

// The picture of width x height indices (row 0 the top row) in the colours,
// as the pack writes it: the palette the colours, and where an index lies
// past them, black up to the highest index used (so that every value stays
// as it is), blackPixels then counting the pixels past them; index 0
// transparent where transparent is set.
IndexedPicture packPicture(std::vector<std::uint8_t> indices, std::uint32_t width,
                           std::uint32_t height, const std::vector<Colour>& colours,
                           bool transparent, std::uint64_t& blackPixels);

// Writes the pack of the levels args.places names into args.packDir: every
// level is read and every check made before the first file is written, then
// the files all or nothing as the contact sheet writes its own (DIR made when
// it isn't there, and removed again when the pack can't be written), the
// pictures encoded on tuning.threads threads. A level that can't be read
// (its files missing, damaged, not a level, a cut-off run's journal beside
// it) writes nothing; a texture that can't be shown (outside the SWP file,
// of a depth other than 8 or 16, too large) is left out with a line saying
// so. Prints a line for each picture, one for each texture left out or not
// new, and last the page's; returns the exit status.
ExitStatus runPack(const ExportArguments& args, std::ostream& out, std::ostream& err,
                   const PackTuning& tuning = {});
