#include "import/arguments.h"

#include "program/block_number.h"

#include <algorithm>

namespace {

const std::vector<OptionRule> kOptions = {
    {"--map", false},     {"--indices", false}, {"--dither", false}, {"--bump-only", false},
    {"--dry-run", false}, {"--mips", true},     {"--backup", true},  {"--recover", false},
};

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

}  // namespace

ParsedImport parseImportArguments(const std::vector<std::string>& words) {
    const SortedWords sorted = sortWords(words, kOptions);
    if (sorted.asked != Asked::command) return asking(sorted.asked);

    const ParsedImport wrong = asking(Asked::wrong);
    ImportArguments args;
    bool map = false;
    bool indices = false;
    bool recover = false;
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
            if (!parseMipRule(option.value, args.mips)) return wrong;
        } else if (option.word == "--backup") {
            args.backupDir = option.value;
        } else if (option.word == "--recover") {
            recover = true;
        }
    }
    const std::vector<std::string>& names = sorted.names;
    if (recover) {
        // Only the level's two files, and nothing else to do.
        if (sorted.options.size() != 1 || names.size() != 2) return wrong;
        args.pidPath = names[0];
        args.swpPath = names[1];
        args.recover = true;
        return ParsedImport{Asked::command, ImportCommand::recover, args};
    }
    if (indices && (map || args.dither)) return wrong;
    if (args.bumpOnly && (map || indices || args.dither)) return wrong;
    args.colours = indices              ? ColourRule::indices
                   : map || args.dither ? ColourRule::map
                                        : ColourRule::byFile;

    // An empty IMAGE, BUMP.bup or FOLDER names no file; left as it is it
    // would read as a part not given.
    if (names.size() >= 3 && std::any_of(names.begin() + (names.size() == 3 ? 2 : 3), names.end(),
                                         [](const std::string& name) { return name.empty(); })) {
        return wrong;
    }
    if (names.size() == 3 && !args.bumpOnly) {
        args.pidPath = names[0];
        args.swpPath = names[1];
        args.folderPath = names[2];
        return ParsedImport{Asked::command, ImportCommand::importFolder, args};
    }
    const bool blockForm =
        args.bumpOnly ? names.size() == 4 : names.size() == 4 || names.size() == 5;
    if (!blockForm || readBlockNumber(names[2], args.blockNumber) != BlockNumberRead::number) {
        return wrong;
    }
    args.pidPath = names[0];
    args.swpPath = names[1];
    if (args.bumpOnly) {
        args.bumpPath = names[3];
    } else {
        args.imagePath = names[3];
        if (names.size() == 5) args.bumpPath = names[4];
    }
    return ParsedImport{Asked::command, ImportCommand::importBlock, args};
}
