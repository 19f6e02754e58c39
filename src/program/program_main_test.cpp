// The main every program shares: the status it returns for the work's own
// end, for an end from deep within the work, and when memory runs out.
#include "program/program_main.h"

#include "program/program_end.h"

#include <gtest/gtest.h>

#include <new>

namespace {

int toldOutOfMemory = 0;
bool wentOnAfterTheEnd = false;

void countOutOfMemory() {
    ++toldOutOfMemory;
}

// A step deep within the work that ends the program.
void failDeepDown() {
    endProgram(ExitStatus::invalidLevel);
}

class RunProgram : public ::testing::Test {
protected:
    void SetUp() override {
        toldOutOfMemory = 0;
        wentOnAfterTheEnd = false;
    }
};

TEST_F(RunProgram, GivesTheWorksStatus) {
    const ProgramRun run = [](int, char**) { return ExitStatus::sizeMismatch; };
    EXPECT_EQ(runProgram(0, nullptr, run, countOutOfMemory), 3);
    EXPECT_EQ(toldOutOfMemory, 0);
}

TEST_F(RunProgram, AnEndFromDeepWithinTheWorkIsMainsStatus) {
    const ProgramRun run = [](int, char**) {
        failDeepDown();
        wentOnAfterTheEnd = true;
        return ExitStatus::success;
    };
    EXPECT_EQ(runProgram(0, nullptr, run, countOutOfMemory), 2);
    EXPECT_FALSE(wentOnAfterTheEnd);
    EXPECT_EQ(toldOutOfMemory, 0);
}

TEST_F(RunProgram, AnEndIsNoStandardException) {
    // A handler of std::exception on the way doesn't take the end.
    const ProgramRun run = [](int, char**) {
        try {
            failDeepDown();
        } catch (const std::exception&) {
            return ExitStatus::success;
        }
        return ExitStatus::sizeMismatch;
    };
    EXPECT_EQ(runProgram(0, nullptr, run, countOutOfMemory), 2);
}

TEST_F(RunProgram, OutOfMemoryIsToldOnceAndFails) {
    const ProgramRun run = [](int, char**) -> ExitStatus { throw std::bad_alloc(); };
    EXPECT_EQ(runProgram(0, nullptr, run, countOutOfMemory), 1);
    EXPECT_EQ(toldOutOfMemory, 1);
}

TEST_F(RunProgram, GivesTheWorkMainsArguments) {
    static char name[] = "program";
    static char word[] = "--help";
    static char* argv[] = {name, word, nullptr};
    const ProgramRun run = [](int argc, char** given) {
        return argc == 2 && given == argv ? ExitStatus::success : ExitStatus::failure;
    };
    EXPECT_EQ(runProgram(2, argv, run, countOutOfMemory), 0);
}

}  // namespace
