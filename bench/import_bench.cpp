// texloom-import's whole run over a folder of 500 blocks of 256 x 256
// (8-bit, each file an export of its block: its values taken as they are),
// against the floor of what its promises need of the disk: for each block
// its file's rows read, the block's old bytes read and the new rows written,
// all with positioned I/O, then one flush (POSIX only, as the floor is
// pread/pwrite/fsync).
#include "image/bitmap.h"
#include "import/arguments.h"
#include "import/import.h"
#include "import_level.h"
#include "level/directory.h"
#include "level/palette.h"
#include "timing_reporter.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kBlocks = 500;
constexpr std::uint32_t kSide = 256;
constexpr std::uint32_t kBlockBytes = kSide * kSide;

struct Files {
    fs::path dir;
    fs::path pid;
    fs::path swp;
    fs::path folder;
};

Files& files() {
    static Files f;
    return f;
}

void makeFiles() {
    Files& f = files();
    f.dir = fs::temp_directory_path() / ("texloom-import-bench-" + std::to_string(getpid()));
    const bench::ImportLevel level =
        bench::writeImportLevel(f.dir, kBlocks, kSide, [](std::uint32_t n, std::size_t i) {
            return static_cast<std::uint8_t>((i / kSide + n) * 3 + i % kSide);
        });
    f.pid = level.pid;
    f.swp = level.swp;
    f.folder = level.folder;
}

void removeFiles() {
    // With an error code passed, a failed removal doesn't throw.
    std::error_code ec;
    fs::remove_all(files().dir, ec);
}

void BM_ImportFolder(benchmark::State& state) {
    ImportArguments args;
    args.pidPath = files().pid.string();
    args.swpPath = files().swp.string();
    args.folderPath = files().folder.string();
    for (auto _ : state) {
        std::ostringstream out;
        std::ostringstream err;
        if (runImport(args, out, err) != ExitStatus::success) {
            state.SkipWithError(err.str().c_str());
        }
    }
}

// The floor: for each block its file's rows read, the block's old bytes
// read (kept, in memory a run starts without) and the new rows written, all
// by positioned I/O, then one flush.
void BM_Floor(benchmark::State& state) {
    const int fd = open(files().swp.c_str(), O_RDWR);
    // Only the header's length matters here, so an empty colour table will do. The other arguments
    // must match those in makeFiles, or the reads start off the rows.
    const off_t rowsAt =
        static_cast<off_t>(indexBitmapHeader(kSide, kSide, ColourTable{}, true).size());
    for (auto _ : state) {
        // Allocated inside the loop, so each pass pays for fresh memory.
        std::vector<std::vector<std::uint8_t>> rows(kBlocks);
        std::vector<std::uint8_t> kept(std::size_t{kBlocks} * kBlockBytes);
        for (std::uint32_t n = 0; n < kBlocks; ++n) {
            rows[n].resize(kBlockBytes);
            const int in = open((files().folder / (std::to_string(n) + ".bmp")).c_str(), O_RDONLY);
            if (in < 0 || pread(in, rows[n].data(), kBlockBytes, rowsAt) != kBlockBytes) {
                state.SkipWithError("reading a file failed");
            }
            close(in);
        }
        for (std::uint32_t n = 0; n < kBlocks; ++n) {
            // Widened before multiplying; the result equals the entry's offset in the directory
            // and also indexes kept.
            const off_t at = static_cast<off_t>(n) * kBlockBytes;
            // The read comes first, as the write replaces those bytes; if it fails or falls short,
            // || skips the write.
            if (pread(fd, kept.data() + at, kBlockBytes, at) != kBlockBytes ||
                pwrite(fd, rows[n].data(), kBlockBytes, at) != kBlockBytes) {
                state.SkipWithError("pread/pwrite failed");
            }
        }
        if (fsync(fd) != 0) state.SkipWithError("fsync failed");
    }
    close(fd);
}

// Wall time is used because waiting for the disk barely shows in CPU time.
BENCHMARK(BM_ImportFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Checked before makeFiles, so a mistyped option leaves no files behind.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    makeFiles();
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    removeFiles();
    if (const std::optional<double> ratio = reporter.ratio("BM_ImportFolder", "BM_Floor")) {
        std::printf("\nBM_ImportFolder / BM_Floor = %.2f (goal: at most 2)\n", *ratio);
    }
    benchmark::Shutdown();
    return 0;
}
