/*
 * Turns the words of a command line into a command and its arguments in two passes. The first
 * looks only for the help and version words, so they win even over words that would be refused;
 * the second sorts the words into options and names. The combination of options is checked next,
 * and then the count of names, together with bumpOnly, decides which fields the names fill.
 */
#include "import/arguments.h"

#include <algorithm>
#include <cstddef>

namespace {

// A decimal number of 1 or more digits that fits in 32 bits.
bool parseBlockNumber(const std::string& text, std::uint32_t& number) {
    // Without this an empty text would skip the loop and pass as block 0.
    if (text.empty()) return false;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so value is below 2^32 before the next multiplication and can't
        // wrap in 64 bits, however long the text.
        if (value > 0xFFFFFFFFu) return false;
    }
    number = static_cast<std::uint32_t>(value);
    return true;
}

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

}  // namespace

ParsedImport parseImportArguments(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        if (word == "--") break;
        if (word == "--help") return ParsedImport{ImportCommand::help, {}};
        if (word == "--version") return ParsedImport{ImportCommand::version, {}};
    }

    const ParsedImport wrong{ImportCommand::wrong, {}};
    ImportArguments args;
    bool map = false;
    bool indices = false;
    std::vector<std::string> names;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // An empty word counts as no value, so an empty backup folder is refused instead of
        // reading as no backup.
        const bool valueFollows = i + 1 < words.size() && !words[i + 1].empty();
        if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
            names.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == "--map") {
            map = true;
        } else if (word == "--indices") {
            indices = true;
        } else if (word == "--dither") {
            args.dither = true;
        } else if (word == "--bump-only") {
            args.bumpOnly = true;
        } else if (word == "--dry-run") {
            args.dryRun = true;
        } else if (word == "--mips") {
            // The ++i steps over the value, which would otherwise be taken as a name;
            // valueFollows, tested first, keeps it in range.
            if (!valueFollows || !parseMipRule(words[++i], args.mips)) return wrong;
        } else if (word == "--backup") {
            if (!valueFollows) return wrong;
            args.backupDir = words[++i];
        } else {
            return wrong;
        }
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
        // Of three names only the third is checked, of more the fourth onwards; an empty BLOCK
        // fails in parseBlockNumber.
        return wrong;
    }
    if (names.size() == 3 && !args.bumpOnly) {
        args.pidPath = names[0];
        args.swpPath = names[1];
        args.folderPath = names[2];
        return ParsedImport{ImportCommand::importFolder, args};
    }
    // Three names with --bump-only also get here, and are refused because that form needs four.
    const bool blockForm =
        args.bumpOnly ? names.size() == 4 : names.size() == 4 || names.size() == 5;
    // blockForm comes first because it guarantees that names[2] exists.
    if (!blockForm || !parseBlockNumber(names[2], args.blockNumber)) return wrong;
    args.pidPath = names[0];
    args.swpPath = names[1];
    if (args.bumpOnly) {
        args.bumpPath = names[3];
    } else {
        args.imagePath = names[3];
        if (names.size() == 5) args.bumpPath = names[4];
    }
    return ParsedImport{ImportCommand::importBlock, args};
}
