// Answers typed on standard input (with the console's own line editing and
// echo), read as words and numbers, and the prompt that offers a default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The characters of a typed answer that are kept, far more than any path a
// file system takes: a longer word is cut there, and the rest of its line is
// dropped.
constexpr std::size_t kMaxAnswerLength = 4096;

// Every read below ends the run when standard input fails (a read error) or
// gives more than 1 MiB of characters for one answer, as a device such as
// /dev/zero does without end: a message, then one key (readFinalKey), then
// status 1. The end of input is no such failure.

// Skips white space, then takes characters up to the next white space or the
// end of input; that white space stays unread. A word longer than
// kMaxAnswerLength is cut to it and the rest of its line read and dropped, up
// to the line end, which stays unread. At the end of input with no word,
// answer keeps what it held.
void readWord(std::string& answer, std::FILE* in = stdin);

// Skips white space, takes one optional sign, then decimal digits, modulo
// 2^32; '-' negates in two's complement. The first non-digit stays unread. If
// no digit follows, value keeps what it held (a sign before is consumed).
// Returns true when digits were read.
bool readNumber(std::uint32_t& value, std::FILE* in = stdin);

// Consumes exactly one character.
void skipInputChar(std::FILE* in = stdin);

// Discards the rest of the current line, its line end included.
void skipInputLine(std::FILE* in = stdin);

// Offers defaultText right behind a question the caller has printed: Enter or
// Ctrl+Enter takes it (unless it is empty); any other key wipes it off the
// screen and the answer is read with readWord. The key that dismissed the
// default is kept as the pending key.
void promptWithDefault(std::string& answer, const std::string& defaultText, std::FILE* in = stdin);
