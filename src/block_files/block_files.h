// A texture block written out as the files texloom takes in: N.bmp, its
// palette indices as an 8-bit BMP whose colour table is the block's palette
// (stored top row first, as the game reads its pictures), and for a 16-bit
// block N.bup, its bump values. Each block is read from the SWP file a piece
// at a time, and its files are part of an output set (outputs/output_set.h),
// written all or nothing. For texloom-export's blocks and texloom-import's
// backup. Failures are words without a program's name (program/failure.h).
#pragma once

#include "level/chain.h"
#include "level/palette.h"
#include "level/texture_entry.h"
#include "level_open/level_open.h"
#include "outputs/output_set.h"
#include "program/failure.h"

#include <cstdint>
#include <string>
#include <vector>

// The names of block `number`'s files: "N.bmp", and "N.bup" for a 16-bit
// block (empty for an 8-bit one).
struct BlockFileNames {
    std::string bitmap;
    std::string bump;
};

BlockFileNames blockFileNames(std::uint32_t number, const TextureEntry& entry);

// How the blocks' files are written.
struct BlockExport {
    bool grey = false;     // the grey table, stored bottom-up: texloom's own test copy
    bool replace = false;  // a file that is there is replaced (texloom-export's --force)
    bool flush = false;    // each file reaches the disk before it gets its name
    // A file there that isn't replaced, in the program's words after
    // "PATH exists; " (outputs/output_set.h's mayWrite).
    std::string whyExists;
};

// Writes the files of the blocks (walkChain's, each at its own size) into
// folder all or nothing: each block's colours chosen (its palette's, or
// grey), every block checked against the SWP file, then every file named and
// checked (never one of the level's files) before the first is written;
// each file's line goes out once all are in place. False, the failure
// named, where they can't be written; nothing is then left behind.
bool exportBlocks(Level& level, const std::vector<ChainBlock>& blocks, const BlockExport& how,
                  const FolderWord& folder, const OutputLines& lines, Failure& failure);
