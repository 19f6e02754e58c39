/*
 * Checks the word readers, writers and appenders against byte lists written out by hand, so the
 * expected order doesn't hang on the host's.
 */
#include "io/little_endian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Each byte differs, so that a word read from the wrong end or the wrong
// place shows.
const Bytes kBytes = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A};

TEST(LittleEndian, ReadsTheLowByteFirst) {
    EXPECT_EQ(get16le(kBytes.data()), 0x1234);
    // One byte on, the word is 0x12 then 0x78: a read needs no alignment.
    EXPECT_EQ(get16le(kBytes.data() + 1), 0x7812);
    EXPECT_EQ(get32le(kBytes.data()), 0x56781234u);
    EXPECT_EQ(get32le(kBytes.data() + 2), 0x9ABC5678u);
}

TEST(LittleEndian, WritesOnlyTheWordsBytes) {
    Bytes bytes(6, 0xEE);
    put16le(bytes.data() + 1, 0x1234);
    EXPECT_EQ(bytes, (Bytes{0xEE, 0x34, 0x12, 0xEE, 0xEE, 0xEE}));
    // Starts on the first word's high byte: 0x12 gives way to 0xBC, 0x34 before it stays.
    put32le(bytes.data() + 2, 0x56789ABCu);
    EXPECT_EQ(bytes, (Bytes{0xEE, 0x34, 0xBC, 0x9A, 0x78, 0x56}));
}

TEST(LittleEndian, AppendsAfterWhatIsThere) {
    Bytes bytes{0xEE};
    append16le(bytes, 0x1234);
    append32le(bytes, 0x56789ABCu);
    EXPECT_EQ(bytes, (Bytes{0xEE, 0x34, 0x12, 0xBC, 0x9A, 0x78, 0x56}));
}

}  // namespace
