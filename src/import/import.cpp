#include "import/import.h"

#include "block_files/block_files.h"
#include "colour/colour_map.h"
#include "colour/game_mips.h"
#include "endings/hold.h"
#include "files/file_identity.h"
#include "files/paths.h"
#include "image/bitmap.h"
#include "image/bump.h"
#include "image/mip.h"
#include "image/picture.h"
#include "import/folder_names.h"
#include "import/import_steps.h"
#include "io/stream_io.h"
#include "level/block_check.h"
#include "level/block_layout.h"
#include "level/block_overlap.h"
#include "level/chain.h"
#include "level/directory.h"
#include "level/palette.h"
#include "level/parent_entries.h"
#include "level/swap_patch.h"
#include "level/swap_read.h"
#include "level_open/journal_file.h"
#include "level_open/level_open.h"
#include "level_open/read_file.h"
#include "level_open/texture_names.h"
#include "outputs/output_set.h"
#include "patch/guarded_write.h"
#include "patch/packed_write.h"
#include "program/command_line.h"
#include "program/failure.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kPrefix = "texloom-import: ";

std::string sizeText(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string plural(std::uint64_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

ExitStatus fail(std::ostream& err, const Failure& failure) {
    return ::fail(err, kPrefix, failure);
}

// The command line's paths as the file functions take them
// (program/command_line.h's commandPath); the backup folder as the output
// set's FolderWord, since it may be one still to make.
bool toHostPaths(const ImportArguments& typed, ImportArguments& host, FolderWord& backup,
                 Failure& failure) {
    host = typed;
    const std::pair<const std::string*, std::string*> paths[] = {
        {&typed.pidPath, &host.pidPath},
        {&typed.swpPath, &host.swpPath},
        {&typed.imagePath, &host.imagePath},
        {&typed.bumpPath, &host.bumpPath},
        {&typed.folderPath, &host.folderPath}};
    for (const auto& [word, path] : paths) {
        std::string why;
        if (word->empty() || commandFile(*word, *path, why)) continue;
        failure = {"can't open " + *path + ": " + why, ExitStatus::failure};
        return false;
    }
    backup = folderWord(typed.backupDir);
    host.backupDir = backup.shown;
    return true;
}

}  // namespace

// The level's files, open for reading; the SWP file, which the run writes,
// mustn't be the PID file.
bool openLevelFiles(const ImportArguments& args, Level& level, Failure& failure) {
    if (!openLevel(args.pidPath, args.swpPath, level, failure)) return false;
    if (level.files.pid && level.files.swp && *level.files.pid == *level.files.swp) {
        failure = {"the SWP file " + args.swpPath + " is the PID file " + args.pidPath,
                   ExitStatus::failure};
        return false;
    }
    return true;
}

// A file to read must be a regular file and never the SWP file.
bool checkSource(const Level& level, const std::string& path, Failure& failure) {
    const ReadCheck check = checkReadable(path);
    if (check != ReadCheck::readable) {
        failure = {"can't open " + path + ": " + readCheckWords(check), ExitStatus::failure};
        return false;
    }
    const std::optional<FileIdentity> identity = fileIdentity(hostPathAsIs(path));
    if (identity && level.files.swp && *identity == *level.files.swp) {
        failure = {path + " is the SWP file; it can't be imported into itself",
                   ExitStatus::failure};
        return false;
    }
    return true;
}

namespace {

// The folder's files, read as texloom-export names them (folder_names.h):
// one request per block, in the order of the block numbers. Names passed
// over get a note in notes.
bool readFolder(const ImportArguments& args, Level& level, std::vector<Request>& requests,
                std::vector<std::string>& notes, Failure& failure) {
    const fs::path folder = nativePath(args.folderPath);
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        failure = {"can't open the folder " + args.folderPath + ": " +
                       (fs::exists(folder, error) ? "it isn't a folder" : "no such folder"),
                   ExitStatus::failure};
        return false;
    }
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(narrowPath(it->path().filename()));
    }
    if (error) {
        failure = {"can't read the folder " + args.folderPath, ExitStatus::failure};
        return false;
    }
    std::sort(names.begin(), names.end());

    struct Named {
        std::string path;
        FolderName name;
    };
    std::vector<Named> files;
    bool byId = false;
    const std::string levelName = levelNameOf(args.pidPath);
    for (const std::string& name : names) {
        const std::string path = narrowPath(folder / nativePath(name));
        const FolderName found = forLevel(classifyFolderName(name), levelName);
        if (found.kind == NameKind::passedOver) {
            notes.push_back(path + ": passed over (" + found.why + ")");
            continue;
        }
        if (found.kind == NameKind::refused) {
            failure = {path + ": " + found.why + "; nothing was written", ExitStatus::invalidLevel};
            return false;
        }
        byId = byId || found.kind == NameKind::textureId;
        files.push_back({path, found});
    }

    // The top entries of each texture ID a file names, from one walk.
    std::map<std::uint32_t, std::vector<std::uint32_t>> tops;
    if (byId) {
        for (const Named& file : files) {
            if (file.name.kind == NameKind::textureId) tops[file.name.number];
        }
        EntryCursor cursor = entriesOf(level.pid, level.header);
        EntryFault fault;
        for (std::uint32_t n = 0; n < level.header.textureCount; ++n) {
            TextureEntry entry;
            if (!nextEntry(cursor, entry, fault)) {
                failure = invalidPid(level, entryFault(fault));
                return false;
            }
            const auto found = tops.find(entry.textureId);
            if (entry.mipFlag == 0 && found != tops.end()) found->second.push_back(n);
        }
    }

    std::map<std::uint32_t, Request> byBlock;
    for (const Named& file : files) {
        std::uint32_t number = file.name.number;
        if (file.name.kind == NameKind::textureId) {
            const std::vector<std::uint32_t>& found = tops[number];
            char id[9];
            std::snprintf(id, sizeof id, "%08x", number);
            if (found.size() != 1) {
                failure = {file.path + ": " +
                               (found.empty() ? "no texture of " + args.pidPath + " has the ID "
                                              : plural(found.size(), "texture", "textures") +
                                                    " of " + args.pidPath + " have the ID ") +
                               id + "; nothing was written",
                           ExitStatus::invalidLevel};
                return false;
            }
            number = found.front();
        } else if (!checkBlockNumber(level, number, failure)) {
            failure.message = file.path + ": " + failure.message;
            return false;
        }
        Request& request = byBlock[number];
        request.number = number;
        std::string& slot =
            file.name.part == FilePart::bump ? request.bumpPath : request.picturePath;
        if (!slot.empty()) {
            failure = {slot + " and " + file.path + " are both for block " +
                           std::to_string(number) + "'s " +
                           (file.name.part == FilePart::bump ? "bump values" : "picture") +
                           "; nothing was written",
                       ExitStatus::invalidLevel};
            return false;
        }
        slot = file.path;
    }
    if (byBlock.empty()) {
        failure = {"the folder " + args.folderPath + " holds no file to import",
                   ExitStatus::invalidLevel};
        return false;
    }
    for (auto& [number, request] : byBlock) requests.push_back(std::move(request));
    return true;
}

}  // namespace

// The block and, with --mips, the entries after it that texloom's patch
// loop would take: while mipFlag is non-zero, each of the size the halving
// gives, and (without a picture) no 8-bit entry. The requests' blocks are
// walked to in their order, by one walk over the directory.
bool walkBlocks(const ImportArguments& args, const Level& level, ChainWalk& walk,
                const Request& request, std::vector<ChainBlock>& chain, Failure& failure) {
    EntryFault fault;
    if (!nextChain(walk, request.number, args.mips == MipRule::none, chain, fault,
                   halvingRule(!request.picturePath.empty()))) {
        failure = invalidPid(level, entryFault(fault));
        return false;
    }
    return true;
}

// No two blocks of the plan may hold one byte of the SWP file (a damaged
// directory): the later would be written over part of the earlier. Found
// before any picture is loaded, so that many entries over the same bytes
// never make a plan of many images for a little of the file.
// Blocks apart, each of rows that don't overlap, hold no more pixels than
// the SWP file has bytes; a plan that claims more (rows of one block over
// one another, block after block) would hold them all before its check.
bool fitsTheFile(Level& level, const std::vector<std::vector<ChainBlock>>& chains,
                 Failure& failure) {
    std::vector<TextureEntry> entries;
    for (const std::vector<ChainBlock>& chain : chains) {
        for (const ChainBlock& block : chain) entries.push_back(block.entry);
    }
    std::uint64_t length = 0;
    const bool known = streamLength(level.swp, length);
    level.swp.clear();
    if (!known) {
        failure = cantReadSwp(level);
        return false;
    }
    const std::uint64_t pixels = pixelBytesOf(entries);
    if (pixels <= length) return true;
    failure = invalidPid(level, "the blocks to write claim " + std::to_string(pixels) +
                                    " bytes of pixels, more than the SWP file's " +
                                    std::to_string(length));
    return false;
}

bool checkApart(const Level& level, const std::vector<std::vector<ChainBlock>>& chains,
                Failure& failure) {
    std::vector<BlockLayout> layouts;
    std::vector<std::uint32_t> numbers;
    for (const std::vector<ChainBlock>& chain : chains) {
        for (const ChainBlock& block : chain) {
            layouts.push_back(layoutOf(block.entry));
            numbers.push_back(block.number);
        }
    }
    const std::optional<SharedByte> shared = lowestSharedByte(layouts);
    if (!shared) return true;
    const std::uint32_t a = numbers[shared->first];
    const std::uint32_t b = numbers[shared->second];
    failure = invalidPid(level, "blocks " + std::to_string(std::min(a, b)) + " and " +
                                    std::to_string(std::max(a, b)) + " both hold byte " +
                                    std::to_string(shared->offset) + " of the SWP file");
    return false;
}

namespace {

// The colours a 16-bit block's index reaches, or an 8-bit block's.
std::uint32_t reachOf(const TextureEntry& entry) {
    // The result is a count, so the highest index a block can hold is one below it.
    return entry.depth == kIndexBumpDepth ? kBumpPaletteReach : kMaxPaletteColours;
}

// Entry i must be the grey (i, i, i): black first, then (1, 1, 1), and so on. A table shorter than
// 256 entries passes if those it has fit the pattern; an empty one doesn't.
bool isGreyTable(const std::vector<Colour>& table) {
    if (table.empty()) return false;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        if (table[i] != Colour{v, v, v}) return false;
    }
    return true;
}

std::uint64_t countIndex(const IndexImage& image, std::uint8_t value) {
    return static_cast<std::uint64_t>(std::count(image.pixels.begin(), image.pixels.end(), value));
}

// The pixels of value first or above (none where first is past every byte).
// Counted in runs short enough for a 32-bit count, which the compiler turns
// into wide compares.
std::uint64_t countFrom(const IndexImage& image, std::uint32_t first) {
    // Must come before the cast: 256 would become 0 as a byte, and every pixel would be counted
    // instead of none.
    if (first > 0xFF) return 0;
    const auto least = static_cast<std::uint8_t>(first);
    constexpr std::size_t kRun = std::size_t{1} << 24;
    std::uint64_t count = 0;
    for (std::size_t begin = 0; begin < image.pixels.size(); begin += kRun) {
        const std::size_t end = std::min(image.pixels.size(), begin + kRun);
        std::uint32_t run = 0;
        for (std::size_t i = begin; i < end; ++i) run += image.pixels[i] >= least ? 1u : 0u;
        count += run;
    }
    return count;
}

const char* formatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::indexedBmp:
            return "an 8-bit BMP";
        case PictureFormat::bmp:
            return "a true-colour BMP";
        case PictureFormat::png:
            return "a PNG";
        case PictureFormat::tga:
            return "a TGA";
        case PictureFormat::jpeg:
            return "a JPEG";
    }
    // For a value outside the enumeration, so that the function returns on every path.
    return "a picture";
}

// The picture's pixels as the block's indices, by the rule the arguments and
// the file give; words says which rule it was, transparent how many pixels
// became index 0 of a transparent texture.
bool loadIndices(const ImportArguments& args, const Level& level, const ChainBlock& block,
                 const std::string& path, const IndexImage* current, IndexImage& index,
                 std::string& words, std::uint64_t& transparent, Failure& failure) {
    const TextureEntry& e = block.entry;
    const std::string name = "block " + std::to_string(block.number);
    PictureLoad load = loadPicture(path, e.width, e.height);
    switch (load.error) {
        case PictureError::none:
            break;
        case PictureError::cannotOpen:
            failure = {"can't open " + path + ": " + load.reason, ExitStatus::failure};
            return false;
        case PictureError::wrongSize:
            failure = {path + " is " + sizeText(load.width, load.height) + ", " + name + " is " +
                           sizeText(e.width, e.height),
                       ExitStatus::sizeMismatch};
            return false;
        case PictureError::unknownFormat:
        case PictureError::unreadable:
            failure = {"can't read " + path + ": " + load.reason, ExitStatus::failure};
            return false;
    }

    const std::uint32_t reach = reachOf(e);
    const Palette* palette = nullptr;
    const PaletteResult found = findPalette(level.palettes, e.palette, palette);
    const bool indexed = load.format == PictureFormat::indexedBmp && load.indices.has_value();
    // A grey table on a block of a colour palette can only be one of
    // texloom's own files (TestBMP.bmp, a --grey export): a paint program's
    // re-save of a grey block's export has the grey table too, and the
    // picture's rows the way up it shows.
    const bool colourPalette =
        palette != nullptr && !palette->colours.empty() && !isGreyTable(palette->colours);
    const bool texloomsOwn = indexed && colourPalette && isGreyTable(load.colourTable);
    const bool greyValues = indexed && palette == nullptr && isGreyTable(load.colourTable);
    // The colours of the palette the block's indices reach.
    const std::uint32_t coloured =
        palette ? std::min(static_cast<std::uint32_t>(palette->colours.size()), reach) : 0;
    const auto inPalette = [&] {
        if (palette == nullptr || load.colourTable.size() < coloured) return false;
        return std::equal(palette->colours.begin(), palette->colours.begin() + coloured,
                          load.colourTable.begin());
    };
    // Values that the block's bits can't hold.
    const auto valuesFit = [&](const IndexImage& image) {
        if (countFrom(image, reach) == 0) return true;
        failure = {path + " has values of " + std::to_string(reach) +
                       " and above, which the 16-bit " + name + " can't hold",
                   ExitStatus::invalidLevel};
        return false;
    };

    const bool byValues = args.colours == ColourRule::byFile && (texloomsOwn || greyValues);
    if (args.colours == ColourRule::indices || byValues) {
        if (!indexed) {
            failure = {
                "--indices takes an 8-bit BMP's values; " + path + " is " + formatName(load.format),
                ExitStatus::invalidLevel};
            return false;
        }
        // The dialogue's own files keep their rows as it reads them.
        index = texloomsOwn ? std::move(*load.indices)
                            : uprightIndices(std::move(*load.indices), load.topDown);
        if (!valuesFit(index)) return false;
        words = !byValues     ? "indices as they are (--indices)"
                : texloomsOwn ? "grey bitmap: values and rows as texloom reads them"
                              : "grey bitmap: values as they are";
    } else if (args.colours == ColourRule::byFile && indexed && inPalette()) {
        index = uprightIndices(std::move(*load.indices), load.topDown);
        if (!valuesFit(index)) return false;
        words = "palette values as they are";
        // Past the palette's colours the table must be black, as
        // texloom-export writes it for a block that holds such values.
        if (const std::uint64_t past = countFrom(index, coloured); past > 0) {
            const bool black =
                std::all_of(load.colourTable.begin() + coloured, load.colourTable.end(),
                            [](Colour c) { return c == Colour{}; });
            if (!black) {
                failure = {path + " has " + plural(past, "pixel", "pixels") + " past the " +
                               std::to_string(coloured) + " colours of palette " +
                               std::to_string(e.palette) + " (" + name + "'s)",
                           ExitStatus::invalidLevel};
                return false;
            }
            words += ", " + plural(past, "pixel", "pixels") + " past its colours";
        }
    } else {
        if (palette == nullptr) {
            failure = {name + " has no palette to map " + path + " to (" + paletteReason(found) +
                           "); --indices takes an 8-bit BMP's values as they are",
                       ExitStatus::invalidLevel};
            return false;
        }
        MapRules rules{e.transparent != 0, reach, args.dither};
        rules.current = current;
        MapResult mapped = mapToPalette(coloursOf(load), *palette, rules);
        index = std::move(mapped.indices);
        transparent = mapped.transparentPixels;
        words = std::string(args.dither ? "dithered" : "mapped") + " to palette " +
                std::to_string(e.palette) + (args.dither ? " in linear RGB" : " by CIEDE2000");
        return true;
    }
    transparent = e.transparent != 0 ? countIndex(index, 0) : 0;
    return true;
}

bool loadBump(const ChainBlock& block, const std::string& path, BumpImage& bump, Failure& failure) {
    const TextureEntry& e = block.entry;
    const std::string name = "block " + std::to_string(block.number);
    if (e.depth != kIndexBumpDepth) {
        failure = {path + ": " + name + " is an 8-bit block; it has no bump values",
                   ExitStatus::invalidLevel};
        return false;
    }
    const std::uint64_t wanted = bumpFileSize(e.width, e.height);
    std::error_code error;
    const std::uintmax_t size = fs::file_size(nativePath(path), error);
    if (!error && size != wanted) {
        failure = {path + " holds " + plural(size, "byte", "bytes") + ", " + name + " (" +
                       sizeText(e.width, e.height) + ") takes " + std::to_string(wanted),
                   ExitStatus::sizeMismatch};
        return false;
    }
    BumpLoad load = loadBumpImage(path, e.width, e.height);
    if (!load.image) {
        failure = {"can't read " + path, ExitStatus::failure};
        return false;
    }
    bump = std::move(*load.image);
    return true;
}

std::string transparentWords(const TextureEntry& entry, std::uint64_t transparent) {
    // An opaque texture gets no words at all, while a transparent one without such pixels is told
    // as "0 pixels transparent".
    if (entry.transparent == 0) return {};
    return ", " + plural(transparent, "pixel", "pixels") + " transparent";
}

}  // namespace

// The blocks one request writes: its block from its files, and with --mips
// each level of the chain made from them.
bool planRequest(const ImportArguments& args, Level& level, const Request& request,
                 const std::vector<ChainBlock>& chain, std::vector<PlannedBlock>& plan,
                 Failure& failure) {
    const ChainBlock& top = chain.front();
    const TextureEntry& e = top.entry;
    const bool wide = e.depth == kIndexBumpDepth;
    PlannedBlock first{top, {}, {}, {}};
    std::vector<std::string> parts;
    std::uint64_t transparent = 0;
    if (!request.picturePath.empty()) {
        IndexImage index;
        std::string words;
        if (!checkSource(level, request.picturePath, failure) ||
            !loadIndices(args, level, top, request.picturePath, request.current, index, words,
                         transparent, failure)) {
            return false;
        }
        first.index = std::move(index);
        parts.push_back(request.picturePath + ", " + words);
    }
    if (!request.bumpPath.empty()) {
        BumpImage bump;
        if (!checkSource(level, request.bumpPath, failure) ||
            !loadBump(top, request.bumpPath, bump, failure)) {
            return false;
        }
        first.bump = std::move(bump);
        parts.push_back(request.bumpPath + ", bump values");
    }
    if (wide && !first.index) parts.push_back("palette indices kept");
    if (wide && !first.bump) parts.push_back("bump values kept");
    first.line = "block " + std::to_string(top.number) + ", " + sizeText(e.width, e.height) + ": ";
    for (std::size_t i = 0; i < parts.size(); ++i) first.line += (i ? "; " : "") + parts[i];
    if (first.index) first.line += transparentWords(e, transparent);

    const Palette* palette = nullptr;
    const PaletteResult found = findPalette(level.palettes, e.palette, palette);
    if (args.mips == MipRule::average && first.index && chain.size() > 1 && palette == nullptr) {
        failure = {"block " + std::to_string(top.number) +
                       " has no palette to average its mip levels in (" + paletteReason(found) +
                       "); --mips halve halves them",
                   ExitStatus::invalidLevel};
        return false;
    }
    // Each averaged level is made from the top level; each halved one from
    // the level before it, as texloom halves.
    const bool transparentTexture = e.transparent != 0;
    const std::uint32_t reach = reachOf(e);
    const IndexMipRule averaged = [&](const IndexImage& topIndex, const IndexImage&, unsigned k,
                                      const TextureEntry& m) {
        return averagedMipLevel(topIndex, *palette, transparentTexture, reach, k, m.width,
                                m.height);
    };
    std::vector<BlockPatch> levels =
        mipChainPatches(chain, std::move(first.index), std::move(first.bump),
                        args.mips == MipRule::average ? averaged : IndexMipRule(halvedIndexLevel));
    for (std::size_t k = 0; k < levels.size(); ++k) {
        BlockPatch& patch = levels[k];
        const TextureEntry& m = patch.block.entry;
        std::string line = first.line;
        if (k > 0) {
            std::vector<std::string> how;
            if (patch.index) how.push_back(args.mips == MipRule::average ? "averaged" : "halved");
            if (patch.bump) {
                how.push_back(patch.index ? "bump values halved"
                                          : "bump values halved, palette indices kept");
            } else if (m.depth == kIndexBumpDepth) {
                how.push_back("bump values kept");
            }
            line = "block " + std::to_string(patch.block.number) + ", " +
                   sizeText(m.width, m.height) + ": mip " + std::to_string(k) + " of " +
                   std::to_string(top.number);
            for (const std::string& words : how) line += ", " + words;
            if (patch.index) line += transparentWords(e, countIndex(*patch.index, 0));
        }
        plan.push_back(PlannedBlock{patch.block, std::move(patch.index), std::move(patch.bump),
                                    std::move(line)});
    }
    return true;
}

namespace {

// How many of the block's pixels the plan changes, from what it holds now.
bool changedPixels(Level& level, const PlannedBlock& planned, std::uint64_t& changed) {
    // Reads the block as it is in the SWP file now, and returns false when that fails; the caller
    // words the message.
    BlockImages now;
    if (readBlock(level.swp, planned.block.entry, now) != BlockCheck::ok) return false;
    changed = 0;
    const std::size_t pixels = now.index.pixels.size();
    for (std::size_t i = 0; i < pixels; ++i) {
        // A part the plan doesn't give counts as unchanged. The same i serves both images because
        // the planned one has the size of the block's entry.
        const bool index = planned.index && planned.index->pixels[i] != now.index.pixels[i];
        const bool bump =
            planned.bump && now.bump &&
            (planned.bump->values[i] & kBumpBits) != (now.bump->values[i] & kBumpBits);
        // A pixel whose index and bump value both change counts once. The mask above leaves out
        // differences in bits that aren't part of a bump value.
        if (index || bump) ++changed;
    }
    return true;
}

// A line for each block of the plan that is a bump map's parent entry: its
// patch changes nothing the game shows. A directory whose end can't be
// walked to has none known.
void warnUndrawn(Level& level, const std::vector<PlannedBlock>& plan, std::ostream& err) {
    EntryFault fault;
    const UndrawnParents parents = undrawnParents(level.pid, level.header, fault);
    for (const PlannedBlock& planned : plan) {
        if (!isUndrawnParent(parents, planned.block.number)) continue;
        printLines(err, kPrefix,
                   "warning: block " + std::to_string(planned.block.number) +
                       " is a bump map's parent entry, which the game never draws");
    }
}

// A backup's file that is there, in words after "PATH exists; ": whether
// found by the check below or made meanwhile by another run, by the time the
// backup is written.
std::string backupExists(const ImportArguments& args) {
    return "a backup never replaces a file (" + args.backupDir + " may hold an earlier backup)";
}

// The identity of the folder at path, a trailing separator ("saved/") taken
// off first; none where nothing is there.
std::optional<FileIdentity> folderIdentity(const std::string& path) {
    fs::path named = nativePath(path);
    if (!named.has_filename() && named.has_relative_path()) named = named.parent_path();
    return fileIdentity(hostPathAsIs(narrowPath(named)));
}

}  // namespace

// --backup: a folder the backup can be written in (checked for the dry run
// too), never the folder imported (by whatever name or link: its files would
// then be neither the patch nor the undo), and a file there is never
// replaced (an earlier backup is refused, not replaced), the level's files
// least of all.
bool checkBackupFolder(const ImportArguments& args, const FolderWord& backup, const Level& level,
                       const std::vector<PlannedBlock>& plan, Failure& failure) {
    if (!args.folderPath.empty()) {
        const std::optional<FileIdentity> imported = folderIdentity(args.folderPath);
        if (imported && imported == folderIdentity(backup.shown)) {
            failure = {"the backup folder " + args.backupDir + " is the folder imported, " +
                           args.folderPath + "; a backup needs a folder of its own",
                       ExitStatus::failure};
            return false;
        }
    }
    // The folder as the backup will make it ready, nothing made yet.
    OutFolder folder;
    if (!prepareFolder(backup, folder, failure, false)) return false;
    for (const PlannedBlock& planned : plan) {
        const BlockFileNames names = blockFileNames(planned.block.number, planned.block.entry);
        for (const std::string& name : {names.bitmap, names.bump}) {
            if (name.empty()) continue;
            const std::string path = outputPath(backup.shown, name);
            switch (checkOutput(path, false, level.files)) {
                case OutputCheck::free:
                    continue;
                case OutputCheck::pidFile:
                case OutputCheck::swpFile:
                    failure = {path + " is one of the level's files; a backup never goes over them",
                               ExitStatus::failure};
                    return false;
                case OutputCheck::exists:
                case OutputCheck::notRegular:
                case OutputCheck::readOnly:
                    break;
            }
            failure = {path + " exists; " + backupExists(args), ExitStatus::failure};
            return false;
        }
    }
    return true;
}

// What the end of the writes says beyond the outcome, each line after a
// line end.
std::string endWarnings(const WritesEnded& ended) {
    std::string words;
    if (!ended.timePutBack) words += "\nwarning: the SWP file's time couldn't be put back";
    if (!ended.flushed) words += "\nwarning: the SWP file couldn't be flushed to the disk";
    return words;
}

// The SWP file opened for update and locked for the writes, or the failure:
// it must be the file the level's reading opened (read, the identity taken
// then), so that what is planned from its bytes goes into them.
std::optional<Failure> openForWrites(const std::string& swpPath,
                                     const std::optional<FileIdentity>& read, SwapFile& swap) {
    switch (openSwapFile(hostPathAsIs(swpPath), swap)) {
        case SwapOpen::opened:
            if (read && swap.identity == *read) return std::nullopt;
            closeSwapFile(swap);
            return Failure{"the SWP file " + swpPath +
                               " was moved or replaced since it was read; nothing was written",
                           ExitStatus::failure};
        case SwapOpen::cannotOpen:
            return Failure{"can't open SWP file " + swpPath + " for writing", ExitStatus::failure};
        case SwapOpen::heldElsewhere:
            return Failure{"the SWP file " + swpPath + " is in use by another run",
                           ExitStatus::failure};
        case SwapOpen::replaced:
            break;
    }
    return Failure{"the SWP file " + swpPath + " was moved or replaced", ExitStatus::failure};
}

namespace {

// Closes the SWP file opened for the writes however the run ends.
struct SwapClosed {
    SwapFile& swap;
    ~SwapClosed() { closeSwapFile(swap); }
};

}  // namespace

// The line that says what became of an earlier run's journal beside the SWP
// file (none where there was none), or the failure where a cut-off run
// couldn't be rolled back.
std::optional<Failure> recoverEarlierRun(const std::string& swpPath, SwapFile& swap,
                                         std::ostream& out, bool sayNone) {
    const std::string journal = swpPath + ".journal";
    switch (recoverJournal(swap)) {
        case JournalFound::none:
            if (sayNone) out << "nothing to recover: " << swpPath << " has no journal beside it\n";
            break;
        case JournalFound::rolledBack:
            out << "rolled back " << swpPath
                << ": a run was cut off while it wrote into it; its blocks and time are as "
                   "they were before that run\n";
            break;
        case JournalFound::notWhole:
            out << "deleted " << journal
                << ": it isn't whole (its run was cut off before it wrote into " << swpPath
                << ")\n";
            break;
        case JournalFound::otherFile:
            out << "deleted " << journal << ": it is of another file than " << swpPath
                << " (made anew since)\n";
            break;
        case JournalFound::cantRollBack:
            return Failure{"can't roll back the cut-off run in " + swpPath + " from " + journal +
                               "; nothing was written",
                           ExitStatus::failure};
    }
    out.flush();
    return std::nullopt;
}

// The patch's end in words: nothing where every block is written, else the
// failure, what became of the SWP file, and the warnings of the end.
std::optional<Failure> patchFailure(const std::string& swpPath, const PatchEnd& end) {
    const char* fileState = nullptr;
    switch (end.outcome) {
        case PatchOutcome::written:
            return std::nullopt;
        case PatchOutcome::refused:
            return Failure{
                "block " + std::to_string(end.block) + " lies outside the SWP file " + swpPath,
                ExitStatus::invalidLevel};
        case PatchOutcome::backupFailed:
            return end.backupFailure;
        case PatchOutcome::noJournal:
            return Failure{"can't make a journal beside the SWP file " + swpPath + " (" + swpPath +
                               ".journal); nothing was written" + endWarnings(end.ended),
                           ExitStatus::failure};
        case PatchOutcome::moved:
            return Failure{
                "the SWP file " + swpPath + " was moved or replaced during the writes; " +
                    (end.ended.rolledBack ? "they are rolled back in the file written"
                                          : "they couldn't be rolled back in the file written"),
                ExitStatus::failure};
        case PatchOutcome::notWritten:
            fileState = "; the SWP file is as it was";
            break;
        case PatchOutcome::failedPutBack:
            fileState = "; the SWP file is as it was before the run";
            break;
        case PatchOutcome::failedNotPutBack:
            fileState = ", and it couldn't be put back as it was: restore it from a copy";
            break;
    }
    return Failure{"can't write block " + std::to_string(end.block) + " into the SWP file " +
                       swpPath + fileState + endWarnings(end.ended),
                   ExitStatus::failure};
}

// The packed source held for the writes, or the failure: it must be the
// file the level read, and not marked read-only.
std::optional<Failure> openPackedForWrites(const std::string& path,
                                           const std::optional<FileIdentity>& read,
                                           PackedSource& source) {
    if (!read) return Failure{"can't open SWP file " + path + " for writing", ExitStatus::failure};
    switch (openPackedSource(hostPathAsIs(path), *read, source)) {
        case PackedOpen::opened:
            return std::nullopt;
        case PackedOpen::readOnly:
            return Failure{path + " is read-only; nothing was written", ExitStatus::failure};
        case PackedOpen::heldElsewhere:
            return Failure{"the SWP file " + path + " is in use by another run",
                           ExitStatus::failure};
        case PackedOpen::replaced:
            break;
    }
    return Failure{
        "the SWP file " + path + " was moved or replaced since it was read; nothing was written",
        ExitStatus::failure};
}

// The patch of a packed source's end in words: nothing where it is written,
// else the failure and what became of the source.
std::optional<Failure> packedFailure(const std::string& path, const PackedEnd& end) {
    const std::string asItWas = "; " + path + " is as it was";
    switch (end.outcome) {
        case PackedOutcome::written:
            return std::nullopt;
        case PackedOutcome::refused:
            return Failure{
                "block " + std::to_string(end.block) + " lies outside the SWP file " + path,
                ExitStatus::invalidLevel};
        case PackedOutcome::backupFailed:
            return end.backupFailure;
        case PackedOutcome::notPacked:
            return Failure{"packing " + path + " again didn't give back the image" + asItWas,
                           ExitStatus::failure};
        case PackedOutcome::noOriginal:
            return Failure{"can't keep the original of " + path + " as " + path + ".orig" + asItWas,
                           ExitStatus::failure};
        case PackedOutcome::notWritten:
            return Failure{
                "can't write " + path + ".part or put it in the place of " + path + asItWas,
                ExitStatus::failure};
        case PackedOutcome::moved:
            return Failure{"the SWP file " + path + " was moved or replaced during the run" +
                               "; nothing was written",
                           ExitStatus::failure};
    }
    return std::nullopt;
}

namespace {

// The unpacked size a packed source's header says, or none where it has
// no whole header.
std::optional<std::uint64_t> headerSize(const std::string& path, SourceForm form) {
    unsigned char header[kSzddHeaderSize] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(header), sizeof header);
    const std::size_t at = form == SourceForm::spz ? 0 : kSzddHeaderSize - 4;
    if (static_cast<std::size_t>(in.gcount()) < at + 4) return std::nullopt;
    return std::uint64_t{header[at]} | std::uint64_t{header[at + 1]} << 8 |
           std::uint64_t{header[at + 2]} << 16 | std::uint64_t{header[at + 3]} << 24;
}

ExitStatus runRestore(const ImportArguments& typed, std::ostream& out, std::ostream& err) {
    ImportArguments args;
    FolderWord backup;
    Failure failure;
    if (!toHostPaths(typed, args, backup, failure)) return fail(err, failure);
    return restoreLevel(args.pidPath, args.swpPath, out, err);
}

}  // namespace

ExitStatus restoreLevel(const std::string& pidPath, const std::string& path, std::ostream& out,
                        std::ostream& err) {
    Failure failure;
    Level level;
    if (!openPid(pidPath, level, failure)) return fail(err, failure);
    const ReadCheck check = checkReadable(path);
    if (check != ReadCheck::readable) {
        return fail(err, {"can't open SWP file " + path + ": " + readCheckWords(check),
                          ExitStatus::failure});
    }
    const std::string original = path + ".orig";
    const SourceForm form = swapSourceForm(path);
    const std::optional<FileIdentity> identity = fileIdentity(hostPathAsIs(path));
    const std::optional<std::uint64_t> size =
        form == SourceForm::plain ? std::nullopt : headerSize(path, form);
    if (form == SourceForm::plain || !fileIdentity(hostPathAsIs(original))) {
        out << "nothing to restore: " << path << " has no " << original << " beside it\n";
        out.flush();
        return ExitStatus::success;
    }
    if (!identity || !size) {
        return fail(err, {"can't read the SWP file " + path, ExitStatus::failure});
    }
    PackedSource source;
    if (const std::optional<Failure> cant = openPackedForWrites(path, identity, source)) {
        return fail(err, *cant);
    }
    const RestoreEnd end = restorePackedSource(source, form, *size);
    switch (end.outcome) {
        case RestoreOutcome::restored:
            out << "restored " << path << " from " << original
                << "; delete the level's local copy in the game's folder so that the game "
                   "makes it anew\n";
            out.flush();
            return ExitStatus::success;
        case RestoreOutcome::nothingToRestore:
            out << "nothing to restore: " << path << " has no " << original << " beside it\n";
            out.flush();
            return ExitStatus::success;
        case RestoreOutcome::sizesDiffer:
            return fail(
                err, {original + " unpacks to " + std::to_string(end.originalSize) + " bytes and " +
                          path + " to " + std::to_string(end.sourceSize) + ": " + path +
                          " was replaced since; nothing was restored (delete " + original +
                          " if it was replaced on purpose)",
                      ExitStatus::failure});
        case RestoreOutcome::originalDamaged:
            return fail(err, {original + " is not a valid packed swap file: " + end.why +
                                  "; nothing was restored",
                              ExitStatus::invalidLevel});
        case RestoreOutcome::failed:
            break;
    }
    return fail(err,
                {"can't put " + original + " in the place of " + path + "; both are as they were",
                 ExitStatus::failure});
}

ExitStatus runImport(const ImportArguments& typed, std::ostream& out, std::ostream& err) {
    if (typed.restore) return runRestore(typed, out, err);
    ImportArguments args;
    FolderWord backup;
    Failure failure;
    if (!toHostPaths(typed, args, backup, failure)) return fail(err, failure);
    Level level;
    if (!openLevelFiles(args, level, failure)) return fail(err, failure);

    // A writing run opens the SWP file for update and takes its lock first,
    // and rolls back a cut-off run's writes before it reads a block; a dry
    // run only reads, and a cut-off run's blocks may be half written.
    SwapFile swap;
    const SwapClosed closed{swap};
    // A packed source is written by a rename: no journal, and a cut-off run
    // leaves only its SOURCE.part, which the next run deletes.
    const bool packed = level.source.form != SourceForm::plain;
    PackedSource packedSource;
    if (args.dryRun) {
        if (!checkNoCutOffRun(level, failure)) return fail(err, failure);
    } else if (packed) {
        if (const std::optional<Failure> cant =
                openPackedForWrites(args.swpPath, level.files.swp, packedSource)) {
            return fail(err, *cant);
        }
        if (removeStalePart(packedSource)) {
            out << "deleted " << args.swpPath << ".part: a run was cut off before it put it in "
                << "the place of " << args.swpPath << "\n";
        }
        if (args.recover) {
            out << "nothing to recover: " << args.swpPath
                << " is packed; a patch replaces it whole, with no journal\n";
            out.flush();
            closePackedSource(packedSource);
            return ExitStatus::success;
        }
    } else {
        if (const std::optional<Failure> cant =
                openForWrites(args.swpPath, level.files.swp, swap)) {
            return fail(err, *cant);
        }
        const bool onlyRecover = args.recover;
        if (const std::optional<Failure> cant =
                recoverEarlierRun(args.swpPath, swap, out, onlyRecover)) {
            return fail(err, *cant);
        }
        if (onlyRecover) return ExitStatus::success;
        level.swp.clear();
    }

    std::vector<Request> requests;
    std::vector<std::string> notes;
    if (!args.folderPath.empty()) {
        if (!readFolder(args, level, requests, notes, failure)) return fail(err, failure);
    } else {
        if (!checkBlockNumber(level, args.blockNumber, failure)) {
            return fail(err, failure);
        }
        requests.push_back({args.blockNumber, args.imagePath, args.bumpPath});
    }

    // Every block walked to and checked, then every file loaded.
    std::vector<std::vector<ChainBlock>> chains;
    std::map<std::uint32_t, std::uint32_t> written;  // block: the request's block it comes from
    ChainWalk walk = chainWalkOf(level.pid, level.header);
    for (const Request& request : requests) {
        std::vector<ChainBlock> chain;
        if (!walkBlocks(args, level, walk, request, chain, failure) ||
            !checkBlocks(level, chain, failure)) {
            return fail(err, failure);
        }
        for (const ChainBlock& block : chain) {
            // Requests come in the order of their blocks: the one whose
            // chain holds this block came first.
            const auto [at, fresh] = written.emplace(block.number, request.number);
            if (!fresh) {
                failure = {"block " + std::to_string(block.number) + " is a mip level of block " +
                               std::to_string(at->second) +
                               ", which --mips makes; a file for it as well is refused",
                           ExitStatus::invalidLevel};
                return fail(err, failure);
            }
        }
        chains.push_back(std::move(chain));
    }
    if (!checkApart(level, chains, failure) || !fitsTheFile(level, chains, failure)) {
        return fail(err, failure);
    }
    std::vector<PlannedBlock> plan;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (!planRequest(args, level, requests[i], chains[i], plan, failure)) {
            return fail(err, failure);
        }
    }
    if (!args.backupDir.empty() && !checkBackupFolder(args, backup, level, plan, failure)) {
        return fail(err, failure);
    }

    warnUndrawn(level, plan, err);
    for (const std::string& note : notes) out << note << '\n';
    if (args.dryRun) {
        for (const PlannedBlock& planned : plan) {
            std::uint64_t changed = 0;
            if (!changedPixels(level, planned, changed)) {
                return fail(err, cantReadBlock(level, planned.block.number));
            }
            out << planned.line << ", " << plural(changed, "pixel", "pixels") << " would change\n";
        }
        out << "nothing was written (--dry-run)\n";
        out.flush();
        // Its lines are what a dry run is for.
        if (!out) {
            return fail(err, {"can't write the dry run's lines", ExitStatus::failure});
        }
        return ExitStatus::success;
    }

    PatchPlan patch;
    std::vector<std::string> lines;
    for (PlannedBlock& planned : plan) {
        patch.blocks.push_back(
            BlockPatch{planned.block, std::move(planned.index), std::move(planned.bump)});
        lines.push_back(std::move(planned.line));
    }
    plan.clear();
    const OutputLines backupLines{out, err, "backup: ", kPrefix};
    if (!args.backupDir.empty()) {
        patch.backup = PatchBackup{&level, backup, &backupLines, backupExists(args)};
    }
    out.flush();
    if (packed) {
        const PackedEnd end = writePackedPatch(packedSource, level, patch);
        if (end.endingHeld) releaseInterrupts();
        if (const std::optional<Failure> failed = packedFailure(args.swpPath, end)) {
            return fail(err, *failed);
        }
        for (const std::string& line : lines) out << line << '\n';
        if (end.originalKept) {
            out << "kept the original as " << args.swpPath << ".orig (--restore puts it back)\n";
        }
        out.flush();
        if (!end.folderFlushed) {
            printLines(
                err, kPrefix,
                "warning: the folder of " + args.swpPath + " couldn't be flushed to the disk");
        }
        return ExitStatus::success;
    }
    const PatchEnd end = writePatch(swap, patch);
    // An ending that arrived ends the program here, as it would have.
    if (end.endingHeld) releaseInterrupts();
    if (const std::optional<Failure> failed = patchFailure(args.swpPath, end)) {
        return fail(err, *failed);
    }
    for (const std::string& line : lines) out << line << '\n';
    out.flush();
    const std::string warnings = endWarnings(end.ended);
    if (!warnings.empty()) printLines(err, kPrefix, warnings.substr(1));
    return ExitStatus::success;
}
