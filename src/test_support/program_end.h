// How a piece of a program ends the program (program/program_end.h), seen
// in a unit test that runs it without main:
//
//   const ProgramEnding ending = endingOf([&] { readKey(); });
//   EXPECT_EQ(ending.status, ExitStatus::failure);
#pragma once

#include "program/program_end.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace test_support {

struct ProgramEnding {
    std::optional<ExitStatus> status;  // none: the work went on to its end
    std::string printed;               // on standard output, meanwhile
};

// Runs work, standard output captured.
template <class Work>
ProgramEnding endingOf(Work work) {
    ProgramEnding ending;
    testing::internal::CaptureStdout();
    try {
        work();
    } catch (const ProgramEnd& end) {
        ending.status = end.status;
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    ending.printed = testing::internal::GetCapturedStdout();
    return ending;
}

}  // namespace test_support
