// The steps of an import that texloom-import's commands share (import.cpp):
// the one-level import and the import of a pack into many levels plan,
// check and write a level's blocks by the same steps, and say what went
// wrong in the same words. Each failure's words name no program.
#pragma once

#include "image/images.h"
#include "import/arguments.h"
#include "level/chain.h"
#include "level_open/level_open.h"
#include "outputs/output_set.h"
#include "patch/guarded_write.h"
#include "patch/packed_write.h"
#include "program/exit_status.h"
#include "program/failure.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// What one block gets: its entry, the images written into it (a 16-bit block
// keeps the bits of the part it isn't given), and its line.
struct PlannedBlock {
    ChainBlock block;
    std::optional<IndexImage> index;
    std::optional<BumpImage> bump;
    std::string line;
};

// One block named by the command line or a folder's file, with its files.
struct Request {
    std::uint32_t number = 0;
    std::string picturePath;  // empty: none
    std::string bumpPath;     // empty: none
    // The block's indices now, where a mapped pixel of its current index's
    // colour keeps that index (colour/colour_map.h's MapRules::current).
    const IndexImage* current = nullptr;
};

// The level's files (args.pidPath, args.swpPath), open for reading; the SWP
// file, which the run writes, mustn't be the PID file.
bool openLevelFiles(const ImportArguments& args, Level& level, Failure& failure);

// The block and, with --mips, the entries after it that texloom's patch
// loop would take (see import.cpp), by the walk.
bool walkBlocks(const ImportArguments& args, const Level& level, ChainWalk& walk,
                const Request& request, std::vector<ChainBlock>& chain, Failure& failure);

// The chains' blocks claim no more pixels than the SWP file holds.
bool fitsTheFile(Level& level, const std::vector<std::vector<ChainBlock>>& chains,
                 Failure& failure);

// No two blocks of the chains hold one byte of the SWP file.
bool checkApart(const Level& level, const std::vector<std::vector<ChainBlock>>& chains,
                Failure& failure);

// The blocks one request writes: its block from its files, and with --mips
// each level of the chain made from them, appended to plan.
bool planRequest(const ImportArguments& args, Level& level, const Request& request,
                 const std::vector<ChainBlock>& chain, std::vector<PlannedBlock>& plan,
                 Failure& failure);

// --backup (args.backupDir, as backup names it): a folder the backup of the
// plan's blocks can be written in, never the folder imported
// (args.folderPath), no file there replaced.
bool checkBackupFolder(const ImportArguments& args, const FolderWord& backup, const Level& level,
                       const std::vector<PlannedBlock>& plan, Failure& failure);

// What the end of the writes says beyond the outcome, each line after a
// line end.
std::string endWarnings(const WritesEnded& ended);

// The SWP file opened for update and locked for the writes, or the failure:
// it must be the file the level's reading opened (read).
std::optional<Failure> openForWrites(const std::string& swpPath,
                                     const std::optional<FileIdentity>& read, SwapFile& swap);

// An earlier run's journal beside the SWP file dealt with, in a line to out
// (none where there was none, unless sayNone), or the failure where a
// cut-off run couldn't be rolled back.
std::optional<Failure> recoverEarlierRun(const std::string& swpPath, SwapFile& swap,
                                         std::ostream& out, bool sayNone);

// writePatch's end in words: nothing where every block is written.
std::optional<Failure> patchFailure(const std::string& swpPath, const PatchEnd& end);

// The packed source held for the writes, or the failure: it must be the
// file the level read (read), and not marked read-only.
std::optional<Failure> openPackedForWrites(const std::string& path,
                                           const std::optional<FileIdentity>& read,
                                           PackedSource& source);

// writePackedPatch's end in words: nothing where it is written.
std::optional<Failure> packedFailure(const std::string& path, const PackedEnd& end);

// --restore of one level (both paths as the file functions take them): the
// packed source put back from SOURCE.orig, or one line that there is
// nothing to restore; the lines to out, a failure to err. Returns the exit
// status.
ExitStatus restoreLevel(const std::string& pidPath, const std::string& sourcePath,
                        std::ostream& out, std::ostream& err);
