/*
 * Checks replaceExtension as a change of text alone: no path here has to exist, and both
 * separators count as ordinary characters.
 */
#include "files/paths.h"

#include <gtest/gtest.h>

namespace {

struct ExtensionCase {
    const char* path;
    const char* extension;
    const char* expected;
};

TEST(ReplaceExtension, CutsAtTheLastDotOfTheWholePath) {
    const ExtensionCase cases[] = {
        {"..\\TestScene-130.pid", ".swp", "..\\TestScene-130.swp"},
        {"level", ".swp", "level.swp"},        // no '.': appended
        {"dir.v2\\level", ".swp", "dir.swp"},  // '.' only in a directory name
        {"maps/dir.v2/level", ".swp", "maps/dir.swp"},
        {"a.b.bmp", ".bup", "a.b.bup"},  // only the last '.'
        {"", ".swp", ".swp"},
        {"name.", ".bup", "name.bup"},
    };
    // EXPECT, not ASSERT, so one wrong case doesn't hide those after it.
    for (const ExtensionCase& c : cases) {
        EXPECT_EQ(replaceExtension(c.path, c.extension), c.expected) << "path: " << c.path;
    }
}

// Longer than the 260 characters of Windows' MAX_PATH, so a path held in a buffer of that size
// would come out cut.
TEST(ReplaceExtension, KeepsLongPathsWhole) {
    const std::string longPath = std::string(600, 'x') + ".pid";
    EXPECT_EQ(replaceExtension(longPath, ".swp"), std::string(600, 'x') + ".swp");
}

}  // namespace
