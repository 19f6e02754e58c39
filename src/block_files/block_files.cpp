#include "block_files/block_files.h"

#include "endings/hold.h"
#include "image/bitmap.h"
#include "image/bmp_layout.h"
#include "image/bump.h"
#include "level/block_layout.h"
#include "level/swap_read.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <optional>

namespace {

// The colour table a block's bitmap is written with.
struct BlockColours {
    ColourTable table{};
    bool topDown = true;  // stored top row first, as the game reads its pictures
    // Indices from here on have no colour of the palette: black in the table.
    std::uint32_t coloured = kBmpIndexedColours;
    std::string words;  // what the bitmap's line says of them
};

// One block to write and the files it becomes.
struct PlannedBlock {
    std::uint32_t number = 0;
    TextureEntry entry;
    std::string bitmapPath;
    std::string bumpPath;  // empty for an 8-bit block
    BlockColours colours;
};

// The block's palette as its bitmap's colour table: the palette's colours in
// order, black after them, and for a 16-bit block colours 0 to 63 only (its
// index has 6 bits). Where the palette can't be had, the grey table, and the
// words say why. With grey, the grey table of texloom's test copy, stored
// bottom-up.
BlockColours blockColours(const TextureEntry& entry, const LevelPalettes& palettes, bool grey) {
    BlockColours colours;
    if (grey) {
        colours.table = greyColourTable();
        colours.topDown = false;
        return colours;
    }
    const Palette* palette = nullptr;
    const PaletteResult result = findPalette(palettes, entry.palette, palette);
    if (palette == nullptr) {
        colours.table = greyColourTable();
        colours.words = ", grey (" + paletteReason(result) + ")";
        return colours;
    }
    const std::uint32_t reach =
        entry.depth == kIndexBumpDepth ? kBumpPaletteReach : kMaxPaletteColours;
    const auto held = static_cast<std::uint32_t>(palette->colours.size());
    colours.coloured = std::min(held, reach);
    for (std::uint32_t i = 0; i < colours.coloured; ++i) {
        const Colour& c = palette->colours[i];
        std::uint8_t* stored = colours.table.data() + i * kBmpColourEntrySize;
        stored[0] = c.blue;
        stored[1] = c.green;
        stored[2] = c.red;
    }
    colours.words = ", " + paletteReason(result);
    if (held > reach) {
        colours.words += " (0 to " + std::to_string(reach - 1) + " reachable)";
    }
    return colours;
}

std::string sizeText(const TextureEntry& e) {
    return std::to_string(e.width) + " x " + std::to_string(e.height);
}

// Names the files of every block, in folder, and checks each of them.
bool nameFiles(const std::string& folder, const BlockExport& how, const LevelFiles& level,
               std::vector<PlannedBlock>& plan, Failure& failure) {
    for (PlannedBlock& block : plan) {
        const BlockFileNames names = blockFileNames(block.number, block.entry);
        block.bitmapPath = outputPath(folder, names.bitmap);
        if (!names.bump.empty()) block.bumpPath = outputPath(folder, names.bump);
        if (!testBitmapFits(block.entry.width, block.entry.height)) {
            failure = {"can't write " + block.bitmapPath + ": " + sizeText(block.entry) +
                           " is too large for a BMP file",
                       ExitStatus::failure};
            return false;
        }
        for (const std::string* path : {&block.bitmapPath, &block.bumpPath}) {
            if (!path->empty() && !mayWrite(*path, how.replace, level, how.whyExists, failure)) {
                return false;
            }
        }
    }
    return true;
}

// Pixels read from the SWP file and written out at a time: no more of a
// block than this is held, whatever its size.
constexpr std::size_t kPiecePixels = 64 * 1024;

// Reads one block a piece at a time and writes its files under temporary
// names as the pieces come: the bitmap's rows padded to their stride, the
// bump values as little-endian words.
Outcome writeBlockFiles(Level& level, const PlannedBlock& block, std::vector<OutputFile>& files,
                        Failure& failure) {
    const TextureEntry& e = block.entry;
    const auto cannotWrite = [&](const std::string& path) {
        failure = {"can't write " + path, ExitStatus::failure};
        return Outcome::failed;
    };
    const bool withBump = !block.bumpPath.empty();

    std::ofstream bitmapOut;
    std::ofstream bumpOut;
    const std::optional<std::size_t> bitmap = startFile(files, block.bitmapPath, bitmapOut);
    if (!bitmap) return cannotWrite(block.bitmapPath);
    std::optional<std::size_t> bump;
    if (withBump) {
        bump = startFile(files, block.bumpPath, bumpOut);
        if (!bump) return cannotWrite(block.bumpPath);
    }

    const BlockColours& colours = block.colours;
    const std::vector<std::uint8_t> header =
        indexBitmapHeader(e.width, e.height, colours.table, colours.topDown);
    bitmapOut.write(reinterpret_cast<const char*>(header.data()),
                    static_cast<std::streamsize>(header.size()));

    const std::uint64_t padding = testBitmapStride(e.width) - e.width;
    const std::uint64_t pixels = std::uint64_t{e.width} * e.height;
    std::vector<unsigned char> bytes;
    std::vector<std::uint8_t> index(kPiecePixels);
    std::vector<std::uint16_t> values(withBump ? kPiecePixels : 0);
    std::vector<char> bitmapBytes;
    std::vector<std::uint8_t> bumpBytes;
    std::uint64_t column = 0;
    std::uint64_t uncoloured = 0;  // pixels whose index has no colour of the palette
    for (std::uint64_t first = 0; first < pixels; first += kPiecePixels) {
        if (interruptArrived()) return Outcome::ended;
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPiecePixels, pixels - first));
        if (!readPixels(level.swp, e, first, count, bytes, index.data(),
                        withBump ? values.data() : nullptr)) {
            failure = cantReadBlock(level, block.number);
            return Outcome::failed;
        }
        uncoloured += static_cast<std::uint64_t>(
            std::count_if(index.begin(), index.begin() + static_cast<std::ptrdiff_t>(count),
                          [&](std::uint8_t i) { return i >= colours.coloured; }));
        bitmapBytes.clear();
        for (std::size_t at = 0; at < count;) {
            const auto run =
                static_cast<std::size_t>(std::min<std::uint64_t>(count - at, e.width - column));
            bitmapBytes.insert(bitmapBytes.end(), index.begin() + static_cast<std::ptrdiff_t>(at),
                               index.begin() + static_cast<std::ptrdiff_t>(at + run));
            at += run;
            column += run;
            if (column == e.width) {
                bitmapBytes.insert(bitmapBytes.end(), static_cast<std::size_t>(padding), '\0');
                column = 0;
            }
        }
        bitmapOut.write(bitmapBytes.data(), static_cast<std::streamsize>(bitmapBytes.size()));
        if (!bitmapOut) return cannotWrite(block.bitmapPath);
        if (!withBump) continue;
        bumpBytes.clear();
        appendBumpWords(bumpBytes, values.data(), count);
        bumpOut.write(reinterpret_cast<const char*>(bumpBytes.data()),
                      static_cast<std::streamsize>(bumpBytes.size()));
        if (!bumpOut) return cannotWrite(block.bumpPath);
    }

    bitmapOut.close();
    if (!bitmapOut || !hasSize(files[*bitmap].temporary, testBitmapSize(e.width, e.height))) {
        return cannotWrite(block.bitmapPath);
    }
    std::string& line = files[*bitmap].line;
    line = block.bitmapPath + ": " + sizeText(e) + ", palette indices" +
           (withBump ? " (bits 15 to 10)" : "") + colours.words;
    if (uncoloured != 0) {
        line += ", " + std::to_string(uncoloured) + (uncoloured == 1 ? " pixel" : " pixels") +
                " past its colours (shown black)";
    }
    if (!withBump) return Outcome::done;
    bumpOut.close();
    if (!bumpOut || !hasSize(files[*bump].temporary, bumpFileSize(e.width, e.height))) {
        return cannotWrite(block.bumpPath);
    }
    files[*bump].line = block.bumpPath + ": " + sizeText(e) + ", bump values (bits 9 to 0)";
    return Outcome::done;
}

}  // namespace

BlockFileNames blockFileNames(std::uint32_t number, const TextureEntry& entry) {
    const std::string name = std::to_string(number);
    return {name + ".bmp", entry.depth == kIndexBumpDepth ? name + ".bup" : std::string()};
}

bool exportBlocks(Level& level, const std::vector<ChainBlock>& blocks, const BlockExport& how,
                  const FolderWord& folder, const OutputLines& lines, Failure& failure) {
    std::vector<PlannedBlock> plan;
    for (const ChainBlock& block : blocks) {
        plan.push_back({block.number,
                        block.entry,
                        {},
                        {},
                        blockColours(block.entry, level.palettes, how.grey)});
    }
    if (!checkBlocks(level, blocks, failure)) return false;
    // The names are the folder's as made ready: one made has a short name
    // where the command line's has letters outside the ANSI code page.
    const FileWriter write = [&](const std::string& folderPath, std::vector<OutputFile>& files,
                                 Failure& failed) {
        if (!nameFiles(folderPath, how, level.files, plan, failed)) return Outcome::failed;
        for (const PlannedBlock& block : plan) {
            const Outcome outcome = writeBlockFiles(level, block, files, failed);
            if (outcome != Outcome::done) return outcome;
        }
        return Outcome::done;
    };
    return writeAllOrNothing(write, folder, lines, failure, how.flush);
}
