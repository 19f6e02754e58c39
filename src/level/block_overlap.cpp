#include "level/block_overlap.h"

#include <algorithm>
#include <queue>
#include <tuple>

namespace {

// A block's pixels as runs of bytes, pitch apart: its rows, or where rows
// touch or overlap (a pitch up to a row's length) one run from its first
// byte to its last. A block's runs never share a byte with one another.
struct Runs {
    std::size_t block = 0;     // its place in the list
    std::uint64_t start = 0;   // the first run's first byte
    std::uint64_t end = 0;     // past the last run's last byte
    std::uint64_t pitch = 0;   // from one run's start to the next
    std::uint64_t length = 0;  // the bytes of one run
    std::uint64_t count = 0;
};

Runs runsOf(const BlockLayout& l, std::size_t block) {
    const std::uint64_t end = blockEnd(l);
    if (l.rows == 1 || l.pitch <= l.rowBytes)
        return Runs{block, l.offset, end, 0, end - l.offset, 1};
    return Runs{block, l.offset, end, l.pitch, l.rowBytes, l.rows};
}

bool startsBefore(const Runs& a, const Runs& b) {
    return std::tie(a.start, a.block) < std::tie(b.start, b.block);
}

// Run k of the cluster's runs[i], which starts at start.
struct RunAt {
    std::uint64_t start = 0;
    std::size_t i = 0;
    std::uint64_t k = 0;
};

// The lowest byte two blocks of a cluster share. Their runs are merged in
// the order of their first bytes (a heap holding each block's next run): a
// run that starts before the furthest end of the runs taken before it
// shares its first byte with the run of that end, which is another block's.
// Each run is taken once, so two interleaved blocks of H rows take of the
// order of H steps.
std::optional<SharedByte> sharedInCluster(const Runs* runs, std::size_t n) {
    const auto later = [](const RunAt& a, const RunAt& b) {
        return std::tie(a.start, a.i) > std::tie(b.start, b.i);
    };
    std::priority_queue<RunAt, std::vector<RunAt>, decltype(later)> next(later);
    for (std::size_t i = 0; i < n; ++i) next.push(RunAt{runs[i].start, i, 0});
    std::uint64_t furthest = 0;
    std::size_t holder = 0;
    while (!next.empty()) {
        const RunAt at = next.top();
        next.pop();
        const Runs& r = runs[at.i];
        if (at.start < furthest) {
            const std::size_t a = runs[holder].block;
            return SharedByte{std::min(a, r.block), std::max(a, r.block), at.start};
        }
        // Within the block's span, so below 2^64.
        const std::uint64_t end = at.start + r.length;
        if (end > furthest) {
            furthest = end;
            holder = at.i;
        }
        if (at.k + 1 < r.count) next.push(RunAt{at.start + r.pitch, at.i, at.k + 1});
    }
    return std::nullopt;
}

}  // namespace

std::optional<SharedByte> lowestSharedByte(const std::vector<BlockLayout>& blocks) {
    std::vector<Runs> runs;
    runs.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].rows == 0 || blocks[i].rowBytes == 0) continue;
        runs.push_back(runsOf(blocks[i], i));
    }
    std::sort(runs.begin(), runs.end(), startsBefore);
    // Blocks whose spans cross make a cluster, each cluster's bytes apart
    // from every other's; only within one are rows compared, and the
    // clusters come in the order of their bytes.
    for (std::size_t first = 0; first < runs.size();) {
        std::size_t past = first + 1;
        std::uint64_t end = runs[first].end;
        while (past < runs.size() && runs[past].start < end) {
            end = std::max(end, runs[past].end);
            ++past;
        }
        if (past - first > 1) {
            if (const std::optional<SharedByte> shared =
                    sharedInCluster(runs.data() + first, past - first)) {
                return shared;
            }
        }
        first = past;
    }
    return std::nullopt;
}
