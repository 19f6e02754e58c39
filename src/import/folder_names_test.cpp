/*
 * Runs classifyFolderName over a table of names, each row a test of its own. For a name that gives
 * a number, the kind, the number and the part are compared; for one passed over or refused, the
 * kind is compared and a reason must be there. The wording of the reasons can therefore change
 * without a test failing.
 */
#include "import/folder_names.h"

#include "test_support/case_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::operator<<;  // cases print as their names

// In rows passed over or refused, number and part only fill the row; the test doesn't compare
// them.
struct NameCase {
    const char* name;
    std::string file;
    NameKind kind;
    std::uint32_t number;
    FilePart part;
};

class FolderNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FolderNames, TellWhereTheFileGoes) {
    const NameCase& c = GetParam();
    const FolderName found = classifyFolderName(c.file);
    EXPECT_EQ(found.kind, c.kind);
    if (c.kind == NameKind::block || c.kind == NameKind::textureId) {
        EXPECT_EQ(found.number, c.number);
        EXPECT_EQ(found.part, c.part);
    } else {
        EXPECT_FALSE(found.why.empty());
    }
}

// Short forms that keep each row of the table on one line.
constexpr auto picture = FilePart::picture;
constexpr auto bump = FilePart::bump;
constexpr auto block = NameKind::block;
constexpr auto id = NameKind::textureId;
constexpr auto over = NameKind::passedOver;
constexpr auto refused = NameKind::refused;

// Several rows sit on either side of a limit: 4294967295 and 4294967296 for the largest block
// number, and seven, eight and nine digits for the length that makes an ID. A new rule in the
// classifier needs rows for both its sides here.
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
};

// GoogleTest wants the generated names unique within the suite, so no two rows may share a name.
INSTANTIATE_TEST_SUITE_P(Names, FolderNames, ::testing::ValuesIn(kNames), CaseName());

}  // namespace
