/*
 * Turns the words of a command line into one ParsedImport: a command with its arguments, a request
 * such as help, or a message saying what is wrong. The words are first sorted into options and
 * names, then one pass over the options fills the arguments and a few local flags. Those flags
 * pick the form in a fixed order: restore, recover, pack, and last the folder or block form, told
 * apart by the count of names. The first check that fails returns, so the order of the checks
 * decides which message the user sees.
 */
#include "import/arguments.h"

#include "program/block_number.h"

#include <cstddef>
#include <utility>

namespace {

// Worded to follow "--mips ", since it serves both the option table and the message for an unknown
// rule.
constexpr const char* kMipRules = "takes none, halve or average";

// An entry with a text takes a value, and the text tells what is needed when the value is absent.
// Each word here needs its branch in parseImportArguments, whose chain has no final else and would
// pass over a new one silently.
const std::vector<OptionRule> kOptions = {
    {"--map"},
    {"--indices"},
    {"--dither"},
    {"--bump-only"},
    {"--dry-run"},
    {"--mips", kMipRules},
    {"--backup", "needs a folder"},
    {"--recover"},
    {"--restore"},
    {"--pack", "needs a folder"},
};

bool endsWithNoCase(const std::string& text, const std::string& ending) {
    // Without this check the unsigned subtraction below would wrap. For "a.SPZ" and ".spz" it
    // gives 5 - 4 = 1, the index of the dot.
    if (text.size() < ending.size()) return false;
    for (std::size_t i = 0; i < ending.size(); ++i) {
        char c = text[text.size() - ending.size() + i];
        // Folds only the text, so the ending must be passed in lower case.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i]) return false;
    }
    return true;
}

// The word after a PID file that makes --restore the one-level form.
bool isSourceWord(const std::string& word) {
    return endsWithNoCase(word, ".swp") || endsWithNoCase(word, ".spz") ||
           endsWithNoCase(word, ".spp");
}

// Matches the exact lower-case words; on false, rule keeps its old value.
bool parseMipRule(const std::string& text, MipRule& rule) {
    if (text == "none") {
        rule = MipRule::none;
    } else if (text == "halve") {
        rule = MipRule::halve;
    } else if (text == "average") {
        rule = MipRule::average;
    } else {
        return false;
    }
    return true;
}

ParsedImport asking(Asked asked) {
    ParsedImport parsed;
    parsed.asked = asked;
    return parsed;
}

ParsedImport wrong(std::string why) {
    ParsedImport parsed;
    // The asked field stays at its default, Asked::wrong.
    parsed.why = std::move(why);
    return parsed;
}

// The usage's word for the name at index of count names.
const char* nameRole(std::size_t index, std::size_t count, bool bumpOnly) {
    // Index 3 is the fourth name: the picture, or the bump file with --bump-only. Index 4 is the
    // bump file after a picture.
    if (count == 3) return "FOLDER";
    return index == 3 && !bumpOnly ? "IMAGE" : "BUMP.bup";
}

}  // namespace

ParsedImport parseImportArguments(const std::vector<std::string>& words) {
    const SortedWords sorted = sortWords(words, kOptions);
    if (sorted.asked == Asked::wrong) return wrong(sorted.why);
    if (sorted.asked != Asked::command) return asking(sorted.asked);
    // Without a word the usage says it all.
    if (words.empty()) return wrong({});

    ImportArguments args;
    bool map = false;
    bool indices = false;
    bool recover = false;
    bool restore = false;
    bool mipsGiven = false;
    for (const GivenOption& option : sorted.options) {
        if (option.word == "--map") {
            map = true;
        } else if (option.word == "--indices") {
            indices = true;
        } else if (option.word == "--dither") {
            args.dither = true;
        } else if (option.word == "--bump-only") {
            args.bumpOnly = true;
        } else if (option.word == "--dry-run") {
            args.dryRun = true;
        } else if (option.word == "--mips") {
            if (!parseMipRule(option.value, args.mips)) {
                return wrong(option.word + " " + kMipRules + ", not " + option.value);
            }
            // MipRule::none is also the default, so the value alone can't tell --pack whether
            // "--mips none" was given.
            mipsGiven = true;
        } else if (option.word == "--backup") {
            args.backupDir = option.value;
        } else if (option.word == "--recover") {
            recover = true;
        } else if (option.word == "--restore") {
            restore = true;
        } else if (option.word == "--pack") {
            args.packDir = option.value;
        }
    }
    if (restore) {
        // The count includes --restore itself, so 1 means that it stands alone.
        if (sorted.options.size() != 1) return wrong("--restore takes no other option");
        if (sorted.names.empty()) {
            return wrong("--restore takes LEVEL.pid and SOURCE, or folders and PID files");
        }
        // "a.pid a.spz" goes on to the one-level form, while "a.pid levels" is two places.
        if (sorted.names.size() != 2 || !isSourceWord(sorted.names[1])) {
            args.places = sorted.names;
            args.restore = true;
            return ParsedImport{Asked::command, ImportCommand::restorePlaces, args, {}};
        }
        args.pidPath = sorted.names[0];
        args.swpPath = sorted.names[1];
        args.restore = true;
        return ParsedImport{Asked::command, ImportCommand::restore, args, {}};
    }
    if (recover) {
        // Only the level's two files, and nothing else to do.
        if (sorted.options.size() != 1) return wrong("--recover takes no other option");
        if (sorted.names.size() != 2) return wrong("--recover takes LEVEL.pid and LEVEL.swp only");
        args.pidPath = sorted.names[0];
        args.swpPath = sorted.names[1];
        args.recover = true;
        return ParsedImport{Asked::command, ImportCommand::recover, args, {}};
    }
    if (indices) {
        // Must come before the colour rule is chosen below, where --indices would win and --map be
        // dropped without a word.
        const std::string other = firstGiven(sorted.options, {"--map", "--dither"});
        if (!other.empty()) return wrong(notWith(other, "--indices"));
    }
    if (args.bumpOnly) {
        const std::string other = firstGiven(sorted.options, {"--map", "--indices", "--dither"});
        if (!other.empty()) return wrong(notWith(other, "--bump-only"));
    }
    if (!args.packDir.empty()) {
        // A pack's pictures are always mapped, to each level's own palette.
        const std::string other = firstGiven(sorted.options, {"--indices", "--bump-only"});
        if (!other.empty()) return wrong(notWith(other, "--pack"));
        if (sorted.names.empty())
            return wrong("--pack DIR takes one or more folders and PID files");
        args.places = sorted.names;
        args.colours = ColourRule::map;
        if (!mipsGiven) args.mips = MipRule::average;
        return ParsedImport{Asked::command, ImportCommand::importPack, args, {}};
    }
    // Dithering is a way of mapping, so --dither alone gives ColourRule::map.
    args.colours = indices              ? ColourRule::indices
                   : map || args.dither ? ColourRule::map
                                        : ColourRule::byFile;

    const std::vector<std::string>& names = sorted.names;
    const bool folderForm = names.size() == 3;
    if (folderForm && args.bumpOnly) return wrong(notWith("--bump-only", "FOLDER"));
    const bool blockForm =
        args.bumpOnly ? names.size() == 4 : names.size() == 4 || names.size() == 5;
    if (!folderForm && !blockForm) return wrong(wrongNameCount(names.size()));
    // An empty IMAGE, BUMP.bup or FOLDER names no file; left as it is it
    // would read as a part not given.
    for (std::size_t i = folderForm ? 2 : 3; i < names.size(); ++i) {
        // The block form starts at index 3 because an empty BLOCK is left to readBlockWord, which
        // has its own message for it.
        if (names[i].empty()) {
            return wrong(std::string(nameRole(i, names.size(), args.bumpOnly)) + " is empty");
        }
    }
    args.pidPath = names[0];
    args.swpPath = names[1];
    if (folderForm) {
        args.folderPath = names[2];
        return ParsedImport{Asked::command, ImportCommand::importFolder, args, {}};
    }
    // An empty text means that the number was read into args.blockNumber.
    if (std::string why = readBlockWord(names[2], args.blockNumber); !why.empty()) {
        return wrong(std::move(why));
    }
    if (args.bumpOnly) {
        args.bumpPath = names[3];
    } else {
        args.imagePath = names[3];
        if (names.size() == 5) args.bumpPath = names[4];
    }
    return ParsedImport{Asked::command, ImportCommand::importBlock, args, {}};
}
