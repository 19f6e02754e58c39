/*
 * Opens a level's PID and SWP files into a Level and words the failures met on the way. openPid
 * fills the header and palettes; openSwp then puts a stream over the SWP bytes, either the file
 * itself or an image unpacked in memory, so later block reads go through level.swp in both cases.
 * Faults in the data end as ExitStatus::invalidLevel, while files that can't be opened or read end
 * as ExitStatus::failure.
 */
#include "level_open/level_open.h"

#include "files/file_identity.h"
#include "files/paths.h"
#include "level_open/read_file.h"

#include "io/stream_io.h"

#include <utility>

namespace {

bool openFile(const std::string& path, const char* kind, std::ifstream& in, Failure& failure) {
    const ReadCheck check = openForReading(path, in);
    if (check == ReadCheck::readable) return true;
    failure = {std::string("can't open ") + kind + " file " + path + ": " + readCheckWords(check),
               ExitStatus::failure};
    return false;
}

std::string sizeText(const TextureEntry& e) {
    return std::to_string(e.width) + " x " + std::to_string(e.height);
}

}  // namespace

bool openPid(const std::string& path, Level& level, Failure& failure) {
    // The path is stored before anything can fail, since invalidPid takes it from the level for
    // its message.
    level.pidPath = path;
    if (!openFile(path, "PID", level.pid, failure)) return false;
    if (!isValidDirectory(level.pid)) {
        failure = invalidPid(level, "its first word isn't " + std::to_string(kPidMagic));
        return false;
    }
    if (!readDirectoryHeader(level.pid, level.header)) {
        failure = invalidPid(level, "the header is cut short");
        return false;
    }
    // A directory without palette words has no palettes.
    readPaletteWords(level.pid, level.header);
    // This has to follow readPaletteWords, which supplies the palette offset and count in the
    // header.
    level.palettes = readPalettes(level.pid, level.header);
    level.files.pid = fileIdentity(hostPathAsIs(path));
    return true;
}

// A file that is too short or can't be opened isn't an error here: gcount tells sourceFormOf how
// many of the bytes were really read, 0 if none.
SourceForm swapSourceForm(const std::string& path) {
    unsigned char first[sizeof kSzddMagic] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(first), sizeof first);
    return sourceFormOf(path, first, static_cast<std::size_t>(in.gcount()));
}

// Takes the packed forms only: any form but spz is unpacked as SZDD, so the caller must deal with
// a plain file first, as openSwp does. image and source are changed only once unpacking has
// succeeded.
bool readPackedSource(const std::string& path, SourceForm form, std::vector<unsigned char>& image,
                      SwapSource& source, Failure& failure) {
    std::ifstream in;
    if (!openFile(path, "SWP", in, failure)) return false;
    // No stream packs a byte into less than 2/18 of one: a file that would
    // unpack to more than a level can be is refused before it is read.
    constexpr std::uint64_t kMaxPackedSize = kMaxUnpackedSize / 8 * 9 + kSzddHeaderSize + 16;
    std::uint64_t size = 0;
    if (!streamLength(in, size)) {
        failure = {"can't read the SWP file " + path, ExitStatus::failure};
        return false;
    }
    // This test comes before the vector is sized, so the file's length can't ask for more memory
    // than the limit.
    if (size > kMaxPackedSize) {
        failure = {path + " is not a valid packed swap file: it is larger than any level's",
                   ExitStatus::invalidLevel};
        return false;
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    // The read must start at byte 0, wherever measuring the length left the position.
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        failure = {"can't read the SWP file " + path, ExitStatus::failure};
        return false;
    }
    Unpacked unpacked = form == SourceForm::spz ? unpackSpz(bytes.data(), bytes.size())
                                                : unpackSzdd(bytes.data(), bytes.size());
    if (unpacked.fault != UnpackFault::none) {
        failure = {path + " is not a valid packed swap file: " + unpackReason(unpacked),
                   ExitStatus::invalidLevel};
        return false;
    }
    source.form = form;
    source.packedSize = size;
    // Cleared for both forms, so that an spz source never keeps the header of an SZDD file read
    // into the same SwapSource.
    source.szddHeader.clear();
    if (form == SourceForm::szdd)
        source.szddHeader.assign(bytes.begin(), bytes.begin() + kSzddKeptHeaderSize);
    image = std::move(unpacked.image);
    return true;
}

bool openSwp(const std::string& path, Level& level, Failure& failure) {
    level.swpPath = path;
    const ReadCheck check = checkReadable(path);
    if (check != ReadCheck::readable) {
        failure = {"can't open SWP file " + path + ": " + readCheckWords(check),
                   ExitStatus::failure};
        return false;
    }
    const SourceForm form = swapSourceForm(path);
    if (form == SourceForm::plain) {
        // open gives null on failure, and also when the buffer already has a file open, so a Level
        // can't take a second plain file without closing the first.
        if (level.swpFile.open(path, std::ios::in | std::ios::binary) == nullptr) {
            failure = {"can't open SWP file " + path + ": " + readCheckWords(ReadCheck::unreadable),
                       ExitStatus::failure};
            return false;
        }
        // The stream holds only a pointer to this buffer, which is part of the level, so it can be
        // read only while that level lives.
        level.swp.rdbuf(&level.swpFile);
    } else {
        std::vector<unsigned char> image;
        if (!readPackedSource(path, form, image, level.source, failure)) return false;
        // The string is built from a range and not from a C string, so zero bytes in the image are
        // kept.
        level.swpImage.str(std::string(image.begin(), image.end()));
        level.swp.rdbuf(&level.swpImage);
    }
    level.swp.clear();
    level.files.swp = fileIdentity(hostPathAsIs(path));
    return true;
}

bool openLevel(const std::string& pidPath, const std::string& swpPath, Level& level,
               Failure& failure) {
    // The SWP file isn't touched when the PID file fails, so the PID's failure is the one
    // reported. The level may be partly filled after a failure.
    return openPid(pidPath, level, failure) && openSwp(swpPath, level, failure);
}

bool checkBlockNumber(const Level& level, std::uint32_t number, Failure& failure) {
    const std::uint32_t count = level.header.textureCount;
    if (number < count) return true;
    // No textures is worded apart because count - 1 would wrap to 4294967295. With 3 textures the
    // range reads "3 textures, 0 to 2".
    const std::string range =
        count == 0 ? "no textures"
                   : std::to_string(count) + " textures, 0 to " + std::to_string(count - 1);
    failure = {level.pidPath + " holds " + range + "; there is no block " + std::to_string(number),
               ExitStatus::invalidLevel};
    return false;
}

Failure invalidPid(const Level& level, const std::string& problem) {
    return {level.pidPath + " is not a valid PID file: " + problem, ExitStatus::invalidLevel};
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

// An empty swpPath gives the short wording, without the block's size or the file's path. ok and
// ioFailed give no words at all, so a caller has to handle them itself.
std::string blockCheckWords(BlockCheck check, const TextureEntry& e, const std::string& subject,
                            const std::string& swpPath) {
    const bool named = !swpPath.empty();
    const std::string swp = named ? " " + swpPath : "";
    switch (check) {
        case BlockCheck::ok:
        case BlockCheck::ioFailed:
            return {};
        case BlockCheck::unsupportedDepth:
            // An unsupported depth leaves the switch for the return at the end, which gives every
            // path a result.
            break;
        case BlockCheck::noPixels:
            return subject + " has no pixels" + (named ? " (" + sizeText(e) + ")" : "");
        case BlockCheck::tooLarge:
            return subject + (named ? " (" + sizeText(e) + ")" : "") +
                   " is larger than the SWP file" + swp;
        case BlockCheck::outsideFile:
            return subject + " lies outside the SWP file" + swp;
    }
    return subject + " has " + std::to_string(e.depth) + " bits per pixel, not 8 or 16";
}

Failure blockRefusal(const Level& level, std::uint32_t number, const TextureEntry& entry,
                     BlockCheck check) {
    const std::string words =
        blockCheckWords(check, entry, "block " + std::to_string(number), level.swpPath);
    // A wrong depth or a block without pixels is a fault of the directory entry, so invalidPid
    // puts the PID file's name in front. The words for tooLarge and outsideFile already name the
    // SWP file and are passed on as they are. Callers pass a failed check, as ok would give a
    // message without a reason.
    switch (check) {
        case BlockCheck::ok:
        case BlockCheck::unsupportedDepth:
        case BlockCheck::noPixels:
            break;
        case BlockCheck::tooLarge:
        case BlockCheck::outsideFile:
            return {words, ExitStatus::invalidLevel};
        case BlockCheck::ioFailed:
            // The file, not the block: its length couldn't be found.
            return cantReadSwp(level);
    }
    return invalidPid(level, words);
}

// Stops at the first block that fails, so failure tells of that one alone. An empty list passes.
bool checkBlocks(Level& level, const std::vector<ChainBlock>& blocks, Failure& failure) {
    for (const ChainBlock& block : blocks) {
        const BlockCheck check = checkBlock(level.swp, block.entry);
        if (check != BlockCheck::ok) {
            failure = blockRefusal(level, block.number, block.entry, check);
            return false;
        }
    }
    return true;
}

// The status is failure and not invalidLevel: a read that fails doesn't show that the level's data
// is wrong.
Failure cantReadBlock(const Level& level, std::uint32_t number) {
    return {"can't read block " + std::to_string(number) + " from the SWP file " + level.swpPath,
            ExitStatus::failure};
}

Failure cantReadSwp(const Level& level) {
    return {"can't read the SWP file " + level.swpPath, ExitStatus::failure};
}
