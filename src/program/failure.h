// Why a program's step failed, in the words of the code that found it, and
// the status the program then ends with. The words name no program: the
// program that prints them puts its own name before each line, so that the
// modules it shares with the other programs say the same thing under each.
#pragma once

#include "program/exit_status.h"

#include <ostream>
#include <string>

// A failure: its line (or lines, one after the other, each to be shown under
// the program's name) and its exit status.
struct Failure {
    std::string message;
    ExitStatus status = ExitStatus::success;
};

// Prints each line of text to err after prefix ("texloom-export: ").
inline void printLines(std::ostream& err, const std::string& prefix, const std::string& text) {
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = text.find('\n', start);
        err << prefix << text.substr(start, end - start) << '\n';
        if (end == std::string::npos) break;
        start = end + 1;
    }
    err.flush();
}

// Prints the failure's lines to err, each after prefix; its status.
inline ExitStatus fail(std::ostream& err, const std::string& prefix, const Failure& failure) {
    printLines(err, prefix, failure.message);
    return failure.status;
}
