// Any bytes as a PID file: the directory reader must neither crash nor read
// past the file for any block number; an entry read gives an entry of at
// least the smallest size, a failed one leaves the previous entry as it was,
// and a walk with one cursor finds what a walk for each entry finds.
#include "level/directory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

constexpr std::size_t kUnreadWordOffset = 4;

constexpr std::uint32_t kCursorSteps = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream pid(std::string(reinterpret_cast<const char*>(data), size),
                           std::ios::in | std::ios::binary);
    // Every step runs whatever the one before said, so each sees every kind of file.
    isValidDirectory(pid);
    DirectoryHeader header;
    readDirectoryHeader(pid, header);

    // The header word the tool never reads makes a block number the fuzzer controls.
    std::uint32_t chosen = 0;
    for (std::size_t i = 0; i < 4 && kUnreadWordOffset + i < size; ++i) {
        chosen |= static_cast<std::uint32_t>(data[kUnreadWordOffset + i]) << (8 * i);
    }
    const std::uint32_t blocks[] = {0, 1, 2, chosen, header.textureCount, header.textureCount - 1};
    TextureEntry entry;
    for (std::uint32_t block : blocks) {
        const TextureEntry before = entry;
        EntryFault fault;
        const bool read = readEntry(pid, header, block, entry, fault);
        if (read ? entry.entrySize < kMinEntrySize : before != entry) std::abort();
    }

    EntryCursor cursor = entriesOf(pid, header);
    for (std::uint32_t n = 0; n < kCursorSteps; ++n) {
        TextureEntry walked;
        TextureEntry alone;
        EntryFault walkFault;
        EntryFault aloneFault;
        const bool walkedOk = nextEntry(cursor, walked, walkFault);
        const bool aloneOk = readEntry(pid, header, n, alone, aloneFault);
        if (walkedOk != aloneOk || (walkedOk && walked != alone)) std::abort();
        if (!walkedOk) break;
    }
    return 0;
}
