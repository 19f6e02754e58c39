#include "export/export.h"

#include "endings/hold.h"
#include "export/export_files.h"
#include "export/export_platform.h"
#include "export/list.h"
#include "files/file_identity.h"
#include "files/file_writes.h"
#include "files/paths.h"
#include "image/bitmap.h"
#include "image/bump.h"
#include "io/stream_io.h"
#include "level/block_check.h"
#include "level/block_layout.h"
#include "level/chain.h"
#include "level/directory.h"
#include "level/palette.h"
#include "level/swap_read.h"
#include "program/command_line.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace exporter {

// The colour table a block's bitmap is written with.
struct BlockColours {
    ColourTable table{};
    bool topDown = true;  // stored top row first, as the game reads its pictures
    // Indices from here on have no colour of the palette: black in the table.
    std::uint32_t coloured = kBmpIndexedColours;
    std::string words;  // what the bitmap's line says of them
};

// One entry to export and the files it becomes.
struct PlannedBlock {
    std::uint32_t blockNumber = 0;
    TextureEntry entry;
    std::string bitmapPath;
    std::string bumpPath;  // empty for an 8-bit block
    BlockColours colours;
};

// A FIFO would block the open, a folder would open and fail on every read.
bool openForReading(const std::string& path, std::ifstream& in, std::string& why) {
    std::error_code error;
    const fs::file_status status = fs::status(nativePath(path), error);
    if (status.type() == fs::file_type::not_found) {
        why = "no such file";
        return false;
    }
    if (!error && status.type() != fs::file_type::regular) {
        why = "not a regular file";
        return false;
    }
    in.open(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        why = "can't be read";
        return false;
    }
    return true;
}

std::string entryFault(const EntryFault& fault) {
    const std::string entry = "entry " + std::to_string(fault.entry);
    switch (fault.kind) {
        case EntryFault::cutShort:
            return entry + " is cut short";
        case EntryFault::belowMinimum:
            return entry + " has an entrySize of " + std::to_string(fault.entrySize) + ", below " +
                   std::to_string(kMinEntrySize);
        case EntryFault::none:
        case EntryFault::unreadable:
            break;
    }
    return entry + " can't be read";
}

Failure invalidPid(const ExportArguments& args, const std::string& problem) {
    return Failure{kPrefix + args.pidPath + " is not a valid PID file: " + problem,
                   ExitStatus::invalidLevel};
}

Failure blockRefusal(const std::string& prefix, const std::string& pidPath,
                     const std::string& swpPath, std::uint32_t number, const TextureEntry& e,
                     BlockCheck check) {
    const std::string name = "block " + std::to_string(number);
    const std::string size = std::to_string(e.width) + " x " + std::to_string(e.height);
    const auto invalid = [&](const std::string& problem) {
        return Failure{prefix + pidPath + " is not a valid PID file: " + problem,
                       ExitStatus::invalidLevel};
    };
    switch (check) {
        case BlockCheck::ok:
        case BlockCheck::unsupportedDepth:
            break;
        case BlockCheck::noPixels:
            return invalid(name + " has no pixels (" + size + ")");
        case BlockCheck::tooLarge:
            return Failure{prefix + name + " (" + size + ") is larger than the SWP file " + swpPath,
                           ExitStatus::invalidLevel};
        case BlockCheck::outsideFile:
            return Failure{prefix + name + " lies outside the SWP file " + swpPath,
                           ExitStatus::invalidLevel};
        case BlockCheck::ioFailed:
            return Failure{prefix + "can't read the SWP file " + swpPath, ExitStatus::failure};
    }
    return invalid(name + " has " + std::to_string(e.depth) + " bits per pixel, not 8 or 16");
}

bool openPid(const ExportArguments& args, std::ifstream& pid, DirectoryHeader& header,
             Failure& failure) {
    std::string why;
    if (!openForReading(args.pidPath, pid, why)) {
        failure = {kPrefix + "can't open PID file " + args.pidPath + ": " + why,
                   ExitStatus::failure};
        return false;
    }
    if (!isValidDirectory(pid)) {
        failure = invalidPid(args, "its first word isn't " + std::to_string(kPidMagic));
        return false;
    }
    if (!readDirectoryHeader(pid, header)) {
        failure = invalidPid(args, "the header is cut short");
        return false;
    }
    // A directory without palette words has no palettes.
    readPaletteWords(pid, header);
    return true;
}

bool openSwp(const ExportArguments& args, std::ifstream& swp, Failure& failure) {
    std::string why;
    if (!openForReading(args.swpPath, swp, why)) {
        failure = {kPrefix + "can't open SWP file " + args.swpPath + ": " + why,
                   ExitStatus::failure};
        return false;
    }
    return true;
}

// The block's palette as its bitmap's colour table: the palette's colours in
// order, black after them, and for a 16-bit block colours 0 to 63 only (its
// index has 6 bits). Where the palette can't be read, the grey table, and
// the words say why.
BlockColours paletteColours(const TextureEntry& entry, const PaletteResult& result,
                            const Palette& palette) {
    BlockColours colours;
    if (result.status != PaletteStatus::read) {
        colours.table = greyColourTable();
        colours.words = ", grey (" + paletteReason(result) + ")";
        return colours;
    }
    const std::uint32_t reach =
        entry.depth == kIndexBumpDepth ? kBumpPaletteReach : kMaxPaletteColours;
    const auto held = static_cast<std::uint32_t>(palette.colours.size());
    colours.coloured = std::min(held, reach);
    for (std::uint32_t i = 0; i < colours.coloured; ++i) {
        const Colour& c = palette.colours[i];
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

// Chooses each block's colours: its palette's, each palette read once, or
// with --grey the grey table of texloom's test copy, stored bottom-up.
void chooseColours(std::istream& pid, const DirectoryHeader& header, const ExportArguments& args,
                   std::vector<PlannedBlock>& plan) {
    std::map<std::uint32_t, std::pair<PaletteResult, Palette>> read;
    for (PlannedBlock& block : plan) {
        if (args.grey) {
            block.colours.table = greyColourTable();
            block.colours.topDown = false;
            continue;
        }
        const std::uint32_t number = block.entry.palette;
        auto found = read.find(number);
        if (found == read.end()) {
            Palette palette;
            const PaletteResult result = readPalette(pid, header, number, palette);
            found = read.emplace(number, std::pair{result, std::move(palette)}).first;
        }
        block.colours = paletteColours(block.entry, found->second.first, found->second.second);
    }
}

// Every block of the plan must be one that can be read whole.
bool checkEntries(std::istream& swp, const ExportArguments& args,
                  const std::vector<PlannedBlock>& plan, Failure& failure) {
    for (const PlannedBlock& block : plan) {
        const BlockCheck check = checkBlock(swp, block.entry);
        if (check != BlockCheck::ok) {
            failure = blockRefusal(kPrefix, args.pidPath, args.swpPath, block.blockNumber,
                                   block.entry, check);
            return false;
        }
    }
    return true;
}

// A file of the export: in the folder, or the working folder where folder is empty.
std::string outputPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return narrowPath(nativePath(folder) / name);
}

std::string sizeText(const TextureEntry& e) {
    return std::to_string(e.width) + " x " + std::to_string(e.height);
}

// A file that is there may be replaced only with --force, and only when it is
// a regular file that can be removed once kept aside (on Windows a read-only
// one can be renamed but not removed); never when it is one of the level's
// files.
bool checkOutput(const ExportArguments& args, const LevelFiles& level, const std::string& path,
                 Failure& failure) {
    const std::optional<FileIdentity> identity = fileIdentity(hostPathAsIs(path));
    for (const auto& [file, kind] : {std::pair{&level.pid, "PID"}, std::pair{&level.swp, "SWP"}}) {
        if (identity && *file && *identity == **file) {
            failure = Failure{
                kPrefix + path + " is the " + kind + " file; the level's files are only read",
                ExitStatus::failure};
            return false;
        }
    }
    std::error_code error;
    const fs::file_status status = fs::symlink_status(nativePath(path), error);
    if (status.type() == fs::file_type::not_found) return true;
    if (!args.force) {
        failure = Failure{kPrefix + path + " exists; --force overwrites it", ExitStatus::failure};
        return false;
    }
    if (status.type() != fs::file_type::regular) {
        failure = Failure{kPrefix + "can't overwrite " + path + ": not a regular file",
                          ExitStatus::failure};
        return false;
    }
    if (isReadOnly(path)) {
        failure =
            Failure{kPrefix + "can't overwrite " + path + ": it is read-only", ExitStatus::failure};
        return false;
    }
    return true;
}

// Names the files of every block, in folder, and checks each of them.
bool nameFiles(const ExportArguments& args, const std::string& folder, const LevelFiles& level,
               std::vector<PlannedBlock>& plan, Failure& failure) {
    for (PlannedBlock& block : plan) {
        const std::string number = std::to_string(block.blockNumber);
        block.bitmapPath = outputPath(folder, number + ".bmp");
        if (block.entry.depth == kIndexBumpDepth) {
            block.bumpPath = outputPath(folder, number + ".bup");
        }
        if (!testBitmapFits(block.entry.width, block.entry.height)) {
            failure = Failure{kPrefix + "can't write " + block.bitmapPath + ": " +
                                  sizeText(block.entry) + " is too large for a BMP file",
                              ExitStatus::failure};
            return false;
        }
        for (const std::string* path : {&block.bitmapPath, &block.bumpPath}) {
            if (!path->empty() && !checkOutput(args, level, *path, failure)) return false;
        }
    }
    return true;
}

// A name beside path that no file has, ending in suffix.
std::string unusedName(const std::string& path, const std::string& suffix) {
    static std::mt19937_64 random{std::random_device{}()};
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string candidate = path + "." + std::to_string(random() % 1000000000) + suffix;
        std::error_code error;
        if (fs::symlink_status(nativePath(candidate), error).type() == fs::file_type::not_found) {
            return candidate;
        }
    }
    return {};
}

bool hasSize(const std::string& path, std::uint64_t size) {
    std::error_code error;
    const std::uintmax_t actual = fs::file_size(nativePath(path), error);
    return !error && actual == size;
}

bool renamed(const std::string& from, const std::string& to) {
    // std::filesystem::rename replaces a file of that name where the
    // platform's own rename would refuse (Windows).
    std::error_code error;
    fs::rename(nativePath(from), nativePath(to), error);
    return !error;
}

bool removed(const std::string& path) {
    std::error_code error;
    return fs::remove(nativePath(path), error) && !error;
}

// Pixels read from the SWP file and written out at a time: the export holds
// no more of a block than this, whatever its size.
constexpr std::size_t kPiecePixels = 64 * 1024;

std::optional<std::size_t> startFile(std::vector<OutputFile>& files, const std::string& path,
                                     std::ofstream& out) {
    const std::string temporary = unusedName(path, ".part");
    if (temporary.empty()) return std::nullopt;
    out.open(temporary, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open()) return std::nullopt;
    files.push_back(OutputFile{path, temporary, {}, false, {}});
    return files.size() - 1;
}

// Reads one block a piece at a time and writes its files under temporary
// names as the pieces come: the bitmap's rows padded to their stride, the
// bump values as little-endian words.
Outcome writeBlockFiles(std::istream& swp, const ExportArguments& args, const PlannedBlock& block,
                        std::vector<OutputFile>& files, Failure& failure) {
    const TextureEntry& e = block.entry;
    const auto cannotWrite = [&](const std::string& path) {
        failure = Failure{kPrefix + "can't write " + path, ExitStatus::failure};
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
        if (!readPixels(swp, e, first, count, bytes, index.data(),
                        withBump ? values.data() : nullptr)) {
            failure = Failure{kPrefix + "can't read block " + std::to_string(block.blockNumber) +
                                  " from the SWP file " + args.swpPath,
                              ExitStatus::failure};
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

// Gives every new file its name, the old file of that name kept aside first.
Outcome placeFiles(std::vector<OutputFile>& files, Failure& failure) {
    for (OutputFile& file : files) {
        if (interruptArrived()) return Outcome::ended;
        std::error_code error;
        if (fs::symlink_status(nativePath(file.path), error).type() != fs::file_type::not_found) {
            const std::string aside = unusedName(file.path, ".old");
            if (aside.empty() || !renamed(file.path, aside)) {
                failure = Failure{kPrefix + "can't write " + file.path, ExitStatus::failure};
                return Outcome::failed;
            }
            file.aside = aside;
        }
        if (!renamed(file.temporary, file.path)) {
            failure = Failure{kPrefix + "can't write " + file.path, ExitStatus::failure};
            return Outcome::failed;
        }
        file.temporary.clear();
        file.placed = true;
    }
    // Until the old files go, the export can still be undone.
    return interruptArrived() ? Outcome::ended : Outcome::done;
}

std::string keptAs(const OutputFile& file) {
    return kPrefix + "the old " + file.path + " is kept as " + file.aside;
}

// Undoes the export: the new files go, the old ones get their names back. An
// old file that can't is named in notes, with the name it is kept by.
void rollBack(std::vector<OutputFile>& files, std::vector<std::string>& notes) {
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        if (!file->temporary.empty()) removed(file->temporary);
        if (!file->aside.empty()) {
            // Over the new file, where it has its name already.
            if (renamed(file->aside, file->path)) continue;
            notes.push_back(keptAs(*file));
        }
        if (file->placed) removed(file->path);
    }
}

bool prepareFolder(const FolderWord& word, OutFolder& folder, Failure& failure, bool make) {
    const std::string& shown = word.shown;
    const auto cannot = [&](const std::string& what, const std::string& why) {
        failure = Failure{kPrefix + what + shown + ": " + why, ExitStatus::failure};
        return false;
    };
    fs::path named = wordPath(word.word);
    if (!named.has_filename() && named.has_relative_path()) named = named.parent_path();  // "out/"
    std::error_code error;
    const fs::file_type type = fs::status(named, error).type();
    if (type == fs::file_type::directory) {
        if (!word.whole) return cannot("can't write to ", kOutsideCodePage);
        folder.path = shown;
        return true;
    }
    if (type == fs::file_type::regular) {
        return cannot("can't write to ", "it is a file, not a folder");
    }
    if (type != fs::file_type::not_found) return cannot("can't write to ", "it isn't a folder");

    const fs::path parent = named.parent_path();
    if (!parent.empty()) {
        const fs::file_type above = fs::status(parent, error).type();
        if (above != fs::file_type::directory) {
            const std::string parentShown = narrowPath(nativePath(shown).parent_path());
            return cannot(
                "can't make the folder ",
                parentShown +
                    (above == fs::file_type::not_found ? " isn't there" : " isn't a folder") +
                    "; only the last folder of a path is made");
        }
    }
    if (!make) return true;
    if (!fs::create_directory(named, error) || error) {
        failure = Failure{kPrefix + "can't make the folder " + shown, ExitStatus::failure};
        return false;
    }
    folder.made = named;
    // Made, a folder has a short name where the file system gives one.
    if (!commandPath(word.word, folder.path)) return cannot("can't write to ", kOutsideCodePage);
    return true;
}

void removeMadeFolder(const OutFolder& folder) {
    if (folder.made.empty()) return;
    std::error_code error;
    fs::remove(folder.made, error);
}

bool toHostPaths(const ExportArguments& args, ExportArguments& host, FolderWord& folder,
                 Failure& failure) {
    host = args;
    for (const auto& [word, path, kind] : {std::tuple{&args.pidPath, &host.pidPath, "PID"},
                                           std::tuple{&args.swpPath, &host.swpPath, "SWP"}}) {
        if (word->empty() || commandPath(*word, *path)) continue;
        std::error_code error;
        const bool there = fs::exists(wordPath(*word), error);
        failure = Failure{kPrefix + "can't open " + kind + " file " + *path + ": " +
                              (there ? kOutsideCodePage : "no such file"),
                          ExitStatus::failure};
        return false;
    }
    // --sheet and --out don't come together.
    const bool sheet = !args.sheetDir.empty();
    std::string& hostFolder = sheet ? host.sheetDir : host.outDir;
    folder = FolderWord{sheet ? args.sheetDir : args.outDir, {}, true};
    if (!folder.word.empty()) folder.whole = commandPath(folder.word, hostFolder);
    folder.shown = hostFolder;
    return true;
}

// Each new file's bytes reach the disk before it gets its name.
bool flushFiles(const std::vector<OutputFile>& files, Failure& failure) {
    for (const OutputFile& file : files) {
        if (interruptArrived()) return false;
        if (!flushToDisk(hostPathAsIs(file.temporary))) {
            failure =
                Failure{kPrefix + "can't write " + file.path + ": it can't be flushed to the disk",
                        ExitStatus::failure};
            return false;
        }
    }
    return true;
}

bool writeAllOrNothing(const FileWriter& write, const FolderWord& folderWord, std::ostream& out,
                       std::ostream& err, Failure& failure, bool flush) {
    std::vector<OutputFile> files;
    std::vector<std::string> notes;
    OutFolder folder;
    Outcome outcome = Outcome::done;
    // The files go first; the folder (left where something in it couldn't
    // be taken away) after them.
    const auto undo = [&] {
        rollBack(files, notes);
        removeMadeFolder(folder);
    };
    holdInterrupts();
    try {
        if (!folderWord.word.empty() && !prepareFolder(folderWord, folder, failure)) {
            outcome = Outcome::failed;
        } else {
            outcome = write(folder.path, files, failure);
            if (outcome == Outcome::done && flush && !flushFiles(files, failure)) {
                outcome = interruptArrived() ? Outcome::ended : Outcome::failed;
            }
            if (outcome == Outcome::done) outcome = placeFiles(files, failure);
            // Flushed files are of little use under names that may not be.
            if (outcome == Outcome::done && flush &&
                !flushFolderToDisk(hostPathAsIs(folder.path.empty() ? "." : folder.path))) {
                failure = Failure{kPrefix + "can't write into " + folderWord.shown +
                                      ": its files' names can't be flushed to the disk",
                                  ExitStatus::failure};
                outcome = Outcome::failed;
            }
        }
    } catch (...) {
        undo();
        for (const std::string& note : notes) err << note << '\n';
        err.flush();
        releaseInterrupts();
        throw;
    }

    if (outcome == Outcome::done) {
        for (const OutputFile& file : files) {
            if (!file.line.empty()) out << file.line << '\n';
        }
        out.flush();
        for (const OutputFile& file : files) {
            if (!file.aside.empty() && !removed(file.aside)) notes.push_back(keptAs(file));
        }
    } else {
        undo();
    }
    for (const std::string& note : notes) {
        if (outcome == Outcome::failed) {
            failure.message += "\n" + note;
        } else {
            err << note << '\n';
        }
    }
    err.flush();
    // An ending that arrived ends the program here, as it would have.
    releaseInterrupts();
    return outcome == Outcome::done;
}

// The export's files: the folder made where --out names one that isn't
// there, every file named and checked, then each whole under its temporary
// name before the first gets its name, then all of them in place of the old
// ones.
bool exportFiles(std::istream& swp, const ExportArguments& args, const FolderWord& outWord,
                 const LevelFiles& level, std::vector<PlannedBlock>& plan, bool flush,
                 std::ostream& out, std::ostream& err, Failure& failure) {
    const FileWriter writeBlocks = [&](const std::string& folder, std::vector<OutputFile>& files,
                                       Failure& failed) {
        if (!nameFiles(args, folder, level, plan, failed)) return Outcome::failed;
        for (const PlannedBlock& block : plan) {
            const Outcome outcome = writeBlockFiles(swp, args, block, files, failed);
            if (outcome != Outcome::done) return outcome;
        }
        return Outcome::done;
    };
    return writeAllOrNothing(writeBlocks, outWord, out, err, failure, flush);
}

bool exportBlocks(std::istream& pid, const DirectoryHeader& header, std::istream& swp,
                  const ExportArguments& args, const FolderWord& folder,
                  const std::vector<ChainBlock>& blocks, bool flush, std::ostream& out,
                  std::ostream& err, Failure& failure) {
    const LevelFiles levelFiles{fileIdentity(hostPathAsIs(args.pidPath)),
                                fileIdentity(hostPathAsIs(args.swpPath))};
    std::vector<PlannedBlock> plan;
    for (const ChainBlock& block : blocks) plan.push_back({block.number, block.entry, {}, {}, {}});
    chooseColours(pid, header, args, plan);
    return checkEntries(swp, args, plan, failure) &&
           exportFiles(swp, args, folder, levelFiles, plan, flush, out, err, failure);
}

ExitStatus fail(std::ostream& err, const Failure& failure) {
    err << failure.message << '\n';
    err.flush();
    return failure.status;
}

}  // namespace exporter

using namespace exporter;

ExitStatus runList(const ExportArguments& typed, std::ostream& out, std::ostream& err) {
    ExportArguments args;
    FolderWord folder;
    Failure failure;
    if (!toHostPaths(typed, args, folder, failure)) return fail(err, failure);
    std::ifstream pid;
    DirectoryHeader header;
    if (!openPid(args, pid, header, failure)) return fail(err, failure);
    std::optional<std::uint64_t> swpLength;
    if (!args.swpPath.empty()) {
        std::ifstream swp;
        std::uint64_t length = 0;
        if (!openSwp(args, swp, failure)) return fail(err, failure);
        if (!streamLength(swp, length)) {
            return fail(err,
                        {kPrefix + "can't read the SWP file " + args.swpPath, ExitStatus::failure});
        }
        swpLength = length;
    }
    EntryFault fault;
    switch (listEntries(pid, header, swpLength, out, fault)) {
        case ListEnd::listed:
            return ExitStatus::success;
        case ListEnd::badEntry:
            return fail(err, invalidPid(args, entryFault(fault)));
        case ListEnd::outputFailed:
            break;
    }
    return fail(err, {kPrefix + "can't write the list", ExitStatus::failure});
}

ExitStatus runExport(const ExportArguments& typed, std::ostream& out, std::ostream& err) {
    ExportArguments args;
    FolderWord folder;
    Failure failure;
    if (!toHostPaths(typed, args, folder, failure)) return fail(err, failure);
    std::ifstream pid;
    DirectoryHeader header;
    if (!openPid(args, pid, header, failure)) return fail(err, failure);
    if (args.blockNumber >= header.textureCount) {
        const std::string range = header.textureCount == 0
                                      ? "no textures"
                                      : std::to_string(header.textureCount) + " textures, 0 to " +
                                            std::to_string(header.textureCount - 1);
        return fail(err, {kPrefix + args.pidPath + " holds " + range + "; there is no block " +
                              std::to_string(args.blockNumber),
                          ExitStatus::invalidLevel});
    }

    std::ifstream swp;
    if (!openSwp(args, swp, failure)) return fail(err, failure);

    // The block and, with --chain, each following entry while its mipFlag is
    // non-zero, in one walk. Every entry is exported at its own size: nothing
    // is halved here, so a chain that doesn't halve exactly is shown as it is.
    std::vector<ChainBlock> chain;
    EntryFault fault;
    if (!walkChain(pid, header, args.blockNumber, !args.chain, chain, fault)) {
        return fail(err, invalidPid(args, entryFault(fault)));
    }
    if (!exportBlocks(pid, header, swp, args, folder, chain, false, out, err, failure)) {
        return fail(err, failure);
    }
    return ExitStatus::success;
}
