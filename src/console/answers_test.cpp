#include "console/answers.h"

#include "console/fake_console.h"
#include "console/keys.h"
#include "test_support/case_name.h"
#include "test_support/program_end.h"
#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using test_support::operator<<;  // cases print as their names

// Prepared standard input: each test gets a folder of its own, removed after.
class AnswerInput : public testing::Test {
protected:
    void SetUp() override {
        fake_console::reset();
        drainKeys();
    }

    // The folder can only go once nothing holds its files open.
    void TearDown() override {
        if (in_ != nullptr) {
            std::fclose(in_);
        }
    }

    // A stream that reads text from its start.
    std::FILE* input(const std::string& text) {
        in_ = std::fopen(scratch_.path("input.txt").string().c_str(), "w+b");
        EXPECT_NE(in_, nullptr);
        if (in_ != nullptr) {
            std::fwrite(text.data(), 1, text.size(), in_);
            std::rewind(in_);
        }
        return in_;
    }

    // Makes every further read from the stream fail: its descriptor is
    // replaced by one that can only write to the same file. (Not a stream
    // opened for writing: a C runtime may read from that as at its end.)
    void breakReads() {
        const int writeOnly = open(scratch_.path("input.txt").string().c_str(), O_WRONLY);
        ASSERT_GE(writeOnly, 0);
        ASSERT_GE(dup2(writeOnly, fileno(in_)), 0);
        close(writeOnly);
    }

    // Everything the stream still holds.
    std::string rest() {
        std::string left;
        for (int c = std::getc(in_); c != EOF; c = std::getc(in_)) {
            left.push_back(static_cast<char>(c));
        }
        return left;
    }

private:
    ScratchFolder scratch_ = ScratchFolder::forCurrentTest("answers-");
    std::FILE* in_ = nullptr;
};

struct WordCase {
    const char* name;
    std::string text;
    std::string expected;  // the answer starts as "old"
    std::string left;
};

class ReadWordTest : public AnswerInput, public testing::WithParamInterface<WordCase> {};

TEST_P(ReadWordTest, TakesOneWordAndLeavesTheRest) {
    const WordCase& c = GetParam();
    std::string answer = "old";
    readWord(answer, input(c.text));
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(rest(), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ReadWordTest,
    testing::Values(
        WordCase{"WordThenLineEnd", "level.pid\n", "level.pid", "\n"},
        WordCase{"BlankEndsWord", "my file.bmp\n", "my", " file.bmp\n"},
        WordCase{"EmptyLinesSkipped", "\n\n  \t\nnext\n", "next", "\n"},
        WordCase{"AllWhiteSpaceKinds", " \t\r\v\f\nword\r\n", "word", "\r\n"},
        WordCase{"EndOfInputEndsWord", "last", "last", ""},
        WordCase{"EndOfInputKeepsAnswer", "", "old", ""},
        WordCase{"OnlySpaceKeepsAnswer", "  \n\n", "old", ""},
        WordCase{"LongPathTakenWhole", std::string(1000, 'p') + "\n", std::string(1000, 'p'), "\n"},
        WordCase{"LongestWordTakenWhole", std::string(kMaxAnswerLength, 'p') + " rest\n",
                 std::string(kMaxAnswerLength, 'p'), " rest\n"},
        // The rest of the line goes with the rest of the word.
        WordCase{"LongerWordCutWithItsLine",
                 std::string(kMaxAnswerLength + 1000, 'p') + " more\nnext\n",
                 std::string(kMaxAnswerLength, 'p'), "\nnext\n"},
        WordCase{"LongerWordCutAtEndOfInput", std::string(kMaxAnswerLength + 1, 'p'),
                 std::string(kMaxAnswerLength, 'p'), ""}),
    CaseName());

struct NumberCase {
    const char* name;
    std::string text;
    bool digits;
    std::uint32_t expected;  // the value starts as 5
    std::string left;
};

class ReadNumberTest : public AnswerInput, public testing::WithParamInterface<NumberCase> {};

TEST_P(ReadNumberTest, ReadsSignAndDigitsModulo2To32) {
    const NumberCase& c = GetParam();
    std::uint32_t value = 5;
    EXPECT_EQ(readNumber(value, input(c.text)), c.digits);
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(rest(), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ReadNumberTest,
    testing::Values(NumberCase{"DigitThenEnter", "7\n", true, 7, "\n"},
                    NumberCase{"LetterLeftUnread", "x\n", false, 5, "x\n"},
                    NumberCase{"MinusOne", "-1", true, 4294967295u, ""},
                    NumberCase{"PlusFive", "+5", true, 5, ""},
                    NumberCase{"SignWithoutDigitConsumed", "-x", false, 5, "x"},
                    NumberCase{"SecondSignLeftUnread", "--3", false, 5, "-3"},
                    NumberCase{"BlankAfterSign", "+ 3", false, 5, " 3"},
                    NumberCase{"LargestValue", "4294967295", true, 4294967295u, ""},
                    NumberCase{"WrapsToZero", "4294967296", true, 0, ""},
                    NumberCase{"WrapsModulo", "99999999999", true, 1215752191u, ""},
                    NumberCase{"MinusZero", "-0", true, 0, ""},
                    NumberCase{"LeadingSpaceAndLines", " \n\t12abc", true, 12, "abc"},
                    NumberCase{"EndOfInput", "\n", false, 5, ""},
                    NumberCase{"ManyLeadingZeros", std::string(100000, '0') + "7\n", true, 7,
                               "\n"}),
    CaseName());

struct SkipCase {
    const char* name;
    void (*skip)(std::FILE*);
    std::string text;
    std::string left;
};

class SkipTest : public AnswerInput, public testing::WithParamInterface<SkipCase> {};

TEST_P(SkipTest, ConsumesWhatItSays) {
    const SkipCase& c = GetParam();
    std::FILE* in = input(c.text);
    c.skip(in);
    EXPECT_EQ(rest(), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SkipTest,
    testing::Values(SkipCase{"CharOne", skipInputChar, "ab\n", "b\n"},
                    SkipCase{"CharLineEnd", skipInputChar, "\n\nx", "\nx"},
                    SkipCase{"CharAtEnd", skipInputChar, "", ""},
                    SkipCase{"LineWithEnd", skipInputLine, "rest of it\nnext\n", "next\n"},
                    SkipCase{"LineCarriageReturn", skipInputLine, "a\r\nb", "b"},
                    SkipCase{"LineEmpty", skipInputLine, "\nnext", "next"},
                    SkipCase{"LineWithoutEnd", skipInputLine, "no end", ""},
                    SkipCase{"LongLine", skipInputLine, std::string(100000, 'x') + "\nnext",
                             "next"}),
    CaseName());

// Standard input that can't give an answer: each read ends the run.
struct NoInputCase {
    const char* name;
    void (*read)(std::FILE*);
    std::string text;  // what the stream holds, where it can be read
};

void wordRead(std::FILE* in) {
    std::string answer;
    readWord(answer, in);
}

void numberRead(std::FILE* in) {
    std::uint32_t value = 0;
    readNumber(value, in);
}

class NoInputTest : public AnswerInput, public testing::WithParamInterface<NoInputCase> {
protected:
    // Runs the read (its reads broken first where asked) and expects the end
    // of the run: the message, one key waited for, status 1.
    void expectEnd(std::FILE* in, bool broken) {
        const NoInputCase& c = GetParam();
        if (broken) {
            breakReads();
        }
        const test_support::ProgramEnding ending = test_support::endingOf([&] { c.read(in); });
        EXPECT_EQ(ending.status, ExitStatus::failure);
        EXPECT_EQ(ending.printed, "\nERROR! can't read an answer from standard input :P\n");
        EXPECT_EQ(fake_console::finalWaitStatuses(), std::vector<int>{1});
    }
};

class EndlessInputTest : public NoInputTest {};

TEST_P(EndlessInputTest, EndsTheRun) {
    expectEnd(input(GetParam().text), false);
}

// More than any person types, as a device such as /dev/zero gives forever.
const std::size_t kEndless = std::size_t{2} << 20;

INSTANTIATE_TEST_SUITE_P(
    Answers, EndlessInputTest,
    testing::Values(NoInputCase{"WordOfNuls", wordRead, std::string(kEndless, '\0')},
                    NoInputCase{"SpaceBeforeAWord", wordRead, std::string(kEndless, '\n')},
                    NoInputCase{"SpaceBeforeANumber", numberRead, std::string(kEndless, ' ')},
                    NoInputCase{"Digits", numberRead, std::string(kEndless, '1')},
                    NoInputCase{"LineWithoutEnd", skipInputLine, std::string(kEndless, '\0')}),
    CaseName());

class ReadErrorTest : public NoInputTest {};

TEST_P(ReadErrorTest, EndsTheRun) {
    expectEnd(input(GetParam().text), true);
}

INSTANTIATE_TEST_SUITE_P(Answers, ReadErrorTest,
                         testing::Values(NoInputCase{"Word", wordRead, "word\n"},
                                         NoInputCase{"Number", numberRead, "7\n"},
                                         NoInputCase{"Line", skipInputLine, "line\n"},
                                         NoInputCase{"Char", skipInputChar, "c"}),
                         CaseName());

// The wipe printed for each character of a refused default.
std::string wipes(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += "\b \b";
    }
    return text;
}

const std::string kTwentyChars = "..\\TestScene-130.pid";

constexpr int kNoKey = -1;

// What a prompt meets: the default it offers, the key already pending, the
// keys typed before it and those pressed while it waits, and standard input.
struct PromptSetup {
    std::string offered;
    int pending;
    std::vector<int> typedAhead;
    std::vector<int> pressed;
    std::string text;
};

// What it leaves: the answer, what it printed, the key left pending and the
// standard input not read.
struct PromptOutcome {
    std::string answer;
    std::string printed;
    int pending;
    std::string left;
};

struct PromptCase {
    const char* name;
    PromptSetup before;
    PromptOutcome after;
};

class PromptTest : public AnswerInput, public testing::WithParamInterface<PromptCase> {};

TEST_P(PromptTest, TakesDefaultOrTypedAnswer) {
    const PromptCase& c = GetParam();
    pushBackKey(c.before.pending);
    fake_console::typeAhead(c.before.typedAhead);
    fake_console::pressLater(c.before.pressed);
    std::FILE* in = input(c.before.text);
    std::string answer = "old";

    testing::internal::CaptureStdout();
    promptWithDefault(answer, c.before.offered, in);
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(answer, c.after.answer);
    EXPECT_EQ(printed, c.after.printed);
    EXPECT_EQ(fake_console::keysLeft(), 0u);
    ASSERT_EQ(keyWaiting(), c.after.pending != kNoKey);
    if (c.after.pending != kNoKey) {
        EXPECT_EQ(readKey(), c.after.pending);
    }
    EXPECT_EQ(rest(), c.after.left);
    EXPECT_EQ(fake_console::echoed(), "");
}

// Each case: its name, then
//   {offered, key pending, keys typed ahead, keys pressed, standard input}
//   {answer, printed, key left pending, standard input left}
INSTANTIATE_TEST_SUITE_P(
    Answers, PromptTest,
    testing::Values(PromptCase{"EnterTakesDefault",
                               {"level.pid", kNoKey, {}, {kKeyEnter}, "typed\n"},
                               {"level.pid", "level.pid\n", kNoKey, "typed\n"}},
                    PromptCase{"LineFeedTakesDefault",
                               {"level.pid", kNoKey, {}, {kKeyLineFeed}, "typed\n"},
                               {"level.pid", "level.pid\n", kNoKey, "typed\n"}},
                    PromptCase{"OtherKeyWipesEachCharacter",
                               {kTwentyChars, kNoKey, {}, {'x'}, "mine.pid rest\n"},
                               {"mine.pid", kTwentyChars + wipes(20), 'x', " rest\n"}},
                    PromptCase{"EmptyDefaultNotTakenByEnter",
                               {"", kNoKey, {}, {kKeyEnter}, "\ntyped.swp\n"},
                               {"typed.swp", "", kKeyEnter, "\n"}},
                    PromptCase{"KeysTypedBeforeAreDrained",
                               {"a.pid", 'p', {'q', 'r'}, {kKeyEnter}, ""},
                               {"a.pid", "a.pid\n", kNoKey, ""}},
                    PromptCase{"EnterTypedBeforeDoesNotTakeDefault",
                               {"a.pid", kKeyEnter, {kKeyEnter}, {'z'}, "b.pid\n"},
                               {"b.pid", "a.pid" + wipes(5), 'z', "\n"}},
                    PromptCase{"EndOfInputKeepsDefault",
                               {"a.pid", kNoKey, {}, {'z'}, ""},
                               {"a.pid", "a.pid" + wipes(5), 'z', ""}}),
    CaseName());

TEST_F(AnswerInput, PromptAcceptsAnswerAsItsOwnDefault) {
    std::string path = "same.bup";
    fake_console::pressLater({kKeyEnter, 'x'});
    std::FILE* in = input("other.bup\n");

    testing::internal::CaptureStdout();
    promptWithDefault(path, path, in);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "same.bup\n");
    EXPECT_EQ(path, "same.bup");

    testing::internal::CaptureStdout();
    promptWithDefault(path, path, in);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "same.bup" + wipes(8));
    EXPECT_EQ(path, "other.bup");
}

}  // namespace
