// The open level: both files of one level and the texture block being worked on.
#pragma once

#include "level/file_facts.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

// One entry of the texture directory (PID file), the fields the tool reads.
struct TextureEntry {
    std::uint32_t entrySize = 0;
    std::uint32_t swpOffset = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t pitch = 0;
    std::uint32_t depth = 0;
    std::uint32_t mipFlag = 0;
};

struct LevelState {
    std::string pidPath;  // as offered or typed, shown on screen as it is
    std::string swpPath;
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
