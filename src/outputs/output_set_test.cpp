/*
 * Checks what checkOutput answers for each kind of thing at an output path, and how mayWrite turns
 * a refusal into words. The table's cases run against the same small folder, built anew for each:
 * two level files, an old output and a subfolder. The files are real because level files are
 * recognised by identity and not by name.
 */
#include "outputs/output_set.h"

#include "files/file_identity.h"
#include "files/paths.h"
#include "test_support/case_name.h"
#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using test_support::operator<<;  // cases print as their names

// What is at the output's path, by its name in the scratch folder.
struct OutputCase {
    const char* name;
    std::string path;  // "level.pid", "sub/../level.swp", ... (relative to the folder)
    bool replace;
    OutputCheck check;
};

// The level's files are tried with replace set, to show that even then they are refused. "sub"
// appears twice because the answer depends on the order of the checks: exists without replace,
// notRegular with it.
const OutputCase kOutputs[] = {
    {"NothingThere", "new.bmp", false, OutputCheck::free},
    {"ThePidFile", "level.pid", true, OutputCheck::pidFile},
    {"TheSwpFileByAnotherName", "sub/../level.swp", true, OutputCheck::swpFile},
    {"AFileWithoutReplace", "old.bmp", false, OutputCheck::exists},
    {"AFileToReplace", "old.bmp", true, OutputCheck::free},
    {"AFolderWithoutReplace", "sub", false, OutputCheck::exists},
    {"AFolderToReplace", "sub", true, OutputCheck::notRegular},
};

class CheckOutput : public testing::TestWithParam<OutputCase> {
protected:
    ScratchFolder scratch_ = ScratchFolder::forCurrentTest("outputs-");
};

TEST_P(CheckOutput, NeverLetsTheSetWriteOverTheLevelsFilesOrReplaceUnasked) {
    const OutputCase& c = GetParam();
    const std::string pid = scratch_.write("level.pid", "pid");
    const std::string swp = scratch_.write("level.swp", "swp");
    scratch_.write("old.bmp", "old");
    // Serves as the folder in the way of an output, and lets "sub/../level.swp" resolve where each
    // component must exist.
    std::filesystem::create_directory(scratch_.path("sub"));
    const LevelFiles level{fileIdentity(hostPathAsIs(pid)), fileIdentity(hostPathAsIs(swp))};
    // Without an identity checkOutput skips the comparison and would answer free for level.pid
    // with replace, so a failed setup stops here.
    ASSERT_TRUE(level.pid && level.swp);
    const std::string path = (scratch_.root() / std::filesystem::path(c.path)).string();
    EXPECT_EQ(checkOutput(path, c.replace, level), c.check);
}

INSTANTIATE_TEST_SUITE_P(Paths, CheckOutput, testing::ValuesIn(kOutputs), CaseName());

TEST(MayWrite, RefusesAFileThatIsThereInTheCallersWords) {
    ScratchFolder scratch = ScratchFolder::forCurrentTest("outputs-");
    const std::string path = scratch.write("3.bmp", "an earlier backup");
    // Holds no identities, so only the file's presence and replace decide.
    const LevelFiles level{};
    Failure failure;
    EXPECT_FALSE(mayWrite(path, false, level, "a backup never replaces a file", failure));
    EXPECT_EQ(failure.message, path + " exists; a backup never replaces a file");
    EXPECT_EQ(failure.status, ExitStatus::failure);
    // Where replacing is asked for, the words aren't needed.
    Failure none;
    EXPECT_TRUE(mayWrite(path, true, level, "unused", none));
    EXPECT_EQ(none.message, "");
}

}  // namespace
