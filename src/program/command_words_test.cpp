// The command line's words sorted into names and options, and the answers
// every program gives alike. Each program's own results of its words are
// pinned by its arguments_test.cpp.
#include "program/command_words.h"

#include "test_support/case_name.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using test_support::operator<<;  // cases print as their names

using Words = std::vector<std::string>;

// One option of each kind: --flag takes no value, as its wanted stays null, and --out takes the
// next word and has a text for when that word is missing or empty. Other option words in the cases
// are unknown to these rules, except that --, --help and --version have their own handling.
const std::vector<OptionRule> kRules = {{"--flag"}, {"--out", "needs a folder"}};

// An option as a case writes it: "--flag", or "--out=dir" for one with a value.
std::string shown(const GivenOption& option) {
    // sortWords refuses an empty value, so an empty one here means an option that takes none.
    return option.value.empty() ? option.word : option.word + "=" + option.value;
}

// One command line and what sortWords should give for it. names and options stay empty for help,
// version and wrong words, since sortWords then hands back nothing it had sorted.
struct SortCase {
    const char* name;
    Words words;
    Asked asked;
    std::string wrongWord;
    Words names;
    Words options;  // as shown()
    // Defaulted, so that only the cases with Asked::wrong need to write it.
    std::string why = "";
};

class SortWords : public ::testing::TestWithParam<SortCase> {};

// Compares every field in every case, so a case for help or for a wrong word also proves that no
// names or options came along with it.
TEST_P(SortWords, Gives) {
    const SortCase& c = GetParam();
    const SortedWords sorted = sortWords(c.words, kRules);
    EXPECT_EQ(sorted.asked, c.asked);
    EXPECT_EQ(sorted.wrongWord, c.wrongWord);
    EXPECT_EQ(sorted.why, c.why);
    EXPECT_EQ(sorted.names, c.names);
    Words options;
    // GivenOption has no comparison of its own, so the options are compared in their written form,
    // order and repeats included: --flag given twice must show twice.
    for (const GivenOption& option : sorted.options) options.push_back(shown(option));
    EXPECT_EQ(options, c.options);
}

const SortCase kSortCases[] = {
    {"nothing", {}, Asked::command, "", {}, {}},
    {"namesAndOptionsInOrder",
     {"a", "--flag", "b", "--out", "dir", "c", "--flag"},
     Asked::command,
     "",
     {"a", "b", "c"},
     {"--flag", "--out=dir", "--flag"}},
    {"dashAloneIsAName", {"-", "a"}, Asked::command, "", {"-", "a"}, {}},
    {"emptyWordIsAName", {"", "a"}, Asked::command, "", {"", "a"}, {}},
    {"dashDashEndsOptions",
     {"--flag", "--", "--out", "--", "-x"},
     Asked::command,
     "",
     {"--out", "--", "-x"},
     {"--flag"}},
    {"valueIsTheNextWordWhateverItIs",
     {"--out", "--flag", "a"},
     Asked::command,
     "",
     {"a"},
     {"--out=--flag"}},
    {"valueMayBeDashDash",
     {"--out", "--", "--flag"},
     Asked::command,
     "",
     {},
     {"--out=--", "--flag"}},
    {"help", {"a", "--help"}, Asked::help, "", {}, {}},
    {"helpOverAWrongWord", {"--bogus", "--help"}, Asked::help, "", {}, {}},
    {"firstOfVersionAndHelp", {"--version", "--help"}, Asked::version, "", {}, {}},
    {"helpAsAValueStillWins", {"--out", "--help"}, Asked::help, "", {}, {}},
    {"helpAfterDashDashIsAName", {"--", "--help"}, Asked::command, "", {"--help"}, {}},
    // The prescan stops at the first "--", even where that is a value.
    {"helpAfterADashDashValue",
     {"--out", "--", "--help"},
     Asked::wrong,
     "--help",
     {},
     {},
     "unknown option --help"},
    {"unknownOption",
     {"a", "--bogus", "b"},
     Asked::wrong,
     "--bogus",
     {},
     {},
     "unknown option --bogus"},
    {"shortOption", {"-f", "a"}, Asked::wrong, "-f", {}, {}, "unknown option -f"},
    {"negativeNumberIsAnOption", {"a", "-1"}, Asked::wrong, "-1", {}, {}, "unknown option -1"},
    {"valueMissing", {"a", "--out"}, Asked::wrong, "--out", {}, {}, "--out needs a folder"},
    {"valueEmpty", {"--out", "", "a"}, Asked::wrong, "--out", {}, {}, "--out needs a folder"},
    {"firstWrongWordNamed",
     {"--out", "", "--bogus"},
     Asked::wrong,
     "--out",
     {},
     {},
     "--out needs a folder"},
};

INSTANTIATE_TEST_SUITE_P(Words, SortWords, ::testing::ValuesIn(kSortCases), CaseName());

// Two usage lines, the last without a line end, and a help text that has one: answerAlike adds the
// line end and the blank line after the usage, but nothing after the help.
const ProgramUsage kUsage{"texloom-demo", "usage: texloom-demo NAME\n       texloom-demo --x",
                          "Does nothing.\n"};

struct AnswerCase {
    const char* name;
    Asked asked;
    std::string why;
    // out and err hold the whole text expected on each stream; an empty one means that nothing may
    // be written there.
    std::string out;
    std::string err;
    ExitStatus status;
};

class AnswerAlike : public ::testing::TestWithParam<AnswerCase> {};

// Both streams are captured apart, so an answer sent to the wrong one fails the case even where
// its words are right.
TEST_P(AnswerAlike, Prints) {
    const AnswerCase& c = GetParam();
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(answerAlike(c.asked, c.why, kUsage, out, err), c.status);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerAlike,
    ::testing::Values(
        AnswerCase{"help", Asked::help, "",
                   "usage: texloom-demo NAME\n       texloom-demo --x\n\nDoes nothing.\n", "",
                   ExitStatus::success},
        AnswerCase{"version", Asked::version, "", "texloom-demo v" TEXLOOM_VERSION "\n", "",
                   ExitStatus::success},
        AnswerCase{"wrongNamed", Asked::wrong, "unknown option --bogus", "",
                   "texloom-demo: unknown option --bogus\n"
                   "usage: texloom-demo NAME\n       texloom-demo --x\n",
                   ExitStatus::invalidLevel},
        AnswerCase{"wrongWithoutWords", Asked::wrong, "", "",
                   "usage: texloom-demo NAME\n       texloom-demo --x\n",
                   ExitStatus::invalidLevel}),
    CaseName());

}  // namespace
