/*
 * Runs readBlockNumber over a table of words, each case giving the expected read and, for a good
 * one, the number. One test body serves every case, and it also holds the rule that a refused word
 * leaves the caller's number alone. readBlockWord isn't called here.
 */
#include "program/block_number.h"

#include "test_support/case_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using test_support::operator<<;  // cases print as their names

struct BlockNumberCase {
    const char* name;
    std::string text;
    BlockNumberRead read;
    // The refused cases write 0 here, which is not compared.
    std::uint32_t number;  // for BlockNumberRead::number
};

class ReadBlockNumber : public ::testing::TestWithParam<BlockNumberCase> {};

TEST_P(ReadBlockNumber, Gives) {
    const BlockNumberCase& c = GetParam();
    // A start value that no case expects as its number, so that an untouched number can be told
    // from one written as 0 or 7.
    std::uint32_t number = 77;
    EXPECT_EQ(readBlockNumber(c.text, number), c.read);
    EXPECT_EQ(number, c.read == BlockNumberRead::number ? c.number : 77u);
}

const BlockNumberCase kCases[] = {
    {"zero", "0", BlockNumberRead::number, 0},
    {"leadingZeros", "007", BlockNumberRead::number, 7},
    {"largest", "4294967295", BlockNumberRead::number, 4294967295u},
    {"largestWithManyZeros", "000000000004294967295", BlockNumberRead::number, 4294967295u},
    {"empty", "", BlockNumberRead::notANumber, 0},
    {"sign", "+1", BlockNumberRead::notANumber, 0},
    {"negative", "-1", BlockNumberRead::notANumber, 0},
    {"blank", " 1", BlockNumberRead::notANumber, 0},
    {"tail", "12x", BlockNumberRead::notANumber, 0},
    {"hex", "0x10", BlockNumberRead::notANumber, 0},
    {"oneAboveTheLargest", "4294967296", BlockNumberRead::tooLarge, 0},
    {"pastSixtyFourBits", "99999999999999999999999", BlockNumberRead::tooLarge, 0},
    // Digit by digit: the value runs past the largest before the letter.
    {"tooLargeBeforeALetter", "42949672960x", BlockNumberRead::tooLarge, 0},
};

INSTANTIATE_TEST_SUITE_P(Words, ReadBlockNumber, ::testing::ValuesIn(kCases), CaseName());

}  // namespace
