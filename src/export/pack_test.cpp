/*
 * Checks the pack from its smallest parts up to a whole run: the file names, one picture's palette
 * and count of black pixels, then the folder runPack writes. The first two call packPictureName
 * and packPicture directly. The last builds two small levels on disk, packs them with one thread
 * and again with 2, 3 and 16, and compares the printed lines and each file's bytes with the first
 * run's.
 */
#include "export/pack.h"

#include "level/directory.h"
#include "level/palette.h"
#include "test_support/case_name.h"
#include "test_support/palettes.h"
#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test_support::operator<<;  // cases print as their names

struct NameCase {
    const char* name;
    std::uint32_t id;
    std::string textureName;
    std::string level;
    std::string expected;
};

class PackName : public testing::TestWithParam<NameCase> {};

TEST_P(PackName, IsTheIdInLowerCaseHex) {
    const NameCase& c = GetParam();
    EXPECT_EQ(packPictureName(c.id, c.textureName, c.level), c.expected);
}

// The cases show that a name loses its folder and ending (Rocks/rock01.bmp gives rock01) and that
// the level comes before it. The last argument names the cases, and googletest takes only unique
// names of letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Names, PackName,
                         testing::Values(NameCase{"idAlone", 0x0BADF00D, "", "", "0badf00d.png"},
                                         NameCase{"leadingZeros", 0x7, "", "", "00000007.png"},
                                         NameCase{"withTheTexturesName", 0xFEEDFACE,
                                                  "Rocks/rock01.bmp", "", "feedface rock01.png"},
                                         NameCase{"aLevelsOwn", 0xFEEDFACE, "", "Be-130",
                                                  "feedface@Be-130.png"},
                                         NameCase{"bothTogether", 0xFEEDFACE, "rock01", "Be-130",
                                                  "feedface@Be-130 rock01.png"}),
                         CaseName());

TEST(PackPicture, IsTheIndicesInThePalettesColours) {
    const std::vector<Colour> colours = test_support::paletteOf(10, 4).colours;
    // Starts at 99 so that the final 0 shows packPicture sets the count and doesn't add to it.
    std::uint64_t black = 99;
    // The highest index, 9, is the last of the ten colours, so the palette must not grow.
    const IndexedPicture picture = packPicture({0, 9, 3, 9, 0, 1}, 3, 2, colours, true, black);
    EXPECT_EQ(picture.width, 3u);
    EXPECT_EQ(picture.height, 2u);
    EXPECT_EQ(picture.indices, (std::vector<std::uint8_t>{0, 9, 3, 9, 0, 1}));
    EXPECT_EQ(picture.palette, colours);
    EXPECT_TRUE(picture.transparentZero);
    EXPECT_EQ(black, 0u);
}

TEST(PackPicture, IndicesPastThePaletteKeepTheirValuesInBlack) {
    const std::vector<Colour> colours = test_support::paletteOf(4, 2).colours;
    std::uint64_t black = 0;
    // With four colours, index 3 is the last inside and 4 the first past them. 200, 4, 200 and 7
    // make the four black pixels, and the highest, 200, stretches the palette to 201.
    const IndexedPicture picture = packPicture({1, 200, 4, 3, 200, 7}, 6, 1, colours, false, black);
    EXPECT_EQ(picture.indices, (std::vector<std::uint8_t>{1, 200, 4, 3, 200, 7}));
    // An ASSERT, since the lines below would read past the end of a shorter palette.
    ASSERT_EQ(picture.palette.size(), 201u);
    EXPECT_EQ(std::vector<Colour>(picture.palette.begin(), picture.palette.begin() + 4), colours);
    for (std::size_t i = 4; i < picture.palette.size(); ++i) {
        EXPECT_EQ(picture.palette[i], Colour{}) << i;
    }
    EXPECT_FALSE(picture.transparentZero);
    EXPECT_EQ(black, 4u);
}

// A level of textures of many sizes, some sharing an ID and some differing
// from a second level's of the same ID: the pack it gives, and every file's
// bytes, must not depend on how many threads encode it.
class PackThreads : public testing::Test {
protected:
    ScratchFolder scratch = ScratchFolder::forCurrentTest("pack-");

    void writeLevel(const std::string& name, std::uint32_t seed) {
        constexpr std::uint32_t kTextures = 40;
        std::vector<unsigned char> palettes;
        for (std::uint32_t p = 0; p < 3; ++p) {
            // The seeds don't depend on the level, so the two levels' palettes match and only
            // pixels can set their pictures apart.
            appendPalette(palettes, test_support::paletteOf(200, p * 11 + 1));
        }
        DirectoryHeader header;
        header.paletteOffset = kGameHeaderSize;
        header.paletteCount = 3;
        // The directory follows the palettes, which are therefore built before the header that
        // holds its offset.
        header.directoryOffset = static_cast<std::uint32_t>(kGameHeaderSize + palettes.size());
        header.textureCount = kTextures;
        std::vector<unsigned char> pid;
        appendGameHeader(pid, header);
        pid.insert(pid.end(), palettes.begin(), palettes.end());
        std::string swp;
        for (std::uint32_t t = 0; t < kTextures; ++t) {
            const std::uint32_t side = 8 << (t % 5);  // 8 to 128
            // swp.size() is read before this block's pixels are added, so it is where the block
            // starts.
            TextureEntry entry{
                kMinEntrySize, static_cast<std::uint32_t>(swp.size()), side, side, side, 8, 0};
            entry.palette = t % 3;
            entry.transparent = t % 2;
            entry.textureId = 0x1000 + t;
            for (std::uint32_t i = 0; i < side * side; ++i) {
                // Every fourth texture differs from level to level.
                const std::uint32_t shift = t % 4 == 0 ? seed : 0;
                // The remainder keeps indices below the palettes' 200 colours. For t = 4 the first
                // pixel is 4 with seed 0 and 9 with seed 5.
                swp += static_cast<char>((i * 7 + i / side * 3 + t + shift) % 200);
            }
            appendEntry(pid, entry);
        }
        // The temporary stream closes at the end of the statement, so the file is complete before
        // runPack reads it.
        std::ofstream(scratch.path(name + ".pid"), std::ios::binary)
            .write(reinterpret_cast<const char*>(pid.data()),
                   static_cast<std::streamsize>(pid.size()));
        std::ofstream(scratch.path(name + ".swp"), std::ios::binary) << swp;
    }

    // The lines and every file of the pack written on that many threads.
    std::pair<std::string, std::map<std::string, std::string>> pack(unsigned threads) {
        ExportArguments args;
        // A folder for each thread count, so no run meets files already there, which it may not
        // overwrite without force.
        args.packDir = scratch.path("pack-" + std::to_string(threads)).string();
        // The order matters: a-130 comes first and gets the plain names, b-130's differing
        // pictures the ones with @b-130.
        args.places = {scratch.path("a-130.pid").string(), scratch.path("b-130.pid").string()};
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(runPack(args, out, err, PackTuning{threads, kPackZlibQuality}),
                  ExitStatus::success)
            << err.str();
        std::map<std::string, std::string> files;
        for (const auto& file : fs::directory_iterator(args.packDir)) {
            std::ifstream in(file.path(), std::ios::binary);
            // The map sorts by name, as directory_iterator gives the files in no set order.
            files[file.path().filename().string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
        std::string lines = out.str();
        // The lines name the folder, which is each run's own.
        for (std::size_t at; (at = lines.find(args.packDir)) != std::string::npos;) {
            lines.replace(at, args.packDir.size(), "PACK");
        }
        return {lines, files};
    }
};

TEST_F(PackThreads, TheSamePackOnAnyNumberOfThreads) {
    writeLevel("a-130", 0);
    writeLevel("b-130", 5);
    const auto one = pack(1);
    // 40 textures of a-130 and b-130's 10 that differ, and the page.
    EXPECT_EQ(one.second.size(), 51u);
    // 0x1004 is texture 4, which the seed shifts; texture 5 is alike in both levels and shares one
    // file.
    EXPECT_EQ(one.second.count("00001004@b-130.png"), 1u);
    EXPECT_EQ(one.second.count("00001005@b-130.png"), 0u);
    // 16 threads may run 64 pictures ahead, more than the pack's 50, so none waits for the writer;
    // 2 threads may run only 8 ahead.
    for (const unsigned threads : {2u, 3u, 16u}) {
        const auto other = pack(threads);
        EXPECT_EQ(other.first, one.first) << threads << " threads";
        // EXPECT_EQ would print both maps, PNG bytes and all, on a failure.
        EXPECT_TRUE(other.second == one.second) << threads << " threads";
    }
}

}  // namespace
