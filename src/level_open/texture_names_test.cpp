/*
 * These tests cover the way from a PID file's path to the names its GRF gives. Each writes small
 * GRF files into a scratch folder, calls levelTextureNames and looks at the path, the note and the
 * names together, since the three tell apart no GRF, a GRF that was refused and one that was read.
 * levelNameOf is tested on paths alone.
 */
#include "level_open/texture_names.h"

#include "io/little_endian.h"
#include "level/packed_source.h"
#include "level/texture_id.h"
#include "test_support/grf_writer.h"
#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(LevelName, IsTheNameBeforeTheLevelsEnding) {
    EXPECT_EQ("TestScene", levelNameOf("../TestScene-130.pid"));
    EXPECT_EQ("be", levelNameOf("C:\\Levels\\be-130.PID"));
    // Just the last ending is cut off, so a name may itself end in -130.
    EXPECT_EQ("a-130", levelNameOf("a-130-130.pid"));
    // The ending belongs to the folder here, and the folder doesn't count.
    EXPECT_EQ("", levelNameOf("dir-130.pid/level.pid"));
    EXPECT_EQ("", levelNameOf("-130.pid"));
    EXPECT_EQ("", levelNameOf("be-131.pid"));
    EXPECT_EQ("", levelNameOf("be.pid"));
}

const std::string kRock = "C:\\Art\\Rock_01.bmp";
const std::uint32_t kRockId = 0x425F974F;  // its ID with no bump map and the diffuse 1.0

// Ends in a slash so that file names can be added to it. The path found keeps the folder as it was
// written, which lets the tests compare whole strings.
std::string folderOf(ScratchFolder& scratch) {
    return scratch.root().string() + "/";
}

// NAME.grf in any letter case of its extension, plain or SZDD-packed.
TEST(LevelTextureNames, ComeFromTheGrfBesideThePid) {
    const test_support::GrfBytes grf = test_support::grfFile({{{kRock, ""}}});
    const unsigned char header[kSzddKeptHeaderSize] = {0x53, 0x5A, 0x44, 0x44, 0x88,
                                                       0xF0, 0x27, 0x33, 'A',  'F'};
    const std::vector<unsigned char> packed = packSzdd(grf.data(), grf.size(), header);
    struct Case {
        const char* file;
        const std::vector<unsigned char>* bytes;
    };
    // Each spelling gets a folder of its own: where file names ignore case, the three would be one
    // file.
    for (const Case& c : {Case{"be.grf", &grf}, Case{"be.GRF", &grf}, Case{"be.Grf", &packed}}) {
        SCOPED_TRACE(c.file);
        ScratchFolder scratch("texture-names");
        // Empty, since the PID file's name is used and its content isn't read.
        scratch.write("be-130.pid", "");
        scratch.write(c.file, *c.bytes);
        // No name in the GRF checks against 7, so one result shows that such an ID is left out.
        const LevelNames got = levelTextureNames(folderOf(scratch) + "be-130.pid", {kRockId, 7});
        EXPECT_EQ(folderOf(scratch) + c.file, got.grfPath);
        EXPECT_EQ("", got.note);
        ASSERT_EQ(1u, got.names.size());
        ASSERT_NE(nullptr, nameOf(got.names, kRockId));
        EXPECT_EQ(kRock, nameOf(got.names, kRockId)->texture);
    }
}

// No GRF, or a PID file not named as a level's: nothing, and nothing to say.
TEST(LevelTextureNames, AreNoneWithoutAGrf) {
    ScratchFolder scratch("texture-names");
    scratch.write("be-130.pid", "");
    // Three near misses: a GRF of another name, one with more after its extension, and a level.grf
    // whose PID file lacks the -130 ending.
    scratch.write("other.grf", test_support::grfFile({{{kRock, ""}}}));
    scratch.write("be.grf.old", test_support::grfFile({{{kRock, ""}}}));
    scratch.write("level.pid", "");
    scratch.write("level.grf", test_support::grfFile({{{kRock, ""}}}));
    for (const char* pid : {"be-130.pid", "level.pid"}) {
        SCOPED_TRACE(pid);
        const LevelNames got = levelTextureNames(folderOf(scratch) + pid, {kRockId});
        EXPECT_EQ("", got.grfPath);
        EXPECT_EQ("", got.note);
        EXPECT_TRUE(got.names.empty());
    }
}

// A GRF that can't be had whole gives no names and says why, once.
TEST(LevelTextureNames, AreNoneFromAGrfThatDoesntFit) {
    test_support::GrfBytes grf = test_support::grfFile({{{kRock, ""}}});
    const unsigned char header[kSzddKeptHeaderSize] = {0x53, 0x5A, 0x44, 0x44, 0x88,
                                                       0xF0, 0x27, 0x33, 'A',  'F'};
    std::vector<unsigned char> packed = packSzdd(grf.data(), grf.size(), header);
    packed[10] += 1;  // its length one more than it unpacks to
    // Done after packing, so the packed copy holds a sound GRF and has a wrong length as its one
    // fault.
    grf[0] ^= 1;
    struct Case {
        const std::vector<unsigned char>* bytes;
        std::string why;
    };
    std::vector<unsigned char> claiming = packed;
    // Offset 13 is the highest byte of the length, and 0x10 there alone makes 268435456, exactly
    // the limit, which would still pass. The lower bytes keep the packed length, which takes the
    // sum over it.
    claiming[13] = 0x10;  // a length of 256 MiB and more
    for (const Case& c :
         {Case{&grf, "its first word isn't 0x0ACEBABE"},
          Case{&claiming, "it is SZDD-packed, and its length says " +
                              std::to_string(get32le(claiming.data() + 10)) +
                              " bytes, more than a GRF read for names (268435456)"},
          Case{&packed, "it is SZDD-packed, and its length says " + std::to_string(grf.size() + 1) +
                            " bytes but it unpacks to " + std::to_string(grf.size())}}) {
        SCOPED_TRACE(c.why);
        ScratchFolder scratch("texture-names");
        scratch.write("be-130.pid", "");
        scratch.write("be.grf", *c.bytes);
        const std::string folder = folderOf(scratch);
        const LevelNames got = levelTextureNames(folder + "be-130.pid", {kRockId});
        // The path is given even though the file was refused.
        EXPECT_EQ(folder + "be.grf", got.grfPath);
        EXPECT_EQ("no texture names from " + folder + "be.grf: " + c.why, got.note);
        EXPECT_TRUE(got.names.empty());
    }
}

}  // namespace
