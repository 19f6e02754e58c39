/*
 * Turns the command line's words into one ParsedArguments. sortWords first splits them into
 * options and names by the table of known options; parseArguments then gathers the values, picks
 * the command and checks what goes with it. The commands are tried in the order unpack, pack,
 * sheet, list, and a block's export is what remains. Nothing is kept between calls.
 */
#include "export/arguments.h"

#include "program/block_number.h"

#include <utility>

namespace {

// An entry with a second text takes a value, and that text completes the complaint when the value
// is missing. A new option also needs a branch in parseArguments' loop, which passes over words it
// doesn't match, and a place in the firstGiven lists of the commands that refuse it.
const std::vector<OptionRule> kOptions = {
    {"--chain"},
    {"--force"},
    {"--grey"},
    {"--list"},
    {"--out", "needs a folder"},
    {"--pack", "needs a folder"},
    {"--sheet", "needs a folder"},
    {"--unpack"},
};

ParsedArguments asking(Asked asked) {
    ParsedArguments parsed;
    parsed.asked = asked;
    return parsed;
}

// asked keeps its default, Asked::wrong, which is what makes this a refusal.
ParsedArguments wrong(std::string why) {
    ParsedArguments parsed;
    parsed.why = std::move(why);
    return parsed;
}

ParsedArguments command(Command command, const ExportArguments& arguments) {
    return ParsedArguments{Asked::command, command, arguments, {}};
}

}  // namespace

ParsedArguments parseArguments(const std::vector<std::string>& words) {
    const SortedWords sorted = sortWords(words, kOptions);
    if (sorted.asked == Asked::wrong) return wrong(sorted.why);
    if (sorted.asked != Asked::command) return asking(sorted.asked);
    // Without a word the usage says it all.
    if (words.empty()) return wrong({});

    ExportArguments args;
    bool list = false;
    bool unpack = false;
    // A repeated option overwrites its earlier value: "--out one --out two" leaves "two".
    for (const GivenOption& option : sorted.options) {
        if (option.word == "--chain") {
            args.chain = true;
        } else if (option.word == "--force") {
            args.force = true;
        } else if (option.word == "--grey") {
            args.grey = true;
        } else if (option.word == "--list") {
            list = true;
        } else if (option.word == "--out") {
            args.outDir = option.value;
        } else if (option.word == "--sheet") {
            args.sheetDir = option.value;
        } else if (option.word == "--unpack") {
            unpack = true;
        } else if (option.word == "--pack") {
            args.packDir = option.value;
        }
    }
    const std::vector<std::string>& names = sorted.names;
    // The image alone: no directory is read, so no PID file is named.
    if (unpack) {
        // --force isn't listed because it goes with --unpack. firstGiven goes by the order on the
        // command line, not by the order of this list.
        const std::string other = firstGiven(
            sorted.options, {"--list", "--sheet", "--pack", "--chain", "--grey", "--out"});
        if (!other.empty()) return wrong(notWith(other, "--unpack"));
        if (names.size() != 2) return wrong(wrongNameCount(names.size()));
        // Starts afresh so that only the fields that mean something to --unpack are set.
        ExportArguments unpacked;
        unpacked.force = args.force;
        unpacked.swpPath = names[0];
        unpacked.unpackTo = names[1];
        return command(Command::unpack, unpacked);
    }
    // An empty packDir means the option wasn't given, since an empty folder has already been
    // refused as missing.
    if (!args.packDir.empty()) {
        const std::string other =
            firstGiven(sorted.options, {"--sheet", "--list", "--chain", "--grey", "--out"});
        if (!other.empty()) return wrong(notWith(other, "--pack"));
        if (names.empty()) return wrong(wrongNameCount(names.size()));
        args.places = names;
        return command(Command::pack, args);
    }
    if (!args.sheetDir.empty()) {
        const std::string other =
            firstGiven(sorted.options, {"--list", "--chain", "--grey", "--out"});
        if (!other.empty()) return wrong(notWith(other, "--sheet"));
        if (names.size() != 2) return wrong(wrongNameCount(names.size()));
        args.pidPath = names[0];
        args.swpPath = names[1];
        return command(Command::sheet, args);
    }
    if (list) {
        const std::string other =
            firstGiven(sorted.options, {"--chain", "--force", "--grey", "--out"});
        if (!other.empty()) return wrong(notWith(other, "--list"));
        if (names.empty() || names.size() > 2) return wrong(wrongNameCount(names.size()));
        ExportArguments listed;
        listed.pidPath = names[0];
        if (names.size() == 2) listed.swpPath = names[1];
        return command(Command::list, listed);
    }
    if (names.size() != 3) return wrong(wrongNameCount(names.size()));
    // Needs the count check above, as names[2] must exist. The number goes straight into args; an
    // empty answer means it was read.
    if (std::string why = readBlockWord(names[2], args.blockNumber); !why.empty()) {
        return wrong(std::move(why));
    }
    args.pidPath = names[0];
    args.swpPath = names[1];
    return command(Command::exportBlock, args);
}
