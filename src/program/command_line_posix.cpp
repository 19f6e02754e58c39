// The command line on POSIX: paths are bytes, taken as they are.
#include "program/command_line.h"

std::vector<std::string> commandLineWords(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

bool commandPath(const std::string& word, std::string& path) {
    path = word;
    return true;
}

std::filesystem::path wordPath(const std::string& word) {
    return std::filesystem::path(word);
}

std::filesystem::path nativePath(const std::string& path) {
    return std::filesystem::path(path);
}

std::string narrowPath(const std::filesystem::path& path) {
    return path.string();
}
