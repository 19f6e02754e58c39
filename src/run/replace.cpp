// The second half of the run: what to replace, loading the images, the patch
// of the block and its mip chain, and the end of the run.
#include "run/run.h"

#include "console/answers.h"
#include "console/interrupt.h"
#include "console/keys.h"
#include "image/bitmap.h"
#include "image/bump.h"
#include "image/mip.h"
#include "level/directory.h"
#include "level/swap_patch.h"
#include "run/file_identity.h"
#include "run/file_time.h"
#include "run/paths.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// One block the patch loop will write, with the size its images have then.
struct PlannedBlock {
    std::uint32_t blockNumber;
    TextureEntry entry;
};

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

// Walks the chain as the patch loop writes it: the chosen block, then while
// mip levels are wanted each following entry that continues the chain. The
// chain ends before an entry of mipFlag 0, at the end of the directory, at an
// 8-bit entry when only a bump image is loaded, and at an entry whose size
// isn't that of the halved images (writing part of a level there would leave
// a mip level that shows something else than the texture).
std::vector<PlannedBlock> planChain(LevelState& level, const ReplaceChoice& choice) {
    std::vector<PlannedBlock> plan{{level.blockNumber, level.entry}};
    if (!choice.regenerateMips) {
        return plan;
    }
    std::uint64_t width = level.entry.width;
    std::uint64_t height = level.entry.height;
    while (level.blockNumber < level.textureCount - 1) {
        ++level.blockNumber;
        if (!readEntry(level)) {
            failAndExit(kInvalidPidMessage, ExitStatus::invalidLevel);
        }
        const TextureEntry& next = level.entry;
        if (next.mipFlag == 0) {
            break;
        }
        if (next.depth == 8 && !choice.replaceTexture) {
            break;
        }
        halvedSize(width, height);
        if (next.width != width || next.height != height) {
            break;
        }
        plan.push_back({level.blockNumber, next});
    }
    return plan;
}

// Every block of the plan must lie wholly inside the SWP file and have a
// depth the patcher writes, so that either all of the chain is written or
// nothing.
void checkPlan(LevelState& level, const std::vector<PlannedBlock>& plan) {
    for (const PlannedBlock& block : plan) {
        const TextureEntry& e = block.entry;
        const std::string number = std::to_string(block.blockNumber);
        if (e.depth != 8 && e.depth != 16) {
            failAndExit("\nERROR! block " + number + " has " + std::to_string(e.depth) +
                            " bits per pixel, not 8 or 16 :P\n",
                        ExitStatus::invalidLevel);
        }
        if (!blockInsideFile(level, e)) {
            failAndExit("\nERROR! block " + number + " lies outside the SWP file :P\n",
                        ExitStatus::invalidLevel);
        }
    }
}

// The end of the writes, however the run ends after them: the images
// released, both files closed, the SWP file's time put back and its data and
// time flushed to the disk, then the hold on endings let go (an ending that
// arrived meanwhile then ends the process). The time and the flush go only to
// the file that was patched: should the path lead elsewhere by now, that file
// is left alone.
void endWrites(LevelState& level, Replacement& images) {
    images = Replacement{};
    closeLevelFiles(level);
    if (swpStillAtPath(level)) {
        if (level.swpLastWrite) {
            writeLastWriteTime(level.swpPath, *level.swpLastWrite);
        }
        flushToDisk(level.swpPath);
    }
    releaseInterrupts();
}

const char kTestBitmapPath[] = "TestBMP.bmp";
const char kBmpSizeMismatch[] = "\nERROR! BMP height and/or width don't match! :P\n";

// The grey copy of the loaded bitmap, left in the working folder, written
// only where it harms nothing: into a new file, or over a plain file of that
// name that is neither the bitmap just loaded nor one of the level's files.
// A link there is never followed, whatever it leads to (the bump file, whose
// path isn't asked for yet, or nothing at all). Anything else counts as a
// file that can't be created, and the run goes on.
void writeTestCopy(const LevelState& level, const IndexImage& image,
                   const std::optional<FileIdentity>& bitmap) {
    std::vector<FileIdentity> spared{level.pidIdentity, level.swpIdentity};
    if (bitmap) {
        spared.push_back(*bitmap);
    }
    std::FILE* out = openFileToRewrite(kTestBitmapPath, spared);
    if (out == nullptr) {
        say("\nFailure opening file!");
        return;
    }
    writeTestBitmap(out, image);
    std::fclose(out);
}

}  // namespace

void chooseReplacement(LevelState& level, ReplaceChoice& choice) {
    if (level.entry.depth == 8) {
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
        BitmapLoad load{std::nullopt, BitmapLoadError::cannotLoad};
        if (isRegularFile(bitmapPath)) {
            load = loadIndexBitmap(hostPath(bitmapPath), std::uint64_t{entry.width} * entry.height);
        }
        if (load.error == BitmapLoadError::tooLarge) {
            failAndExit(kBmpSizeMismatch, ExitStatus::sizeMismatch);
        }
        if (!load.image) {
            failAndExit("\n ERROR! .. can't open BMP file :P\n", ExitStatus::failure);
        }
        images.index = std::move(load.image);
        writeTestCopy(level, *images.index, fileIdentity(bitmapPath));
        if (std::int64_t{images.index->width} != std::int64_t{entry.width} ||
            std::int64_t{images.index->height} != std::int64_t{entry.height}) {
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
        BumpLoad load = isRegularFile(bumpPath)
                            ? loadBumpImage(hostPath(bumpPath), entry.width, entry.height)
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

    const std::vector<PlannedBlock> plan = planChain(level, choice);
    checkPlan(level, plan);

    // From the first write on, an ending (Ctrl-C, hang-up, kill, closing the
    // window) waits until the chain is written, the file closed and its time
    // put back: no block is left half-written.
    holdInterrupts();
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (i > 0) {
            if (images.index) {
                halveIndexImage(*images.index);
            }
            if (images.bump) {
                halveBumpImage(*images.bump);
            }
        }
        level.blockNumber = plan[i].blockNumber;
        level.entry = plan[i].entry;
        const PatchResult result = patchBlock(level, images.index ? &*images.index : nullptr,
                                              images.bump ? &*images.bump : nullptr);
        if (result != PatchResult::written) {
            // The file is left as the failed write made it, its time too; an
            // ending held so far takes effect before the message.
            closeLevelFiles(level);
            releaseInterrupts();
            failAndExit("\nERROR! can't write block " + std::to_string(level.blockNumber) +
                            " into the SWP file :P\n",
                        ExitStatus::failure);
        }
    }
    if (interruptArrived()) {
        endWrites(level, images);  // ends the run as the held ending does
    }
}

void finishRun(LevelState& level, Replacement& images) {
    say("\n\nAll done!");
    // Everything is in place before the last wait, however the run ends there.
    endWrites(level, images);
    // Every key lets the run finish, Ctrl-C included.
    readFinalKey(static_cast<int>(ExitStatus::success));
    say("\n\n");
    std::exit(static_cast<int>(ExitStatus::success));
}
