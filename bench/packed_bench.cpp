// Packing and unpacking a 10 MiB swap image as a .spz, for inputs of each
// kind: textures with their mip levels, text, random bytes (all literals),
// zeros (all matches of 18) and 16-bit words counting up (strings that
// differ only far into them, the binary tree's hard case). Each pack is
// checked to unpack to its image first; the times are per 10 MiB. Beside
// them the classic binary-tree encoder's packing of the same inputs.
#include "level/packed_source.h"
#include "test_support/classic_lzss.h"
#include "test_support/packed_inputs.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kSize = 10u << 20;

Bytes countingWords(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t word = i / 2;
        bytes[i] = static_cast<unsigned char>(i % 2 == 0 ? word & 0xFF : (word >> 8) & 0xFF);
    }
    return bytes;
}

enum Input { textures, text, randomBytes, zeros, counting };

const Bytes& input(Input which) {
    static const Bytes kInputs[] = {
        test_support::textureSwapImage(kSize),
        test_support::textBytes(kSize),
        test_support::randomBytes(kSize),
        Bytes(kSize, 0),
        countingWords(kSize),
    };
    return kInputs[which];
}

void Pack(benchmark::State& state) {
    const Bytes& image = input(static_cast<Input>(state.range(0)));
    Bytes file = packSpz(image.data(), image.size());
    const Unpacked check = unpackSpz(file.data(), file.size());
    if (check.fault != UnpackFault::none || check.image != image) {
        std::fprintf(stderr, "the packed image doesn't unpack to itself\n");
        std::abort();
    }
    for (auto _ : state) {
        file = packSpz(image.data(), image.size());
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
    state.counters["packed_percent"] = 100.0 * static_cast<double>(file.size()) / image.size();
}

// The classic binary-tree encoder over the same ring, for comparison.
void PackClassic(benchmark::State& state) {
    const Bytes& image = input(static_cast<Input>(state.range(0)));
    Bytes stream;
    for (auto _ : state) {
        stream = test_support::classicLzss(image.data(), image.size(), 0, 4078);
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
    state.counters["packed_percent"] =
        100.0 * static_cast<double>(stream.size() + 4) / image.size();
}

void Unpack(benchmark::State& state) {
    const Bytes& image = input(static_cast<Input>(state.range(0)));
    const Bytes file = packSpz(image.data(), image.size());
    for (auto _ : state) {
        const Unpacked unpacked = unpackSpz(file.data(), file.size());
        benchmark::DoNotOptimize(unpacked.image.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}

void inputs(benchmark::internal::Benchmark* b) {
    b->ArgName("input");
    for (int which : {textures, text, randomBytes, zeros, counting}) b->Arg(which);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(Pack)->Apply(inputs);
BENCHMARK(PackClassic)->Apply(inputs);
BENCHMARK(Unpack)->Apply(inputs);

}  // namespace

BENCHMARK_MAIN();
