/*
 * Turns a word of decimal digits into a 32-bit number and, for the command line, puts a refusal
 * into words. The caller's number is written only once the whole word has passed.
 */
#include "program/block_number.h"

#include <cstdint>

BlockNumberRead readBlockNumber(const std::string& text, std::uint32_t& number) {
    if (text.empty()) return BlockNumberRead::notANumber;
    std::uint64_t value = 0;
    // Digit by digit, so that the value is checked before it can grow past
    // 64 bits.
    for (const char c : text) {
        if (c < '0' || c > '9') return BlockNumberRead::notANumber;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // The value kept is at most 4294967295, so the next digit gives at most 42949672959, which
        // fits 64 bits easily.
        if (value > UINT32_MAX) return BlockNumberRead::tooLarge;
    }
    number = static_cast<std::uint32_t>(value);
    return BlockNumberRead::number;
}

std::string readBlockWord(const std::string& word, std::uint32_t& number) {
    switch (readBlockNumber(word, number)) {
        case BlockNumberRead::number:
            return {};
        case BlockNumberRead::tooLarge:
            return "block number above " + std::to_string(UINT32_MAX) + ": " + word;
        case BlockNumberRead::notANumber:
            break;
    }
    return word.empty() ? "BLOCK is empty" : "not a block number: " + word;
}
