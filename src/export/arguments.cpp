#include "export/arguments.h"

#include "program/block_number.h"

namespace {

const std::vector<OptionRule> kOptions = {
    {"--chain", false}, {"--force", false}, {"--grey", false},
    {"--list", false},  {"--out", true},    {"--sheet", true},
};

ParsedArguments asking(Asked asked) {
    ParsedArguments parsed;
    parsed.asked = asked;
    return parsed;
}

ParsedArguments command(Command command, const ExportArguments& arguments) {
    return ParsedArguments{Asked::command, command, arguments};
}

}  // namespace

ParsedArguments parseArguments(const std::vector<std::string>& words) {
    const SortedWords sorted = sortWords(words, kOptions);
    if (sorted.asked != Asked::command) return asking(sorted.asked);

    ExportArguments args;
    bool list = false;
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
        }
    }
    const std::vector<std::string>& names = sorted.names;
    if (!args.sheetDir.empty()) {
        if (list || names.size() != 2 || args.chain || args.grey || !args.outDir.empty()) {
            return asking(Asked::wrong);
        }
        args.pidPath = names[0];
        args.swpPath = names[1];
        return command(Command::sheet, args);
    }
    if (list) {
        const bool exportOptions = args.chain || args.force || args.grey || !args.outDir.empty();
        if (exportOptions || names.empty() || names.size() > 2) return asking(Asked::wrong);
        ExportArguments listed;
        listed.pidPath = names[0];
        if (names.size() == 2) listed.swpPath = names[1];
        return command(Command::list, listed);
    }
    if (names.size() != 3 ||
        readBlockNumber(names[2], args.blockNumber) != BlockNumberRead::number) {
        return asking(Asked::wrong);
    }
    args.pidPath = names[0];
    args.swpPath = names[1];
    return command(Command::exportBlock, args);
}
