/*
 * Checks that hostPath puts '/' for each backslash of a typed path, first in the text alone, then
 * by reaching a real file.
 */
#include "files/paths.h"

#include "files/file_time.h"
#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(HostPath, BackslashActsAsDirectorySeparator) {
    EXPECT_EQ(hostPath("..\\TestScene-130.pid").text, "../TestScene-130.pid");
    EXPECT_EQ(hostPath("a\\b/c.swp").text, "a/b/c.swp");
    EXPECT_EQ(hostPath("plain.bmp").text, "plain.bmp");
}

// Here a backslash left in place would be part of a file name that doesn't exist, and no time
// would come back.
TEST(HostPath, FileIsOpenedThroughBackslashPath) {
    ScratchFolder scratch("hostpath");
    std::filesystem::create_directories(scratch.path("sub"));
    scratch.write("sub/x.pid", "x");
    const std::string typed = scratch.root().string() + "\\sub\\x.pid";
    EXPECT_TRUE(readLastWriteTime(hostPath(typed)).has_value());
}

}  // namespace
