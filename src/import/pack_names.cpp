#include "import/pack_names.h"

#include <cstddef>

namespace {

constexpr std::size_t kIdDigits = 8;

std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isPictureExtension(const std::string& extension) {
    const std::string lower = lowerCase(extension);
    return lower == "png" || lower == "bmp" || lower == "tga" || lower == "jpg" || lower == "jpeg";
}

PackName passedOver(const char* why) {
    PackName name;
    name.why = why;
    return name;
}

}  // namespace

PackName parsePackName(const std::string& name) {
    const char* const noId = "its name doesn't begin with a texture ID (8 hex digits)";
    const std::size_t dot = name.rfind('.');
    // The ID and what may follow it, up to the extension.
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    if (stem.size() < kIdDigits) return passedOver(noId);
    PackName found;
    for (std::size_t i = 0; i < kIdDigits; ++i) {
        const int digit = hexDigit(stem[i]);
        if (digit < 0) return passedOver(noId);
        found.id = found.id << 4 | static_cast<std::uint32_t>(digit);
    }
    std::size_t at = kIdDigits;
    if (at < stem.size() && stem[at] == '@') {
        const std::size_t blank = stem.find(' ', at);
        found.level =
            stem.substr(at + 1, blank == std::string::npos ? std::string::npos : blank - at - 1);
        if (found.level.empty()) return passedOver("its name has no level's name after the '@'");
        at = blank == std::string::npos ? stem.size() : blank;
    }
    if (at < stem.size() && stem[at] != ' ') return passedOver(noId);
    if (dot == std::string::npos || !isPictureExtension(name.substr(dot + 1))) {
        return passedOver("it isn't a PNG, BMP, TGA or JPEG (.png, .bmp, .tga, .jpg, .jpeg)");
    }
    found.picture = true;
    return found;
}
