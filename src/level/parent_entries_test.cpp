/*
 * Checks the test for a single entry first, then the walk over whole directories built in memory.
 * Each directory is serialised to bytes and read back through its header, so the walk runs on a
 * stream as it would on a file. The last test cuts such a stream short to see that a partial walk
 * yields no run.
 */
#include "level/parent_entries.h"

#include "level/directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

TextureEntry parent() {
    TextureEntry e{56, 0, 64, 64, 1024, 16, 0};
    e.bumpMap = 1;
    e.colour = kParentColour;
    // isParentLike doesn't look at this ID, so any value would pass.
    e.textureId = 0x1234;
    return e;
}

TEST(ParentEntries, HaveTheBumpFlagTheWhiteColourAndNoMipWord) {
    EXPECT_TRUE(isParentLike(parent()));
    // Each variant starts from a fresh parent, so only one condition fails at a time.
    TextureEntry e = parent();
    e.bumpMap = 0;
    EXPECT_FALSE(isParentLike(e));
    e = parent();
    e.colour = 0x00FFFFFF;
    EXPECT_FALSE(isParentLike(e));
    e = parent();
    e.mipFlag = 0x00010020;
    EXPECT_FALSE(isParentLike(e));
}

// A directory of these entries, as a PID stream.
std::string directoryOf(const std::vector<TextureEntry>& entries) {
    std::vector<unsigned char> bytes;
    // The count comes from the list, so the walk reads exactly these entries.
    appendDirectoryHeader(bytes, DirectoryHeader{16, static_cast<std::uint32_t>(entries.size())});
    for (const TextureEntry& e : entries) appendEntry(bytes, e);
    return std::string(bytes.begin(), bytes.end());
}

// Only the run at the directory's end is undrawn: a parent-like entry
// before another texture is drawn.
TEST(ParentEntries, AreTheRunAtTheDirectorysEnd) {
    TextureEntry texture{56, 0, 64, 64, 64, 8, 0};
    TextureEntry mip{56, 0, 32, 32, 64, 8, 0x00008020};
    const TextureEntry p = parent();
    struct Case {
        const char* name;
        std::vector<TextureEntry> entries;
        std::uint32_t first, end;
    };
    // In "two at the end" the run goes {1, 1}, {1, 2}, {3, 3}, {4, 4}, {4, 5}, {4, 6}. With no run
    // at the end it is empty at the entry count, hence 2, 2 rather than 0, 0.
    const Case cases[] = {
        {"none", {texture, mip}, 2, 2},
        {"two at the end", {texture, p, mip, texture, p, p}, 4, 6},
        {"one before a texture", {p, texture}, 2, 2},
        {"all", {p, p, p}, 0, 3},
        {"empty directory", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream pid(directoryOf(c.entries), std::ios::in | std::ios::binary);
        DirectoryHeader header;
        ASSERT_TRUE(readDirectoryHeader(pid, header));
        EntryFault fault;
        const UndrawnParents run = undrawnParents(pid, header, fault);
        EXPECT_EQ(c.first, run.first);
        EXPECT_EQ(c.end, run.end);
        for (std::uint32_t n = 0; n < c.entries.size(); ++n) {
            EXPECT_EQ(n >= c.first && n < c.end, isUndrawnParent(run, n)) << n;
        }
        // The stream is left for the next walk.
        EXPECT_TRUE(pid.good());
    }
}

// Where the walk can't reach the directory's end, no entry is known to be
// at its end.
TEST(ParentEntries, AreNoneInADirectoryCutShort) {
    std::string bytes = directoryOf({parent(), parent()});
    // One byte less leaves entry 0 whole and breaks entry 1. By then the run is {0, 1}, which must
    // be dropped and not returned.
    bytes.resize(bytes.size() - 1);
    std::istringstream pid(bytes, std::ios::in | std::ios::binary);
    DirectoryHeader header;
    ASSERT_TRUE(readDirectoryHeader(pid, header));
    EntryFault fault;
    const UndrawnParents run = undrawnParents(pid, header, fault);
    EXPECT_FALSE(isUndrawnParent(run, 0));
    EXPECT_FALSE(isUndrawnParent(run, 1));
    EXPECT_EQ(EntryFault::cutShort, fault.kind);
    EXPECT_EQ(1u, fault.entry);
}

}  // namespace
