/*
 * Sorts one file name of an import folder into a block number, a texture ID, a name to skip or a
 * name to refuse, going by the name alone. The checks run in a fixed order: names passed over,
 * then the extension, then an eight-digit ID with its optional level, and a decimal block number
 * last. Matching uses a lower-case copy as long as the name itself, so a position found in one
 * also holds in the other. forLevel then takes a result and turns an ID meant for another level
 * into a name passed over.
 */
#include "import/folder_names.h"

#include "program/block_number.h"

#include <cstddef>

namespace {

std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The size test comes first because the subtraction would wrap round for a text shorter than end.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

constexpr std::size_t kIdDigits = 8;
const std::string kLevelMark = "@";
const std::string kLevelEnd = "-130";

// Knows lower-case letters only, so callers pass text that went through lowerCase; -1 marks any
// other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

FolderName classifyFolderName(const std::string& name) {
    const std::string lower = lowerCase(name);
    const auto passedOver = [](const char* why) {
        return FolderName{NameKind::passedOver, 0, FilePart::picture, why, {}};
    };
    if (!name.empty() && name[0] == '.') return passedOver("a hidden file");
    if (lower == "thumbs.db" || lower == "desktop.ini") return passedOver("a file of Windows' own");
    if (lower == "index.html") return passedOver("a web page");
    if (endsWith(lower, ".part")) return passedOver("a file not yet whole");

    const auto refused = [](const char* why) {
        return FolderName{NameKind::refused, 0, FilePart::picture, why, {}};
    };
    // The last dot counts: "3.bmp.old" has the extension "old" and is refused, while dots inside a
    // texture's name do no harm.
    const std::size_t dot = lower.rfind('.');
    if (dot == std::string::npos) return refused("it has no extension");
    const std::string stem = lower.substr(0, dot);
    const std::string extension = lower.substr(dot + 1);
    FolderName found;
    if (extension == "bup") {
        found.part = FilePart::bump;
    } else if (extension == "bmp" || extension == "png" || extension == "tga" ||
               extension == "jpg" || extension == "jpeg") {
        found.part = FilePart::picture;
    } else {
        return refused("its extension isn't .bmp, .png, .tga, .jpg, .jpeg or .bup");
    }

    const char* const notANumber = "its name isn't a block number or a texture ID (8 hex digits)";
    // Eight hex digits, then the end, a blank or a level part.
    std::uint32_t id = 0;
    bool hex = stem.size() >= kIdDigits;
    for (std::size_t i = 0; hex && i < kIdDigits; ++i) {
        const int digit = hexDigit(stem[i]);
        hex = digit >= 0;
        // A bad digit shifts -1 in as all ones, but hex is false by then, so the loop ends and id
        // goes unused.
        id = id << 4 | static_cast<std::uint32_t>(digit);
    }
    if (hex && (stem.size() == kIdDigits || stem[kIdDigits] == ' ' ||
                stem.compare(kIdDigits, kLevelMark.size(), kLevelMark) == 0)) {
        found.kind = NameKind::textureId;
        found.number = id;
        if (stem.size() == kIdDigits || stem[kIdDigits] == ' ') return found;
        // The level part, as the name has it (not in lower case), up to a blank.
        const std::size_t start = kIdDigits + kLevelMark.size();
        const std::size_t blank = stem.find(' ', start);
        // For "5e2148f0@TestScene-130 ring.png" start is 9 and blank is 22, which gives
        // "TestScene-130".
        const std::string part =
            name.substr(start, (blank == std::string::npos ? stem.size() : blank) - start);
        // A part of just "-130" is refused too: an empty level would read as an ID for any level.
        if (part.size() <= kLevelEnd.size() ||
            part.compare(part.size() - kLevelEnd.size(), kLevelEnd.size(), kLevelEnd) != 0) {
            return refused("its level part after the ID isn't @NAME-130");
        }
        found.level = part.substr(0, part.size() - kLevelEnd.size());
        return found;
    }
    if (stem.size() == kIdDigits) return refused(notANumber);
    switch (readBlockNumber(stem, found.number)) {
        case BlockNumberRead::number:
            found.kind = NameKind::block;
            return found;
        case BlockNumberRead::tooLarge:
            return refused("its block number is above 4294967295");
        case BlockNumberRead::notANumber:
            break;
    }
    return refused(notANumber);
}

FolderName forLevel(const FolderName& name, const std::string& level) {
    if (name.kind != NameKind::textureId || name.level.empty() ||
        lowerCase(name.level) == lowerCase(level)) {
        return name;
    }
    // The number is dropped to 0, but part and level stay for the caller.
    return FolderName{NameKind::passedOver, 0, name.part,
                      "a file for the level " + name.level + kLevelEnd, name.level};
}
