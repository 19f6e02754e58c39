#include "files/new_file.h"

#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(NewFile, IsMadeWholeAndNeverOverAFileThatIsThere) {
    ScratchFolder scratch = ScratchFolder::forCurrentTest("new-file");
    const HostPath made = hostPathAsIs(scratch.path("level.swp.journal").string());
    const unsigned char bytes[] = {1, 2, 3, 0, 255};
    EXPECT_EQ(writeNewFile(made, bytes, sizeof bytes), NewFile::written);
    EXPECT_EQ(contentsOf(scratch.path("level.swp.journal")), std::string("\1\2\3\0\xFF", 5));

    EXPECT_EQ(writeNewFile(made, bytes, 2), NewFile::exists);
    EXPECT_EQ(contentsOf(scratch.path("level.swp.journal")).size(), sizeof bytes);
    std::filesystem::create_directory(scratch.path("folder"));
    EXPECT_EQ(writeNewFile(hostPathAsIs(scratch.path("folder").string()), bytes, 2),
              NewFile::exists);
    EXPECT_EQ(writeNewFile(hostPathAsIs(scratch.path("missing/x.journal").string()), bytes, 2),
              NewFile::failed);

    EXPECT_TRUE(removeFile(made));
    EXPECT_FALSE(std::filesystem::exists(scratch.path("level.swp.journal")));
    EXPECT_TRUE(removeFile(made));  // nothing there: nothing to remove
}

}  // namespace
