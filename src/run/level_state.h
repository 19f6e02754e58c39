// The open level of the run: both files of one level and the texture block
// being worked on.
#pragma once

#include "files/file_facts.h"
#include "files/paths.h"
#include "level/directory.h"
#include "level/texture_entry.h"
#include "patch/guarded_write.h"

#include <cstdint>
#include <fstream>
#include <string>

struct LevelState {
    std::string pidPath;  // as offered or typed, shown on screen as it is
    std::string swpPath;
    // The PID path as the platform's file functions take it, made once when
    // the path is taken; every opening of the file goes by it (the SWP
    // file's is swap.hostPath).
    HostPath pidHostPath;
    std::ifstream pid;          // binary, read only
    SwapFile swap;              // open for update and locked, from selectLevel on
    DirectoryHeader directory;  // its directoryOffset and textureCount
    std::uint32_t blockNumber = 0;
    TextureEntry entry;
    // The file the PID stream was opened on, taken right after opening it.
    FileIdentity pidIdentity;
};
