// The open level of the run: both files of one level and the texture block
// being worked on.
#pragma once

#include "files/file_facts.h"
#include "files/paths.h"
#include "level/texture_entry.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

struct LevelState {
    std::string pidPath;  // as offered or typed, shown on screen as it is
    std::string swpPath;
    // The same paths as the platform's file functions take them, made once
    // when each path is taken; every opening of the files goes by these.
    HostPath pidHostPath;
    HostPath swpHostPath;
    std::ifstream pid;  // binary, read only
    std::fstream swp;   // binary, read and written in place
    std::uint32_t directoryOffset = 0;
    std::uint32_t textureCount = 0;
    std::uint32_t blockNumber = 0;
    TextureEntry entry;
    // Empty when the SWP file's time couldn't be read: it is then not written back.
    std::optional<FileTime> swpLastWrite;
    // The files the streams were opened on, taken right after each opening.
    FileIdentity pidIdentity;
    FileIdentity swpIdentity;
    // Held while the SWP stream is open, so that one run at a time patches it.
    FileLock swpLock;
};
