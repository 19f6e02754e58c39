// Mapping a 2048 x 2048 picture of all-different colours (the worst case:
// no colour's choice is ever reused) to a palette of 256 colours, beside the
// reference it must agree with: a full search of the palette for every
// pixel; and dithering the same picture, beside its
// own full search and against the plain mapping's time. The set-up checks
// that each pair gives the same index for every pixel; the ratios are
// printed at the end (of the medians when repetitions are asked for:
// --benchmark_repetitions=5).
#include "colour/colour_map.h"
#include "timing_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kSide = 2048;

struct Inputs {
    RgbaImage picture;
    Palette palette;
};

Inputs& inputs() {
    static Inputs in;
    return in;
}

// Pixel i has colour i times an odd number, modulo 2^24: all different, and
// spread over the whole cube rather than along one edge of it.
void makeInputs() {
    Inputs& in = inputs();
    in.picture = {kSide, kSide, std::vector<std::uint8_t>(std::size_t{kSide} * kSide * 4)};
    for (std::uint32_t i = 0; i < kSide * kSide; ++i) {
        const std::uint32_t colour = (i * 2654435761u) & 0xFFFFFF;
        in.picture.pixels[std::size_t{i} * 4 + 0] = static_cast<std::uint8_t>(colour >> 16);
        in.picture.pixels[std::size_t{i} * 4 + 1] = static_cast<std::uint8_t>(colour >> 8);
        in.picture.pixels[std::size_t{i} * 4 + 2] = static_cast<std::uint8_t>(colour);
        in.picture.pixels[std::size_t{i} * 4 + 3] = 255;
    }
    std::mt19937 random(17);
    std::uniform_int_distribution<int> channel(0, 255);
    for (std::uint32_t i = 0; i < kMaxPaletteColours; ++i) {
        in.palette.colours.push_back({static_cast<std::uint8_t>(channel(random)),
                                      static_cast<std::uint8_t>(channel(random)),
                                      static_cast<std::uint8_t>(channel(random))});
    }
}

std::vector<std::uint8_t> fullSearch(const RgbaImage& picture, const Palette& palette) {
    const PreparedPalette prepared = preparePalette(palette, MapRules{});
    std::vector<std::uint8_t> indices(std::size_t{picture.width} * picture.height);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::uint8_t* p = picture.pixels.data() + i * 4;
        indices[i] = nearestByFullSearch(prepared, p[0], p[1], p[2], p[3]);
    }
    return indices;
}

// The number of pixels the mapping and the full search disagree on.
std::size_t disagreements() {
    const Inputs& in = inputs();
    const std::vector<std::uint8_t> fast =
        mapToPalette(in.picture, in.palette, MapRules{}).indices.pixels;
    const std::vector<std::uint8_t> full = fullSearch(in.picture, in.palette);
    if (fast.size() != full.size()) return full.size();
    std::size_t count = 0;
    for (std::size_t i = 0; i < full.size(); ++i) count += fast[i] != full[i];
    return count;
}

// The number of pixels dithering through the lattice and by the full search
// disagree on.
std::size_t ditherDisagreements() {
    const Inputs& in = inputs();
    const MapRules rules{false, 256, true};
    const std::vector<std::uint8_t> fast =
        mapToPalette(in.picture, in.palette, rules).indices.pixels;
    const std::vector<std::uint8_t> full =
        ditherByFullSearch(in.picture, in.palette, rules).indices.pixels;
    if (fast.size() != full.size()) return full.size();
    std::size_t count = 0;
    for (std::size_t i = 0; i < full.size(); ++i) count += fast[i] != full[i];
    return count;
}

void BM_MapToPalette(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        MapResult result = mapToPalette(in.picture, in.palette, MapRules{});
        benchmark::DoNotOptimize(result.indices.pixels.data());
    }
}

void BM_FullSearch(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        std::vector<std::uint8_t> indices = fullSearch(in.picture, in.palette);
        benchmark::DoNotOptimize(indices.data());
    }
}

void BM_Dither(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        MapResult result = mapToPalette(in.picture, in.palette, MapRules{false, 256, true});
        benchmark::DoNotOptimize(result.indices.pixels.data());
    }
}

void BM_DitherFullSearch(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        MapResult result = ditherByFullSearch(in.picture, in.palette, MapRules{false, 256, true});
        benchmark::DoNotOptimize(result.indices.pixels.data());
    }
}

BENCHMARK(BM_MapToPalette)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FullSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Dither)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DitherFullSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    makeInputs();
    const std::size_t wrong = disagreements();
    if (wrong != 0) {
        std::fprintf(stderr, "mapToPalette and the full search disagree on %zu pixels\n", wrong);
        return 1;
    }
    std::printf("mapToPalette gives the full search's index for all %u pixels\n", kSide * kSide);
    const std::size_t wrongDithered = ditherDisagreements();
    if (wrongDithered != 0) {
        std::fprintf(stderr, "dithering and its full search disagree on %zu pixels\n",
                     wrongDithered);
        return 1;
    }
    std::printf("dithering gives its full search's index for all %u pixels\n", kSide * kSide);
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const std::optional<double> ratio = reporter.ratio("BM_FullSearch", "BM_MapToPalette")) {
        // Both pay a pixel's 4 CIEDE2000 comparisons, which a picture of all
        // different colours never shares: the search for the 4 alone is what
        // the lattice speeds up.
        std::printf("\nBM_FullSearch / BM_MapToPalette = %.1f\n", *ratio);
    }
    if (const std::optional<double> ratio = reporter.ratio("BM_Dither", "BM_MapToPalette")) {
        std::printf("BM_Dither / BM_MapToPalette = %.2f (goal: at most 1.5)\n", *ratio);
    }
    if (const std::optional<double> ratio = reporter.ratio("BM_DitherFullSearch", "BM_Dither")) {
        std::printf("BM_DitherFullSearch / BM_Dither = %.1f\n", *ratio);
    }
    benchmark::Shutdown();
    return 0;
}
