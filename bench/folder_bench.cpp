// texloom-import over a folder of 10,000 and of 100,000 pictures of 4 x 4
// (8-bit blocks end to end, each file an export of its block: its values
// taken as they are), a dry run and a run that writes: a folder is walked
// once, so the time of a picture stays the same from one folder to the
// other. Printed after the runs: each 100,000 over its 10,000 (10 where the
// time grows linearly).
#include "import/arguments.h"
#include "import/import.h"
#include "import_level.h"
#include "level/directory.h"
#include "level/palette.h"
#include "timing_reporter.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSide = 4;
constexpr std::uint32_t kCounts[] = {10000, 100000};

using Files = bench::ImportLevel;

fs::path benchRoot() {
    return fs::temp_directory_path() / ("texloom-folder-bench-" + std::to_string(getpid()));
}

// The level of count blocks and the folder of their pictures, made once.
const Files& filesOf(std::uint32_t count) {
    static std::map<std::uint32_t, Files> made;
    if (const auto found = made.find(count); found != made.end()) return found->second;
    const Files f = bench::writeImportLevel(
        benchRoot() / std::to_string(count), count, kSide,
        [](std::uint32_t n, std::size_t i) { return static_cast<std::uint8_t>(n + i * 3); });
    return made.emplace(count, f).first->second;
}

void importFolder(benchmark::State& state, std::uint32_t count, bool dryRun) {
    const Files& f = filesOf(count);
    ImportArguments args;
    args.pidPath = f.pid.string();
    args.swpPath = f.swp.string();
    args.folderPath = f.folder.string();
    args.dryRun = dryRun;
    for (auto _ : state) {
        std::ostringstream out;
        std::ostringstream err;
        if (runImport(args, out, err) != ExitStatus::success) {
            state.SkipWithError(err.str().c_str());
            break;
        }
    }
    // The time of one picture.
    state.counters["picture"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::string nameOf(bool dryRun, std::uint32_t count) {
    return std::string(dryRun ? "BM_FolderDryRun/" : "BM_FolderRun/") + std::to_string(count);
}

}  // namespace

int main(int argc, char** argv) {
    for (const bool dryRun : {true, false}) {
        for (const std::uint32_t count : kCounts) {
            benchmark::RegisterBenchmark(
                nameOf(dryRun, count).c_str(),
                [count, dryRun](benchmark::State& state) { importFolder(state, count, dryRun); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::error_code ec;
    fs::remove_all(benchRoot(), ec);
    for (const bool dryRun : {true, false}) {
        if (const std::optional<double> ratio =
                reporter.ratio(nameOf(dryRun, kCounts[1]), nameOf(dryRun, kCounts[0]))) {
            std::printf("\n%s / %s = %.1f (linear: 10)", nameOf(dryRun, kCounts[1]).c_str(),
                        nameOf(dryRun, kCounts[0]).c_str(), *ratio);
        }
    }
    std::printf("\n");
    benchmark::Shutdown();
    return 0;
}
