/*
 * Turns a name from the command line into a path and opens it once a look has found a regular
 * file. openForReading goes through checkReadable first, and readCheckWords gives the outcome
 * words that a caller puts after the name.
 */
#include "level_open/read_file.h"

#include "files/file_identity.h"
#include "files/paths.h"
#include "program/command_line.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool commandFile(const std::string& word, std::string& path, std::string& why) {
    if (commandPath(word, path)) return true;
    // With an error code exists doesn't throw; a look that fails counts as no such file.
    std::error_code error;
    why = fs::exists(wordPath(word), error) ? kOutsideCodePage : "no such file";
    return false;
}

ReadCheck checkReadable(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(nativePath(path), error);
    if (status.type() == fs::file_type::not_found) return ReadCheck::missing;
    // Where the look itself failed, the type says nothing about the file, so the platform's look
    // below decides.
    if (!error && status.type() != fs::file_type::regular) return ReadCheck::notRegular;
    // The platform's look opens the file without waiting and checks what
    // it opened: the name may lead elsewhere by now.
    return isRegularFile(hostPathAsIs(path)) ? ReadCheck::readable : ReadCheck::unreadable;
}

ReadCheck openForReading(const std::string& path, std::ifstream& in) {
    const ReadCheck check = checkReadable(path);
    if (check != ReadCheck::readable) return check;
    in.open(path, std::ios::in | std::ios::binary);
    return in.is_open() ? ReadCheck::readable : ReadCheck::unreadable;
}

const char* readCheckWords(ReadCheck check) {
    switch (check) {
        case ReadCheck::readable:
            break;
        case ReadCheck::missing:
            return "no such file";
        case ReadCheck::notRegular:
            return "not a regular file";
        case ReadCheck::unreadable:
            return "can't be read";
    }
    return "";
}
