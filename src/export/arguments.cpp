/*
 * Turns the command line's words into a command and its arguments in two passes. The first looks
 * only for --help and --version, so they win even over words that are wrong. The second sorts the
 * words into options and names, and the combinations are checked only after it, so options may
 * stand before or after the names they go with. Whatever doesn't fit gives Command::wrong with
 * default arguments.
 */
#include "export/arguments.h"

#include <cstddef>

namespace {

// A decimal number of 1 or more digits that fits in 32 bits.
bool parseBlockNumber(const std::string& text, std::uint32_t& number) {
    if (text.empty()) return false;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit: value is then below 2^32 before the next step, so value * 10 +
        // 9 can't overflow 64 bits.
        if (value > 0xFFFFFFFFu) return false;
    }
    number = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace

ParsedArguments parseArguments(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        if (word == "--") break;
        // Each word is looked at by itself, so --help in the place of a folder after --out still
        // gives help.
        if (word == "--help") return ParsedArguments{Command::help, {}};
        if (word == "--version") return ParsedArguments{Command::version, {}};
    }

    const ParsedArguments wrong{Command::wrong, {}};
    ExportArguments args;
    bool list = false;
    std::vector<std::string> names;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
            names.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == "--chain") {
            args.chain = true;
        } else if (word == "--force") {
            args.force = true;
        } else if (word == "--grey") {
            args.grey = true;
        } else if (word == "--list") {
            list = true;
        } else if (word == "--out") {
            if (i + 1 == words.size() || words[i + 1].empty()) return wrong;
            // The folder is taken as it stands, even with a leading dash; ++i keeps the loop from
            // reading it again as a name or option.
            args.outDir = words[++i];
        } else if (word == "--sheet") {
            if (i + 1 == words.size() || words[i + 1].empty()) return wrong;
            args.sheetDir = words[++i];
        } else {
            return wrong;
        }
    }
    if (!args.sheetDir.empty()) {
        if (list || names.size() != 2 || args.chain || args.grey || !args.outDir.empty()) {
            return wrong;
        }
        args.pidPath = names[0];
        args.swpPath = names[1];
        return ParsedArguments{Command::sheet, args};
    }
    if (list) {
        const bool exportOptions = args.chain || args.force || args.grey || !args.outDir.empty();
        if (exportOptions || names.empty() || names.size() > 2) return wrong;
        ExportArguments listed;
        listed.pidPath = names[0];
        if (names.size() == 2) listed.swpPath = names[1];
        return ParsedArguments{Command::list, listed};
    }
    if (names.size() != 3) return wrong;
    args.pidPath = names[0];
    args.swpPath = names[1];
    if (!parseBlockNumber(names[2], args.blockNumber)) return wrong;
    return ParsedArguments{Command::exportBlock, args};
}
