// The packed sources against Debian's mscompress, an independent SZDD packer
// (mscompress) and unpacker (msexpand): each reads what the other writes, to
// the same bytes, and our packer's files are about as small as its. The
// tools must be installed (scripts/install-deps): without them every test
// here fails.
#include "level/packed_source.h"

#include "test_support/case_name.h"
#include "test_support/packed_inputs.h"
#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_support::operator<<;  // cases print as their names

using Bytes = std::vector<unsigned char>;

const unsigned char kHeader[kSzddKeptHeaderSize] = {0x53, 0x5A, 0x44, 0x44, 0x88,
                                                    0xF0, 0x27, 0x33, 'A',  0};

// Runs a command line of sh; true when it exits with 0.
bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// Fails the test when the tool isn't on the PATH.
void needTool(const char* tool) {
    ASSERT_TRUE(run(std::string("command -v ") + tool + " >/dev/null"))
        << tool << " is missing: install Debian's mscompress (scripts/install-deps)";
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ToolCase {
    const char* name;
    Bytes image;
};

std::vector<ToolCase> toolCases() {
    using namespace test_support;
    return {
        {"empty", {}},
        {"one_byte", {0x5A}},
        {"sixteen_bytes", randomBytes(16)},
        {"seventeen_bytes", randomBytes(17)},
        {"random_4095", randomBytes(4095)},
        {"random_4096", randomBytes(4096)},
        {"random_4097", randomBytes(4097)},
        {"random_20k", randomBytes(20 * 1024)},
        {"zeros_20k", Bytes(20 * 1024, 0)},
        {"spaces_20k", Bytes(20 * 1024, ' ')},
        {"text_50k", textBytes(50 * 1024)},
        {"runs_50k", randomWithRuns(50 * 1024)},
        {"textures_300k", textureSwapImage(300 * 1024)},
    };
}

// mscompress packs files of fewer than 16 bytes wrong (msexpand doesn't give
// them back either): those are for msexpand alone.
constexpr std::size_t kLeastMscompressPacks = 16;

std::vector<ToolCase> mscompressCases() {
    std::vector<ToolCase> cases;
    for (ToolCase& c : toolCases()) {
        if (c.image.size() >= kLeastMscompressPacks) cases.push_back(std::move(c));
    }
    return cases;
}

class ToolTest : public testing::TestWithParam<ToolCase> {
protected:
    ScratchFolder folder = ScratchFolder::forCurrentTest("packed-");
};

using MscompressTest = ToolTest;

TEST_P(ToolTest, MsexpandUnpacksOurSzdd) {
    needTool("msexpand");
    const Bytes& image = GetParam().image;
    const std::string packed =
        folder.write("image.spp", packSzdd(image.data(), image.size(), kHeader));
    const std::string out = folder.path("image.out").string();
    ASSERT_TRUE(run("msexpand < '" + packed + "' > '" + out + "'"));
    EXPECT_EQ(readFile(out), image);
}

TEST_P(MscompressTest, WeUnpackItsSzdd) {
    needTool("mscompress");
    const Bytes& image = GetParam().image;
    const std::string plain = folder.write("image.sp", image);
    // mscompress writes NAME_ beside NAME.
    ASSERT_TRUE(run("mscompress '" + plain + "' >/dev/null"));
    const Bytes file = readFile(plain + "_");
    ASSERT_GE(file.size(), kSzddHeaderSize);
    EXPECT_EQ(sourceFormOf("image.spp", file.data(), file.size()), SourceForm::szdd);
    const Unpacked unpacked = unpackSzdd(file.data(), file.size());
    ASSERT_EQ(unpacked.fault, UnpackFault::none) << unpackReason(unpacked);
    EXPECT_EQ(unpacked.image, image);
}

INSTANTIATE_TEST_SUITE_P(Images, ToolTest, testing::ValuesIn(toolCases()), CaseName());
INSTANTIATE_TEST_SUITE_P(Images, MscompressTest, testing::ValuesIn(mscompressCases()), CaseName());

struct RatioCase {
    const char* name;
    Bytes image;
};

std::vector<RatioCase> ratioCases() {
    using namespace test_support;
    return {
        {"text", textBytes(200 * 1024)},
        {"texture_swap_image", textureSwapImage(1024 * 1024)},
        {"random_with_runs", randomWithRuns(200 * 1024)},
    };
}

class RatioTest : public testing::TestWithParam<RatioCase> {
protected:
    ScratchFolder folder = ScratchFolder::forCurrentTest("packed-");
};

// The same LZSS over the same ring: ours is at most 3 % larger than
// mscompress's (smaller is fine).
TEST_P(RatioTest, OursIsAsSmallAsMscompresss) {
    needTool("mscompress");
    const Bytes& image = GetParam().image;
    const std::string plain = folder.write("image.sp", image);
    ASSERT_TRUE(run("mscompress '" + plain + "' >/dev/null"));
    const std::size_t theirs = readFile(plain + "_").size();
    const std::size_t ours = packSzdd(image.data(), image.size(), kHeader).size();
    std::printf("%s: %zu bytes, ours %zu, mscompress's %zu (%.2f %%)\n", GetParam().name,
                image.size(), ours, theirs, 100.0 * ours / theirs);
    EXPECT_LE(ours, theirs + theirs * 3 / 100);
    // A real reduction, so that the comparison says something.
    EXPECT_LT(theirs, image.size() * 3 / 4);
}

INSTANTIATE_TEST_SUITE_P(Images, RatioTest, testing::ValuesIn(ratioCases()), CaseName());

}  // namespace
