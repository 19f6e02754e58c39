#include "console/key_sequence.h"

#include "test_support/case_name.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

namespace {

using test_support::operator<<;  // cases print as their names

struct SequenceCase {
    const char* name;
    std::string bytes;   // as a terminal sends them for one key press
    std::size_t length;  // where the sequence is complete; 0: never (lone ESC)
};

class EscapeSequenceTest : public testing::TestWithParam<SequenceCase> {};

// Fed one byte after the other, as the reader gets them: incomplete up to the
// expected length, complete there.
TEST_P(EscapeSequenceTest, CompleteExactlyAtItsLastByte) {
    const SequenceCase& c = GetParam();
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    const std::size_t end = c.length == 0 ? c.bytes.size() : c.length;
    for (std::size_t count = 1; count < end; ++count) {
        EXPECT_FALSE(escapeSequenceComplete(bytes, count)) << "after " << count << " bytes";
    }
    if (c.length != 0) {
        EXPECT_TRUE(escapeSequenceComplete(bytes, c.length));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EscapeSequenceTest,
    testing::Values(SequenceCase{"LoneEsc", "\x1b", 0}, SequenceCase{"LeftCsi", "\x1b[D", 3},
                    SequenceCase{"UpCsi", "\x1b[A", 3}, SequenceCase{"HomeCsi", "\x1b[H", 3},
                    SequenceCase{"HomeTilde", "\x1b[1~", 4},
                    SequenceCase{"CtrlLeft", "\x1b[1;5D", 6}, SequenceCase{"Insert", "\x1b[2~", 4},
                    SequenceCase{"Delete", "\x1b[3~", 4}, SequenceCase{"PageUp", "\x1b[5~", 4},
                    SequenceCase{"PageDown", "\x1b[6~", 4}, SequenceCase{"F5", "\x1b[15~", 5},
                    SequenceCase{"F12", "\x1b[24~", 5}, SequenceCase{"ShiftF12", "\x1b[24;2~", 7},
                    SequenceCase{"F1Ss3", "\x1bOP", 3}, SequenceCase{"LeftSs3", "\x1bOD", 3},
                    SequenceCase{"HomeSs3", "\x1bOH", 3}, SequenceCase{"CtrlLeftSs3", "\x1bO5D", 4},
                    // SS3 takes no intermediates: a blank ends it, the key after is a key.
                    SequenceCase{"Ss3ThenBlank", "\x1bO n", 3},
                    SequenceCase{"LinuxConsoleF1", "\x1b[[A", 4},
                    SequenceCase{"LinuxConsoleF5", "\x1b[[E", 4},
                    SequenceCase{"UnknownWithIntermediate", "\x1b[12 !@", 7},
                    SequenceCase{"PrivateParameters", "\x1b[?1;2c", 7},
                    SequenceCase{"StrayByteEndsIt", "\x1b[1\x07", 4},
                    SequenceCase{"AltLeft", "\x1b\x1b[D", 4}, SequenceCase{"AltLetter", "\x1bx", 2},
                    SequenceCase{"EscEsc", "\x1b\x1b", 0}),
    CaseName());

TEST(EscapeSequence, EndlessParametersStopAtTheLongestSequence) {
    const std::string bytes = "\x1b[" + std::string(kMaxSequenceLength, '1');
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    EXPECT_FALSE(escapeSequenceComplete(data, kMaxSequenceLength - 1));
    EXPECT_TRUE(escapeSequenceComplete(data, kMaxSequenceLength));
}

}  // namespace
