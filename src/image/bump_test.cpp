/*
 * Checks that bump images survive the trip between 16-bit values in memory and bytes on disk, and
 * that a load is refused for the right reason. Expected bytes are spelled out by hand in two
 * tests, so a mistake shared by the reader and the writer can't cancel out. The size cases instead
 * pair a generator of file bytes with a formula for the value at each index, and those two have to
 * stay in step. Tests that touch files go through a fixture holding a scratch folder, while the
 * writer's own test works in memory.
 */
#include "image/bump.h"

#include "test_support/case_name.h"
#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::operator<<;  // cases print as their names

// A folder of its own for each test, removed afterwards.
class BumpFiles : public testing::Test {
protected:
    // The missing-file test relies on this giving a path without creating the file.
    std::string pathOf(const std::string& name) { return scratch_.path(name).string(); }

    ScratchFolder scratch_ = ScratchFolder::forCurrentTest("bump-");
};

// byteCount bytes whose 16-bit little-endian values are all different and
// have both bytes set, so that a swapped or shifted read shows.
std::vector<std::uint8_t> bumpBytes(std::size_t byteCount) {
    std::vector<std::uint8_t> bytes(byteCount);
    for (std::size_t i = 0; i < byteCount; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i % 2 == 0 ? 0x10 + i / 2 : 0xA0 + i / 2);
    }
    return bytes;
}

// The value that bytes 2 * index and 2 * index + 1 of bumpBytes make: index 1 gives 0x11 then
// 0xA1, so 0xA111. The two agree below index 240; from there the low part carries into the high
// byte here but wraps in bumpBytes.
std::uint16_t bumpValue(std::size_t index) {
    return static_cast<std::uint16_t>(((0xA0 + index) << 8) | (0x10 + index));
}

TEST_F(BumpFiles, ValuesAreLittleEndianRowAfterRow) {
    const std::string path = scratch_.write(
        "in.bup", {0x34, 0x12, 0xFF, 0x03, 0x00, 0x80, 0x01, 0x00, 0xCD, 0xAB, 0x00, 0x00});
    const BumpLoad load = loadBumpImage(path, 3, 2);
    ASSERT_EQ(load.error, BumpLoadError::none);
    // Fatal, because the lines below dereference the image.
    ASSERT_TRUE(load.image.has_value());
    EXPECT_EQ(load.image->width, 3u);
    EXPECT_EQ(load.image->height, 2u);
    EXPECT_EQ(load.image->values,
              (std::vector<std::uint16_t>{0x1234, 0x03FF, 0x8000, 0x0001, 0xABCD, 0x0000}));
}

TEST(BumpWriter, WritesLittleEndianWordsThatLoadBack) {
    const std::vector<std::uint16_t> values = {0x1234, 0x03FF, 0x8000, 0x0001, 0xABCD, 0x0000};
    std::vector<std::uint8_t> whole;
    appendBumpWords(whole, values.data(), values.size());
    EXPECT_EQ(whole, (std::vector<std::uint8_t>{0x34, 0x12, 0xFF, 0x03, 0x00, 0x80, 0x01, 0x00,
                                                0xCD, 0xAB, 0x00, 0x00}));
    EXPECT_EQ(bumpFileSize(3, 2), whole.size());

    // In pieces, appended after what is there: the same bytes.
    std::vector<std::uint8_t> pieces;
    // Four values make 8 bytes, none leaves them as they are, and two more make 12.
    appendBumpWords(pieces, values.data(), 4);
    appendBumpWords(pieces, values.data() + 4, 0);
    appendBumpWords(pieces, values.data() + 4, 2);
    EXPECT_EQ(pieces, whole);
}

TEST_F(BumpFiles, WrittenFileLoadsBackAsItsValues) {
    std::vector<std::uint16_t> values;
    // 15 values fill 5 x 3, from 0xA010 to 0xAE1E.
    for (std::size_t i = 0; i < 15; ++i) values.push_back(bumpValue(i));
    std::vector<std::uint8_t> file;
    appendBumpWords(file, values.data(), values.size());
    const BumpLoad load = loadBumpImage(scratch_.write("out.bup", file), 5, 3);
    ASSERT_TRUE(load.image.has_value());
    EXPECT_EQ(load.image->values, values);
}

struct SizeCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t fileBytes;
    BumpLoadError error;
};

// Test names show the case name rather than a dump of its bytes.
class BumpSizes : public BumpFiles, public testing::WithParamInterface<SizeCase> {};

TEST_P(BumpSizes, LoadOnlyWhenTheFileHoldsEveryValue) {
    const SizeCase& c = GetParam();
    const std::string path = scratch_.write("in.bup", bumpBytes(c.fileBytes));
    testing::internal::CaptureStdout();
    const BumpLoad load = loadBumpImage(path, c.width, c.height);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(load.error, c.error);
    ASSERT_EQ(load.image.has_value(), c.error == BumpLoadError::none);
    // A refused case ends here, having no image to look into.
    if (!load.image) return;
    EXPECT_EQ(load.image->width, c.width);
    EXPECT_EQ(load.image->height, c.height);
    // Checked before the loop so that a wrong count stops the test. The product is taken as
    // size_t, not in 32 bits.
    ASSERT_EQ(load.image->values.size(), std::size_t{c.width} * c.height);
    for (std::size_t i = 0; i < load.image->values.size(); ++i) {
        EXPECT_EQ(load.image->values[i], bumpValue(i)) << "value " << i;
    }
}

// 4 x 3 needs 24 bytes, so 23 fails on the probe for the last byte and 31 leaves 7 unread. An
// empty file still opens, hence tooShort and not cannotOpen. With 64-bit sizes, HugeBlock's 2^61
// values pass the count limit and are refused by the probe, while LargestBlock's count, just under
// 2^64, is over the limit itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, BumpSizes,
    testing::Values(
        SizeCase{"Exact", 4, 3, 24, BumpLoadError::none},
        SizeCase{"OneByteShort", 4, 3, 23, BumpLoadError::tooShort},
        SizeCase{"OneValueShort", 4, 3, 22, BumpLoadError::tooShort},
        SizeCase{"LongerExtraIgnored", 4, 3, 31, BumpLoadError::none},
        SizeCase{"EmptyFile", 1, 1, 0, BumpLoadError::tooShort},
        SizeCase{"WidthZero", 0, 3, 24, BumpLoadError::tooShort},
        SizeCase{"HeightZero", 4, 0, 24, BumpLoadError::tooShort},
        SizeCase{"NoPixelsEmptyFile", 0, 0, 0, BumpLoadError::tooShort},
        // Sizes no file here holds: refused without making room for them
        // (room for 2^62 bytes would fail loudly if it were asked for).
        SizeCase{"HugeBlockTinyFile", 0x80000000, 0x40000000, 10, BumpLoadError::tooShort},
        SizeCase{"LargestBlockTinyFile", 0xFFFFFFFF, 0xFFFFFFFF, 10, BumpLoadError::tooShort},
        SizeCase{"WidestRowTinyFile", 0xFFFFFFFF, 1, 10, BumpLoadError::tooShort}),
    CaseName());

TEST_F(BumpFiles, AFileThatCantBeOpenedOrReadIsCannotOpen) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(loadBumpImage(pathOf("nowhere.bup"), 2, 2).error, BumpLoadError::cannotOpen);
    // Opening is checked before the size, so a missing file is cannotOpen even where 0 x 0 would
    // be tooShort.
    EXPECT_EQ(loadBumpImage(pathOf("nowhere.bup"), 0, 0).error, BumpLoadError::cannotOpen);
    // A folder opens on some systems but can't be read.
    EXPECT_EQ(loadBumpImage(scratch_.root().string(), 2, 2).error, BumpLoadError::cannotOpen);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
