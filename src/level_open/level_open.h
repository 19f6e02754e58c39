// A level opened for reading, for every program that reads one: its PID and
// SWP files open (each a regular file, looked at before it is opened), which
// files they are, the directory header with its palette words, and the
// palettes; the checks of a block number and of a block against the SWP
// file, and what they find, in words. The words name no program (see
// program/failure.h): each program puts its own name before them. Nothing is
// printed here.
#pragma once

#include "files/file_facts.h"
#include "level/block_check.h"
#include "level/chain.h"
#include "level/directory.h"
#include "level/packed_source.h"
#include "level/palette.h"
#include "level/texture_entry.h"
#include "program/failure.h"

#include <cstdint>
#include <fstream>
#include <istream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Which files the level's are, by their identity, so that no name leads a
// program to write over them (by another name, or a link). None where it
// can't be found.
struct LevelFiles {
    std::optional<FileIdentity> pid;
    std::optional<FileIdentity> swp;
};

// The level's swap source as opened: its form, and for a packed one what
// packing it again in its own form needs.
struct SwapSource {
    SourceForm form = SourceForm::plain;
    // An SZDD source's header bytes that are kept as they were (all but the
    // length); empty for the other forms.
    std::vector<unsigned char> szddHeader;
    std::uint64_t packedSize = 0;  // a packed source's file size
};

// The level as opened: both files for reading only.
struct Level {
    // The files' paths as the file functions take them and as the words show
    // them (the command line's, put into that form).
    std::string pidPath;
    std::string swpPath;
    std::ifstream pid;
    // The swap image, read through swp: from the file itself where its
    // source is plain (swpFile), else unpacked in memory (swpImage). Not open
    // until openSwp.
    std::filebuf swpFile;
    std::stringbuf swpImage{std::ios::in | std::ios::out | std::ios::binary};
    std::istream swp{nullptr};
    SwapSource source;
    DirectoryHeader header;
    LevelPalettes palettes;
    LevelFiles files;
};

// Opens the PID file at path into level: a regular file, its magic word,
// its header and palette words (a directory without them has no palettes),
// its palettes and its identity. False, the failure named, where it can't
// be opened ("can't open PID file P: no such file", status failure) or
// isn't a directory ("P is not a valid PID file: ...", invalidLevel).
bool openPid(const std::string& path, Level& level, Failure& failure);

// Opens the SWP file at path into level, for reading, and takes its
// identity; false where it can't ("can't open SWP file S: ..."). A packed
// source (level/packed_source.h: by its name and first bytes) is read whole
// and unpacked, and the level reads its image; one that is damaged is
// refused ("S is not a valid packed swap file: ...", invalidLevel), as is
// one too large to be a level's.
bool openSwp(const std::string& path, Level& level, Failure& failure);

// The form of the swap source at path, by its name and first bytes (plain
// where it can't be read).
SourceForm swapSourceForm(const std::string& path);

// Reads the packed source at path (of that form) whole and unpacks it;
// false, the failure named, where it can't be read or isn't whole.
bool readPackedSource(const std::string& path, SourceForm form, std::vector<unsigned char>& image,
                      SwapSource& source, Failure& failure);

// openPid, then openSwp.
bool openLevel(const std::string& pidPath, const std::string& swpPath, Level& level,
               Failure& failure);

// True when the directory has a block of that number; else false and the
// failure says which numbers it has ("P holds 4 textures, 0 to 3; there is no
// block 9", invalidLevel).
bool checkBlockNumber(const Level& level, std::uint32_t number, Failure& failure);

// "P is not a valid PID file: " and the problem (invalidLevel).
Failure invalidPid(const Level& level, const std::string& problem);

// What the walk to an entry found wrong, in words ("entry 3 is cut short").
std::string entryFault(const EntryFault& fault);

// What checkBlock found wrong with the block itself, after the block's name
// as subject ("block 3", or "it"): "has 24 bits per pixel, not 8 or 16",
// "has no pixels", "is larger than the SWP file", "lies outside the SWP
// file". With swpPath the words give what a line of its own needs: the
// block's size where it has no pixels or is too large, and the SWP file's
// name. Nothing for ok, nor for ioFailed, which is the file's fault
// (cantReadSwp).
std::string blockCheckWords(BlockCheck check, const TextureEntry& entry, const std::string& subject,
                            const std::string& swpPath = {});

// Why block `number` (entry, which checkBlock found not ok) can't be read or
// written whole: a fault of the PID file for a depth or size no block has
// (invalidLevel), the SWP file not holding it (invalidLevel), or the SWP
// file that can't be read ("can't read the SWP file S", failure).
Failure blockRefusal(const Level& level, std::uint32_t number, const TextureEntry& entry,
                     BlockCheck check);

// Checks every block against the SWP file, in order: false, the first
// refusal named, where one can't be read or written whole.
bool checkBlocks(Level& level, const std::vector<ChainBlock>& blocks, Failure& failure);

// "can't read block N from the SWP file S" (failure): a read inside a block
// that was checked failed.
Failure cantReadBlock(const Level& level, std::uint32_t number);

// "can't read the SWP file S" (failure).
Failure cantReadSwp(const Level& level);
