/*
 * The tests here open levels written into a scratch folder and hold the resulting Failure to its
 * exact message and status. Tables of cases drive openPid, blockRefusal and openSwp, while single
 * tests cover a whole level, the block number check and the form of a swap source that isn't
 * there. Swap sources that should open are the plain image or the same image run through the
 * packers, so each must read back as that image. Damaged ones are a good source with one byte
 * changed, or a few bytes written by hand to reach one fault.
 */
#include "level_open/level_open.h"

#include "level/directory.h"
#include "level/packed_source.h"
#include "level/palette.h"
#include "test_support/case_name.h"
#include "test_support/palettes.h"
#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

using test_support::operator<<;  // cases print as their names

// What opening a PID file of these bytes says; a null bytes is no file, and
// a folder one that is a folder.
struct OpenCase {
    const char* name;
    // What the test puts at the path before opening it: a file of the bytes, nothing, or a folder.
    enum { file, none, folder } what;
    std::vector<std::uint8_t> bytes;
    // The % stands for the path, which is known only once the scratch folder exists. Each case
    // needs one, since the test replaces it without looking whether it was found.
    std::string words;  // after the path, or before it for a file that can't be opened
    ExitStatus status;
};

// The value as four bytes, lowest first, as the PID file holds its words: 304 is 0x130 and gives
// 0x30, 0x01, 0, 0.
std::vector<std::uint8_t> word(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// The values one after another with nothing between them, so three values make a file of 12 bytes.
std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> values) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t value : values) {
        const std::vector<std::uint8_t> one = word(value);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

// TooShortForTheMagicWord holds the lower two bytes of 304, so a right beginning isn't enough, and
// it gets the same words as a wrong first word. HeaderCutShort has the right first word but ends
// after 12 bytes, so it gets past the magic word and fails on the header.
const OpenCase kOpenCases[] = {
    {"NoSuchFile", OpenCase::none, {}, "can't open PID file %: no such file", ExitStatus::failure},
    {"Folder",
     OpenCase::folder,
     {},
     "can't open PID file %: not a regular file",
     ExitStatus::failure},
    {"BadMagicWord", OpenCase::file, words({305, 16, 16, 0}),
     "% is not a valid PID file: its first word isn't 304", ExitStatus::invalidLevel},
    {"TooShortForTheMagicWord",
     OpenCase::file,
     {0x30, 0x01},
     "% is not a valid PID file: its first word isn't 304",
     ExitStatus::invalidLevel},
    {"HeaderCutShort", OpenCase::file, words({304, 16, 16}),
     "% is not a valid PID file: the header is cut short", ExitStatus::invalidLevel},
};

// GoogleTest builds the fixture anew for each case, so a file or folder left by one case isn't met
// through another's scratch_ object.
class OpenPid : public testing::TestWithParam<OpenCase> {
protected:
    ScratchFolder scratch_ = ScratchFolder::forCurrentTest("level-open-");
};

TEST_P(OpenPid, RefusesWhatIsNoDirectoryInWordsWithoutAProgramsName) {
    const OpenCase& c = GetParam();
    const std::string path = scratch_.path("level.pid").string();
    // For none neither line applies, and the path leads to nothing.
    if (c.what == OpenCase::file) scratch_.write("level.pid", c.bytes);
    if (c.what == OpenCase::folder) std::filesystem::create_directory(path);
    Level level;
    Failure failure;
    EXPECT_FALSE(openPid(path, level, failure));
    std::string expected = c.words;
    // With no % in the words, find would give npos and replace would throw, which fails the case.
    expected.replace(expected.find('%'), 1, path);
    EXPECT_EQ(failure.message, expected);
    EXPECT_EQ(failure.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Files, OpenPid, testing::ValuesIn(kOpenCases), CaseName());

// Builds the smallest level with a palette: the header, one palette and one directory entry,
// packed end to end in that order, beside a plain SWP file of four bytes.
TEST(OpenLevel, ReadsTheHeaderThePalettesAndWhichFilesTheyAre) {
    ScratchFolder scratch = ScratchFolder::forCurrentTest("level-open-");
    DirectoryHeader header;
    header.paletteOffset = kGameHeaderSize;
    header.paletteCount = 1;
    std::vector<unsigned char> pid;
    std::vector<unsigned char> palette;
    appendPalette(palette, test_support::paletteOf(40, 100));
    // The palette has to be in its buffer by now, since the directory starts after the header and
    // the palette's bytes. The header is written only afterwards, when both offsets are known.
    header.directoryOffset = static_cast<std::uint32_t>(kGameHeaderSize + palette.size());
    header.textureCount = 1;
    appendGameHeader(pid, header);
    pid.insert(pid.end(), palette.begin(), palette.end());
    appendEntry(pid, TextureEntry{56, 0, 2, 2, 2, 8, 0, 0, 0, 0, 0});
    const std::string pidPath =
        scratch.write("level.pid", std::vector<std::uint8_t>(pid.begin(), pid.end()));
    const std::string swpPath = scratch.write("level.swp", std::vector<std::uint8_t>(4, 1));

    Level level;
    Failure failure;
    ASSERT_TRUE(openLevel(pidPath, swpPath, level, failure)) << failure.message;
    EXPECT_EQ(level.header.textureCount, 1u);
    EXPECT_EQ(level.header.paletteCount, 1u);
    const Palette* found = nullptr;
    // Palette offset or number 0 aside, the status alone doesn't prove that found was set, so the
    // pointer is checked before its colours are counted.
    EXPECT_EQ(findPalette(level.palettes, 0, found).status, PaletteStatus::read);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->colours.size(), 40u);
    // Both identities must be there before the next line looks into them; an empty optional can't
    // be dereferenced.
    ASSERT_TRUE(level.files.pid && level.files.swp);
    EXPECT_NE(*level.files.pid, *level.files.swp);
    // The source is plain by its name, so swp reads from the file itself and swpFile stays open.
    EXPECT_TRUE(level.swpFile.is_open());
}

// No file is opened: the check needs just the path for its words and the texture count. With 4
// textures, number 3 is the last that passes and 4 the first refused.
TEST(CheckBlockNumber, SaysWhichBlocksTheLevelHas) {
    Level level;
    level.pidPath = "a.pid";
    Failure failure;
    level.header.textureCount = 4;
    EXPECT_TRUE(checkBlockNumber(level, 3, failure));
    EXPECT_FALSE(checkBlockNumber(level, 4, failure));
    EXPECT_EQ(failure.message, "a.pid holds 4 textures, 0 to 3; there is no block 4");
    EXPECT_EQ(failure.status, ExitStatus::invalidLevel);
    // Without textures there is no range to name (the last number would be 0 - 1, which wraps in
    // an unsigned count), so even block 0 is refused, in words of their own.
    level.header.textureCount = 0;
    EXPECT_FALSE(checkBlockNumber(level, 0, failure));
    EXPECT_EQ(failure.message, "a.pid holds no textures; there is no block 0");
}

// What each refusal of checkBlock becomes: the line of a program that reads
// or writes the block, and the words after "it" of the contact sheet.
struct RefusalCase {
    const char* name;
    BlockCheck check;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t depth;
    // The message of blockRefusal for block 3, with a.pid and b.swp as the level's paths.
    std::string line;
    ExitStatus status;
    // What blockCheckWords says with no swpPath, so without the block's size and the SWP file's
    // name that the line may carry.
    std::string words;
};

// The check's result is handed in, not found by checkBlock, so no SWP file is needed. A bad depth
// or an empty block is blamed on the PID file, while the next two name the SWP file; all four are
// invalidLevel. An SWP file that can't be read is the one plain failure, and has no words about
// the block.
const RefusalCase kRefusals[] = {
    {"UnsupportedDepth", BlockCheck::unsupportedDepth, 4, 2, 24,
     "a.pid is not a valid PID file: block 3 has 24 bits per pixel, not 8 or 16",
     ExitStatus::invalidLevel, "it has 24 bits per pixel, not 8 or 16"},
    {"NoPixels", BlockCheck::noPixels, 0, 2, 8,
     "a.pid is not a valid PID file: block 3 has no pixels (0 x 2)", ExitStatus::invalidLevel,
     "it has no pixels"},
    {"TooLarge", BlockCheck::tooLarge, 4, 2, 16,
     "block 3 (4 x 2) is larger than the SWP file b.swp", ExitStatus::invalidLevel,
     "it is larger than the SWP file"},
    {"OutsideFile", BlockCheck::outsideFile, 4, 2, 8, "block 3 lies outside the SWP file b.swp",
     ExitStatus::invalidLevel, "it lies outside the SWP file"},
    {"SwpFileUnreadable", BlockCheck::ioFailed, 4, 2, 8, "can't read the SWP file b.swp",
     ExitStatus::failure, ""},
};

class BlockRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(BlockRefusal, PutsTheCheckIntoWordsOnce) {
    const RefusalCase& c = GetParam();
    Level level;
    level.pidPath = "a.pid";
    level.swpPath = "b.swp";
    TextureEntry entry;
    entry.width = c.width;
    entry.height = c.height;
    entry.depth = c.depth;
    const Failure failure = blockRefusal(level, 3, entry, c.check);
    EXPECT_EQ(failure.message, c.line);
    EXPECT_EQ(failure.status, c.status);
    EXPECT_EQ(blockCheckWords(c.check, entry, "it"), c.words);
}

INSTANTIATE_TEST_SUITE_P(Checks, BlockRefusal, testing::ValuesIn(kRefusals), CaseName());

// The swap source in each form, opened: the image the level reads, or the
// refusal of a damaged one.
using Bytes = std::vector<unsigned char>;

// Fifteen bytes, the number the size refusals below name. The last three repeat the first three,
// which gives a packer a match to find, and 0 and 0xFF show that bytes outside text come through
// unchanged. It has to stay above kSources, which is filled from it at program start in order of
// definition.
const Bytes kImage = {'t', 'e', 'x', 't', 'u', 'r', 'e', 's', 0, 1, 2, 0xFF, 't', 'e', 'x'};
// The SZDD signature of eight bytes, the mode 'A' at offset 8 and one more kept byte. The unpacked
// length follows at offset 10 and isn't part of this array, since packSzdd gets it from the image.
const unsigned char kSzddHeader[kSzddKeptHeaderSize] = {0x53, 0x5A, 0x44, 0x44, 0x88,
                                                        0xF0, 0x27, 0x33, 'A',  0};

Bytes spz() {
    return packSpz(kImage.data(), kImage.size());
}

Bytes szdd() {
    return packSzdd(kImage.data(), kImage.size(), kSzddHeader);
}

// The file with byte at set to value.
Bytes withByte(Bytes file, std::size_t at, unsigned char value) {
    // The file is a copy, so the caller's bytes stay as they were; at throws for an offset past
    // the end instead of writing there.
    file.at(at) = value;
    return file;
}

struct SourceCase {
    const char* name;
    const char* file;
    Bytes bytes;
    // Compared for refused sources too, since swapSourceForm must name the form even of a damaged
    // one.
    SourceForm form;           // for a source that opens
    std::string refusal = "";  // after the path: a damaged source, refused as invalidLevel
};

// The size cases change the lowest byte of the stored length: offset 0 in an SPZ file, offset 10
// in an SZDD file. In the two hand-written streams bytes 0 to 3 are the size 3, byte 4 has no bit
// set and so announces matches, and the match starts at byte 5. The first stream has just one byte
// of that match. The second has both, but nothing was unpacked before it, so the ring has no bytes
// to copy.
const SourceCase kSources[] = {
    {"Spz", "be-130.spz", spz(), SourceForm::spz},
    {"SpzUpperCase", "BE-130.SPZ", spz(), SourceForm::spz},
    {"Szdd", "be-130.spp", szdd(), SourceForm::szdd},
    {"SzddMixedCase", "be-130.Spp", szdd(), SourceForm::szdd},
    {"SppWithoutTheMagicIsPlain", "be-130.spp", kImage, SourceForm::plain},
    {"Swp", "be-130.swp", kImage, SourceForm::plain},
    {"SpzSizeWordOneMore", "be-130.spz", withByte(spz(), 0, 16), SourceForm::spz,
     " is not a valid packed swap file: its size word says 16 bytes but it unpacks to 15"},
    {"SzddLengthOneLess", "be-130.spp", withByte(szdd(), 10, 14), SourceForm::szdd,
     " is not a valid packed swap file: its length says 14 bytes but it unpacks to 15"},
    {"SpzTooShort", "be-130.spz", Bytes{15, 0, 0}, SourceForm::spz,
     " is not a valid packed swap file: it is too short for its header (3 bytes, the header "
     "has 4)"},
    {"SzddModeB", "be-130.spp", withByte(szdd(), 8, 'B'), SourceForm::szdd,
     " is not a valid packed swap file: it is not SZDD mode A (its mode byte is 0x42)"},
    {"SpzEndsInsideAMatch", "be-130.spz", Bytes{3, 0, 0, 0, 0x00, 0xEE}, SourceForm::spz,
     " is not a valid packed swap file: it ends inside a match (at byte 5)"},
    {"SpzReadsUnwrittenRing", "be-130.spz", Bytes{3, 0, 0, 0, 0x00, 0xEF, 0xF0}, SourceForm::spz,
     " is not a valid packed swap file: a match reads ring bytes never written (at byte 5)"},
};

class OpenSwp : public testing::TestWithParam<SourceCase> {
protected:
    ScratchFolder scratch_ = ScratchFolder::forCurrentTest("level-open-");
};

TEST_P(OpenSwp, ReadsTheImageOfEveryFormOrRefusesADamagedOne) {
    const SourceCase& c = GetParam();
    const std::string path =
        scratch_.write(c.file, std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
    // Asked by path alone, before the level is opened.
    EXPECT_EQ(swapSourceForm(path), c.form);

    Level level;
    Failure failure;
    const bool opened = openSwp(path, level, failure);
    // An empty refusal marks a source that must open. For the others the test ends here, as there
    // is no image to compare.
    if (!c.refusal.empty()) {
        ASSERT_FALSE(opened);
        EXPECT_EQ(failure.message, path + c.refusal);
        EXPECT_EQ(failure.status, ExitStatus::invalidLevel);
        return;
    }
    ASSERT_TRUE(opened) << failure.message;
    EXPECT_EQ(level.source.form, c.form);
    // A packed source is read from swpImage in memory, so its file isn't held open through
    // swpFile.
    EXPECT_EQ(level.swpFile.is_open(), c.form == SourceForm::plain);
    // Reads from where openSwp left the stream up to its end, so this also fails if the stream
    // doesn't stand at the first byte or has bytes left over.
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(level.swp), std::istreambuf_iterator<char>()),
              kImage);
    // The identity is of the source file, and is needed for a packed one as well.
    ASSERT_TRUE(level.files.swp);
}

INSTANTIATE_TEST_SUITE_P(Sources, OpenSwp, testing::ValuesIn(kSources), CaseName());

// A source that isn't there has the form its name gives: a .spz is packed
// by its name alone, a .spp only with the SZDD magic it can't have.
TEST(SwapSourceForm, OfAFileThatIsntThere) {
    EXPECT_EQ(swapSourceForm("no-such-folder/be-130.spz"), SourceForm::spz);
    EXPECT_EQ(swapSourceForm("no-such-folder/be-130.SPP"), SourceForm::plain);
    EXPECT_EQ(swapSourceForm("no-such-folder/be-130.swp"), SourceForm::plain);
}

}  // namespace
