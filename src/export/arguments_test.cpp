/*
 * Runs parseArguments over tables of command lines, without touching a file. Each command has a
 * struct for its cases, a fixture and one test body that compares the fields that matter to it:
 * the block's export, the contact sheet, the list, the unpacking and the pack. A further table
 * holds the answers that aren't commands, help and version, and the refusals with their exact
 * words. The bodies for commands check what was asked before they look at the arguments, so a
 * refused line shows up as such and not as a row of wrong fields.
 */
#include "export/arguments.h"

#include "test_support/case_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::operator<<;  // cases print as their names

using Words = std::vector<std::string>;

// The arguments of a block's export, as a case gives them.
struct BlockArguments {
    bool chain;
    bool force;
    std::string outDir;
    std::string pidPath;
    std::string swpPath;
    std::uint32_t blockNumber;
    // Last and with a default, so that a case can leave it out; only the grey case gives it.
    bool grey = false;
};

struct RunCase {
    // Becomes part of the test's name, for which googletest takes only letters, digits and
    // underscores, and no name twice in a suite.
    const char* name;
    Words words;
    BlockArguments expected;
};

// Cases print as their names in test listings.
class ParseRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(ParseRun, GivesTheArguments) {
    const RunCase& c = GetParam();
    const ParsedArguments parsed = parseArguments(c.words);
    // ASSERT rather than EXPECT: for a refused line the arguments hold only defaults, and
    // comparing them would bury the real failure.
    ASSERT_EQ(parsed.asked, Asked::command);
    ASSERT_EQ(parsed.command, Command::exportBlock);
    const ExportArguments& a = parsed.arguments;
    EXPECT_EQ(a.chain, c.expected.chain);
    EXPECT_EQ(a.force, c.expected.force);
    EXPECT_EQ(a.outDir, c.expected.outDir);
    EXPECT_EQ(a.pidPath, c.expected.pidPath);
    EXPECT_EQ(a.swpPath, c.expected.swpPath);
    EXPECT_EQ(a.blockNumber, c.expected.blockNumber);
    EXPECT_EQ(a.grey, c.expected.grey);
}

// In dashDashEndsOptions the "--" turns what follows into names: "-a.pid" is the PID file,
// "--force" the swap file and "3" the block, so force stays false while --chain, given before,
// counts. A single "-" is a name too. 4294967295 is the largest value 32 bits hold, and "007"
// reads as decimal 7. In optionsBetweenAndAfter the names keep their order though options stand
// between them, and "x y" shows that a value with a space stays one word.
INSTANTIATE_TEST_SUITE_P(
    Words, ParseRun,
    ::testing::Values(
        RunCase{"namesOnly", {"a.pid", "a.swp", "12"}, {false, false, "", "a.pid", "a.swp", 12}},
        RunCase{"everyOptionFirst",
                {"--chain", "--out", "dir", "--force", "a.pid", "a.swp", "0"},
                {true, true, "dir", "a.pid", "a.swp", 0}},
        RunCase{"optionsBetweenAndAfter",
                {"a.pid", "--force", "a.swp", "7", "--out", "x y"},
                {false, true, "x y", "a.pid", "a.swp", 7}},
        RunCase{"lastOutWins",
                {"--out", "one", "--out", "two", "a.pid", "a.swp", "1"},
                {false, false, "two", "a.pid", "a.swp", 1}},
        RunCase{"largestBlock",
                {"a.pid", "a.swp", "4294967295"},
                {false, false, "", "a.pid", "a.swp", 4294967295u}},
        RunCase{"leadingZeros", {"a.pid", "a.swp", "007"}, {false, false, "", "a.pid", "a.swp", 7}},
        RunCase{"dashDashEndsOptions",
                {"--chain", "--", "-a.pid", "--force", "3"},
                {true, false, "", "-a.pid", "--force", 3}},
        RunCase{"singleDashIsAName", {"-", "a.swp", "3"}, {false, false, "", "-", "a.swp", 3}},
        RunCase{"grey",
                {"a.pid", "--grey", "a.swp", "3"},
                {false, false, "", "a.pid", "a.swp", 3, true}}),
    CaseName());

// What every program answers alike, and what is wrong in words.
struct CommandCase {
    const char* name;
    Words words;
    Asked expected;
    // Compared in every case, so the default also states that help, version and an empty command
    // line come with no words.
    std::string why = "";
};

class ParseCommand : public ::testing::TestWithParam<CommandCase> {};

// One body serves help, version and refusals alike, since asked and why are all that such an
// answer carries.
TEST_P(ParseCommand, Gives) {
    const ParsedArguments parsed = parseArguments(GetParam().words);
    EXPECT_EQ(parsed.asked, GetParam().expected);
    EXPECT_EQ(parsed.why, GetParam().why);
}

// Cases wrap it in std::string before adding the word, because two C strings can't be joined with
// +.
const char* const kNotABlock = "not a block number: ";

// Most cases hold a single fault, so the expected words show which check found it. Where two meet,
// the case pins which wins. Help beats an unknown option standing before it, and of --version and
// --help the first given counts. With "--list --out d --chain" it is --out that is named, being
// given first. With both --pack and --sheet, or --unpack and --sheet, the command tried first in
// parseArguments names the other, whichever came first on the line. 4294967296 is one above the
// largest block, and has words of its own instead of "not a block number".
INSTANTIATE_TEST_SUITE_P(
    Words, ParseCommand,
    ::testing::Values(
        CommandCase{"help", {"--help"}, Asked::help},
        CommandCase{"helpAmongWrongWords", {"--bogus", "--help", "x"}, Asked::help},
        CommandCase{"version", {"--version"}, Asked::version},
        CommandCase{"firstOfHelpAndVersion", {"--version", "--help"}, Asked::version},
        CommandCase{"helpAfterDashDashIsAName",
                    {"a.pid", "a.swp", "--", "--help"},
                    Asked::wrong,
                    std::string(kNotABlock) + "--help"},
        CommandCase{"nothing", {}, Asked::wrong},
        CommandCase{"twoNames", {"a.pid", "a.swp"}, Asked::wrong, "wrong number of names (2)"},
        CommandCase{
            "fourNames", {"a.pid", "a.swp", "1", "2"}, Asked::wrong, "wrong number of names (4)"},
        CommandCase{"optionsWithoutNames", {"--chain"}, Asked::wrong, "wrong number of names (0)"},
        CommandCase{"unknownOption",
                    {"--chian", "a.pid", "a.swp", "1"},
                    Asked::wrong,
                    "unknown option --chian"},
        CommandCase{
            "shortOption", {"-f", "a.pid", "a.swp", "1"}, Asked::wrong, "unknown option -f"},
        CommandCase{"outWithoutFolder",
                    {"a.pid", "a.swp", "1", "--out"},
                    Asked::wrong,
                    "--out needs a folder"},
        CommandCase{"outWithEmptyFolder",
                    {"--out", "", "a.pid", "a.swp", "1"},
                    Asked::wrong,
                    "--out needs a folder"},
        CommandCase{"blockNotANumber",
                    {"a.pid", "a.swp", "twelve"},
                    Asked::wrong,
                    std::string(kNotABlock) + "twelve"},
        CommandCase{"blockWithSign",
                    {"a.pid", "a.swp", "+1"},
                    Asked::wrong,
                    std::string(kNotABlock) + "+1"},
        // A word that begins with '-' is an option.
        CommandCase{"blockNegative", {"a.pid", "a.swp", "-1"}, Asked::wrong, "unknown option -1"},
        CommandCase{"blockWithTail",
                    {"a.pid", "a.swp", "12x"},
                    Asked::wrong,
                    std::string(kNotABlock) + "12x"},
        CommandCase{"blockEmpty", {"a.pid", "a.swp", ""}, Asked::wrong, "BLOCK is empty"},
        CommandCase{"blockBeyond32Bits",
                    {"a.pid", "a.swp", "4294967296"},
                    Asked::wrong,
                    "block number above 4294967295: 4294967296"},
        CommandCase{"listWithoutNames", {"--list"}, Asked::wrong, "wrong number of names (0)"},
        CommandCase{"listWithThreeNames",
                    {"--list", "a.pid", "a.swp", "1"},
                    Asked::wrong,
                    "wrong number of names (3)"},
        CommandCase{"listWithChain",
                    {"--list", "--chain", "a.pid"},
                    Asked::wrong,
                    "--chain doesn't go with --list"},
        CommandCase{"listWithOut",
                    {"--list", "a.pid", "--out", "dir"},
                    Asked::wrong,
                    "--out doesn't go with --list"},
        CommandCase{"listWithGrey",
                    {"--grey", "--list", "a.pid"},
                    Asked::wrong,
                    "--grey doesn't go with --list"},
        CommandCase{"listWithForce",
                    {"--list", "--force", "a.pid"},
                    Asked::wrong,
                    "--force doesn't go with --list"},
        CommandCase{"listWithTheFirstOfTwoNamed",
                    {"--list", "--out", "d", "--chain", "a.pid"},
                    Asked::wrong,
                    "--out doesn't go with --list"},
        CommandCase{"helpOverSheet", {"--sheet", "dir", "--help"}, Asked::help},
        CommandCase{"sheetWithABlock",
                    {"--sheet", "dir", "a.pid", "a.swp", "1"},
                    Asked::wrong,
                    "wrong number of names (3)"},
        CommandCase{"sheetWithOneName",
                    {"--sheet", "dir", "a.pid"},
                    Asked::wrong,
                    "wrong number of names (1)"},
        CommandCase{"sheetWithoutFolder",
                    {"a.pid", "a.swp", "--sheet"},
                    Asked::wrong,
                    "--sheet needs a folder"},
        CommandCase{"sheetWithEmptyFolder",
                    {"--sheet", "", "a.pid", "a.swp"},
                    Asked::wrong,
                    "--sheet needs a folder"},
        CommandCase{"sheetWithChain",
                    {"--chain", "--sheet", "d", "a.pid", "a.swp"},
                    Asked::wrong,
                    "--chain doesn't go with --sheet"},
        CommandCase{"sheetWithOut",
                    {"--sheet", "d", "--out", "o", "a.pid", "a.swp"},
                    Asked::wrong,
                    "--out doesn't go with --sheet"},
        CommandCase{"sheetWithList",
                    {"--list", "--sheet", "d", "a.pid", "a.swp"},
                    Asked::wrong,
                    "--list doesn't go with --sheet"},
        CommandCase{
            "unpackWithOneName", {"--unpack", "a.spz"}, Asked::wrong, "wrong number of names (1)"},
        CommandCase{"unpackWithAPidFile",
                    {"--unpack", "a.pid", "a.spz", "a.swp"},
                    Asked::wrong,
                    "wrong number of names (3)"},
        CommandCase{"unpackWithGrey",
                    {"--unpack", "--grey", "a.spz", "a.swp"},
                    Asked::wrong,
                    "--grey doesn't go with --unpack"},
        CommandCase{"unpackWithSheet",
                    {"--sheet", "d", "--unpack", "a.spz", "a.swp"},
                    Asked::wrong,
                    "--sheet doesn't go with --unpack"},
        CommandCase{"unpackWithList",
                    {"--unpack", "--list", "a.spz", "a.swp"},
                    Asked::wrong,
                    "--list doesn't go with --unpack"},
        CommandCase{"helpOverUnpack", {"--unpack", "--help"}, Asked::help},
        CommandCase{
            "packWithoutPlaces", {"--pack", "dir"}, Asked::wrong, "wrong number of names (0)"},
        CommandCase{
            "packWithoutFolder", {"levels", "--pack"}, Asked::wrong, "--pack needs a folder"},
        CommandCase{"packWithSheet",
                    {"--pack", "p", "--sheet", "s", "levels"},
                    Asked::wrong,
                    "--sheet doesn't go with --pack"},
        CommandCase{"packWithList",
                    {"--list", "--pack", "p", "levels"},
                    Asked::wrong,
                    "--list doesn't go with --pack"},
        CommandCase{"packWithChain",
                    {"--pack", "p", "--chain", "levels"},
                    Asked::wrong,
                    "--chain doesn't go with --pack"},
        CommandCase{"packWithGrey",
                    {"--pack", "p", "--grey", "levels"},
                    Asked::wrong,
                    "--grey doesn't go with --pack"},
        CommandCase{"packWithOut",
                    {"--out", "o", "--pack", "p", "levels"},
                    Asked::wrong,
                    "--out doesn't go with --pack"}),
    CaseName());

// The expected values follow the words: whether --force was given, the folder, then the two names
// in the order they were typed.
struct SheetCase {
    const char* name;
    Words words;
    bool force;
    std::string sheetDir;
    std::string pidPath;
    std::string swpPath;
};

class ParseSheet : public ::testing::TestWithParam<SheetCase> {};

// Expects exactly the command sheet: without its folder recognised, the same two names would be
// refused as too few for a block's export.
TEST_P(ParseSheet, GivesTheFolderAndTheLevel) {
    const SheetCase& c = GetParam();
    const ParsedArguments parsed = parseArguments(c.words);
    ASSERT_EQ(parsed.asked, Asked::command);
    ASSERT_EQ(parsed.command, Command::sheet);
    const ExportArguments& a = parsed.arguments;
    EXPECT_EQ(a.force, c.force);
    EXPECT_EQ(a.sheetDir, c.sheetDir);
    EXPECT_EQ(a.pidPath, c.pidPath);
    EXPECT_EQ(a.swpPath, c.swpPath);
}

// In dashDashEndsOptions "--force" comes after "--" and so is the PID file's name: force stays
// false, and "-b.swp" is taken as the swap file in spite of its dash. betweenWithForce puts the
// option and its folder between the two names, which must still come out as first and second. Of
// two --sheet options the later folder is kept.
INSTANTIATE_TEST_SUITE_P(
    Words, ParseSheet,
    ::testing::Values(
        SheetCase{"first", {"--sheet", "dir", "a.pid", "a.swp"}, false, "dir", "a.pid", "a.swp"},
        SheetCase{"betweenWithForce",
                  {"a.pid", "--sheet", "x y", "a.swp", "--force"},
                  true,
                  "x y",
                  "a.pid",
                  "a.swp"},
        SheetCase{"lastSheetWins",
                  {"--sheet", "one", "--sheet", "two", "a.pid", "a.swp"},
                  false,
                  "two",
                  "a.pid",
                  "a.swp"},
        SheetCase{"dashDashEndsOptions",
                  {"--sheet", "dir", "--", "--force", "-b.swp"},
                  false,
                  "dir",
                  "--force",
                  "-b.swp"}),
    CaseName());

struct ListCase {
    const char* name;
    Words words;
    const char* pidPath;
    // Empty where the words give only a PID file, which --list allows.
    const char* swpPath;
};

class ParseList : public ::testing::TestWithParam<ListCase> {};

// The paths are std::string on one side and C strings on the other; EXPECT_EQ compares their text,
// as one side is a std::string.
TEST_P(ParseList, GivesTheLevelsFiles) {
    const ParsedArguments parsed = parseArguments(GetParam().words);
    ASSERT_EQ(parsed.asked, Asked::command);
    ASSERT_EQ(parsed.command, Command::list);
    EXPECT_EQ(parsed.arguments.pidPath, GetParam().pidPath);
    EXPECT_EQ(parsed.arguments.swpPath, GetParam().swpPath);
}

// pidOnly and pidAndSwp are the two counts of names that --list takes, one and two. After "--"
// even "--a.pid" is a file's name and not an unknown option.
INSTANTIATE_TEST_SUITE_P(
    Words, ParseList,
    ::testing::Values(ListCase{"pidOnly", {"--list", "a.pid"}, "a.pid", ""},
                      ListCase{"pidAndSwp", {"a.pid", "--list", "a.swp"}, "a.pid", "a.swp"},
                      ListCase{"afterDashDash", {"--list", "--", "--a.pid"}, "--a.pid", ""}),
    CaseName());

// source and to are the two names in the order typed; parseArguments puts the first into swpPath
// and the second into unpackTo.
struct UnpackCase {
    const char* name;
    Words words;
    bool force;
    const char* source;
    const char* to;
};

class ParseUnpack : public ::testing::TestWithParam<UnpackCase> {};

// Checks both places the names go to, as a swap of the two would make the source the file that is
// written.
TEST_P(ParseUnpack, GivesTheSourceAndTheFile) {
    const UnpackCase& c = GetParam();
    const ParsedArguments parsed = parseArguments(c.words);
    ASSERT_EQ(parsed.asked, Asked::command);
    ASSERT_EQ(parsed.command, Command::unpack);
    EXPECT_EQ(parsed.arguments.force, c.force);
    EXPECT_EQ(parsed.arguments.swpPath, c.source);
    EXPECT_EQ(parsed.arguments.unpackTo, c.to);
    // With --unpack the first name is the swap source, so nothing may land in the PID path.
    EXPECT_EQ(parsed.arguments.pidPath, "");
}

// The endings of the names play no part in the parsing: "b" without one is as good an OUT as
// "a.swp". In afterDashDash the source begins with dashes and OUT is a lone "-", and both are
// taken as names.
INSTANTIATE_TEST_SUITE_P(
    Words, ParseUnpack,
    ::testing::Values(
        UnpackCase{"first", {"--unpack", "a.spz", "a.swp"}, false, "a.spz", "a.swp"},
        UnpackCase{"betweenWithForce", {"a.spp", "--unpack", "b", "--force"}, true, "a.spp", "b"},
        UnpackCase{"afterDashDash", {"--unpack", "--", "--a.spz", "-"}, false, "--a.spz", "-"}),
    CaseName());

// places holds the names left once the options and the pack's folder are taken out, in the order
// typed.
struct PackCase {
    const char* name;
    Words words;
    bool force;
    std::string packDir;
    Words places;
};

class ParsePack : public ::testing::TestWithParam<PackCase> {};

// Comparing places as a whole checks their number and order together. The order matters because a
// PID file may be followed by its swap source.
TEST_P(ParsePack, GivesTheFolderAndThePlaces) {
    const PackCase& c = GetParam();
    const ParsedArguments parsed = parseArguments(c.words);
    ASSERT_EQ(parsed.asked, Asked::command);
    ASSERT_EQ(parsed.command, Command::pack);
    EXPECT_EQ(parsed.arguments.force, c.force);
    EXPECT_EQ(parsed.arguments.packDir, c.packDir);
    EXPECT_EQ(parsed.arguments.places, c.places);
}

// placesInOrderAroundOptions scatters the options among the names: "p" goes to --pack as its
// folder, --force is taken out, and "b-130.pid", "b-130.spz" and "a" remain in that order, the PID
// file still directly before its swap source. In dashDashEndsOptions "--force" is a place, which
// also meets the need for at least one name.
INSTANTIATE_TEST_SUITE_P(
    Words, ParsePack,
    ::testing::Values(
        PackCase{"onePlace", {"--pack", "p", "levels"}, false, "p", {"levels"}},
        PackCase{"placesInOrderAroundOptions",
                 {"b-130.pid", "--pack", "p", "b-130.spz", "--force", "a"},
                 true,
                 "p",
                 {"b-130.pid", "b-130.spz", "a"}},
        PackCase{"dashDashEndsOptions", {"--pack", "p", "--", "--force"}, false, "p", {"--force"}}),
    CaseName());

}  // namespace
