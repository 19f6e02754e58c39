/*
 * Runs parseImportArguments over two tables of command lines. The first holds those that give a
 * command, the help or the version, and compares the result field by field with arguments put
 * together by small helpers. The second holds refused lines and compares the whole message. The
 * paths in the cases are plain words that the parser hands back, so a new case is just one more
 * table entry.
 */
#include "import/arguments.h"

#include "test_support/case_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::operator<<;  // cases print as their names

using Words = std::vector<std::string>;

// For help and version the command isn't compared, and expected is left at its defaults.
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

// The colour and mip rules stay at their defaults, byFile and none, as the parser leaves them
// without options.
ImportArguments folder(std::string path) {
    ImportArguments a;
    a.pidPath = "a.pid";
    a.swpPath = "a.swp";
    a.folderPath = std::move(path);
    return a;
}

// Presets what the parser fills in for a pack without being asked: mapped colours and averaged
// mips. A case that gives another --mips has to change the preset.
ImportArguments pack(std::string dir, Words places) {
    ImportArguments a;
    a.packDir = std::move(dir);
    a.places = std::move(places);
    a.colours = ColourRule::map;
    a.mips = MipRule::average;
    return a;
}

// The colours stay byFile, because the parser returns for --restore before it chooses a colour
// rule.
ImportArguments restoring(Words places) {
    ImportArguments a;
    a.places = std::move(places);
    a.restore = true;
    return a;
}

// Takes the arguments by value, so a case can adjust a helper's result inside the table's
// initialiser and state only what differs.
template <class Change>
ImportArguments with(ImportArguments a, Change change) {
    change(a);
    return a;
}

class ParseImport : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ParseImport, GivesTheArguments) {
    const ImportCase& c = GetParam();
    const ParsedImport parsed = parseImportArguments(c.words);
    // Stops here on a mismatch, as the fields of a different outcome would only add noise.
    ASSERT_EQ(parsed.asked, c.asked);
    if (c.asked == Asked::command) {
        ASSERT_EQ(parsed.command, c.command);
    }
    // Compared for help and version too, where it shows that the arguments are still at their
    // defaults.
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
    EXPECT_EQ(a.packDir, e.packDir);
    EXPECT_EQ(a.places, e.places);
    EXPECT_EQ(a.restore, e.restore);
}

// Several cases pin down an edge. 4294967295 is the largest value a 32-bit block number holds.
// After "--", the word "--map" is a name, so it becomes the fourth name and thus the picture, and
// "--help" as the third becomes the folder. "a.pid a.spz" after --pack remains a list of places,
// since a source word has a meaning of its own only with --restore. Help wins over an unknown
// option that stands before it.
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
              // "old" and "average" go to their options, which leaves three names and so the
              // folder form.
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
              // Set although --map isn't given, because --dither implies it.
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
    {"pack",
     {"--pack", "edited", "levels", "b.pid"},
     Asked::command,
     ImportCommand::importPack,
     pack("edited", {"levels", "b.pid"})},
    {"packWithOptions",
     {"levels", "--mips", "none", "--pack", "edited", "--dither", "--dry-run", "--backup", "old"},
     Asked::command,
     ImportCommand::importPack,
     with(pack("edited", {"levels"}),
          [](ImportArguments& a) {
              // Replaces the average that pack() presets: a rule given in words wins over the
              // pack's default, even when it is none. The colours need no change for --dither, as
              // a pack is mapped already.
              a.mips = MipRule::none;
              a.dither = true;
              a.dryRun = true;
              a.backupDir = "old";
          })},
    {"packOneLevelWithItsSource",
     {"--pack", "edited", "a.pid", "a.spz"},
     Asked::command,
     ImportCommand::importPack,
     pack("edited", {"a.pid", "a.spz"})},
    {"restoreOneLevel",
     {"--restore", "a.pid", "a.SPZ"},
     Asked::command,
     ImportCommand::restore,
     with(ImportArguments{},
          [](ImportArguments& a) {
              // The upper-case ending is recognised, and the path keeps its spelling.
              a.pidPath = "a.pid";
              a.swpPath = "a.SPZ";
              a.restore = true;
          })},
    {"restorePlaces",
     {"--restore", "levels"},
     Asked::command,
     ImportCommand::restorePlaces,
     restoring({"levels"})},
    {"restoreTwoPlaces",
     {"--restore", "a.pid", "levels"},
     Asked::command,
     ImportCommand::restorePlaces,
     restoring({"a.pid", "levels"})},
    {"helpWins", {"a.pid", "--nonsense", "--help"}, Asked::help, {}, {}},
    {"versionFirstWins", {"--version", "--help"}, Asked::version, {}, {}},
    {"helpAfterDashDashIsAName",
     {"--", "a.pid", "a.swp", "--help"},
     Asked::command,
     ImportCommand::importFolder,
     folder("--help")},
};

// CaseName() supplies the test names, which GoogleTest requires to be unique within a suite.
INSTANTIATE_TEST_SUITE_P(Words, ParseImport, ::testing::ValuesIn(kImportCases), CaseName());

// The text must match in full, so rewording a message in the parser means changing its case here.
struct WrongCase {
    const char* name;
    Words words;
    std::string why;  // what is wrong, in words
};

class WrongImport : public ::testing::TestWithParam<WrongCase> {};

TEST_P(WrongImport, IsRefusedInWords) {
    const ParsedImport parsed = parseImportArguments(GetParam().words);
    // Doesn't stop on a mismatch, so the message is still compared and shown.
    EXPECT_EQ(parsed.asked, Asked::wrong);
    EXPECT_EQ(parsed.why, GetParam().why);
}

// Spelled out with the option's word, apart from the parser's own constant of this name, so that a
// change of wording there shows up as a failure.
const char kMipRules[] = "--mips takes none, halve or average";

// Some results depend on which check comes first. "-1" is refused as an unknown option before it
// could be read as a block number. --bump-only with three names is told about FOLDER, not about
// the count, while five names, fine with a picture, are a wrong count with it. In ditherAndIndices
// the message names --dither first although --indices was typed first. 4294967296 is one more than
// a 32-bit number holds.
const WrongCase kWrongCases[] = {
    {"nothing", {}, ""},
    {"twoNames", {"a.pid", "a.swp"}, "wrong number of names (2)"},
    {"sixNames", {"a.pid", "a.swp", "1", "t.bmp", "t.bup", "x"}, "wrong number of names (6)"},
    {"optionsWithoutNames", {"--map"}, "wrong number of names (0)"},
    {"blockNotANumber", {"a.pid", "a.swp", "1x", "t.bmp"}, "not a block number: 1x"},
    {"blockEmpty", {"a.pid", "a.swp", "", "t.bmp"}, "BLOCK is empty"},
    {"blockNegative", {"a.pid", "a.swp", "-1", "t.bmp"}, "unknown option -1"},
    {"blockTooLarge",
     {"a.pid", "a.swp", "4294967296", "t.bmp"},
     "block number above 4294967295: 4294967296"},
    {"unknownOption", {"--chain", "a.pid", "a.swp", "saved"}, "unknown option --chain"},
    {"mipsWithoutRule", {"a.pid", "a.swp", "saved", "--mips"}, kMipRules},
    {"mipsEmptyRule", {"--mips", "", "a.pid", "a.swp", "saved"}, kMipRules},
    {"mipsUnknownRule",
     {"--mips", "all", "a.pid", "a.swp", "saved"},
     std::string(kMipRules) + ", not all"},
    {"backupWithoutFolder", {"a.pid", "a.swp", "saved", "--backup"}, "--backup needs a folder"},
    {"backupEmptyFolder", {"--backup", "", "a.pid", "a.swp", "saved"}, "--backup needs a folder"},
    {"mapAndIndices",
     {"--map", "--indices", "a.pid", "a.swp", "saved"},
     "--map doesn't go with --indices"},
    {"ditherAndIndices",
     {"--indices", "--dither", "a.pid", "a.swp", "saved"},
     "--dither doesn't go with --indices"},
    {"bumpOnlyFolder",
     {"--bump-only", "a.pid", "a.swp", "saved"},
     "--bump-only doesn't go with FOLDER"},
    {"bumpOnlyTwoFiles",
     {"--bump-only", "a.pid", "a.swp", "1", "t.bmp", "t.bup"},
     "wrong number of names (5)"},
    {"bumpOnlyMap",
     {"--bump-only", "--map", "a.pid", "a.swp", "1", "t.bup"},
     "--map doesn't go with --bump-only"},
    {"bumpOnlyIndices",
     {"--bump-only", "--indices", "a.pid", "a.swp", "1", "t.bup"},
     "--indices doesn't go with --bump-only"},
    {"emptyImage", {"a.pid", "a.swp", "1", ""}, "IMAGE is empty"},
    {"emptyBump", {"a.pid", "a.swp", "1", "t.bmp", ""}, "BUMP.bup is empty"},
    {"bumpOnlyEmptyBump", {"--bump-only", "a.pid", "a.swp", "1", ""}, "BUMP.bup is empty"},
    {"emptyFolder", {"a.pid", "a.swp", ""}, "FOLDER is empty"},
    {"packWithoutPlaces",
     {"--pack", "edited"},
     "--pack DIR takes one or more folders and PID files"},
    {"packWithoutFolder", {"levels", "--pack"}, "--pack needs a folder"},
    {"packIndices",
     {"--pack", "edited", "--indices", "levels"},
     "--indices doesn't go with --pack"},
    {"packBumpOnly",
     {"--bump-only", "--pack", "edited", "levels"},
     "--bump-only doesn't go with --pack"},
    {"restoreNothing",
     {"--restore"},
     "--restore takes LEVEL.pid and SOURCE, or folders and PID files"},
    {"restoreAndPack",
     {"--restore", "--pack", "edited", "levels"},
     "--restore takes no other option"},
};

INSTANTIATE_TEST_SUITE_P(Words, WrongImport, ::testing::ValuesIn(kWrongCases), CaseName());

}  // namespace
