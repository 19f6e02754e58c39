/*
 * Checks the naming rules on plain strings, with no folder or file needed. A table of names goes
 * through classifyFolderName, one test to a row, and a separate test passes such results on to
 * forLevel for levels that match, differ or have no name.
 */
#include "import/folder_names.h"

#include "test_support/case_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::operator<<;  // cases print as their names

// One row: a file name and what it should be read as. For names passed over or refused, number,
// part and level aren't compared, so those rows hold 0 and picture merely to fill the fields.
struct NameCase {
    const char* name;
    std::string file;
    NameKind kind;
    std::uint32_t number;
    FilePart part;
    // Left off in most rows; for a block or an ID the test then expects an empty level.
    std::string level = {};  // an ID's @NAME-130 part: NAME
};

class FolderNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FolderNames, TellWhereTheFileGoes) {
    const NameCase& c = GetParam();
    const FolderName found = classifyFolderName(c.file);
    EXPECT_EQ(found.kind, c.kind);
    if (c.kind == NameKind::block || c.kind == NameKind::textureId) {
        EXPECT_EQ(found.number, c.number);
        EXPECT_EQ(found.part, c.part);
        EXPECT_EQ(found.level, c.level);
    } else {
        // Only the presence of a reason is checked, so its wording can change without touching the
        // table.
        EXPECT_FALSE(found.why.empty());
    }
}

// Short names that keep each row of the table on one line.
constexpr auto picture = FilePart::picture;
constexpr auto bump = FilePart::bump;
constexpr auto block = NameKind::block;
constexpr auto id = NameKind::textureId;
constexpr auto over = NameKind::passedOver;
constexpr auto refused = NameKind::refused;

// Several rows depend on the order of the checks. ".bmp" is passed over as a hidden file before
// its extension is looked at. "12345678" is read as hex, giving 0x12345678, while the nine digits
// of "123456789" are too many for an ID and fall through to the decimal reading. "0a1b2c3d4" is
// too long for an ID as well, but its letters rule out a block number. In "a@b-1-130" only the
// final "-130" is cut off, so the level is "a@b-1".
const NameCase kNames[] = {
    {"exportedBitmap", "12.bmp", block, 12, picture},
    {"exportedBump", "12.bup", block, 12, bump},
    {"png", "0.png", block, 0, picture},
    {"tga", "7.tga", block, 7, picture},
    {"jpg", "7.jpg", block, 7, picture},
    {"jpeg", "7.jpeg", block, 7, picture},
    {"extensionInUpperCase", "7.PNG", block, 7, picture},
    {"bumpInMixedCase", "7.BuP", block, 7, bump},
    {"leadingZeros", "007.bmp", block, 7, picture},
    {"largestBlock", "4294967295.bmp", block, 4294967295u, picture},
    {"textureId", "0a1b2c3d.png", id, 0x0a1b2c3d, picture},
    {"textureIdInUpperCase", "0A1B2C3D.BUP", id, 0x0a1b2c3d, bump},
    // Eight digits are an ID, never a block number.
    {"eightDecimalDigitsAreAnId", "12345678.bmp", id, 0x12345678, picture},
    {"hidden", ".3.bmp", over, 0, picture},
    {"dsStore", ".DS_Store", over, 0, picture},
    {"thumbs", "Thumbs.db", over, 0, picture},
    {"thumbsLowerCase", "thumbs.db", over, 0, picture},
    {"desktopIni", "desktop.ini", over, 0, picture},
    {"contactSheetPage", "index.html", over, 0, picture},
    {"partialExport", "3.bmp.123456.part", over, 0, picture},
    {"partialDownload", "3.png.PART", over, 0, picture},
    {"otherName", "stripes.bmp", refused, 0, picture},
    {"sheetPicture", "sheet-3.png", refused, 0, picture},
    {"noExtension", "3", refused, 0, picture},
    {"otherExtension", "3.gif", refused, 0, picture},
    {"emptyStem", ".bmp", over, 0, picture},
    {"noStem", "x.", refused, 0, picture},
    {"signedNumber", "+3.bmp", refused, 0, picture},
    {"blockPast32Bits", "4294967296.bmp", refused, 0, picture},
    {"nineHexDigits", "0a1b2c3d4.png", refused, 0, picture},
    {"sevenHexDigits", "a1b2c3d.png", refused, 0, picture},
    {"oldBackupName", "3.bmp.old", refused, 0, picture},
    // After the ID: the level, a blank and the texture's name, which isn't read.
    {"idAndName", "5e2148f0 ring.png", id, 0x5e2148f0, picture},
    {"idAndNameOfBlanksAndDots", "5E2148F0 my ring.v2.BUP", id, 0x5e2148f0, bump},
    {"idAndBlank", "5e2148f0 .png", id, 0x5e2148f0, picture},
    {"idOfALevel", "5e2148f0@TestScene-130.png", id, 0x5e2148f0, picture, "TestScene"},
    {"idOfALevelAndName", "5e2148f0@be-130 ring 01.bmp", id, 0x5e2148f0, picture, "be"},
    {"levelOfAtsAndDashes", "5e2148f0@a@b-1-130.png", id, 0x5e2148f0, picture, "a@b-1"},
    {"levelWithoutItsNumber", "5e2148f0@be.png", refused, 0, picture},
    {"levelOfAnotherNumber", "5e2148f0@be-131.png", refused, 0, picture},
    {"levelWithoutItsName", "5e2148f0@-130.png", refused, 0, picture},
    {"levelEmpty", "5e2148f0@ ring.png", refused, 0, picture},
    {"idRunOn", "5e2148f0x.png", refused, 0, picture},
    {"idRunOnInDigits", "5e2148f01 ring.png", refused, 0, picture},
    {"blockAndName", "12 ring.png", refused, 0, picture},
    {"blankFirst", " 5e2148f0.png", refused, 0, picture},
    {"nineDecimalDigitsAreABlock", "123456789.bmp", block, 123456789, picture},
};

// Gives the TEST_P above its rows; a row added to kNames runs with no other change.
INSTANTIATE_TEST_SUITE_P(Names, FolderNames, ::testing::ValuesIn(kNames), CaseName());

// In a folder for one level, a file for another level's is passed over, a
// file for this level's (in any letter case) and a file for any level taken.
TEST(FolderNamesForALevel, PassOverAnotherLevelsFiles) {
    // The ID is valid, so only the level "be" against "TestScene" can cause the passing over.
    const FolderName other = forLevel(classifyFolderName("5e2148f0@be-130 ring.png"), "TestScene");
    EXPECT_EQ(NameKind::passedOver, other.kind);
    EXPECT_EQ("a file for the level be-130", other.why);
    // The level outlives the change of kind, in the letter case the file name had.
    EXPECT_EQ("be", other.level);
    // The first two match the level with and without regard to letter case; the last two name no
    // level, so they fit whichever level is being imported.
    for (const char* file : {"5e2148f0@testscene-130 ring.png", "5e2148f0@TestScene-130.png",
                             "5e2148f0 ring.png", "5e2148f0.png"}) {
        // The loop runs the same checks for four names, so a failure has to say which one it was
        // on.
        SCOPED_TRACE(file);
        const FolderName taken = forLevel(classifyFolderName(file), "TestScene");
        EXPECT_EQ(NameKind::textureId, taken.kind);
        EXPECT_EQ(0x5e2148f0u, taken.number);
    }
    // A PID file not named NAME-130.pid has no level name: every level's
    // file is another's.
    EXPECT_EQ(NameKind::passedOver, forLevel(classifyFolderName("5e2148f0@be-130.png"), "").kind);
    // Only texture IDs are tied to a level: a block number is taken even where the level has no
    // name.
    EXPECT_EQ(NameKind::block, forLevel(classifyFolderName("3.png"), "").kind);
    // A refused name must stay refused and not become one passed over, since readFolder stops the
    // import on the first and merely notes the second.
    EXPECT_EQ(NameKind::refused, forLevel(classifyFolderName("x.png"), "be").kind);
}

}  // namespace
