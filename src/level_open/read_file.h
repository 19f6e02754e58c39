// A file a program reads, as the command line names it: its name put into
// the file functions' form, and the look that comes before it is opened (a
// regular file only: a FIFO would keep the open waiting, a folder would open
// and fail on every read). The outcomes are words without a program's name;
// the program puts its own before them.
#pragma once

#include <fstream>
#include <string>

// Why a name from the command line can't be put into the narrow file
// functions' form (Windows only).
inline const char* const kOutsideCodePage =
    "its name has letters outside the ANSI code page, and it has no short name";

// The path of a file to read that a word of the command line names, as the
// file functions take it (program/command_line.h's commandPath). False where
// it can't be put so: why then says so, or "no such file" where nothing of
// that name is there.
bool commandFile(const std::string& word, std::string& path, std::string& why);

// What the look at a file to read found.
enum class ReadCheck {
    readable,    // a regular file that opens for reading
    missing,     // nothing is there
    notRegular,  // a folder, FIFO, device or the like
    unreadable,  // a regular file that can't be opened for reading
};

// Looks at the file at path (host form) without opening it in a way that
// waits.
ReadCheck checkReadable(const std::string& path);

// checkReadable, then the file opened into in for reading only (binary);
// unreadable where that open fails.
ReadCheck openForReading(const std::string& path, std::ifstream& in);

// The check in words to follow the file's name: "no such file", "not a
// regular file", "can't be read" (nothing for readable).
const char* readCheckWords(ReadCheck check);
