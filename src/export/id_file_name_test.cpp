/*
 * Checks by exact strings the leaf cut from a texture's name, the file names built from it and the
 * list's form of a name.
 */
#include "export/id_file_name.h"

#include "export/list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NameLeaf, IsTheNamesLeafWithoutItsExtensionInFileNameLetters) {
    // The UTF-8 letter's two bytes each become '_', which with ')' and '+' makes the four at the
    // end of "my_rock__old____". The dot in "dir.v2" belongs to the folder and cuts nothing.
    const struct {
        std::string name, leaf;
    } cases[] = {
        {"C:\\Art\\Rock_01.bmp", "Rock_01"},
        {"textures/rock-b.BMP", "rock-b"},
        {"Map\\be\\anim.01.bmp", "anim_01"},
        {"my rock (old)+\xC3\xA9.tga", "my_rock__old____"},
        {"noextension", "noextension"},
        {"dir.v2\\plain", "plain"},
        {"folder\\", ""},
        {".bmp", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.leaf, nameLeaf(c.name));
    }
}

TEST(IdFileName, IsTheIdTheLevelAndTheNamesLeaf) {
    EXPECT_EQ("5e2148f0 ring.png", idFileName(0x5e2148f0, "C:\\demo\\ring.bmp", ".png"));
    EXPECT_EQ("0000abcd@TestScene-130 ring.bup",
              idFileName(0xabcd, "demo/ring.bmp", ".bup", "TestScene-130"));
    EXPECT_EQ("5e2148f0.png", idFileName(0x5e2148f0, "", ".png"));
    // A name that is a lone separator has no leaf, so no blank follows the level.
    EXPECT_EQ("5e2148f0@be-130.png", idFileName(0x5e2148f0, "\\", ".png", "be-130"));
}

// The list's name: never two blanks in a row, no control bytes; "-" for none.
TEST(ListedName, KeepsTheColumnsApart) {
    EXPECT_EQ("C:\\My Art\\rock.bmp", listedName("C:\\My Art\\rock.bmp"));
    // The literal is split because the d would otherwise be read as part of the hex escape. Of the
    // three blanks the first stays and the other two become '?'.
    EXPECT_EQ("a ??b?c?d", listedName("a   b\tc\x7F"
                                      "d"));
    EXPECT_EQ("caf\xC3\xA9.bmp", listedName("caf\xC3\xA9.bmp"));
    EXPECT_EQ("-", listedName(""));
}

}  // namespace
