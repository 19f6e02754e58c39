// The first half of the run: greeting, the level's two files and the block.
#include "run/run.h"

#include "console/answers.h"
#include "console/keys.h"
#include "files/file_identity.h"
#include "files/paths.h"
#include "level/block_layout.h"
#include "level_open/level_open.h"
#include "patch/guarded_write.h"
#include "run/level_steps.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

const char kDefaultPidPath[] = "..\\TestScene-130.pid";
const char kSwpExtension[] = ".swp";
const char kCantOpenPid[] = "\n ERROR! .. can't open PID file :P\n";
const char kCantOpenSwp[] = "\n ERROR! .. can't open SWP file :P\n";
const char kSwpReplaced[] = "\n ERROR! .. the SWP file was moved or replaced :P\n";
const char kPackedSource[] = "\n ERROR! .. a packed SWP source: patch it with texloom-import :P\n";

}  // namespace

void printGreeting() {
    say("Welcome to TEXLOOM v" TEXLOOM_VERSION "!\n");
    say("The fun way to temporarily replace textures in Trespasser!\n");
    say("Press Ctrl-C at any time to cancel\n");
}

void selectLevel(LevelState& level) {
    say("Enter path to PID file: ");
    promptWithDefault(level.pidPath, kDefaultPidPath);
    level.pidHostPath = hostPath(level.pidPath);
    // A folder, FIFO or device is refused before the stream would wait on it.
    if (!isRegularFile(level.pidHostPath)) {
        failAndExit(kCantOpenPid, ExitStatus::failure);
    }
    level.pid.open(level.pidHostPath.text, std::ios::in | std::ios::binary);
    const std::optional<FileIdentity> pidIdentity = fileIdentity(level.pidHostPath);
    if (!level.pid.is_open() || !pidIdentity) {
        failAndExit(kCantOpenPid, ExitStatus::failure);
    }
    level.pidIdentity = *pidIdentity;
    if (!isValidDirectory(level)) {
        failAndExit(kInvalidPidMessage, ExitStatus::invalidLevel);
    }

    say("\nEnter path to SWP file for same level: ");
    promptWithDefault(level.swpPath, replaceExtension(level.pidPath, kSwpExtension));
    // A packed source (.spz, or .spp in SZDD) is no image to patch in place:
    // refused before it is opened for update, so that nothing is locked,
    // journalled or written. The look is made on a regular file only, which
    // can't keep the read waiting; anything else is refused below.
    const HostPath swpHostPath = hostPath(level.swpPath);
    if (isRegularFile(swpHostPath) && swapSourceForm(swpHostPath.text) != SourceForm::plain) {
        failAndExit(kPackedSource, ExitStatus::failure);
    }
    // One run at a time patches a level: the lock is held from here until
    // the writes have ended. Where the file system has no locks the run goes
    // on without one.
    switch (openSwapFile(swpHostPath, level.swap)) {
        case SwapOpen::cannotOpen:
            failAndExit(kCantOpenSwp, ExitStatus::failure);
        case SwapOpen::heldElsewhere:
            failAndExit("\n ERROR! .. the SWP file is in use by another run :P\n",
                        ExitStatus::failure);
        case SwapOpen::replaced:
            failAndExit(kSwpReplaced, ExitStatus::failure);
        case SwapOpen::opened:
            break;
    }
    // The PID file is only ever read: the same file (by another name or a
    // link) given as the SWP file would be patched.
    if (level.swap.identity == level.pidIdentity) {
        failAndExit("\n ERROR! .. the SWP file is the PID file :P\n", ExitStatus::failure);
    }
    // A run cut off while it wrote into the file (killed, a crash, the power
    // going off) left its journal beside it: rolled back before anything else.
    switch (recoverJournal(level.swap)) {
        case JournalFound::none:
            break;
        case JournalFound::rolledBack:
            say("\nAn earlier run was cut off while it patched the SWP file: its blocks are put "
                "back as they were.\n");
            break;
        case JournalFound::notWhole:
        case JournalFound::otherFile:
            say("\nThe journal beside the SWP file was of no use (cut short, or of another file) "
                "and is deleted.\n");
            break;
        case JournalFound::cantRollBack:
            failAndExit(
                "\n ERROR! .. can't roll back the journal of a cut-off run beside the "
                "SWP file :P\n",
                ExitStatus::failure);
    }
}

void checkSwpStillAtPath(LevelState& level) {
    if (!stillAtPath(level.swap)) {
        failAndExit(kSwpReplaced, ExitStatus::failure);
    }
}

void selectBlock(LevelState& level) {
    if (!readDirectoryHeader(level)) {
        failAndExit(kInvalidPidMessage, ExitStatus::invalidLevel);
    }
    const std::uint32_t lastBlock =
        level.directory.textureCount - 1;  // 4294967295 for an empty directory
    say("\nFile contains " + std::to_string(level.directory.textureCount) +
        " textures. Valid numbers are between 0 and " + std::to_string(lastBlock));

    for (;;) {
        say("\nEnter block number of texture to replace: ");
        readKey();  // taken and dropped; the number is typed after it
        std::uint32_t number = level.blockNumber;
        if (!readNumber(number)) {
            if (std::feof(stdin)) {
                failAndExit("\nERROR! no more input to read the block number from :P\n",
                            ExitStatus::failure);
            }
            // Not a number: its line is thrown away and the question asked again.
            skipInputLine();
            continue;
        }
        level.blockNumber = number;
        if (level.blockNumber <= lastBlock) {
            break;
        }
    }
    skipInputChar();

    if (!readEntry(level)) {
        failAndExit(kInvalidPidMessage, ExitStatus::invalidLevel);
    }
    const TextureEntry& entry = level.entry;
    say("\nBlock #: " + std::to_string(level.blockNumber));
    say("\nSize: " + std::to_string(entry.width) + " x " + std::to_string(entry.height));
    say("\nOffset into SWP: " + std::to_string(entry.swpOffset));
    if (entry.depth == kIndexDepth) {
        say("\nNormal 8-bit paletted texture");
    } else {
        say("\n16-bit bumpmapped texture. Warning! Only 64 colors available!\n");
    }
}
