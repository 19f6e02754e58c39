// A block number written as a word: on the command line (BLOCK) and in the
// name of an import folder's file (N.bmp).
#pragma once

#include <cstdint>
#include <string>

enum class BlockNumberRead {
    number,      // decimal digits only, of a value up to 4294967295
    notANumber,  // empty, or a character that isn't a decimal digit
    tooLarge,    // its digits run past 4294967295 before any other character
};

// Reads text as a block number (leading zeros allowed, no sign, no blanks)
// into number, which is left as it is unless the read gives
// BlockNumberRead::number.
BlockNumberRead readBlockNumber(const std::string& text, std::uint32_t& number);

// Reads the command line's BLOCK so: empty where it is a block number (then
// in number), else what is wrong with it in words to follow the program's
// name ("not a block number: 1x").
std::string readBlockWord(const std::string& word, std::uint32_t& number);
