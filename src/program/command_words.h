// The shape of the command lines of texloom-export and texloom-import, and
// the answers both give alike. The words after the program's name are names
// and options: an option is a word that begins with '-' ("-" alone is a
// name); "--" ends the options, every word after it a name; an option that
// takes a value takes the next word as it, whatever that word is. --help or
// --version, the first of them ahead of any "--", wins over every other word.
#pragma once

#include "program/exit_status.h"

#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

// What the words ask of the program: one of its own commands, which the
// program tells apart, or what every program here answers alike.
enum class Asked { command, help, version, wrong };

// An option a program takes (--help and --version every program takes).
struct OptionRule {
    const char* word;  // as given, "--out"
    // For an option whose value is the next word, which must not be empty:
    // what a missing or empty one is told, after the option ("needs a
    // folder": "--out needs a folder"). Null for an option that takes none.
    const char* wanted = nullptr;
};

// An option as the words give it.
struct GivenOption {
    std::string word;
    std::string value;  // empty for an option that takes none
};

struct SortedWords {
    Asked asked = Asked::command;  // command, wrong or the first of help and version
    // For wrong: the word at fault, an option the program doesn't take or one
    // whose value is missing or empty, and what is wrong with it in words to
    // follow the program's name ("unknown option --bogus", "--out needs a
    // folder").
    std::string wrongWord;
    std::string why;
    std::vector<std::string> names;    // for command, in the words' order
    std::vector<GivenOption> options;  // for command, in the words' order
};

// Sorts the words after the program's name by the options it takes.
SortedWords sortWords(const std::vector<std::string>& words, const std::vector<OptionRule>& rules);

// What the programs say alike of words that are wrong together, after the
// program's name: an option given with another that it doesn't go with
// ("--map doesn't go with --indices"), and names too few or too many for
// what the options ask ("wrong number of names (2)").
std::string notWith(const std::string& option, const std::string& other);
std::string wrongNameCount(std::size_t count);

// The first of the options given that is one of those named; empty where
// none is.
std::string firstGiven(const std::vector<GivenOption>& given,
                       std::initializer_list<const char*> options);

// What a program run from a command line says about itself.
struct ProgramUsage {
    const char* name;   // "texloom-export", as its version line begins
    const char* usage;  // its usage lines, without the last line end
    const char* help;   // what --help shows below the usage and a blank line
};

// Answers what every program answers alike (asked isn't Asked::command):
// help, the usage and the help to out; version, "NAME vVERSION" to out;
// wrong, "NAME: why" (where why isn't empty) and the usage to err. Gives the
// status the program ends with: success, or invalidLevel for wrong words.
ExitStatus answerAlike(Asked asked, const std::string& why, const ProgramUsage& usage,
                       std::ostream& out, std::ostream& err);
