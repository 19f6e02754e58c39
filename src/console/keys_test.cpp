#include "console/keys.h"

#include "console/fake_console.h"
#include "test_support/case_name.h"
#include "test_support/program_end.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::operator<<;  // cases print as their names

// Every test starts with an empty pending slot and an empty scripted console.
class KeysTest : public testing::Test {
protected:
    void SetUp() override {
        // The reset has to come first: drainKeys() takes keys with readKey(), so a Ctrl-C left
        // typed ahead by an earlier test would end the process. With the script empty, only the
        // pending slot is left to drain.
        fake_console::reset();
        drainKeys();
    }
};

TEST_F(KeysTest, PendingKeyCountsAsWaitingAndIsReturnedWithoutEcho) {
    pushBackKey('a');
    EXPECT_TRUE(keyWaiting());
    EXPECT_EQ(readKeyEcho(), 'a');
    EXPECT_EQ(fake_console::echoed(), "");
    EXPECT_FALSE(keyWaiting());
}

TEST_F(KeysTest, WaitedKeyIsEchoedOnlyByReadKeyEcho) {
    // keyWaiting() sees neither key, so both reads go through the wait, where the echo is decided.
    fake_console::pressLater({'k', 'm'});
    EXPECT_FALSE(keyWaiting());
    EXPECT_EQ(readKey(), 'k');
    EXPECT_EQ(fake_console::echoed(), "");
    EXPECT_EQ(readKeyEcho(), 'm');
    EXPECT_EQ(fake_console::echoed(), "m");
}

struct EchoCase {
    const char* name;
    int key;
    bool echoed;
};

class EchoTest : public KeysTest, public testing::WithParamInterface<EchoCase> {};

TEST_P(EchoTest, OnlyPrintableCharactersAreEchoed) {
    const EchoCase& c = GetParam();
    fake_console::pressLater({c.key});
    EXPECT_EQ(readKeyEcho(), c.key);
    EXPECT_EQ(fake_console::echoed(), c.echoed ? std::string(1, static_cast<char>(c.key)) : "");
}

// Blank (32) and Tilde (126) are the two ends of the echoed range; Delete (127) is the first code
// past it.
INSTANTIATE_TEST_SUITE_P(
    Keys, EchoTest,
    testing::Values(EchoCase{"Blank", ' ', true}, EchoCase{"Tilde", '~', true},
                    EchoCase{"Letter", 'y', true}, EchoCase{"Digit", '7', true},
                    EchoCase{"Enter", kKeyEnter, false}, EchoCase{"LineFeed", kKeyLineFeed, false},
                    EchoCase{"Backspace", 8, false}, EchoCase{"Tab", 9, false},
                    EchoCase{"Escape", 27, false}, EchoCase{"Nul", 0, false},
                    EchoCase{"Delete", 127, false}, EchoCase{"HighCode", 128, false},
                    EchoCase{"CursorKey", 224, false}, EchoCase{"Last", 255, false}),
    CaseName());

TEST_F(KeysTest, PendingKeyComesBeforeTheConsoleQueue) {
    fake_console::typeAhead({'q'});
    pushBackKey('p');
    EXPECT_EQ(readKeyEcho(), 'p');
    EXPECT_EQ(readKeyEcho(), 'q');
    EXPECT_EQ(fake_console::echoed(), "q");
}

struct PushBackCase {
    const char* name;
    int first;
    int second;
    int expected;  // -1: nothing pending
};

class PushBackTest : public KeysTest, public testing::WithParamInterface<PushBackCase> {};

TEST_P(PushBackTest, KeepsLowBitsOfFirstKeyOnly) {
    const PushBackCase& c = GetParam();
    pushBackKey(c.first);
    // Counts only where the first push left the slot free: -1 then 'b' gives 'b', but 'a' then 'b'
    // gives 'a'.
    pushBackKey(c.second);
    if (c.expected < 0) {
        EXPECT_FALSE(keyWaiting());
        return;
    }
    // Stops the test here if nothing is pending: readKey() would find the script empty and end the
    // whole test process.
    ASSERT_TRUE(keyWaiting());
    EXPECT_EQ(readKey(), c.expected);
    EXPECT_FALSE(keyWaiting());
}

// 0x141 & 0xFF is 0x41. Only -1 is ignored, so -2 is masked to 254 and kept, and 0 fills the slot
// like any other key.
INSTANTIATE_TEST_SUITE_P(Keys, PushBackTest,
                         testing::Values(PushBackCase{"MinusOneIgnored", -1, -1, -1},
                                         PushBackCase{"MinusOneLeavesSlotFree", -1, 'b', 'b'},
                                         PushBackCase{"FullSlotKeepsFirst", 'a', 'b', 'a'},
                                         PushBackCase{"LowEightBits", 0x141, -1, 0x41},
                                         PushBackCase{"ZeroIsAKey", 0, 'z', 0},
                                         PushBackCase{"HighCode", 224, -1, 224},
                                         PushBackCase{"OtherNegativeMasked", -2, -1, 254}),
                         CaseName());

TEST_F(KeysTest, DrainKeysDropsPendingAndTypedAheadKeysOnly) {
    pushBackKey('p');
    fake_console::typeAhead({'a', 'b', kKeyEnter});
    fake_console::pressLater({'l'});
    drainKeys();
    EXPECT_FALSE(keyWaiting());
    // The drain stops once keyWaiting() is false, which leaves 'l', the one key of the four
    // scripted that it can't see.
    EXPECT_EQ(fake_console::keysLeft(), 1u);
    EXPECT_EQ(readKey(), 'l');
}

struct FinalKeyCase {
    const char* name;
    int pending;  // -1: none
    std::vector<int> pressed;
    int expected;
};

class FinalKeyTest : public KeysTest, public testing::WithParamInterface<FinalKeyCase> {};

TEST_P(FinalKeyTest, ReturnsEveryKeyAndNoConsoleAsIs) {
    const FinalKeyCase& c = GetParam();
    // With -1 this does nothing, so the slot stays empty and the read has to wait.
    pushBackKey(c.pending);
    fake_console::pressLater(c.pressed);
    EXPECT_EQ(readFinalKey(5), c.expected);
    EXPECT_EQ(fake_console::echoed(), "");
    // The wait itself, with the status a closed window ends it with; a
    // pending key needs no wait.
    EXPECT_EQ(fake_console::finalWaitStatuses(),
              c.pending < 0 ? std::vector<int>{5} : std::vector<int>{});
}

// CtrlC and NoConsole are the cases in which readKey() would end the process instead of returning.
INSTANTIATE_TEST_SUITE_P(Keys, FinalKeyTest,
                         testing::Values(FinalKeyCase{"CtrlC", -1, {kKeyCtrlC}, kKeyCtrlC},
                                         FinalKeyCase{"NoConsole", -1, {}, -1},
                                         FinalKeyCase{"Enter", -1, {kKeyEnter}, kKeyEnter},
                                         FinalKeyCase{"PendingFirst", 'p', {kKeyCtrlC}, 'p'}),
                         CaseName());

// The two reads that must never take Ctrl-C or a missing console as a key.
struct GuardedRead {
    const char* name;
    int (*read)();
};

class GuardedReadDeathTest : public KeysTest, public testing::WithParamInterface<GuardedRead> {};

TEST_P(GuardedReadDeathTest, CtrlCEndsAsTheConsoleInterrupt) {
    fake_console::pressLater({kKeyCtrlC});
    // The fake's interrupt() exits with this status, which tells it apart from the status 1 of a
    // missing console.
    EXPECT_EXIT(GetParam().read(), testing::ExitedWithCode(fake_console::kInterruptStatus), "");
}

TEST_P(GuardedReadDeathTest, NoConsoleEndsWithMessageAndStatusOne) {
    const test_support::ProgramEnding ending = test_support::endingOf([&] { GetParam().read(); });
    EXPECT_EQ(ending.status, ExitStatus::failure);
    EXPECT_EQ(ending.printed, "\nERROR! no console to read keys from :P\n");
}

INSTANTIATE_TEST_SUITE_P(Keys, GuardedReadDeathTest,
                         testing::Values(GuardedRead{"readKey", readKey},
                                         GuardedRead{"readKeyEcho", readKeyEcho}),
                         CaseName());

}  // namespace
