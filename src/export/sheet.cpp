/*
 * Builds a level's contact sheet from its directory entries, PNG files and one HTML page. runSheet
 * drives the work: the directory walk gives Texture records, planCells turns them into cells and
 * checks the output names, and only then does the writer lambda make pictures and the page. The
 * cells are the shared state: writePicture stores colour notes in them that the captions read
 * later, so the page text must be built after the last picture. Steps that fail fill in a Failure
 * and hand back false or a failed Outcome, which runSheet turns into the exit status.
 */
#include "export/sheet.h"

#include "endings/hold.h"
#include "export/export.h"
#include "level/block_check.h"
#include "level/block_layout.h"
#include "level/directory.h"
#include "level/parent_entries.h"
#include "level/swap_read.h"
#include "level_open/journal_file.h"
#include "level_open/level_open.h"
#include "level_open/texture_names.h"
#include "outputs/output_set.h"
#include "program/command_line.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kOpaque = 255;
constexpr std::uint8_t kTransparent = 0;

// Only exactly 1 takes the singular, so 0 reads "0 textures".
std::string plural(std::uint64_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string sizeText(const TextureEntry& e) {
    return std::to_string(e.width) + " x " + std::to_string(e.height);
}

// Eight digits and the closing NUL fill the nine bytes. Leading zeros are kept: 0x1A2B gives
// "00001a2b".
std::string hex8(std::uint32_t word) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(word));
    return text;
}

// The length of the UTF-8 sequence of 2 to 4 bytes at text[i], or 0 where
// there is none (a stray byte, an overlong form, a surrogate, past U+10FFFF).
std::size_t sequenceLength(const std::string& text, std::size_t i) {
    // The cast matters where char is signed: a byte such as 0xE2 would otherwise be negative and
    // miss every range below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned lead = byte(0);
    // C0 and C1 could only begin overlong forms, F5 and up would pass U+10FFFF, and 80 to BF only
    // continue a sequence, so none of them may lead.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    // This must come before byte(1) and later are read, since it keeps them inside the text. The
    // caller's i is below text.size(), so the subtraction can't wrap.
    if (length == 0 || length > text.size() - i) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
    }
    // Four leads allow only part of the continuation range for their second byte. ED A0 80, for
    // example, has well-formed continuation bytes but would encode the surrogate U+D800, so it
    // gives 0.
    const unsigned second = byte(1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
        return 0;
    }
    return length;
}

// The result is HTML that sheetFigure inserts unchanged, so the name and the note are escaped
// here. For a shown cell the note is complete only once writePicture has run.
std::string caption(const SheetCell& cell) {
    const TextureEntry& e = cell.entry;
    std::string text = "<b>block " + std::to_string(cell.number) + "</b><br>";
    if (!cell.name.empty()) text += "<span class=\"name\">" + htmlText(cell.name) + "</span><br>";
    text += sizeText(e);
    if (cell.mipLevels > 0) text += ", " + plural(cell.mipLevels, "mip level", "mip levels");
    text += "<br>ID " + hex8(e.textureId) + "<br>" + std::to_string(e.depth) + "-bit";
    if (e.palette != kNoPalette) text += ", palette " + std::to_string(e.palette);
    if (e.transparent != 0) text += ", transparent";
    if (e.bumpMap != 0) text += ", bump map";
    const std::string note = sheetNote(cell);
    if (!note.empty()) text += "<br><span class=\"note\">" + htmlText(note) + "</span>";
    if (cell.undrawn) {
        text +=
            "<br><span class=\"undrawn\">a bump map's parent entry, which the game never "
            "draws</span>";
    }
    return text;
}

// A cell without a picture leaves f.picture empty, which makes sheetFigure drop the img element.
// The "odd" mark depends on fields that writePicture sets, so this too belongs after the pictures.
std::string figure(const SheetCell& cell) {
    const std::string number = std::to_string(cell.number);
    SheetFigure f;
    f.id = "block-" + number;
    if (!cell.shown) {
        f.kind = "none";
    } else {
        f.picture = sheetPictureName(cell.number);
        f.width = cell.entry.width;
        f.height = cell.entry.height;
        f.alt = "block " + number;
        if (!cell.greyReason.empty() || cell.blackPixels > 0) f.kind = "odd";
    }
    f.caption = caption(cell);
    return sheetFigure(f);
}

const char* const kStyle =
    "body { margin: 16px; font: 13px/1.4 sans-serif; color: #222; background: #e8e8e8; }\n"
    "h1 { font-size: 18px; margin: 0 0 4px; }\n"
    "p { margin: 0 0 12px; max-width: 60em; }\n"
    ".sheet { display: flex; flex-wrap: wrap; gap: 10px; align-items: flex-start; }\n"
    "figure { margin: 0; padding: 6px; background: #fff; border: 1px solid #aaa; }\n"
    "figure img { display: block; background: repeating-conic-gradient(#c8c8c8 0 25%, #fff 0 "
    "50%) 0 0 / 16px 16px; }\n"
    "figcaption { margin-top: 4px; }\n"
    ".note { color: #a04000; }\n"
    ".odd { border-color: #d08000; }\n"
    ".none { border: 1px dashed #c00000; }\n"
    ".none .note { color: #c00000; }\n";

// For a sheet with names or undrawn entries: a long name breaks at the
// picture's width, or at the width of the game's largest texture.
const char* const kNameStyle =
    ".name { display: inline-block; max-width: 256px; overflow-wrap: anywhere; }\n"
    ".undrawn { color: #606060; font-style: italic; }\n";

// A texture of the directory: its block number, entry and mip levels.
struct Texture {
    // The entry's place in the whole directory, mip levels counted too, so the numbers on a sheet
    // can have gaps.
    std::uint32_t number = 0;
    TextureEntry entry;
    std::uint32_t mipLevels = 0;
};

// The textures of the directory and its undrawn parents, in one walk; a bad
// entry ends the sheet.
bool readTextures(Level& level, std::vector<Texture>& textures, UndrawnParents& parents,
                  Failure& failure) {
    EntryCursor cursor = entriesOf(level.pid, level.header);
    for (std::uint32_t n = 0; n < level.header.textureCount; ++n) {
        TextureEntry entry;
        EntryFault fault;
        if (!nextEntry(cursor, entry, fault)) {
            failure = invalidPid(level, entryFault(fault));
            return false;
        }
        // Every entry is passed on, mip levels included, before the test below sorts out which
        // ones become textures.
        takeEntry(parents, n, entry);
        // An entry with mipFlag 0 starts a texture and the others count towards the one before.
        // Flags 0, 1, 1, 0 give texture 0 with 2 mip levels and texture 3 with none. A mip entry
        // ahead of the first texture has nothing to belong to and is passed over.
        if (entry.mipFlag == 0) {
            textures.push_back(Texture{n, entry, 0});
        } else if (!textures.empty()) {
            ++textures.back().mipLevels;
        }
    }
    return true;
}

// Where the sheet goes: a folder that is there, or one writeAllOrNothing
// makes; checked before the pictures' names are.
bool checkFolder(const ExportArguments& args, Failure& failure) {
    std::error_code error;
    // With the error_code form a failed look doesn't throw. Its result shows in the type alone: a
    // path that can't be examined is neither of the two accepted types and is refused.
    const fs::file_status status = fs::status(nativePath(args.sheetDir), error);
    if (status.type() == fs::file_type::directory || status.type() == fs::file_type::not_found) {
        return true;
    }
    failure = {"can't write to " + args.sheetDir + ": not a folder", ExitStatus::failure};
    return false;
}

// The cells of the sheet, each picture's name checked as an output; nothing
// is read but what checkBlock reads.
bool planCells(Level& level, const ExportArguments& args, const std::vector<Texture>& textures,
               const UndrawnParents& parents, const TextureNames& names,
               std::vector<SheetCell>& cells, Failure& failure) {
    // Every texture gets a cell, in directory order, whether or not it can be shown, so the page
    // and its count cover them all.
    for (const Texture& texture : textures) {
        SheetCell cell;
        cell.number = texture.number;
        cell.entry = texture.entry;
        cell.mipLevels = texture.mipLevels;
        cell.undrawn = isUndrawnParent(parents, texture.number);
        if (const CheckedName* name = nameOf(names, texture.entry.textureId)) {
            cell.name = name->texture;
        }
        const TextureEntry& e = texture.entry;
        const BlockCheck read = checkBlock(level.swp, e);
        // A failed read of the SWP file ends the whole sheet, while other bad results concern this
        // block alone and become the words of its cell.
        if (read == BlockCheck::ioFailed) {
            failure = cantReadSwp(level);
            return false;
        }
        if (read != BlockCheck::ok) {
            cell.notShown = blockCheckWords(read, e, "it");
        } else if (std::uint64_t{e.width} * e.height > kMaxSheetPixels ||
                   !pngFits(e.width, e.height)) {
            // The limit is on the product, not on each side: 8192 x 2048 is exactly 16777216
            // pixels and passes the first test, though pngFits must agree as well. The product is
            // taken in 64 bits so that large sides can't wrap round to a small number.
            cell.notShown = "it has more pixels than a sheet shows (" +
                            std::to_string(kMaxSheetSide) + " x " + std::to_string(kMaxSheetSide) +
                            ")";
        } else {
            cell.shown = true;
            // Only a block that gets a picture has its name checked, since no file is written for
            // the others.
            if (!mayWrite(outputPath(args.sheetDir, sheetPictureName(cell.number)), args.force,
                          level.files, kExistsWithoutForce, failure)) {
                return false;
            }
        }
        cells.push_back(std::move(cell));
    }
    return true;
}

// The picture of one cell, read, coloured and written; cell's colour notes set.
Outcome writePicture(Level& level, const std::string& folder, SheetCell& cell,
                     std::vector<OutputFile>& files, Failure& failure) {
    const TextureEntry& e = cell.entry;
    const std::string path = outputPath(folder, sheetPictureName(cell.number));
    // planCells has held the product to kMaxSheetPixels for a shown cell, which bounds the buffers
    // made here.
    const auto pixels = static_cast<std::size_t>(std::uint64_t{e.width} * e.height);
    // Sized in advance because readPixels gets only a bare pointer to it.
    std::vector<std::uint8_t> indices(pixels);
    std::vector<unsigned char> bytes;
    if (!readPixels(level.swp, e, 0, pixels, bytes, indices.data(), nullptr)) {
        failure = cantReadBlock(level, cell.number);
        return Outcome::failed;
    }
    const SheetColours colours = sheetColours(level.palettes, e);
    // Kept in the cell, not in a local, because both the note below and the page's caption are
    // made from it.
    cell.greyReason = colours.greyReason;
    cell.paletteColours = static_cast<std::uint32_t>(colours.colours.size());
    // This call also sets cell.blackPixels, so it must come before sheetNote.
    const RgbaImage picture = sheetPicture(indices, e.width, e.height, colours.colours,
                                           e.transparent != 0, cell.blackPixels);
    std::vector<unsigned char> png;
    const std::string note = sheetNote(cell);
    // The picture is written only if the encoding succeeded. A picture without a note passes an
    // empty line; one with a note passes its path, its size and the note.
    if (!encodePng(picture, png) ||
        !writeWholeFile(files, path, reinterpret_cast<const char*>(png.data()), png.size(),
                        note.empty() ? std::string() : path + ": " + sizeText(e) + ", " + note)) {
        failure = {"can't write " + path, ExitStatus::failure};
        return Outcome::failed;
    }
    return Outcome::done;
}

}  // namespace

std::string htmlText(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            const std::size_t length = sequenceLength(text, i);
            out += length == 0 ? std::string("\xEF\xBF\xBD") : text.substr(i, length);
            // At least one byte is taken, or a bad byte would hold the loop for ever. Each bad
            // byte gets its own U+FFFD: a text ending in E2 82 ends in two of them.
            i += std::max<std::size_t>(length, 1);
            continue;
        }
        // The apostrophe is left alone, so an attribute holding this text must be put in double
        // quotes, as sheetFigure does.
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"') {
            out += "&quot;";
        } else {
            out += c;
        }
        ++i;
    }
    return out;
}

// The result holds none of the characters HTML treats specially, so sheetFigure can use it without
// htmlText. A slash becomes %2F, so this suits a bare file name and not a path.
std::string pictureUrl(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string url;
    for (const char c : name) {
        // Unsigned, so that the shift and the mask give digits from 0 to 15: the byte C3 becomes
        // %C3, where a negative char would index outside kHex.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '@';
        if (plain) {
            url += c;
        } else {
            url += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
        }
    }
    return url;
}

// The id and alt text are escaped here, but kind and caption go in as they are, so the caller must
// have escaped any foreign text in the caption.
std::string sheetFigure(const SheetFigure& f) {
    std::string text = "<figure id=\"" + htmlText(f.id) + "\"" +
                       (f.kind.empty() ? std::string() : " class=\"" + f.kind + "\"") + ">";
    if (!f.picture.empty()) {
        text += "<img src=\"" + pictureUrl(f.picture) + "\" width=\"" + std::to_string(f.width) +
                "\" height=\"" + std::to_string(f.height) + "\" alt=\"" + htmlText(f.alt) + "\">";
    }
    return text + "<figcaption>" + f.caption + "</figcaption></figure>\n";
}

// Nothing is escaped here: each argument must already be fit for its place. moreStyle follows
// kStyle, so its rule wins where two are equally specific.
std::string sheetPageOf(const std::string& title, const std::string& heading,
                        const std::string& intro, const std::string& figures,
                        const std::string& moreStyle) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           title + "</title>\n<style>\n" + kStyle + moreStyle + "</style>\n</head>\n<body>\n<h1>" +
           heading + "</h1>\n<p>" + intro + "</p>\n<div class=\"sheet\">\n" + figures +
           "</div>\n</body>\n</html>\n";
}

SheetColours sheetColours(const LevelPalettes& palettes, const TextureEntry& entry) {
    SheetColours result;
    const Palette* palette = nullptr;
    const PaletteResult found = findPalette(palettes, entry.palette, palette);
    // The pointer decides whether there is a palette; found only supplies the words for the
    // reason.
    if (palette != nullptr) {
        result.colours = palette->colours;
    } else {
        result.colours = greyPalette().colours;
        result.greyReason = paletteReason(found);
    }
    // The cut applies to the grey table too. The size test keeps resize from lengthening a short
    // palette, which would give missing colours a value and hide their pixels from the black
    // count.
    if (entry.depth == kIndexBumpDepth && result.colours.size() > kBumpPaletteReach) {
        result.colours.resize(kBumpPaletteReach);
    }
    return result;
}

RgbaImage sheetPicture(const std::vector<std::uint8_t>& indices, std::uint32_t width,
                       std::uint32_t height, const std::vector<Colour>& colours, bool transparent,
                       std::uint64_t& blackPixels) {
    // The sizes are taken on trust: indices must hold width x height entries, for the number of
    // pixels made follows indices alone.
    RgbaImage picture{width, height, {}};
    picture.pixels.reserve(indices.size() * 4);
    // The counter belongs to the caller, so an earlier value must not be added to.
    blackPixels = 0;
    for (const std::uint8_t index : indices) {
        Colour colour;
        // With 10 colours, indices 0 to 9 are looked up, while 10 and above keep Colour's initial
        // value and are counted.
        if (index < colours.size()) {
            colour = colours[index];
        } else {
            ++blackPixels;
        }
        // Transparency goes by the index, not the colour: another index with the same colour as
        // index 0 stays opaque.
        const std::uint8_t alpha = transparent && index == 0 ? kTransparent : kOpaque;
        picture.pixels.insert(picture.pixels.end(), {colour.red, colour.green, colour.blue, alpha});
    }
    return picture;
}

// The check, the writing and the page's link all take the name from here, so they can't drift
// apart.
std::string sheetPictureName(std::uint32_t number) {
    return "sheet-" + std::to_string(number) + ".png";
}

// The first reason that applies is the only one given. A grey picture with black pixels is
// reported as grey alone, since the count's words speak of the block's palette.
std::string sheetNote(const SheetCell& cell) {
    if (!cell.notShown.empty()) return "can't be shown: " + cell.notShown;
    if (!cell.greyReason.empty()) return "grey (" + cell.greyReason + ")";
    if (cell.blackPixels > 0) {
        return plural(cell.blackPixels, "pixel", "pixels") + " black (indices past palette " +
               std::to_string(cell.entry.palette) + "'s " +
               plural(cell.paletteColours, "colour", "colours") + ")";
    }
    return {};
}

std::string sheetPage(const std::string& pidName, const std::string& swpName,
                      const std::vector<SheetCell>& cells) {
    const std::string count = plural(cells.size(), "texture", "textures");
    const bool marked = std::any_of(cells.begin(), cells.end(), [](const SheetCell& c) {
        return !c.name.empty() || c.undrawn;
    });
    std::string figures;
    for (const SheetCell& cell : cells) figures += figure(cell);
    // Both file names are escaped at each use because sheetPageOf inserts its arguments unchanged.
    return sheetPageOf(htmlText(pidName) + ": " + count, htmlText(pidName),
                       count + " of " + htmlText(pidName) + " and " + htmlText(swpName) +
                           ": the top level of each mip chain, at its own size, under its block "
                           "number (the number texloom and texloom-export take), its size and its "
                           "texture ID (low word). Checks show through where a texture is "
                           "transparent.",
                       figures, marked ? kNameStyle : "");
}

ExitStatus runSheet(const ExportArguments& typed, std::ostream& out, std::ostream& err) {
    ExportArguments args;
    FolderWord folderWord;
    Level level;
    Failure failure;
    // A directory without palette words has no palettes: every block grey.
    if (!toHostPaths(typed, args, folderWord, failure) ||
        !openLevel(args.pidPath, args.swpPath, level, failure) ||
        !checkNoCutOffRun(level, failure)) {
        return fail(err, kExportPrefix, failure);
    }

    std::vector<Texture> textures;
    UndrawnParents parents;
    if (!readTextures(level, textures, parents, failure)) return fail(err, kExportPrefix, failure);
    std::vector<std::uint32_t> ids;
    // One ID for each texture, repeats included, in the order of textures.
    for (const Texture& texture : textures) ids.push_back(texture.entry.textureId);
    const LevelNames names = levelTextureNames(args.pidPath, ids);

    std::vector<SheetCell> cells;
    const std::string pagePath = outputPath(args.sheetDir, "index.html");
    // The page's own name is checked along with the pictures', so that one existing file stops the
    // sheet before anything is written.
    if (!checkFolder(args, failure) ||
        !planCells(level, args, textures, parents, names.names, cells, failure) ||
        !mayWrite(pagePath, args.force, level.files, kExistsWithoutForce, failure)) {
        return fail(err, kExportPrefix, failure);
    }

    // Placed after the checks, so a sheet they refuse prints its failure without this note.
    noteNames(names, err);
    // The names are the folder's as made ready: one made has a short name
    // where the command line's has letters outside the ANSI code page.
    const FileWriter writeSheet = [&](const std::string& folder, std::vector<OutputFile>& files,
                                      Failure& failed) {
        const std::string page = outputPath(folder, "index.html");
        std::string lines;
        for (SheetCell& cell : cells) {
            // Asked between pictures, so a picture already begun is finished first.
            if (interruptArrived()) return Outcome::ended;
            if (!cell.shown) {
                // These lines have no file of their own, so they are gathered and go out with the
                // page's.
                lines += "block " + std::to_string(cell.number) + " " + sheetNote(cell) + "\n";
                continue;
            }
            const Outcome outcome = writePicture(level, folder, cell, files, failed);
            if (outcome != Outcome::done) return outcome;
        }
        // Built only after the loop, when each shown cell has its grey reason and black count.
        const std::string pageText = sheetPage(fs::path(args.pidPath).filename().string(),
                                               fs::path(args.swpPath).filename().string(), cells);
        const auto notShown = static_cast<std::size_t>(
            std::count_if(cells.begin(), cells.end(), [](const SheetCell& c) { return !c.shown; }));
        // The last line reads, for example, "DIR/index.html: 12 textures, 2 of them not shown";
        // the second part is left out when every texture has a picture.
        lines += page + ": " + plural(cells.size(), "texture", "textures");
        if (notShown > 0) lines += ", " + std::to_string(notShown) + " of them not shown";
        if (!writeWholeFile(files, page, pageText.data(), pageText.size(), lines)) {
            failed = {"can't write " + page, ExitStatus::failure};
            return Outcome::failed;
        }
        return Outcome::done;
    };
    if (!writeAllOrNothing(writeSheet, folderWord, OutputLines{out, err, {}, kExportPrefix},
                           failure)) {
        return fail(err, kExportPrefix, failure);
    }
    return ExitStatus::success;
}
