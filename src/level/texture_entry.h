// The values the texture directory (PID file) gives: its header and one
// entry per texture block.
#pragma once

#include <cstdint>

// Where the entries lie and how many there are.
struct DirectoryHeader {
    std::uint32_t directoryOffset = 0;  // file offset of entry 0
    std::uint32_t textureCount = 0;     // valid block numbers: 0 to textureCount - 1
};

// One entry of the directory, the fields the tools read.
struct TextureEntry {
    std::uint32_t entrySize = 0;
    std::uint32_t swpOffset = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t pitch = 0;
    std::uint32_t depth = 0;
    std::uint32_t mipFlag = 0;
};

inline bool operator==(const TextureEntry& a, const TextureEntry& b) {
    return a.entrySize == b.entrySize && a.swpOffset == b.swpOffset && a.width == b.width &&
           a.height == b.height && a.pitch == b.pitch && a.depth == b.depth &&
           a.mipFlag == b.mipFlag;
}

inline bool operator!=(const TextureEntry& a, const TextureEntry& b) {
    return !(a == b);
}
