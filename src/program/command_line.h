// What a program run from a command line needs of the platform to read it;
// one implementation file per platform, for texloom-export and
// texloom-import alike.
//
// Paths: the command line's words are taken with every letter (on Windows
// read as wide characters), and the paths in them are then put into the form
// the narrow file functions take (fopen, CreateFileA: the ANSI code page on
// Windows), which is the form the programs work with and print.
// std::filesystem is given a path only through nativePath, as on Windows it
// would read a narrow path in a code page of its own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The command line's words after the program's name. POSIX: argv as it is.
// Windows: the command line read as wide characters (GetCommandLineW) and
// split into words by CommandLineToArgvW, each in UTF-8, every letter kept.
std::vector<std::string> commandLineWords(int argc, char** argv);

// The path a word of the command line names, as the narrow file functions
// take it. POSIX: the word itself. Windows: the word put into the ANSI code
// page as texloom's typed paths are (files/host_path_windows.h), through the
// short name of the file or folder where a letter has no code there. False
// where neither works: path then holds '?' for the letters lost.
bool commandPath(const std::string& word, std::string& path);

// A word of the command line as std::filesystem's path, every letter kept:
// for a folder that isn't there yet, whose name commandPath can't give.
std::filesystem::path wordPath(const std::string& word);

// std::filesystem's path for a path in the narrow functions' form, and back.
std::filesystem::path nativePath(const std::string& path);
std::string narrowPath(const std::filesystem::path& path);
