// Names that differ only in letter case, which only a POSIX file system
// holds side by side.
#include "places/places.h"

#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PlacesPosixTest, TwoSourcesOfOneFormThatDifferInCaseAreRefused) {
    ScratchFolder scratch = ScratchFolder::forCurrentTest("places-");
    for (const char* name : {"be-130.pid", "BE-130.SPZ", "be-130.spz", "be-130.swp"}) {
        scratch.write(name, name);
    }
    std::vector<LevelPlace> levels;
    Failure failure;
    EXPECT_FALSE(findLevels({scratch.root().string()}, levels, failure));
    EXPECT_EQ(failure.message,
              scratch.path("be-130.pid").string() + " has two swap sources of one form, " +
                  scratch.path("BE-130.SPZ").string() + " and " +
                  scratch.path("be-130.spz").string() + ": which is the level's can't be told");
    EXPECT_EQ(failure.status, ExitStatus::failure);
}

}  // namespace
