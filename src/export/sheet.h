// The contact sheet: every texture of a level (the top level of each mip
// chain, an entry whose mipFlag is 0) as a PNG picture in its palette's
// colours, upright, on one HTML page, each under its block number, size and
// texture ID, so that a person can find a texture by looking.
//
//   texloom-export --sheet DIR [--force] LEVEL.pid LEVEL.swp
//
// writes DIR/index.html and DIR/sheet-N.png for block N (not N.bmp: the
// folder is no import folder of block numbers). The page needs no network
// and no script: plain HTML, its style inline, each picture by a relative
// name with its width and height.
#pragma once

#include "export/arguments.h"
#include "image/png_write.h"
#include "level/palette.h"
#include "level/texture_entry.h"
#include "program/exit_status.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// The most pixels a picture of the sheet has: 16 times the game's largest
// side (256) each way. A larger block is listed, not shown.
constexpr std::uint32_t kMaxSheetSide = 4096;
constexpr std::uint64_t kMaxSheetPixels = std::uint64_t{kMaxSheetSide} * kMaxSheetSide;

// The colours a block's indices are shown in: its palette's (for a 16-bit
// block colours 0 to kBumpPaletteReach - 1 only), or where the palette can't
// be had the grey table's, greyReason then saying why (paletteReason's
// words).
struct SheetColours {
    std::vector<Colour> colours;
    std::string greyReason;  // empty: the block's own palette
};

SheetColours sheetColours(const LevelPalettes& palettes, const TextureEntry& entry);

// The picture of width x height indices (row 0 the top row) in the colours:
// an index past them is shown black and counted in blackPixels; with
// transparent, index 0 has alpha 0 and every other index 255.
RgbaImage sheetPicture(const std::vector<std::uint8_t>& indices, std::uint32_t width,
                       std::uint32_t height, const std::vector<Colour>& colours, bool transparent,
                       std::uint64_t& blackPixels);

// One texture of the sheet, as the page and the lines show it.
struct SheetCell {
    std::uint32_t number = 0;  // its block number
    TextureEntry entry;
    std::uint32_t mipLevels = 0;       // the entries after it whose mipFlag isn't 0
    bool shown = false;                // it has a picture, sheetPictureName(number)
    std::string greyReason;            // shown in grey, and why
    std::uint64_t blackPixels = 0;     // pixels whose index is past the palette's colours
    std::uint32_t paletteColours = 0;  // the colours the indices could reach
    std::string notShown;              // why it has no picture ("it lies outside the SWP file")
    std::string name;                  // its checked name from the level's GRF; empty: none
    bool undrawn = false;              // a bump map's parent entry, which the game never draws
};

// "sheet-N.png".
std::string sheetPictureName(std::uint32_t number);

// What is to be said of a cell beyond its size, or nothing: "grey (the block
// has no palette)", "12 pixels black (indices past palette 1's 10 colours)",
// "can't be shown: it lies outside the SWP file".
std::string sheetNote(const SheetCell& cell);

// Text for an HTML page: &, <, > and " as references, and each byte that
// isn't part of a UTF-8 sequence (a file name in another encoding) as U+FFFD.
std::string htmlText(const std::string& text);

// A picture's file name (beside the page) as a relative URL: every byte but
// letters, digits and - . _ ~ @ percent-encoded.
std::string pictureUrl(const std::string& name);

// One picture of a sheet's page and its caption.
struct SheetFigure {
    std::string id;       // the figure's id, unique on the page
    std::string picture;  // its picture's file name beside the page; empty: none shown
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string alt;      // the picture's text for a reader that shows none
    std::string caption;  // HTML, lines apart by <br>
    std::string kind;     // "": plain; "odd": a note to heed; "none": not shown
};

// The figure's HTML, one line.
std::string sheetFigure(const SheetFigure& figure);

// A sheet's page, in the sheet's one style (and moreStyle after it): title
// and heading (HTML), the paragraph above the pictures (HTML) and the
// figures' HTML.
std::string sheetPageOf(const std::string& title, const std::string& heading,
                        const std::string& intro, const std::string& figures,
                        const std::string& moreStyle = {});

// The page for the level's files (their names as shown) and its textures:
// each under its block number, its name (where it has one), its size and
// ID, its depth, palette and flags, and a note where it is a bump map's
// parent entry, which the game never draws.
std::string sheetPage(const std::string& pidName, const std::string& swpName,
                      const std::vector<SheetCell>& cells);

// Writes the sheet, with the names of the level's GRF (a note where it gives
// none, level_open/texture_names.h): every check made before the first file is written, then
// the files all or nothing as the block export writes its own (DIR made when
// it isn't there, and removed again when the sheet can't be written). Prints
// a line for each picture with something to say, one for each texture that
// can't be shown, and last the page's; returns the exit status. A texture
// that can't be shown doesn't stop the sheet: the page lists it.
ExitStatus runSheet(const ExportArguments& args, std::ostream& out, std::ostream& err);
