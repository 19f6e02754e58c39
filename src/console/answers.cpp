// Words and numbers read from a C stream, and the prompt that offers a default.
#include "console/answers.h"

#include "console/keys.h"
#include "program/exit_status.h"
#include "program/program_end.h"

#include <cstddef>

namespace {

// The wipe that takes one character of the offered default off the screen.
constexpr char kWipeOneChar[] = "\b \b";

// Printed when standard input can't give an answer.
constexpr char kNoInputMessage[] = "\nERROR! can't read an answer from standard input :P\n";
constexpr ExitStatus kNoInputStatus = ExitStatus::failure;

// The white space that separates answers on standard input.
bool isAnswerSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// '0' to '9' only, whatever the C locale says.
bool isDecimalDigit(int c) {
    return c >= '0' && c <= '9';
}

// Standard input failed, or goes on without end: every question would be
// asked again and again, or a word would grow until memory runs out. The run
// ends as after any error: the message, one key, status 1, through main,
// which closes the run's open files.
[[noreturn]] void endForNoInput() {
    std::fputs(kNoInputMessage, stdout);
    readFinalKey(static_cast<int>(kNoInputStatus));
    endProgram(kNoInputStatus);
}

// No person types this much for one answer; a device such as /dev/zero gives
// it without end.
constexpr std::size_t kEndlessInput = std::size_t{1} << 20;  // 1 MiB

// One read from standard input: the stream and the characters taken so far.
struct InputRead {
    std::FILE* in;
    std::size_t taken = 0;
};

// The next character, or EOF at the end of input. A read error, or more than
// kEndlessInput characters in one read, ends the run.
int nextChar(InputRead& read) {
    const int c = std::getc(read.in);
    if (c == EOF) {
        if (std::ferror(read.in) != 0) {
            endForNoInput();
        }
        return EOF;
    }
    if (++read.taken > kEndlessInput) {
        endForNoInput();
    }
    return c;
}

// Reads past white space; returns the first other character, or EOF.
int firstAfterSpace(InputRead& read) {
    int c = nextChar(read);
    while (c != EOF && isAnswerSpace(c)) {
        c = nextChar(read);
    }
    return c;
}

// Puts back the character that ended a read; EOF has nothing to put back.
void leaveUnread(InputRead& read, int c) {
    if (c != EOF) {
        std::ungetc(c, read.in);
    }
}

}  // namespace

void readWord(std::string& answer, std::FILE* in) {
    InputRead read{in};
    int c = firstAfterSpace(read);
    if (c == EOF) {
        return;
    }
    std::string word;
    while (c != EOF && !isAnswerSpace(c) && word.size() < kMaxAnswerLength) {
        word.push_back(static_cast<char>(c));
        c = nextChar(read);
    }
    if (c != EOF && !isAnswerSpace(c)) {
        // Cut at its longest: the rest of its line goes too, and the line end
        // stays unread as after any word.
        while (c != EOF && c != '\n') {
            c = nextChar(read);
        }
    }
    leaveUnread(read, c);
    answer = word;
}

bool readNumber(std::uint32_t& value, std::FILE* in) {
    InputRead read{in};
    int c = firstAfterSpace(read);
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = nextChar(read);
    }
    if (!isDecimalDigit(c)) {
        leaveUnread(read, c);
        return false;
    }
    // Unsigned arithmetic: wrapping modulo 2^32 is the intended result.
    std::uint32_t number = 0;
    while (isDecimalDigit(c)) {
        number = number * 10u + static_cast<std::uint32_t>(c - '0');
        c = nextChar(read);
    }
    leaveUnread(read, c);
    value = negative ? 0u - number : number;
    return true;
}

void skipInputChar(std::FILE* in) {
    InputRead read{in};
    nextChar(read);
}

void skipInputLine(std::FILE* in) {
    InputRead read{in};
    int c = nextChar(read);
    while (c != EOF && c != '\n') {
        c = nextChar(read);
    }
}

void promptWithDefault(std::string& answer, const std::string& defaultText, std::FILE* in) {
    drainKeys();
    // Copied first: the caller may pass the same string as answer and default.
    const std::string offered = defaultText;
    answer = offered;
    std::fwrite(offered.data(), 1, offered.size(), stdout);
    const int key = readKey();
    if ((key == kKeyEnter || key == kKeyLineFeed) && !offered.empty()) {
        std::fputc('\n', stdout);
        return;
    }
    std::string wipe;
    for (std::size_t i = 0; i < offered.size(); ++i) {
        wipe += kWipeOneChar;
    }
    std::fputs(wipe.c_str(), stdout);
    // The key goes to the next key read, not into the typed answer, which
    // standard input delivers with its own echo.
    pushBackKey(key);
    readWord(answer, in);
}
