// The texture pack of 3,000 textures of 256 x 256 (8-bit, each with a
// palette of its own, over two levels of 1,500), as texloom-export --pack
// writes it: each level read, each block read and compared with the pack's
// pictures of its ID, encoded as an indexed PNG and written, and the page.
// Beside it the floor of any pack that writes files: the same pictures'
// index bytes, read beforehand, written raw, one file each; and the pack on
// one thread and at the stb zlib's fastest quality, and the encoding alone
// at both qualities. Then texloom-import --pack of that pack into the same
// two levels: taken back unedited (every picture read, mapped and found
// unchanged: nothing written), and into levels whose every block differs
// (every block written, through its journal), beside the floor of the raw
// I/O such an import needs: every picture file read, every block's bytes
// written in place, each level's file flushed. The ratios and the core
// count are printed at the end.
#include "export/arguments.h"
#include "export/pack.h"
#include "image/png_write.h"
#include "import/arguments.h"
#include "import/pack.h"
#include "level/directory.h"
#include "level/palette.h"
#include "texture_pictures.h"
#include "timing_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kLevels = 2;
constexpr std::uint32_t kTexturesPerLevel = 1500;
constexpr std::uint32_t kTextures = kLevels * kTexturesPerLevel;

struct Files {
    fs::path dir;
    std::vector<std::string> pids;
    std::vector<IndexedPicture> pictures;  // what the pack writes, for the raw floor
};

Files& files() {
    static Files f;
    return f;
}

using bench::kPixels;
using bench::kSide;
using bench::paletteOf;
using bench::pixelsOf;

void makeLevel(std::uint32_t level, std::mt19937& random) {
    Files& f = files();
    const std::string name = "level" + std::to_string(level) + "-130";
    std::vector<unsigned char> palettes;
    std::vector<Palette> all;
    for (std::uint32_t t = 0; t < kTexturesPerLevel; ++t) {
        all.push_back(paletteOf(level * kTexturesPerLevel + t));
        appendPalette(palettes, all.back());
    }
    DirectoryHeader header;
    header.paletteOffset = kGameHeaderSize;
    header.paletteCount = kTexturesPerLevel;
    header.directoryOffset = static_cast<std::uint32_t>(kGameHeaderSize + palettes.size());
    header.textureCount = kTexturesPerLevel;
    std::vector<unsigned char> pid;
    appendGameHeader(pid, header);
    pid.insert(pid.end(), palettes.begin(), palettes.end());

    std::ofstream swp(f.dir / (name + ".swp"), std::ios::binary);
    for (std::uint32_t t = 0; t < kTexturesPerLevel; ++t) {
        const std::uint32_t id = level * kTexturesPerLevel + t;
        std::vector<std::uint8_t> pixels = pixelsOf(id, random);
        swp.write(reinterpret_cast<const char*>(pixels.data()),
                  static_cast<std::streamsize>(pixels.size()));
        TextureEntry entry{
            kMinEntrySize, static_cast<std::uint32_t>(t * kPixels), kSide, kSide, kSide, 8, 0};
        entry.palette = t;
        entry.textureId = 0x9E3779B9u * (id + 1);
        appendEntry(pid, entry);
        std::uint64_t black = 0;
        f.pictures.push_back(
            packPicture(std::move(pixels), kSide, kSide, all[t].colours, false, black));
    }
    const fs::path pidPath = f.dir / (name + ".pid");
    std::ofstream(pidPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(pid.data()), static_cast<std::streamsize>(pid.size()));
    f.pids.push_back(pidPath.string());
}

void makeFiles() {
    Files& f = files();
    f.dir = fs::temp_directory_path() /
            ("texloom-pack-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(f.dir);
    std::mt19937 random(7);
    for (std::uint32_t level = 0; level < kLevels; ++level) makeLevel(level, random);
}

void removeFiles() {
    std::error_code ec;
    fs::remove_all(files().dir, ec);
}

std::uintmax_t folderBytes(const fs::path& folder) {
    std::uintmax_t bytes = 0;
    for (const auto& file : fs::directory_iterator(folder)) bytes += file.file_size();
    return bytes;
}

std::map<std::string, std::uintmax_t>& writtenBytes() {
    static std::map<std::string, std::uintmax_t> bytes;
    return bytes;
}

// The whole of texloom-export --pack into a folder it makes.
void runPackBenchmark(benchmark::State& state, const std::string& name, PackTuning tuning) {
    ExportArguments args;
    args.packDir = (files().dir / ("pack-" + name)).string();
    args.places = files().pids;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(args.packDir);
        state.ResumeTiming();
        std::ostringstream out;
        std::ostringstream err;
        if (runPack(args, out, err, tuning) != ExitStatus::success) {
            state.SkipWithError(err.str().c_str());
        }
    }
    writtenBytes()[name] = folderBytes(args.packDir);
}

void BM_Pack(benchmark::State& state) {
    runPackBenchmark(state, "BM_Pack", PackTuning{});
}

void BM_PackOneThread(benchmark::State& state) {
    runPackBenchmark(state, "BM_PackOneThread", PackTuning{1, kPackZlibQuality});
}

void BM_PackFastest(benchmark::State& state) {
    runPackBenchmark(state, "BM_PackFastest", PackTuning{0, kFastestZlibQuality});
}

// The same pictures' index bytes, one file each, into a folder of their own.
void BM_RawIndices(benchmark::State& state) {
    const fs::path folder = files().dir / "raw";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
        fs::create_directory(folder);
        for (std::uint32_t t = 0; t < kTextures; ++t) {
            const std::vector<std::uint8_t>& bytes = files().pictures[t].indices;
            std::ofstream out(folder / ("raw-" + std::to_string(t) + ".idx"),
                              std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            out.close();
            if (!out) state.SkipWithError("write failed");
        }
    }
    writtenBytes()["BM_RawIndices"] = folderBytes(folder);
}

// The encoding alone of the same pictures, in memory, on one thread, at a
// zlib quality: what of the pack's time the encoder takes.
void encodeOnly(benchmark::State& state, int quality) {
    std::vector<unsigned char> png;
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const IndexedPicture& picture : files().pictures) {
            if (!encodeIndexedPng(picture, png, quality)) state.SkipWithError("encoding failed");
            bytes += png.size();
            benchmark::DoNotOptimize(png.data());
        }
    }
    writtenBytes()[quality == kFastestZlibQuality ? "BM_EncodeFastest" : "BM_EncodeDefault"] =
        bytes;
}

void BM_EncodeDefault(benchmark::State& state) {
    encodeOnly(state, kDefaultZlibQuality);
}

void BM_EncodeFastest(benchmark::State& state) {
    encodeOnly(state, kFastestZlibQuality);
}

// The levels' swap files as they were made, so that each run starts from them.
std::map<std::string, std::vector<char>>& originalSwaps() {
    static std::map<std::string, std::vector<char>> swaps;
    return swaps;
}

std::string swapOf(const std::string& pid) {
    return pid.substr(0, pid.size() - 4) + ".swp";
}

std::vector<char> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The pack the import takes: written once, by the export at its defaults.
const fs::path& importPack() {
    static const fs::path folder = [] {
        const fs::path dir = files().dir / "import-pack";
        ExportArguments args;
        args.packDir = dir.string();
        args.places = files().pids;
        std::ostringstream out;
        std::ostringstream err;
        if (runPack(args, out, err, PackTuning{}) != ExitStatus::success) {
            std::fprintf(stderr, "the pack for the import couldn't be written: %s",
                         err.str().c_str());
        }
        for (const std::string& pid : files().pids) originalSwaps()[pid] = readAll(swapOf(pid));
        return dir;
    }();
    return folder;
}

// Each level's swap file as made (edited false) or with every block's pixels
// other than the pack's (edited true).
void resetLevels(bool edited) {
    for (const auto& [pid, bytes] : originalSwaps()) {
        std::vector<char> swap = bytes;
        if (edited) {
            for (char& byte : swap) byte = static_cast<char>(byte ^ 0x55);
        }
        writeAll(swapOf(pid), swap);
    }
}

void runImportBenchmark(benchmark::State& state, bool edited) {
    const fs::path& pack = importPack();
    ImportArguments args;
    args.packDir = pack.string();
    args.places = files().pids;
    args.mips = MipRule::average;
    args.colours = ColourRule::map;
    for (auto _ : state) {
        state.PauseTiming();
        resetLevels(edited);
        state.ResumeTiming();
        std::ostringstream out;
        std::ostringstream err;
        if (runPackImport(args, out, err) != ExitStatus::success) {
            state.SkipWithError(err.str().c_str());
        }
    }
    resetLevels(false);
}

void BM_PackImportUnedited(benchmark::State& state) {
    runImportBenchmark(state, false);
}

void BM_PackImportEdited(benchmark::State& state) {
    runImportBenchmark(state, true);
}

// The raw I/O of an import that writes every block: each picture file read
// whole, each block's bytes written in place (one write each), each level's
// file flushed by closing it.
void BM_ImportRawIo(benchmark::State& state) {
    const fs::path& pack = importPack();
    for (auto _ : state) {
        state.PauseTiming();
        resetLevels(true);
        state.ResumeTiming();
        std::size_t bytes = 0;
        for (const auto& file : fs::directory_iterator(pack)) bytes += readAll(file.path()).size();
        benchmark::DoNotOptimize(bytes);
        std::uint32_t t = 0;
        for (const std::string& pid : files().pids) {
            std::fstream swap(swapOf(pid), std::ios::binary | std::ios::in | std::ios::out);
            for (std::uint32_t n = 0; n < kTexturesPerLevel; ++n, ++t) {
                const std::vector<std::uint8_t>& indices = files().pictures[t].indices;
                swap.seekp(static_cast<std::streamoff>(std::size_t{n} * kPixels));
                swap.write(reinterpret_cast<const char*>(indices.data()),
                           static_cast<std::streamsize>(indices.size()));
            }
            swap.close();
            if (!swap) state.SkipWithError("write failed");
        }
    }
    resetLevels(false);
}

BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PackOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PackFastest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RawIndices)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_EncodeDefault)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_EncodeFastest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PackImportUnedited)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PackImportEdited)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ImportRawIo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void printRatio(const TimingReporter& reporter, const char* name, const char* baseline) {
    if (const std::optional<double> ratio = reporter.ratio(name, baseline)) {
        std::printf("%s / %s = %.2f\n", name, baseline, *ratio);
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
    for (const auto& [name, bytes] : writtenBytes()) {
        std::printf("%-17s wrote %.1f MiB\n", name.c_str(), static_cast<double>(bytes) / (1 << 20));
    }
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    if (const std::optional<double> pack = reporter.seconds("BM_Pack")) {
        std::printf("pack of %u textures of %u x %u: %.2f s, %.2f ms a texture\n", kTextures, kSide,
                    kSide, *pack, *pack * 1000 / kTextures);
    }
    printRatio(reporter, "BM_Pack", "BM_RawIndices");
    printRatio(reporter, "BM_PackOneThread", "BM_Pack");
    printRatio(reporter, "BM_PackFastest", "BM_Pack");
    printRatio(reporter, "BM_EncodeFastest", "BM_EncodeDefault");
    printRatio(reporter, "BM_PackImportUnedited", "BM_ImportRawIo");
    printRatio(reporter, "BM_PackImportEdited", "BM_ImportRawIo");
    benchmark::Shutdown();
    return 0;
}
