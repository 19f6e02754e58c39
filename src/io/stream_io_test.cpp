/*
 * Runs the positioned read and the length on in-memory streams, and checks that a failure doesn't
 * spoil the next call.
 */
#include "io/stream_io.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::istringstream streamOf(const std::string& bytes) {
    return std::istringstream(bytes, std::ios::in | std::ios::binary);
}

TEST(ReadAt, ReadsTheBytesAtThePosition) {
    auto in = streamOf("abcdefgh");
    unsigned char bytes[3] = {};
    ASSERT_TRUE(readAt(in, 5, bytes, sizeof bytes));
    EXPECT_EQ(std::string(bytes, bytes + 3), "fgh");
    ASSERT_TRUE(readAt(in, 1, bytes, 2));  // backwards, after reaching the end
    EXPECT_EQ(std::string(bytes, bytes + 2), "bc");
}

TEST(ReadAt, AShortReadFailsAndLeavesTheStreamClear) {
    auto in = streamOf("abcdefgh");
    unsigned char bytes[4] = {};
    // Only g and h are left from 6 on, two of the four bytes asked for.
    EXPECT_FALSE(readAt(in, 6, bytes, sizeof bytes));
    EXPECT_TRUE(in.good());
    EXPECT_FALSE(readAt(in, 100, bytes, 1));
    EXPECT_TRUE(in.good());
    EXPECT_TRUE(readAt(in, 0, bytes, 1));
}

TEST(StreamLength, IsWhereTheStreamEnds) {
    // The empty stream must give 0 as a success, not as a failure.
    for (const std::string& bytes : {std::string(), std::string("abc"), std::string(5000, 'x')}) {
        auto in = streamOf(bytes);
        // No case is 99 long, so a length that is never stored shows.
        std::uint64_t length = 99;
        ASSERT_TRUE(streamLength(in, length));
        EXPECT_EQ(length, bytes.size());
        EXPECT_TRUE(in.good());
    }
}

}  // namespace
