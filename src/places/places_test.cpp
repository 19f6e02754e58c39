/*
 * Runs findLevels over real trees of small files and compares paths, names and messages as exact
 * text. PlacesTest builds the tree and spells paths as the walk does; two tests cover what is
 * found and in which order, through expectLevels. The refusals are rows of kRefusals, each run by
 * the one parameterized test, which builds the row's tree, makes paths of its words and fills the
 * scratch paths into the expected message.
 */
#include "places/places.h"

#include "test_support/case_name.h"
#include "test_support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test_support::operator<<;  // cases print as their names

// A scratch tree of files, each holding its own name (what a level holds
// isn't looked at here).
class PlacesTest : public testing::Test {
protected:
    // Made anew for each test, since gtest builds a fixture object per test, so no tree sees
    // another's files.
    ScratchFolder scratch = ScratchFolder::forCurrentTest("places-");

    std::string file(const std::string& relative) {
        const fs::path path = scratch.path(relative);
        // Folders come into being through the files in them, so a tree is given as file names
        // alone.
        fs::create_directories(path.parent_path());
        return scratch.write(relative, relative);
    }
    // As the walk gives it: separators the platform's own.
    std::string at(const std::string& relative) {
        // Paths are compared as strings, so a '/' left in on Windows would fail a comparison with
        // a path that is otherwise the same.
        return scratch.path(relative).make_preferred().string();
    }
    std::string root() { return scratch.root().string(); }
};

// What one level should come out as, its members in the order the braced lists below give them.
struct Found {
    std::string pid;
    std::string source;
    std::string name;
};

void expectLevels(const std::vector<LevelPlace>& levels, const std::vector<Found>& expected) {
    // A wrong count returns from this helper at once, which keeps the loop from reading past the
    // end of expected. The calling test goes on, already marked as failed.
    ASSERT_EQ(levels.size(), expected.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(levels[i].pidPath, expected[i].pid) << "level " << i;
        EXPECT_EQ(levels[i].sourcePath, expected[i].source) << "level " << i;
        EXPECT_EQ(levels[i].name, expected[i].name) << "level " << i;
    }
}

// Some files are there to be left out: notes.pid doesn't end -130.pid, and x-130.swp has no PID
// file, so neither makes a level nor a refusal.
TEST_F(PlacesTest, AFolderGivesEveryLevelBelowItSortedByPathWithTheGamesSource) {
    // alpha: .spz over .spp and .swp; Beta: .spp over .swp, its letters in another
    // case; gamma a folder down; "a-b" sorts after "a" component by
    // component, though '-' comes before '/'.
    for (const char* name :
         {"a/alpha-130.pid", "a/alpha-130.swp", "a/alpha-130.spz", "a/alpha-130.SPP",
          "a/sub/gamma-130.pid", "a/sub/gamma-130.swp", "a-b/delta-130.PID", "a-b/DELTA-130.SWP",
          "b/Beta-130.pid", "b/Beta-130.swp", "b/beta-130.SPP", "b/notes.pid", "b/readme.txt",
          "b/x-130.swp"}) {
        file(name);
    }
    // A folder named like a PID file. Taken for a level it would have no source beside it, and the
    // whole call would be refused.
    fs::create_directory(scratch.path("b/folder-130.pid"));
    std::vector<LevelPlace> levels;
    Failure failure;
    ASSERT_TRUE(findLevels({root()}, levels, failure)) << failure.message;
    // The last name is "Beta-130", from the PID file, though the source chosen is spelled
    // "beta-130.SPP".
    expectLevels(levels, {
                             {at("a/alpha-130.pid"), at("a/alpha-130.spz"), "alpha-130"},
                             {at("a/sub/gamma-130.pid"), at("a/sub/gamma-130.swp"), "gamma-130"},
                             {at("a-b/delta-130.PID"), at("a-b/DELTA-130.SWP"), "delta-130"},
                             {at("b/Beta-130.pid"), at("b/beta-130.SPP"), "Beta-130"},
                         });
}

TEST_F(PlacesTest, PidFilesAndFoldersInTheOrderGiven) {
    // A PID file given by name may be named otherwise than the game's; a
    // source word after it is its source, over the one beside it.
    file("z/zeta-130.pid");
    file("z/zeta-130.swp");
    file("own/mine.pid");
    file("own/mine.spz");
    file("given/given-130.pid");
    // The decoy: it is what the search beside the PID file would choose, so the result shows that
    // the word given wins.
    file("given/given-130.spz");
    file("elsewhere/packed.SPP");
    std::vector<LevelPlace> levels;
    Failure failure;
    // Four words make three levels, the last word being used up as the source of the one before.
    // "z" comes first and stays first: sorting happens within a folder, not across words.
    ASSERT_TRUE(findLevels(
        {at("z"), at("own/mine.pid"), at("given/given-130.pid"), at("elsewhere/packed.SPP")},
        levels, failure))
        << failure.message;
    // "mine" has no -130, which is asked only of files found by walking a folder.
    expectLevels(levels, {
                             {at("z/zeta-130.pid"), at("z/zeta-130.swp"), "zeta-130"},
                             {at("own/mine.pid"), at("own/mine.spz"), "mine"},
                             {at("given/given-130.pid"), at("elsewhere/packed.SPP"), "given-130"},
                         });
}

// A tree (files; a name ending '/' a folder), the words (relative to the
// scratch folder, "%" for the folder itself) and the refusal, each "{NAME}"
// in it the scratch path of NAME.
struct RefusalCase {
    const char* name;
    std::vector<std::string> tree;
    // A path here goes through at(), so it is written with '/' on each platform.
    std::vector<std::string> words;
    std::string message;
    ExitStatus status;
};

// Several rows begin with a good level, to show that one bad word refuses the whole call. In
// GivenSourceMissing b-130.swp lies beside the PID file and still isn't used. In
// TwoLevelsOfOneNameInAFolder a/ sorts before b/, so the message says x-130, not X-130.
// OneLevelGivenTwice reaches one PID file by its folder and by its own name, which counts as two
// levels of one name.
const RefusalCase kRefusals[] = {
    {"NothingThere",
     {"a/a-130.pid", "a/a-130.swp"},
     {"a", "missing"},
     "can't open {missing}: no such file or folder",
     ExitStatus::failure},
    {"NeitherFolderNorPid",
     {"notes.txt"},
     {"notes.txt"},
     "{notes.txt} is neither a folder nor a PID file",
     ExitStatus::invalidLevel},
    {"SourceWithoutItsPid",
     {"a-130.swp"},
     {"a-130.swp"},
     "{a-130.swp} is a swap source without its PID file before it",
     ExitStatus::invalidLevel},
    {"SourceAfterAFolder",
     {"a/a-130.pid", "a/a-130.swp", "b.spz"},
     {"a", "b.spz"},
     "{b.spz} is a swap source without its PID file before it",
     ExitStatus::invalidLevel},
    {"PidWithoutSource",
     {"a/a-130.pid", "a/a-130.swp", "b/b-130.pid", "b/b-130.bak"},
     {"%"},
     "no swap source beside {b/b-130.pid} (b-130.spz, b-130.spp or b-130.swp)",
     ExitStatus::failure},
    {"GivenPidWithoutSource",
     {"b-130.pid", "c-130.swp"},
     {"b-130.pid"},
     "no swap source beside {b-130.pid} (b-130.spz, b-130.spp or b-130.swp)",
     ExitStatus::failure},
    {"GivenSourceMissing",
     {"b-130.pid", "b-130.swp"},
     {"b-130.pid", "other.spz"},
     "can't open {other.spz}: no such file or folder",
     ExitStatus::failure},
    {"TwoLevelsOfOneNameInAFolder",
     {"a/x-130.pid", "a/x-130.swp", "b/X-130.pid", "b/X-130.spz"},
     {"%"},
     "two levels are named x-130: {a/x-130.pid} and {b/X-130.pid}",
     ExitStatus::invalidLevel},
    {"OneLevelGivenTwice",
     {"a/x-130.pid", "a/x-130.swp"},
     {"a", "a/x-130.pid"},
     "two levels are named x-130: {a/x-130.pid} and {a/x-130.pid}",
     ExitStatus::invalidLevel},
    {"FolderWithoutLevels",
     {"a/x-130.pid", "a/x-130.swp", "empty/notes.pid", "empty/x.swp"},
     {"a", "empty"},
     "{empty} holds no level (no file named *-130.pid in it or below)",
     ExitStatus::invalidLevel},
    {"NoWords", {}, {}, "no level given", ExitStatus::invalidLevel},
};

// Takes the scratch tree from PlacesTest and the row from gtest's parameter interface.
class PlacesRefusalTest : public PlacesTest, public testing::WithParamInterface<RefusalCase> {
protected:
    // The message with each {NAME} the scratch path of NAME.
    std::string expanded(const std::string& message) {
        std::string out;
        for (std::size_t i = 0; i < message.size();) {
            const std::size_t open = message.find('{', i);
            if (open == std::string::npos) {
                out += message.substr(i);
                break;
            }
            // Relies on the table's braces being paired, since the result isn't checked.
            const std::size_t close = message.find('}', open);
            // For "two levels are named x-130: {a/x-130.pid} and ...", open is 28 and close 40:
            // the first 28 characters are copied, then the scratch path of the 11 between the
            // braces, and the next round starts at 41. A message that ends in '}' leaves i at its
            // size, which ends the loop.
            out += message.substr(i, open - i) + at(message.substr(open + 1, close - open - 1));
            i = close + 1;
        }
        return out;
    }
};

TEST_P(PlacesRefusalTest, IsRefused) {
    const RefusalCase& c = GetParam();
    for (const std::string& name : c.tree) file(name);
    std::vector<std::string> words;
    // "%" has to be told apart here, as at() would make it the path of a file called "%".
    for (const std::string& word : c.words) words.push_back(word == "%" ? root() : at(word));
    std::vector<LevelPlace> levels;
    Failure failure;
    EXPECT_FALSE(findLevels(words, levels, failure));
    // Compared whole, so a change of wording in places.cpp needs the same change in the table.
    EXPECT_EQ(failure.message, expanded(c.message));
    EXPECT_EQ(failure.status, c.status);
}

// Each row becomes a test of its own, so a new refusal needs only a new row.
INSTANTIATE_TEST_SUITE_P(Places, PlacesRefusalTest, testing::ValuesIn(kRefusals), CaseName());

}  // namespace
