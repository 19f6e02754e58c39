#include "import/pack_names.h"

#include "import/folder_names.h"

#include <cctype>
#include <cstddef>

PackName parsePackName(const std::string& name) {
    // A pack's names are an import folder's names by texture ID: one
    // grammar, read by classifyFolderName.
    const FolderName read = classifyFolderName(name);
    PackName found;
    if (read.kind == NameKind::textureId && read.part == FilePart::picture) {
        found.picture = true;
        found.id = read.number;
        if (!read.level.empty()) found.level = read.level + "-130";
        return found;
    }
    // What follows 8 hex digits tells why the name is passed over.
    bool id = name.size() > 8;
    for (std::size_t i = 0; id && i < 8; ++i) {
        id = std::isxdigit(static_cast<unsigned char>(name[i])) != 0;
    }
    const char after = id ? name[8] : '\0';
    if (read.kind == NameKind::refused && after == '@') {
        found.why = read.why;  // its level part, or its extension
    } else if (read.kind == NameKind::textureId || after == '.' || after == ' ') {
        found.why = "it isn't a PNG, BMP, TGA or JPEG (.png, .bmp, .tga, .jpg, .jpeg)";
    } else {
        found.why = "its name doesn't begin with a texture ID (8 hex digits)";
    }
    return found;
}
