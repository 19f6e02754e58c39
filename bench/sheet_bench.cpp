// The contact sheet of a level of 3,000 textures of 256 x 256 (8-bit, each
// with a palette of its own), as texloom-export --sheet writes it: each
// block read, coloured, encoded as PNG with the stb writer's default
// compression and written, and the page. Beside it the floor of any sheet
// that writes files: the same RGBA pictures, made beforehand, written raw,
// one file each. The ratio is printed at the end.
#include "export/arguments.h"
#include "export/sheet.h"
#include "level/directory.h"
#include "level/palette.h"
#include "texture_pictures.h"
#include "timing_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kTextures = 3000;

struct Files {
    fs::path dir;
    fs::path pid;
    fs::path swp;
    std::vector<RgbaImage> pictures;  // what the sheet shows, for the raw floor
};

Files& files() {
    static Files f;
    return f;
}

using bench::kPixels;
using bench::kSide;
using bench::paletteOf;
using bench::pixelsOf;

void makeFiles() {
    Files& f = files();
    f.dir = fs::temp_directory_path() /
            ("texloom-sheet-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(f.dir);
    f.pid = f.dir / "level.pid";
    f.swp = f.dir / "level.swp";

    std::vector<unsigned char> palettes;
    std::vector<Palette> all;
    for (std::uint32_t t = 0; t < kTextures; ++t) {
        all.push_back(paletteOf(t));
        appendPalette(palettes, all.back());
    }
    DirectoryHeader header;
    header.paletteOffset = kGameHeaderSize;
    header.paletteCount = kTextures;
    header.directoryOffset = static_cast<std::uint32_t>(kGameHeaderSize + palettes.size());
    header.textureCount = kTextures;
    std::vector<unsigned char> pid;
    appendGameHeader(pid, header);
    pid.insert(pid.end(), palettes.begin(), palettes.end());

    std::ofstream swp(f.swp, std::ios::binary);
    std::mt19937 random(7);
    for (std::uint32_t t = 0; t < kTextures; ++t) {
        const std::vector<std::uint8_t> pixels = pixelsOf(t, random);
        swp.write(reinterpret_cast<const char*>(pixels.data()),
                  static_cast<std::streamsize>(pixels.size()));
        TextureEntry entry{
            kMinEntrySize, static_cast<std::uint32_t>(t * kPixels), kSide, kSide, kSide, 8, 0};
        entry.palette = t;
        entry.textureId = 0x9E3779B9u * (t + 1);
        appendEntry(pid, entry);
        std::uint64_t black = 0;
        f.pictures.push_back(sheetPicture(pixels, kSide, kSide, all[t].colours, false, black));
    }
    std::ofstream(f.pid, std::ios::binary)
        .write(reinterpret_cast<const char*>(pid.data()), static_cast<std::streamsize>(pid.size()));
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

// The whole of texloom-export --sheet into a folder it makes.
void BM_Sheet(benchmark::State& state) {
    ExportArguments args;
    args.sheetDir = (files().dir / "sheet").string();
    args.pidPath = files().pid.string();
    args.swpPath = files().swp.string();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(args.sheetDir);
        state.ResumeTiming();
        std::ostringstream out;
        std::ostringstream err;
        if (runSheet(args, out, err) != ExitStatus::success) state.SkipWithError(err.str().c_str());
    }
    writtenBytes()["BM_Sheet"] = folderBytes(args.sheetDir);
}

// The same pictures' RGBA bytes, one file each, into a folder of their own.
void BM_RawRgba(benchmark::State& state) {
    const fs::path folder = files().dir / "raw";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
        fs::create_directory(folder);
        for (std::uint32_t t = 0; t < kTextures; ++t) {
            const std::vector<std::uint8_t>& bytes = files().pictures[t].pixels;
            std::ofstream out(folder / ("raw-" + std::to_string(t) + ".rgba"),
                              std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            out.close();
            if (!out) state.SkipWithError("write failed");
        }
    }
    writtenBytes()["BM_RawRgba"] = folderBytes(folder);
}

// The PNG encoding alone of the same pictures, in memory: what of the
// sheet's time the encoder takes.
void BM_EncodeOnly(benchmark::State& state) {
    std::vector<unsigned char> png;
    for (auto _ : state) {
        for (const RgbaImage& picture : files().pictures) {
            if (!encodePng(picture, png)) state.SkipWithError("encoding failed");
            benchmark::DoNotOptimize(png.data());
        }
    }
}

BENCHMARK(BM_Sheet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RawRgba)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
        std::printf("%-12s wrote %.1f MiB\n", name.c_str(), static_cast<double>(bytes) / (1 << 20));
    }
    const std::optional<double> sheet = reporter.seconds("BM_Sheet");
    if (const std::optional<double> ratio = reporter.ratio("BM_Sheet", "BM_RawRgba")) {
        std::printf("sheet of %u textures of %u x %u: %.2f s, %.2f ms a texture\n", kTextures,
                    kSide, kSide, *sheet, *sheet * 1000 / kTextures);
        std::printf("BM_Sheet / BM_RawRgba = %.2f\n", *ratio);
    }
    if (const std::optional<double> share = reporter.ratio("BM_EncodeOnly", "BM_Sheet")) {
        std::printf("of which the PNG encoding: %.0f %%\n", 100 * *share);
    }
    benchmark::Shutdown();
    return 0;
}
