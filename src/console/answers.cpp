// Words and numbers read from a C stream, and the prompt that offers a default.
#include "console/answers.h"

#include "console/keys.h"

namespace {

// The wipe that takes one character of the offered default off the screen.
constexpr char kWipeOneChar[] = "\b \b";

// The white space that separates answers on standard input.
bool isAnswerSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// '0' to '9' only, whatever the C locale says.
bool isDecimalDigit(int c) {
    return c >= '0' && c <= '9';
}

// Reads past white space; returns the first other character, or EOF.
int firstAfterSpace(std::FILE* in) {
    int c = std::getc(in);
    while (c != EOF && isAnswerSpace(c)) {
        c = std::getc(in);
    }
    return c;
}

// Puts back the character that ended a read; EOF has nothing to put back.
void leaveUnread(int c, std::FILE* in) {
    if (c != EOF) {
        std::ungetc(c, in);
    }
}

}  // namespace

void readWord(std::string& answer, std::FILE* in) {
    int c = firstAfterSpace(in);
    if (c == EOF) {
        return;
    }
    std::string word;
    while (c != EOF && !isAnswerSpace(c)) {
        word.push_back(static_cast<char>(c));
        c = std::getc(in);
    }
    leaveUnread(c, in);
    answer = word;
}

bool readNumber(std::uint32_t& value, std::FILE* in) {
    int c = firstAfterSpace(in);
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::getc(in);
    }
    if (!isDecimalDigit(c)) {
        leaveUnread(c, in);
        return false;
    }
    // Unsigned arithmetic: wrapping modulo 2^32 is the intended result.
    std::uint32_t number = 0;
    while (isDecimalDigit(c)) {
        number = number * 10u + static_cast<std::uint32_t>(c - '0');
        c = std::getc(in);
    }
    leaveUnread(c, in);
    value = negative ? 0u - number : number;
    return true;
}

void skipInputChar(std::FILE* in) {
    std::getc(in);
}

void skipInputLine(std::FILE* in) {
    int c = std::getc(in);
    while (c != EOF && c != '\n') {
        c = std::getc(in);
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
