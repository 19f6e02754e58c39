/*
 * Sorts a program's words into names and options in one pass, after a first look for --help and
 * --version, and prints the answers the programs share. Sorting stops at the first word that can't
 * be taken, with the reason in words that answerAlike can print. The small functions in between
 * serve checks on names and options already sorted.
 */
#include "program/command_words.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

// The first of --help and --version ahead of any "--", else Asked::command.
Asked helpOrVersion(const std::vector<std::string>& words) {
    // Looks at the bare words without the option rules, so in "--out --help" the help is found
    // though --out would have taken that word as its value.
    for (const std::string& word : words) {
        if (word == "--") break;
        if (word == "--help") return Asked::help;
        if (word == "--version") return Asked::version;
    }
    return Asked::command;
}

bool isOption(const std::string& word) {
    return word.size() > 1 && word[0] == '-';
}

// Builds a fresh result, so that names and options sorted before the wrong word are not handed on.
SortedWords wrongAt(const std::string& word, std::string why) {
    SortedWords wrong;
    wrong.asked = Asked::wrong;
    wrong.wrongWord = word;
    wrong.why = std::move(why);
    return wrong;
}

}  // namespace

SortedWords sortWords(const std::vector<std::string>& words, const std::vector<OptionRule>& rules) {
    SortedWords sorted;
    sorted.asked = helpOrVersion(words);
    if (sorted.asked != Asked::command) return sorted;

    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded || !isOption(word)) {
            sorted.names.push_back(word);
            continue;
        }
        // Not reached for a "--" that an option took as its value, since i has then moved past it.
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const auto rule = std::find_if(rules.begin(), rules.end(),
                                       [&](const OptionRule& r) { return word == r.word; });
        if (rule == rules.end()) return wrongAt(word, "unknown option " + word);
        GivenOption given{word, {}};
        if (rule->wanted != nullptr) {
            if (i + 1 == words.size() || words[i + 1].empty()) {
                return wrongAt(word, word + " " + rule->wanted);
            }
            // Moves i onto the value, so that the loop's own step goes on after it: with --out at
            // 0 and its folder at 1, the next word sorted is 2.
            given.value = words[++i];
        }
        sorted.options.push_back(given);
    }
    return sorted;
}

std::string notWith(const std::string& option, const std::string& other) {
    return option + " doesn't go with " + other;
}

std::string wrongNameCount(std::size_t count) {
    return "wrong number of names (" + std::to_string(count) + ")";
}

std::string firstGiven(const std::vector<GivenOption>& given,
                       std::initializer_list<const char*> options) {
    // The order of given decides, not that of options, so the word named is the one that came
    // earliest.
    for (const GivenOption& option : given) {
        for (const char* named : options) {
            if (option.word == named) return option.word;
        }
    }
    return {};
}

ExitStatus answerAlike(Asked asked, const std::string& why, const ProgramUsage& usage,
                       std::ostream& out, std::ostream& err) {
    switch (asked) {
        case Asked::help:
            out << usage.usage << "\n\n" << usage.help << std::flush;
            return ExitStatus::success;
        case Asked::version:
            out << usage.name << " v" TEXLOOM_VERSION "\n" << std::flush;
            return ExitStatus::success;
        case Asked::command:
        case Asked::wrong:
            break;
    }
    if (!why.empty()) err << usage.name << ": " << why << '\n';
    err << usage.usage << '\n' << std::flush;
    return ExitStatus::invalidLevel;
}
