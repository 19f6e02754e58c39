// The open level: both files of one level and the texture block being worked on.
#pragma once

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

// A file's last-write time as the platform counts it: on Windows the 64-bit
// FILETIME (100 ns intervals since 1601), elsewhere nanoseconds since 1970.
struct FileTime {
    std::int64_t count = 0;
};

inline bool operator==(FileTime a, FileTime b) {
    return a.count == b.count;
}

// Which file a path leads to, whatever name it is reached by: on POSIX the
// device and inode, on Windows the volume serial number and the file index.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};

inline bool operator==(FileIdentity a, FileIdentity b) {
    return a.volume == b.volume && a.index == b.index;
}

inline bool operator!=(FileIdentity a, FileIdentity b) {
    return !(a == b);
}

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
};
