#include "files/new_file.h"

#include <gtest/gtest.h>

namespace {

TEST(FolderOf, WindowsPaths) {
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"level.swp", "."},
        {"dir\\level.swp", "dir"},
        {"dir/level.swp", "dir"},
        {"C:\\level.swp", "C:\\"},
        {"C:level.swp", "C:."},
        {"\\level.swp", "\\"},
        {"C:\\a\\b\\x.swp", "C:\\a\\b"},
        {"..\\level.swp", ".."},
    };
    for (const auto& c : cases) EXPECT_EQ(folderOf(hostPathAsIs(c.path)).text, c.folder) << c.path;
}

}  // namespace
