// Timings of patchBlock and readEntry on level files of realistic size, each
// patch beside a baseline that moves the same bytes through the same kind of
// stream in one sequential pass, and the patch loop of a whole mip chain
// beside the floor the disk sets: the same rows written by pwrite from
// buffers made beforehand; and texloom-export's list of a directory of
// 100,000 entries. The ratios are printed at the end.
#include "export/list.h"
#include "level/block_layout.h"
#include "level/chain.h"
#include "level/directory.h"
#include "level/swap_patch.h"
#include "patch/guarded_write.h"
#include "timing_reporter.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSwpSize = 64ull << 20;
constexpr std::uint32_t kSide = 2048;
constexpr std::uint32_t kBlock16Offset = 1u << 20;
constexpr std::uint32_t kBlock8Offset = 40u << 20;
constexpr std::uint32_t kEntryCount = 100001;
constexpr std::uint32_t kEntrySize = 56;
constexpr std::uint32_t kDirectoryOffset = 16;

// The mip chain the run writes for a 2048 x 2048 16-bit texture with both
// images and mip levels regenerated: 2048, 1024 and 512 on a side. The
// padded chain has 64 bytes after each row's pixels, the contiguous none.
constexpr std::uint32_t kChainSides[] = {2048, 1024, 512};
constexpr std::uint32_t kRowPadding = 64;
constexpr std::uint32_t kPaddedChainOffset = 20u << 20;
constexpr std::uint32_t kContiguousChainOffset = 50u << 20;

// The listed directory: textures of 256 x 256 with three mip levels each,
// 8-bit and 16-bit in turn, a palette each, as the game lays them out.
constexpr std::uint32_t kListedEntries = 100000;
constexpr std::uint32_t kListedPalettes = kListedEntries / 4;

// The level files, made once for the whole run in a folder of its own.
struct Files {
    fs::path dir;
    fs::path swp;
    fs::path pid;
    fs::path listedPid;
};

Files& files() {
    static Files f;
    return f;
}

void makeFiles() {
    Files& f = files();
    f.dir = fs::temp_directory_path() / ("texloom-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(f.dir);
    f.swp = f.dir / "level.swp";
    f.pid = f.dir / "level.pid";

    std::vector<char> chunk(1 << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31 + 7);
    std::ofstream swp(f.swp, std::ios::binary);
    for (std::uint64_t n = 0; n < kSwpSize; n += chunk.size())
        swp.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));

    // Entry n is n pixels wide, so that the walk's result shows it reached n.
    std::vector<unsigned char> pid;
    appendDirectoryHeader(pid, DirectoryHeader{kDirectoryOffset, kEntryCount});
    for (std::uint32_t n = 0; n < kEntryCount; ++n) {
        appendEntry(pid, TextureEntry{kEntrySize, 0, n, 0, 0, 0, 0});
    }
    std::ofstream(f.pid, std::ios::binary)
        .write(reinterpret_cast<const char*>(pid.data()), static_cast<std::streamsize>(pid.size()));

    // The palettes' region isn't read by the list: the header only says
    // where it lies.
    f.listedPid = f.dir / "listed.pid";
    std::vector<unsigned char> listed;
    const std::uint32_t listedDirectory = kGameHeaderSize;
    appendGameHeader(listed, DirectoryHeader{listedDirectory, kListedEntries,
                                             static_cast<std::uint32_t>(kGameHeaderSize), 0});
    std::uint32_t offset = 0;
    for (std::uint32_t n = 0; n < kListedEntries; ++n) {
        const std::uint32_t level = n % 4;
        const std::uint32_t side = 256 >> level;
        const std::uint32_t depth = (n / 4) % 2 ? 16 : 8;
        TextureEntry entry{kEntrySize,
                           offset,
                           side,
                           side,
                           512 * depth / 8,
                           depth,
                           level == 0 ? 0 : side | side << 10};
        entry.palette = n / 4;
        entry.textureId = (n / 4) * 2654435761u;
        entry.bumpMap = depth == 16 ? 1 : 0;
        entry.transparent = n % 12 == 0 ? 1 : 0;
        appendEntry(listed, entry);
        offset = (offset + side * entry.pitch) % (kSwpSize / 2);
    }
    std::ofstream(f.listedPid, std::ios::binary)
        .write(reinterpret_cast<const char*>(listed.data()),
               static_cast<std::streamsize>(listed.size()));
}

void removeFiles() {
    std::error_code ec;
    fs::remove_all(files().dir, ec);
}

std::fstream openSwp() {
    return std::fstream(files().swp, std::ios::in | std::ios::out | std::ios::binary);
}

IndexImage indexImage() {
    IndexImage image{kSide, kSide, std::vector<std::uint8_t>(std::size_t{kSide} * kSide)};
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<std::uint8_t>(i % 61);
    return image;
}

BumpImage bumpImage() {
    BumpImage image{kSide, kSide, std::vector<std::uint16_t>(std::size_t{kSide} * kSide)};
    for (std::size_t i = 0; i < image.values.size(); ++i)
        image.values[i] = static_cast<std::uint16_t>(i % 1021);
    return image;
}

// The chain's blocks, one after the other from offset on.
std::vector<ChainBlock> chainBlocks(std::uint32_t offset, std::uint32_t padding) {
    std::vector<ChainBlock> chain;
    for (std::uint32_t side : kChainSides) {
        const std::uint32_t pitch = side * 2 + padding;
        const auto number = static_cast<std::uint32_t>(chain.size());
        chain.push_back(
            {number, TextureEntry{kEntrySize, offset, side, side, pitch, kIndexBumpDepth, 1}});
        offset += side * pitch;
    }
    return chain;
}

// The run's chain writer from the confirming key on: each level's images
// made by halving, then each block written. The loaded images are made
// afresh outside the timing, as the run has them loaded before the key.
void patchChain(benchmark::State& state, std::uint32_t offset, std::uint32_t padding) {
    std::fstream swp = openSwp();
    const std::vector<ChainBlock> chain = chainBlocks(offset, padding);
    const IndexImage index = indexImage();
    const BumpImage bump = bumpImage();
    for (auto _ : state) {
        state.PauseTiming();
        IndexImage chainIndex = index;
        BumpImage chainBump = bump;
        state.ResumeTiming();
        const std::vector<BlockPatch> plan =
            mipChainPatches(chain, std::move(chainIndex), std::move(chainBump));
        if (writeBlocks(swp, plan).blocks != chain.size()) state.SkipWithError("patch failed");
    }
}

void BM_ChainPadded(benchmark::State& state) {
    patchChain(state, kPaddedChainOffset, kRowPadding);
}

void BM_ChainContiguous(benchmark::State& state) {
    patchChain(state, kContiguousChainOffset, 0);
}

// The least any patch loop can do: the chain's words, merged beforehand, go
// to the file by pwrite, one call per row or one per block; nothing is read,
// halved or merged while the clock runs.
void writeFloor(benchmark::State& state, std::uint32_t offset, std::uint32_t padding,
                bool callPerRow) {
    const std::vector<ChainBlock> chain = chainBlocks(offset, padding);
    std::vector<std::vector<unsigned char>> blocks;
    for (const ChainBlock& block : chain) {
        const TextureEntry& e = block.entry;
        std::vector<unsigned char> words(std::size_t{e.width} * e.height * 2);
        for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<unsigned char>(i);
        blocks.push_back(std::move(words));
    }
    const int fd = ::open(files().swp.c_str(), O_RDWR);
    if (fd < 0) {
        state.SkipWithError("can't open the swap file");
        return;
    }
    for (auto _ : state) {
        bool ok = true;
        for (std::size_t b = 0; b < chain.size(); ++b) {
            const TextureEntry& e = chain[b].entry;
            const std::size_t rowBytes = std::size_t{e.width} * 2;
            if (!callPerRow) {
                ok = ok && ::pwrite(fd, blocks[b].data(), blocks[b].size(), e.swpOffset) ==
                               static_cast<ssize_t>(blocks[b].size());
                continue;
            }
            for (std::size_t r = 0; r < e.height; ++r) {
                ok = ok && ::pwrite(fd, blocks[b].data() + r * rowBytes, rowBytes,
                                    static_cast<off_t>(e.swpOffset + r * e.pitch)) ==
                               static_cast<ssize_t>(rowBytes);
            }
        }
        if (!ok) state.SkipWithError("pwrite failed");
    }
    ::close(fd);
}

void BM_FloorRowByRow(benchmark::State& state) {
    writeFloor(state, kPaddedChainOffset, kRowPadding, true);
}

void BM_FloorBlockByBlock(benchmark::State& state) {
    writeFloor(state, kContiguousChainOffset, 0, false);
}

// The chain as texloom writes it from the confirming key on, every durable
// step included: the old bytes kept and put into the journal beside the SWP
// file (written, flushed, its folder flushed), the rows written, the time
// put back and the file flushed, the journal deleted and its folder flushed
// (writePatch). The file is opened and locked outside the timing, as the
// run has it open before the key.
void BM_ChainDurable(benchmark::State& state) {
    const std::vector<ChainBlock> chain = chainBlocks(kPaddedChainOffset, kRowPadding);
    const IndexImage index = indexImage();
    const BumpImage bump = bumpImage();
    for (auto _ : state) {
        state.PauseTiming();
        SwapFile swap;
        if (openSwapFile(hostPathAsIs(files().swp.string()), swap) != SwapOpen::opened) {
            state.SkipWithError("can't open the swap file");
            return;
        }
        IndexImage chainIndex = index;
        BumpImage chainBump = bump;
        state.ResumeTiming();
        PatchPlan plan;
        plan.blocks = mipChainPatches(chain, std::move(chainIndex), std::move(chainBump));
        if (writePatch(swap, plan).outcome != PatchOutcome::written) {
            state.SkipWithError("patch failed");
        }
    }
}

// The least those durable steps take by hand: the journal's bytes (the old
// bytes read, as many as the chain's spans) written by write(2) into a new
// file and flushed with its folder, the chain's words (merged beforehand)
// written by pwrite row by row, the swap file flushed, the journal unlinked
// and the folder flushed; nothing is halved, merged or checked.
void BM_FloorDurable(benchmark::State& state) {
    const std::vector<ChainBlock> chain = chainBlocks(kPaddedChainOffset, kRowPadding);
    std::vector<std::vector<unsigned char>> blocks;
    std::size_t spanBytes = 0;
    for (const ChainBlock& block : chain) {
        const TextureEntry& e = block.entry;
        std::vector<unsigned char> words(std::size_t{e.width} * e.height * 2);
        for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<unsigned char>(i);
        blocks.push_back(std::move(words));
        spanBytes += std::size_t{e.height - 1} * e.pitch + std::size_t{e.width} * 2;
    }
    std::vector<unsigned char> journal(spanBytes);
    const std::string journalPath = files().swp.string() + ".floor-journal";
    const int fd = ::open(files().swp.c_str(), O_RDWR);
    const int folder = ::open(files().dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || folder < 0) {
        state.SkipWithError("can't open the swap file");
        return;
    }
    for (auto _ : state) {
        bool ok = true;
        std::size_t at = 0;
        for (const ChainBlock& block : chain) {
            const TextureEntry& e = block.entry;
            const std::size_t span = std::size_t{e.height - 1} * e.pitch + std::size_t{e.width} * 2;
            ok = ok &&
                 ::pread(fd, journal.data() + at, span, e.swpOffset) == static_cast<ssize_t>(span);
            at += span;
        }
        const int j = ::open(journalPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ok = ok && j >= 0 &&
             ::write(j, journal.data(), journal.size()) == static_cast<ssize_t>(journal.size()) &&
             ::fsync(j) == 0 && ::close(j) == 0 && ::fsync(folder) == 0;
        for (std::size_t b = 0; b < chain.size(); ++b) {
            const TextureEntry& e = chain[b].entry;
            const std::size_t rowBytes = std::size_t{e.width} * 2;
            for (std::size_t r = 0; r < e.height; ++r) {
                ok = ok && ::pwrite(fd, blocks[b].data() + r * rowBytes, rowBytes,
                                    static_cast<off_t>(e.swpOffset + r * e.pitch)) ==
                               static_cast<ssize_t>(rowBytes);
            }
        }
        ok = ok && ::fsync(fd) == 0 && ::unlink(journalPath.c_str()) == 0 && ::fsync(folder) == 0;
        if (!ok) state.SkipWithError("a durable step failed");
    }
    ::close(folder);
    ::close(fd);
}

void BM_PatchBlock16(benchmark::State& state) {
    std::fstream swp = openSwp();
    const TextureEntry entry{kEntrySize, kBlock16Offset,  kSide, kSide,
                             kSide * 2,  kIndexBumpDepth, 0};
    const IndexImage index = indexImage();
    const BumpImage bump = bumpImage();
    for (auto _ : state) {
        if (patchBlock(swp, entry, &index, &bump) != PatchResult::written)
            state.SkipWithError("patch failed");
    }
}

// An index image alone: every old word must be read to keep its bump bits.
void BM_PatchBlock16IndexOnly(benchmark::State& state) {
    std::fstream swp = openSwp();
    const TextureEntry entry{kEntrySize, kBlock16Offset,  kSide, kSide,
                             kSide * 2,  kIndexBumpDepth, 0};
    const IndexImage index = indexImage();
    for (auto _ : state) {
        if (patchBlock(swp, entry, &index, nullptr) != PatchResult::written)
            state.SkipWithError("patch failed");
    }
}

// Reads the block's 8 MiB and writes them back, each in one pass.
void BM_Baseline16(benchmark::State& state) {
    std::fstream swp(files().swp, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> bytes(std::size_t{kSide} * kSide * 2);
    for (auto _ : state) {
        swp.seekg(kBlock16Offset);
        swp.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        swp.seekp(kBlock16Offset);
        swp.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        swp.flush();
        if (!swp) state.SkipWithError("baseline failed");
    }
}

void BM_PatchBlock8(benchmark::State& state) {
    std::fstream swp = openSwp();
    const TextureEntry entry{kEntrySize, kBlock8Offset, kSide, kSide, kSide, kIndexDepth, 0};
    const IndexImage index = indexImage();
    for (auto _ : state) {
        if (patchBlock(swp, entry, &index, nullptr) != PatchResult::written)
            state.SkipWithError("patch failed");
    }
}

// Writes the block's 4 MiB in one pass.
void BM_Baseline8(benchmark::State& state) {
    std::fstream swp(files().swp, std::ios::in | std::ios::out | std::ios::binary);
    const IndexImage index = indexImage();
    for (auto _ : state) {
        swp.seekp(kBlock8Offset);
        swp.write(reinterpret_cast<const char*>(index.pixels.data()),
                  static_cast<std::streamsize>(index.pixels.size()));
        swp.flush();
        if (!swp) state.SkipWithError("baseline failed");
    }
}

void BM_ReadEntry(benchmark::State& state) {
    std::ifstream pid(files().pid, std::ios::in | std::ios::binary);
    DirectoryHeader header;
    if (!readDirectoryHeader(pid, header)) state.SkipWithError("no header");
    for (auto _ : state) {
        TextureEntry entry;
        EntryFault fault;
        if (!readEntry(pid, header, kEntryCount - 1, entry, fault) ||
            entry.width != kEntryCount - 1)
            state.SkipWithError("walk failed");
    }
}

// texloom-export --list LEVEL.pid LEVEL.swp without the terminal: the walk
// and the table's formatting, into a string.
void BM_ListEntries(benchmark::State& state) {
    for (auto _ : state) {
        std::ifstream pid(files().listedPid, std::ios::in | std::ios::binary);
        DirectoryHeader header;
        if (!readDirectoryHeader(pid, header)) state.SkipWithError("no header");
        std::ostringstream out;
        EntryFault fault;
        if (listEntries(pid, header, kSwpSize, ListMarks{}, out, fault) != ListEnd::listed ||
            out.str().size() < std::size_t{kListedEntries} * 80)
            state.SkipWithError("list failed");
    }
}

BENCHMARK(BM_PatchBlock16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PatchBlock16IndexOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PatchBlock8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadEntry)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChainPadded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorRowByRow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChainContiguous)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorBlockByBlock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListEntries)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChainDurable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorDurable)->Unit(benchmark::kMillisecond)->UseRealTime();

void printRatio(const TimingReporter& r, const char* patch, const char* baseline, double goal) {
    if (const std::optional<double> ratio = r.ratio(patch, baseline)) {
        std::printf("%-24s / %-20s = %.2f (goal: at most %.1f)\n", patch, baseline, *ratio, goal);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    makeFiles();
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    removeFiles();
    std::printf("\n");
    printRatio(reporter, "BM_PatchBlock16", "BM_Baseline16", 2);
    printRatio(reporter, "BM_PatchBlock16IndexOnly", "BM_Baseline16", 2);
    printRatio(reporter, "BM_PatchBlock8", "BM_Baseline8", 2);
    printRatio(reporter, "BM_ChainPadded", "BM_FloorRowByRow", 1.3);
    printRatio(reporter, "BM_ChainContiguous", "BM_FloorBlockByBlock", 2);
    if (const std::optional<double> walk = reporter.seconds("BM_ReadEntry")) {
        std::printf("readEntry of block %u: %.3f ms (goal: well under 50 ms)\n", kEntryCount - 1,
                    *walk * 1000);
    }
    if (const std::optional<double> list = reporter.seconds("BM_ListEntries")) {
        std::printf("list of %u entries: %.1f ms (goal: well under 1000 ms)\n", kListedEntries,
                    *list * 1000);
    }
    benchmark::Shutdown();
    return 0;
}
