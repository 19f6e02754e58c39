/*
 * Runs parsePackName over a table of file names, some that the pack grammar accepts and some that
 * it passes over. Each row becomes one test instance, whose outcome depends on the name alone, as
 * no file is opened. A helper at the end turns the file name into an instance name that GoogleTest
 * accepts.
 */
#include "import/pack_names.h"

#include "test_support/case_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

using test_support::operator<<;  // cases print as their names

// For a name that is passed over, id and level are fillers (0 and empty) that the test doesn't
// compare.
struct NameCase {
    const char* name;
    bool picture;
    std::uint32_t id;
    // Compared with its letter case kept: be-130 stays lower case, BE-130 upper.
    const char* level;
};

class PackNames : public testing::TestWithParam<NameCase> {};

TEST_P(PackNames, AreReadAsTheExportWritesThem) {
    const NameCase& c = GetParam();
    const PackName found = parsePackName(c.name);
    EXPECT_EQ(found.picture, c.picture);
    if (c.picture) {
        EXPECT_EQ(found.id, c.id);
        EXPECT_EQ(found.level, c.level);
    } else {
        // Only the presence of a reason is checked, so its wording can change without touching the
        // table.
        EXPECT_FALSE(found.why.empty());
    }
}

// In "0a1b2c3d @x.png" the blank comes straight after the 8 digits, so @x belongs to the texture's
// name and the level stays empty.
INSTANTIATE_TEST_SUITE_P(
    Names, PackNames,
    testing::Values(
        NameCase{"0a1b2c3d.png", true, 0x0a1b2c3d, ""},
        NameCase{"0A1B2C3D.PNG", true, 0x0a1b2c3d, ""},
        NameCase{"ffffffff.jpeg", true, 0xffffffff, ""}, NameCase{"00000000.Tga", true, 0, ""},
        NameCase{"0a1b2c3d.bmp", true, 0x0a1b2c3d, ""},
        NameCase{"0a1b2c3d.jpg", true, 0x0a1b2c3d, ""},
        NameCase{"0a1b2c3d@be-130.png", true, 0x0a1b2c3d, "be-130"},
        NameCase{"0a1b2c3d@BE-130 rock01.png", true, 0x0a1b2c3d, "BE-130"},
        NameCase{"0a1b2c3d rock01.png", true, 0x0a1b2c3d, ""},
        NameCase{"0a1b2c3d rock 01.v2.png", true, 0x0a1b2c3d, ""},
        NameCase{"0a1b2c3d @x.png", true, 0x0a1b2c3d, ""},
        // No ID at the start, or more after it than the name allows.
        NameCase{"index.html", false, 0, ""}, NameCase{"notes.txt", false, 0, ""},
        NameCase{"0a1b2c3.png", false, 0, ""}, NameCase{"0a1b2c3d5.png", false, 0, ""},
        NameCase{"0a1b2c3g.png", false, 0, ""}, NameCase{"0a1b2c3d_rock.png", false, 0, ""},
        NameCase{"0a1b2c3d@.png", false, 0, ""}, NameCase{"0a1b2c3d@ rock.png", false, 0, ""},
        NameCase{"0a1b2c3d", false, 0, ""}, NameCase{"12345678.bup", false, 0, ""},
        NameCase{"0a1b2c3d.png.part", false, 0, ""}, NameCase{"0a1b2c3d.xcf", false, 0, ""}),
    [](const testing::TestParamInfo<NameCase>& info) {
        // A file's name as an instance's: its letters and digits only.
        std::string name;
        for (const char c : std::string(info.param.name)) {
            const bool alnum =
                (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            name += alnum ? c : '_';
        }
        // The index keeps instance names unique where two file names differ only in replaced
        // characters; the first row gives 0a1b2c3d_png_0.
        return name + "_" + std::to_string(info.index);
    });

}  // namespace
