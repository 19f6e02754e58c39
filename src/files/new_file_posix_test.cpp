#include "files/new_file.h"

#include <gtest/gtest.h>

namespace {

TEST(FolderOf, PosixPaths) {
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"level.swp", "."},         {"dir/level.swp", "dir"}, {"/level.swp", "/"},
        {"/a/b/level.swp", "/a/b"}, {"../level.swp", ".."},
    };
    for (const auto& c : cases) EXPECT_EQ(folderOf(hostPathAsIs(c.path)).text, c.folder) << c.path;
}

}  // namespace
