#include "import/arguments.h"

#include "test_support/case_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::operator<<;  // cases print as their names

using Words = std::vector<std::string>;

struct ImportCase {
    const char* name;
    Words words;
    Asked asked;
    ImportCommand command;  // for Asked::command
    ImportArguments expected;
};

// The arguments a case expects: the level's files and what follows them.
ImportArguments block(std::uint32_t number, std::string image, std::string bump = {}) {
    ImportArguments a;
    a.pidPath = "a.pid";
    a.swpPath = "a.swp";
    a.blockNumber = number;
    a.imagePath = std::move(image);
    a.bumpPath = std::move(bump);
    return a;
}

ImportArguments folder(std::string path) {
    ImportArguments a;
    a.pidPath = "a.pid";
    a.swpPath = "a.swp";
    a.folderPath = std::move(path);
    return a;
}

template <class Change>
ImportArguments with(ImportArguments a, Change change) {
    change(a);
    return a;
}

class ParseImport : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ParseImport, GivesTheArguments) {
    const ImportCase& c = GetParam();
    const ParsedImport parsed = parseImportArguments(c.words);
    ASSERT_EQ(parsed.asked, c.asked);
    if (c.asked == Asked::command) {
        ASSERT_EQ(parsed.command, c.command);
    }
    const ImportArguments& a = parsed.arguments;
    const ImportArguments& e = c.expected;
    EXPECT_EQ(a.pidPath, e.pidPath);
    EXPECT_EQ(a.swpPath, e.swpPath);
    EXPECT_EQ(a.blockNumber, e.blockNumber);
    EXPECT_EQ(a.imagePath, e.imagePath);
    EXPECT_EQ(a.bumpPath, e.bumpPath);
    EXPECT_EQ(a.folderPath, e.folderPath);
    EXPECT_EQ(a.colours, e.colours);
    EXPECT_EQ(a.dither, e.dither);
    EXPECT_EQ(a.mips, e.mips);
    EXPECT_EQ(a.bumpOnly, e.bumpOnly);
    EXPECT_EQ(a.dryRun, e.dryRun);
    EXPECT_EQ(a.backupDir, e.backupDir);
}

const ImportCase kImportCases[] = {
    {"picture",
     {"a.pid", "a.swp", "12", "t.png"},
     Asked::command,
     ImportCommand::importBlock,
     block(12, "t.png")},
    {"pictureAndBump",
     {"a.pid", "a.swp", "3", "t.bmp", "t.bup"},
     Asked::command,
     ImportCommand::importBlock,
     block(3, "t.bmp", "t.bup")},
    {"bumpOnly",
     {"--bump-only", "a.pid", "a.swp", "3", "t.bup"},
     Asked::command,
     ImportCommand::importBlock,
     with(block(3, "", "t.bup"), [](ImportArguments& a) { a.bumpOnly = true; })},
    {"folder",
     {"a.pid", "a.swp", "saved"},
     Asked::command,
     ImportCommand::importFolder,
     folder("saved")},
    {"optionsBetweenAndAfter",
     {"a.pid", "--dry-run", "a.swp", "saved", "--backup", "old", "--mips", "average"},
     Asked::command,
     ImportCommand::importFolder,
     with(folder("saved"),
          [](ImportArguments& a) {
              a.dryRun = true;
              a.backupDir = "old";
              a.mips = MipRule::average;
          })},
    {"mipsHalve",
     {"--mips", "halve", "a.pid", "a.swp", "0", "t.png"},
     Asked::command,
     ImportCommand::importBlock,
     with(block(0, "t.png"), [](ImportArguments& a) { a.mips = MipRule::halve; })},
    {"lastMipsWins",
     {"--mips", "halve", "--mips", "none", "a.pid", "a.swp", "0", "t.png"},
     Asked::command,
     ImportCommand::importBlock,
     block(0, "t.png")},
    {"map",
     {"--map", "a.pid", "a.swp", "0", "t.bmp"},
     Asked::command,
     ImportCommand::importBlock,
     with(block(0, "t.bmp"), [](ImportArguments& a) { a.colours = ColourRule::map; })},
    {"ditherMaps",
     {"--dither", "a.pid", "a.swp", "0", "t.bmp"},
     Asked::command,
     ImportCommand::importBlock,
     with(block(0, "t.bmp"),
          [](ImportArguments& a) {
              a.colours = ColourRule::map;
              a.dither = true;
          })},
    {"indices",
     {"a.pid", "a.swp", "0", "t.bmp", "--indices"},
     Asked::command,
     ImportCommand::importBlock,
     with(block(0, "t.bmp"), [](ImportArguments& a) { a.colours = ColourRule::indices; })},
    {"largestBlock",
     {"a.pid", "a.swp", "4294967295", "t.png"},
     Asked::command,
     ImportCommand::importBlock,
     block(4294967295u, "t.png")},
    {"dashDashEndsOptions",
     {"--", "a.pid", "a.swp", "1", "--map"},
     Asked::command,
     ImportCommand::importBlock,
     block(1, "--map")},
    {"helpWins", {"a.pid", "--nonsense", "--help"}, Asked::help, {}, {}},
    {"versionFirstWins", {"--version", "--help"}, Asked::version, {}, {}},
    {"helpAfterDashDashIsAName",
     {"--", "a.pid", "a.swp", "--help"},
     Asked::command,
     ImportCommand::importFolder,
     folder("--help")},
};

INSTANTIATE_TEST_SUITE_P(Words, ParseImport, ::testing::ValuesIn(kImportCases), CaseName());

struct WrongCase {
    const char* name;
    Words words;
};

class WrongImport : public ::testing::TestWithParam<WrongCase> {};

TEST_P(WrongImport, IsRefused) {
    EXPECT_EQ(parseImportArguments(GetParam().words).asked, Asked::wrong);
}

const WrongCase kWrongCases[] = {
    {"nothing", {}},
    {"twoNames", {"a.pid", "a.swp"}},
    {"sixNames", {"a.pid", "a.swp", "1", "t.bmp", "t.bup", "x"}},
    {"blockNotANumber", {"a.pid", "a.swp", "1x", "t.bmp"}},
    {"blockNegative", {"a.pid", "a.swp", "-1", "t.bmp"}},
    {"blockTooLarge", {"a.pid", "a.swp", "4294967296", "t.bmp"}},
    {"unknownOption", {"--chain", "a.pid", "a.swp", "saved"}},
    {"mipsWithoutRule", {"a.pid", "a.swp", "saved", "--mips"}},
    {"mipsUnknownRule", {"--mips", "all", "a.pid", "a.swp", "saved"}},
    {"backupWithoutFolder", {"a.pid", "a.swp", "saved", "--backup"}},
    {"backupEmptyFolder", {"--backup", "", "a.pid", "a.swp", "saved"}},
    {"mapAndIndices", {"--map", "--indices", "a.pid", "a.swp", "saved"}},
    {"ditherAndIndices", {"--dither", "--indices", "a.pid", "a.swp", "saved"}},
    {"bumpOnlyFolder", {"--bump-only", "a.pid", "a.swp", "saved"}},
    {"bumpOnlyTwoFiles", {"--bump-only", "a.pid", "a.swp", "1", "t.bmp", "t.bup"}},
    {"bumpOnlyMap", {"--bump-only", "--map", "a.pid", "a.swp", "1", "t.bup"}},
    {"bumpOnlyIndices", {"--bump-only", "--indices", "a.pid", "a.swp", "1", "t.bup"}},
    {"emptyImage", {"a.pid", "a.swp", "1", ""}},
    {"emptyBump", {"a.pid", "a.swp", "1", "t.bmp", ""}},
    {"bumpOnlyEmptyBump", {"--bump-only", "a.pid", "a.swp", "1", ""}},
    {"emptyFolder", {"a.pid", "a.swp", ""}},
};

INSTANTIATE_TEST_SUITE_P(Words, WrongImport, ::testing::ValuesIn(kWrongCases), CaseName());

}  // namespace
