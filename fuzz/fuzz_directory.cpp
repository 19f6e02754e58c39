// Any bytes as a PID file: the directory reader must neither crash nor read
// past the file for any block number; an entry read gives an entry of at
// least the smallest size, and a failed one leaves the previous entry as it was.
#include "fuzz_file.h"
#include "level/directory.h"
#include "level/level_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::size_t kUnreadWordOffset = 4;

bool sameEntry(const TextureEntry& a, const TextureEntry& b) {
    return a.entrySize == b.entrySize && a.swpOffset == b.swpOffset && a.width == b.width &&
           a.height == b.height && a.pitch == b.pitch && a.depth == b.depth &&
           a.mipFlag == b.mipFlag;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzzFilePath("fuzz_directory");
    writeFuzzFile(path, data, size);

    LevelState level;
    level.pid.open(path, std::ios::binary);
    if (!level.pid.is_open()) std::abort();
    // Every step runs whatever the one before said, so each sees every kind of file.
    isValidDirectory(level);
    readDirectoryHeader(level);

    // The header word the tool never reads makes a block number the fuzzer controls.
    std::uint32_t chosen = 0;
    for (std::size_t i = 0; i < 4 && kUnreadWordOffset + i < size; ++i) {
        chosen |= static_cast<std::uint32_t>(data[kUnreadWordOffset + i]) << (8 * i);
    }
    const std::uint32_t blocks[] = {0, 1, 2, chosen, level.textureCount, level.textureCount - 1};
    for (std::uint32_t block : blocks) {
        level.blockNumber = block;
        const TextureEntry before = level.entry;
        const bool read = readEntry(level);
        if (read ? level.entry.entrySize < kMinEntrySize : !sameEntry(before, level.entry))
            std::abort();
    }
    return 0;
}
