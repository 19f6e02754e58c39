// The second half of the run: what to replace, loading the images, the patch
// of the block and its mip chain, and the end of the run.
#include "run/run.h"

#include "console/answers.h"
#include "console/keys.h"
#include "endings/hold.h"
#include "files/file_identity.h"
#include "files/paths.h"
#include "image/bitmap.h"
#include "image/bump.h"
#include "io/stream_io.h"
#include "level/block_check.h"
#include "level/block_layout.h"
#include "level/chain.h"
#include "patch/guarded_write.h"
#include "run/level_steps.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

int upperCase(int key) {
    return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
}

// Asks the question until one of the offered letters (upper case) is pressed.
int askLetter(const std::string& question, const std::string& letters) {
    for (;;) {
        say(question);
        const int key = upperCase(readKeyEcho());
        if (letters.find(static_cast<char>(key)) != std::string::npos) {
            return key;
        }
    }
}

// The chain as the patch loop writes it: the chosen block, then while mip
// levels are wanted each following entry that continues the chain. The chain
// ends before an entry of mipFlag 0, at the end of the directory, at an
// 8-bit entry when only a bump image is loaded, and at an entry whose size
// isn't that of the halved images (writing part of a level there would leave
// a mip level that shows something else than the texture).
std::vector<ChainBlock> planChain(LevelState& level, const ReplaceChoice& choice) {
    std::vector<ChainBlock> plan;
    EntryFault fault;
    if (!walkChain(level.pid, level.directory, level.blockNumber, !choice.regenerateMips, plan,
                   fault, halvingRule(choice.replaceTexture))) {
        failAndExit(kInvalidPidMessage, ExitStatus::invalidLevel);
    }
    return plan;
}

const char kFileAsBefore[] = "\nThe SWP file is as it was before the run.\n";
const char kFileNotPutBack[] =
    "\nThe SWP file couldn't be put back as it was: restore it from your copy.\n";
const char kTimeNotPutBack[] = "\nWARNING! the SWP file's time couldn't be put back :P\n";
const char kNotFlushed[] = "\nWARNING! the SWP file couldn't be flushed to the disk :P\n";

// The warnings of the end of the writes, each on a line of its own: the time
// that couldn't be put back, the flush that failed; else nothing.
std::string endWarnings(const WritesEnded& ended) {
    return std::string(ended.timePutBack ? "" : kTimeNotPutBack) +
           (ended.flushed ? "" : kNotFlushed);
}

// A plan that writePatch refused at its check: a block of a depth the
// patcher doesn't write, or one not wholly inside the SWP file.
[[noreturn]] void failRefusedPlan(const PatchEnd& end, const std::vector<ChainBlock>& chain) {
    const std::string number = std::to_string(end.block);
    if (end.refusedWhy == BlockCheck::unsupportedDepth) {
        std::uint32_t depth = 0;
        for (const ChainBlock& block : chain) {
            if (block.number == end.block) depth = block.entry.depth;
        }
        failAndExit("\nERROR! block " + number + " has " + std::to_string(depth) +
                        " bits per pixel, not 8 or 16 :P\n",
                    ExitStatus::invalidLevel);
    }
    failAndExit("\nERROR! block " + number + " lies outside the SWP file :P\n",
                ExitStatus::invalidLevel);
}

// A chain whose mip levels claim more pixels than the SWP file has bytes
// (rows over one another, level after level: a damaged directory) is
// refused before their images are made, which would take that much memory.
// The top level's image is the one loaded; a block whose rows overlap is
// written as it lies, row over row.
void checkChainFits(LevelState& level, const std::vector<ChainBlock>& chain) {
    std::vector<TextureEntry> entries;
    for (std::size_t k = 1; k < chain.size(); ++k) entries.push_back(chain[k].entry);
    std::uint64_t length = 0;
    const bool known = streamLength(level.swap.stream, length);
    level.swap.stream.clear();
    if (known && pixelBytesOf(entries) > length) {
        failAndExit("\nERROR! the mip chain of block " + std::to_string(chain.front().number) +
                        " claims more pixels than the SWP file holds :P\n",
                    ExitStatus::invalidLevel);
    }
}

const char kTestBitmapPath[] = "TestBMP.bmp";
const char kBmpSizeMismatch[] = "\nERROR! BMP height and/or width don't match! :P\n";
const char kCantOpenBitmap[] = "\n ERROR! .. can't open BMP file :P\n";
const char kCantCreateTestCopy[] = "\nFailure opening file!";

// What the dialogue says about a bitmap that loaded no image, before
// kCantOpenBitmap: nothing for a file that can't be opened, else why the file
// isn't a usable 8-bit BMP. (A bitmap of more pixels than the block is a size
// mismatch instead.)
std::string bitmapProblem(const BitmapLoad& load) {
    switch (load.error) {
        case BitmapError::none:
        case BitmapError::cannotOpen:
        case BitmapError::tooLarge:
            return "";
        case BitmapError::notBmp:
            return "\nERROR! not a valid BMP file :P\n";
        case BitmapError::tooShort:
            return "\nERROR! BMP file is too short :P\n";
        case BitmapError::notIndexed:
            return "\nERROR! Not an 8-bit paletted bitmap. :P \n";
        case BitmapError::unsupportedCompression:
            return "\nERROR! BMP compression " + std::to_string(load.compression) +
                   " isn't supported, only none or RLE8 :P\n";
        case BitmapError::badSize:
        case BitmapError::topDownCompressed:
            return "\nERROR! BMP width and height must be above 0 :P\n";
        case BitmapError::pixelsPastTheEnd:
            return "\nERROR! BMP pixel data starts past the end of the file :P\n";
        case BitmapError::cutShort:
            return "\nERROR! BMP pixel data is cut short :P\n";
        case BitmapError::rleTooLarge:
            return "\nERROR! BMP width and height are too large for its compressed pixel data :P\n";
        case BitmapError::rleCutShort:
            return "\nERROR! BMP compressed pixel data is cut short :P\n";
        case BitmapError::rleRunsOn:
            return "\nERROR! BMP compressed pixel data runs on past the image :P\n";
    }
    return "";
}

// The grey copy of the loaded bitmap, left in the working folder, written
// only where it harms nothing: into a new file, or over a plain file of that
// name that is neither the bitmap just loaded nor one of the level's files.
// A link there is never followed, whatever it leads to (the bump file, whose
// path isn't asked for yet, or nothing at all). Anything else counts as a
// file that can't be created, and the run goes on. It stores its rows the
// way up the bitmap does (topDown), so that it shows as the bitmap shows.
void writeTestCopy(const LevelState& level, const IndexImage& image, bool topDown,
                   const std::optional<FileIdentity>& bitmap) {
    std::vector<FileIdentity> spared{level.pidIdentity, level.swap.identity};
    if (bitmap) {
        spared.push_back(*bitmap);
    }
    std::FILE* out = openFileToRewrite(hostPath(kTestBitmapPath), spared);
    if (out == nullptr) {
        say(kCantCreateTestCopy);
        return;
    }
    writeTestBitmap(out, image, topDown);
    std::fclose(out);
}

}  // namespace

void chooseReplacement(LevelState& level, ReplaceChoice& choice) {
    if (level.entry.depth == kIndexDepth) {
        choice.replaceTexture = true;
    } else {
        const int answer = askLetter("\nReplace Texture, Bumpmap, or bOth? (t/b/o): ", "TBO");
        choice.replaceTexture = answer == 'T' || answer == 'O';
        choice.replaceBump = answer == 'B' || answer == 'O';
    }
    choice.regenerateMips = askLetter("\nAuto generate and replace MIPMaps? (Y/N): ", "YN") == 'Y';
}

void loadReplacement(LevelState& level, const ReplaceChoice& choice, Replacement& images) {
    const TextureEntry& entry = level.entry;
    std::string bitmapPath;
    if (choice.replaceTexture) {
        say("\n\nEnter the BMP file to replace with (must have same dimentions and palette)\n: ");
        readKey();  // taken and dropped; the path is typed after it
        readWord(bitmapPath);
        // A bitmap of more pixels than the block can't match it: refused
        // before its pixels are read, so that no header makes the run take
        // more memory than the block needs.
        const HostPath bitmapHostPath = hostPath(bitmapPath);
        BitmapLoad load;
        load.error = BitmapError::cannotOpen;
        if (isRegularFile(bitmapHostPath)) {
            load = loadIndexBitmap(bitmapHostPath.text, std::uint64_t{entry.width} * entry.height);
        }
        if (load.error == BitmapError::tooLarge) {
            failAndExit(kBmpSizeMismatch, ExitStatus::sizeMismatch);
        }
        if (!load.image) {
            failAndExit(bitmapProblem(load) + kCantOpenBitmap, ExitStatus::failure);
        }
        images.index = std::move(load.image);
        writeTestCopy(level, *images.index, load.topDown, fileIdentity(bitmapHostPath));
        if (images.index->width != entry.width || images.index->height != entry.height) {
            failAndExit(kBmpSizeMismatch, ExitStatus::sizeMismatch);
        }
        say("\nBitmap Loaded.");
    }
    if (choice.replaceBump) {
        say("\n\nEnter the BUP file to replace with (must have same dimentions)\n: ");
        std::string bumpPath;
        if (choice.replaceTexture) {
            promptWithDefault(bumpPath, replaceExtension(bitmapPath, ".bup"));
        } else {
            readKey();  // taken and dropped; the path is typed after it
            readWord(bumpPath);
        }
        drainKeys();
        const HostPath bumpHostPath = hostPath(bumpPath);
        BumpLoad load = isRegularFile(bumpHostPath)
                            ? loadBumpImage(bumpHostPath.text, entry.width, entry.height)
                            : BumpLoad{std::nullopt, BumpLoadError::cannotOpen};
        if (load.error == BumpLoadError::cannotOpen) {
            failAndExit("\n ERROR! .. can't open Bump file :P\n", ExitStatus::failure);
        }
        if (!load.image) {
            failAndExit("\nERROR! BUP height and/or width don't match! :P\n",
                        ExitStatus::sizeMismatch);
        }
        images.bump = std::move(load.image);
        say("\nBumpmap Loaded.");
    }
}

void runPatch(LevelState& level, const ReplaceChoice& choice, Replacement& images) {
    say("\n\nPress any key to Patch SWP, or press Ctrl-C to chicken out...");
    readKey();
    checkSwpStillAtPath(level);

    const std::vector<ChainBlock> chain = planChain(level, choice);
    checkChainFits(level, chain);
    // Every level's images, halved from the loaded ones; from here on the
    // plan holds them.
    PatchPlan plan;
    plan.blocks = mipChainPatches(chain, std::move(images.index), std::move(images.bump));
    images = Replacement{};
    // Checked, written whole or put back, the file closed, its time put
    // back and flushed, with endings held meanwhile.
    const PatchEnd end = writePatch(level.swap, plan);
    plan = PatchPlan{};
    if (end.outcome == PatchOutcome::refused) failRefusedPlan(end, chain);
    closeLevelStreams(level);
    const std::string warnings = endWarnings(end.ended);
    if (end.outcome == PatchOutcome::noJournal || end.outcome == PatchOutcome::moved) {
        // An ending held so far takes effect before the message.
        releaseInterrupts();
        failAndExit(end.outcome == PatchOutcome::noJournal
                        ? "\n ERROR! .. can't make a journal beside the SWP file :P\n"
                        : "\n ERROR! .. the SWP file was moved or replaced :P\n",
                    ExitStatus::failure);
    }
    if (end.outcome != PatchOutcome::written) {
        // An ending held so far takes effect before the message.
        releaseInterrupts();
        failAndExit(
            "\nERROR! can't write block " + std::to_string(end.block) + " into the SWP file :P\n" +
                (end.outcome == PatchOutcome::failedNotPutBack ? kFileNotPutBack : kFileAsBefore) +
                warnings,
            ExitStatus::failure);
    }
    say(warnings);
    if (end.endingHeld) releaseInterrupts();  // ends the run as the held ending does
}

void finishRun(LevelState& level, Replacement& images) {
    // Everything is in place before "All done!" and the last wait, however
    // the run ends there (a closed window, a pipe whose reader is gone): the
    // writes ended in runPatch.
    images = Replacement{};
    closeLevelFiles(level);
    say("\n\nAll done!");
    // Every key lets the run finish, Ctrl-C included.
    readFinalKey(static_cast<int>(ExitStatus::success));
    say("\n\n");
}
