/*
 * Checks the stages that lead from a texture's entry to a page of pictures: the colours chosen for
 * it, the RGBA pixels made from them, the note on what is odd and the HTML around it. The colour
 * cases go through a whole level file built in memory and read back by readPalettes. The note and
 * page tests start from cells filled in by hand, so the reasons and counts in them are set here,
 * not worked out. The page tests look for fragments of the HTML, so markup outside those fragments
 * can change without failing them.
 */
#include "export/sheet.h"

#include "level/directory.h"
#include "level/palette.h"
#include "test_support/case_name.h"
#include "test_support/palettes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test_support::operator<<;  // cases print as their names

using test_support::paletteOf;

// The palettes of a level in the game's layout, read in one walk: 0 of 256
// colours, 1 of 40, 2 claiming more colours than a palette has.
LevelPalettes levelPalettes() {
    std::vector<unsigned char> chunks;
    appendPalette(chunks, paletteOf(256, 3));
    appendPalette(chunks, paletteOf(40, 100));
    appendPalette(chunks, paletteOf(kMaxPaletteColours + 1, 7));
    DirectoryHeader header;
    // The same header is written into the file and handed to readPalettes, so its offsets must
    // match the bytes laid out below: the chunks right after the game header, the directory where
    // they end.
    header.paletteOffset = kGameHeaderSize;
    header.paletteCount = 3;
    header.directoryOffset = static_cast<std::uint32_t>(kGameHeaderSize + chunks.size());
    std::vector<unsigned char> pid;
    appendGameHeader(pid, header);
    pid.insert(pid.end(), chunks.begin(), chunks.end());
    // Built from a range, the string keeps the zero bytes among the file's data.
    std::istringstream in(std::string(pid.begin(), pid.end()));
    return readPalettes(in, header);
}

// n must not exceed the palette's colour count, or the range runs past its end; the callers take
// 64 of 256.
std::vector<Colour> firstColours(const Palette& palette, std::size_t n) {
    return std::vector<Colour>(palette.colours.begin(),
                               palette.colours.begin() + static_cast<std::ptrdiff_t>(n));
}

// One texture's depth and palette number with the colours expected for it. An empty greyReason
// means the level's own palette was used; any other text goes with grey colours.
struct ColoursCase {
    const char* name;
    std::uint32_t depth;
    std::uint32_t palette;
    std::vector<Colour> colours;
    std::string greyReason;
};

class SheetColoursOf : public testing::TestWithParam<ColoursCase> {};

TEST_P(SheetColoursOf, AreThePalettesOrGreyWithTheReason) {
    const ColoursCase& c = GetParam();
    // The braces stop short of the palette, so it is set on its own line.
    TextureEntry entry{56, 0, 4, 4, 4, c.depth, 0};
    entry.palette = c.palette;
    const SheetColours colours = sheetColours(levelPalettes(), entry);
    EXPECT_EQ(colours.colours, c.colours);
    EXPECT_EQ(colours.greyReason, c.greyReason);
}

// At 16 bits only the first 64 colours count: palette 0 is cut from 256 to 64, while palette 1
// keeps all its 40. Grey is cut the same way. The level has palettes 0 to 2, so 3 is the first
// number past them. Palette 2 is refused with its own reason, and palettes 0 and 1 stay usable
// beside it.
INSTANTIATE_TEST_SUITE_P(
    Blocks, SheetColoursOf,
    testing::Values(
        ColoursCase{"eightBitWholePalette", 8, 0, paletteOf(256, 3).colours, ""},
        ColoursCase{"eightBitShortPalette", 8, 1, paletteOf(40, 100).colours, ""},
        ColoursCase{"sixteenBitFirst64", 16, 0, firstColours(paletteOf(256, 3), 64), ""},
        ColoursCase{"sixteenBitShortPalette", 16, 1, paletteOf(40, 100).colours, ""},
        ColoursCase{"noPalette", 8, kNoPalette, greyPalette().colours, "the block has no palette"},
        ColoursCase{"noPalette16Bit", 16, kNoPalette, firstColours(greyPalette(), 64),
                    "the block has no palette"},
        ColoursCase{"pastTheLevelsPalettes", 8, 3, greyPalette().colours,
                    "the level has no palette 3"},
        ColoursCase{"refusedPalette", 8, 2, greyPalette().colours, "palette 2 claims 257 colours"}),
    CaseName());

// With three colours, indices 3 and 255 lie past the end: both come out black and opaque and are
// counted. Index 0 keeps its colour bytes when transparent; only its alpha drops to 0.
TEST(SheetPicture, IsRgbaInTheColoursWithIndex0TransparentWhereFlagged) {
    const std::vector<Colour> colours = {{1, 2, 3}, {10, 20, 30}, {100, 110, 120}};
    const std::vector<std::uint8_t> indices = {0, 1, 2, 3, 255, 0};
    // Starts at a wrong value to show that the count is set, not added to: adding 2 would leave
    // 101.
    std::uint64_t black = 99;
    const RgbaImage transparent = sheetPicture(indices, 3, 2, colours, true, black);
    EXPECT_EQ(transparent.width, 3u);
    EXPECT_EQ(transparent.height, 2u);
    // red, green, blue, alpha: a colour's blue is its first byte.
    const std::vector<std::uint8_t> expected = {3, 2, 1, 0,   30, 20, 10, 255, 120, 110, 100, 255,
                                                0, 0, 0, 255, 0,  0,  0,  255, 3,   2,   1,   0};
    EXPECT_EQ(transparent.pixels, expected);
    EXPECT_EQ(black, 2u);

    const RgbaImage opaque = sheetPicture(indices, 3, 2, colours, false, black);
    // Alpha is the fourth byte of each pixel, so the loop visits bytes 3, 7 and so on up to 23.
    for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) EXPECT_EQ(opaque.pixels[i], 255);
    // The same two indices are past the colours again; a count carried over from the first call
    // would be 4.
    EXPECT_EQ(black, 2u);
}

// A cell with nothing odd about it, which the other helpers change in one respect. The ID has
// leading zeros so that the page tests can see it padded to eight digits, 00abcdef.
SheetCell cell(std::uint32_t number, std::uint32_t width, std::uint32_t height) {
    SheetCell c;
    c.number = number;
    c.entry = TextureEntry{56, 0, width, height, width, 8, 0};
    c.entry.palette = 1;
    c.entry.textureId = 0x00ABCDEF;
    c.shown = true;
    return c;
}

struct NoteCase {
    const char* name;
    SheetCell cell;
    std::string note;
};

SheetCell withGrey() {
    SheetCell c = cell(4, 8, 8);
    c.greyReason = "the block has no palette";
    return c;
}

// The note takes both numbers from the cell, so they needn't agree with any real picture.
SheetCell withBlack(std::uint64_t pixels, std::uint32_t colours) {
    SheetCell c = cell(5, 8, 8);
    c.blackPixels = pixels;
    c.paletteColours = colours;
    return c;
}

SheetCell notShown() {
    SheetCell c = cell(9, 8, 8);
    c.shown = false;
    c.notShown = "it lies outside the SWP file";
    return c;
}

class SheetNoteOf : public testing::TestWithParam<NoteCase> {};

// An empty note is expected for a cell with nothing to report. The counts of 1 check the singular
// of both "pixel" and "colour".
TEST_P(SheetNoteOf, SaysWhatIsOdd) {
    EXPECT_EQ(sheetNote(GetParam().cell), GetParam().note);
}

INSTANTIATE_TEST_SUITE_P(
    Cells, SheetNoteOf,
    testing::Values(NoteCase{"plain", cell(0, 8, 8), ""},
                    NoteCase{"grey", withGrey(), "grey (the block has no palette)"},
                    NoteCase{"blackPixels", withBlack(12, 10),
                             "12 pixels black (indices past palette 1's 10 colours)"},
                    NoteCase{"oneBlackPixelOneColour", withBlack(1, 1),
                             "1 pixel black (indices past palette 1's 1 colour)"},
                    NoteCase{"notShown", notShown(),
                             "can't be shown: it lies outside the SWP file"}),
    CaseName());

// Block 12 is second in the list, yet its picture, id and caption all carry 12: they follow the
// cell's number, not its position.
TEST(SheetPage, ShowsEachPictureAtItsSizeUnderItsNumberAndId) {
    const std::string page = sheetPage("a.pid", "a.swp", {cell(0, 300, 260), cell(12, 8, 4)});
    EXPECT_NE(page.find("<title>a.pid: 2 textures</title>"), std::string::npos);
    EXPECT_NE(page.find("<img src=\"sheet-0.png\" width=\"300\" height=\"260\" alt=\"block 0\">"),
              std::string::npos);
    EXPECT_NE(page.find("<figure id=\"block-12\"><img src=\"sheet-12.png\" width=\"8\" "
                        "height=\"4\" alt=\"block 12\"><figcaption><b>block 12</b><br>8 x 4<br>ID "
                        "00abcdef<br>8-bit, palette 1</figcaption></figure>"),
              std::string::npos);
}

TEST(SheetPage, ListsATextureThatCantBeShownWithoutAPicture) {
    const std::string page = sheetPage("a.pid", "a.swp", {notShown()});
    EXPECT_NE(page.find("<title>a.pid: 1 texture</title>"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_NE(page.find("<figure id=\"block-9\" class=\"none\"><figcaption>"), std::string::npos);
    EXPECT_NE(page.find("can't be shown: it lies outside the SWP file"), std::string::npos);
}

TEST(SheetPage, NamesAreEscapedAndOtherEncodingsReplaced) {
    // A name with markup, a Latin-1 byte, a valid two-byte sequence, an
    // overlong one and a cut-off one at the end.
    const std::string page = sheetPage("<b>&\"\xE9\xC3\xA9\xC0\xAF.pid", "x\xE2\x82", {});
    const std::string replaced = "\xEF\xBF\xBD";
    // Each byte that isn't part of valid UTF-8 gets its own replacement character: one for E9,
    // whose next byte can't continue it, two for the overlong C0 AF, while C3 A9 passes through.
    // The cut-off E2 82 at the end of the second name gives two more.
    EXPECT_NE(page.find("<h1>&lt;b&gt;&amp;&quot;" + replaced + "\xC3\xA9" + replaced + replaced +
                        ".pid</h1>"),
              std::string::npos);
    EXPECT_NE(page.find(" and x" + replaced + replaced + ":"), std::string::npos);
    EXPECT_EQ(page.find("<b>&"), std::string::npos);
}

// A texture's checked name under its number, escaped; a parent entry
// marked; the style for both only on a page that has either.
TEST(SheetPage, ShowsTheNameAndMarksAnUndrawnParent) {
    SheetCell named = cell(3, 8, 4);
    named.name = "C:\\Art\\<Rock>.bmp";
    SheetCell parent = cell(7, 8, 4);
    parent.undrawn = true;
    const std::string page = sheetPage("a.pid", "a.swp", {named, parent});
    EXPECT_NE(page.find("<figcaption><b>block 3</b><br><span class=\"name\">C:\\Art\\&lt;Rock&gt;"
                        ".bmp</span><br>8 x 4<br>ID 00abcdef<br>8-bit, palette 1</figcaption>"),
              std::string::npos);
    // The parent has no name, so its caption goes straight from the number to the size; the mark
    // comes last.
    EXPECT_NE(page.find("<figcaption><b>block 7</b><br>8 x 4<br>ID 00abcdef<br>8-bit, palette "
                        "1<br><span class=\"undrawn\">a bump map's parent entry, which the game "
                        "never draws</span></figcaption>"),
              std::string::npos);
    EXPECT_NE(page.find(".name {"), std::string::npos);
    // Either cell alone brings in the whole style, so .undrawn is there even for the cell that
    // only has a name.
    for (const SheetCell& one : {named, parent}) {
        EXPECT_NE(sheetPage("a.pid", "a.swp", {one}).find(".undrawn {"), std::string::npos);
    }
    const std::string plain = sheetPage("a.pid", "a.swp", {cell(3, 8, 4)});
    EXPECT_EQ(plain.find(".name"), std::string::npos);
    EXPECT_EQ(plain.find("undrawn"), std::string::npos);
}

}  // namespace
