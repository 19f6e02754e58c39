// The fixture of the guarded write's tests: a small SWP file of its own,
// its time set back, opened as a run opens it.
#pragma once

#include "files/file_time.h"
#include "level/swap_patch.h"
#include "patch/guarded_write.h"
#include "test_support/bytes.h"
#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace guarded_write_test {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kFileSize = 400;

// An 8-bit block of width x height at offset, rows pitch bytes apart.
inline ChainBlock block8(std::uint32_t number, std::uint32_t offset, std::uint32_t width,
                         std::uint32_t height, std::uint32_t pitch) {
    return ChainBlock{number, TextureEntry{56, offset, width, height, pitch, 8, 0}};
}

// Three blocks as a plan lists them, the second overlapping the first, so
// that putting them back must undo writes over writes.
inline std::vector<ChainBlock> threeBlocks() {
    return {block8(4, 10, 8, 4, 12), block8(9, 40, 6, 3, 6), block8(17, 200, 10, 10, 10)};
}

// The plan's blocks with no images, for the checks that don't write.
inline std::vector<BlockPatch> withoutImages(const std::vector<ChainBlock>& blocks) {
    std::vector<BlockPatch> plan;
    for (const ChainBlock& block : blocks) plan.push_back(BlockPatch{block, {}, {}});
    return plan;
}

// Every block of the plan with an image of its own, as a plan of one image
// per block has them: block i all of value 0xA0 + i.
inline std::vector<BlockPatch> perBlockImages(const std::vector<ChainBlock>& blocks) {
    std::vector<BlockPatch> plan;
    for (const ChainBlock& b : blocks) {
        const auto value = static_cast<std::uint8_t>(0xA0 + plan.size());
        plan.push_back(BlockPatch{
            b,
            IndexImage{
                b.entry.width, b.entry.height,
                std::vector<std::uint8_t>(std::size_t{b.entry.width} * b.entry.height, value)},
            {}});
    }
    return plan;
}

class GuardedWriteTest : public testing::Test {
protected:
    void SetUp() override {
        original_ = test_support::pattern(kFileSize);
        path_ = hostPath(scratch_.write("level.swp", original_));
        oldTime_ = *readLastWriteTime(path_);
        oldTime_.count -= 1000 * kFileTimeUnitsPerSecond;
        ASSERT_TRUE(writeLastWriteTime(path_, oldTime_));
        ASSERT_EQ(openSwapFile(path_, swap_), SwapOpen::opened);
    }
    void TearDown() override {
        setSwapWriter(nullptr);
        closeSwapFile(swap_);
    }

    Bytes onDisk(const std::string& name = "level.swp") {
        std::ifstream in(scratch_.path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    ScratchFolder scratch_ = ScratchFolder::forCurrentTest("guarded-");
    Bytes original_;
    HostPath path_;
    FileTime oldTime_;
    SwapFile swap_;
};

}  // namespace guarded_write_test
