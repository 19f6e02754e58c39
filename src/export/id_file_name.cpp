/*
 * Builds file names for textures by ID: idFileName joins the hex ID, the level part and the
 * extension around the leaf that nameLeaf cuts from the texture's name.
 */
#include "export/id_file_name.h"

#include <cstddef>
#include <cstdio>

std::string nameLeaf(const std::string& textureName) {
    const std::size_t separator = textureName.find_last_of("/\\");
    std::string leaf =
        separator == std::string::npos ? textureName : textureName.substr(separator + 1);
    // Cut after the folders are gone, so a '.' in a folder's name doesn't count, and before the
    // loop below turns '.' into '_': "anim.01.bmp" gives "anim.01", then "anim_01".
    const std::size_t dot = leaf.rfind('.');
    if (dot != std::string::npos) leaf.erase(dot);
    for (char& c : leaf) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!kept) c = '_';
    }
    return leaf;
}

std::string idFileName(std::uint32_t id, const std::string& textureName,
                       const std::string& extension, const std::string& level) {
    // Eight hex digits and the closing null.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(id));
    std::string name = digits;
    if (!level.empty()) name += "@" + level;
    const std::string leaf = nameLeaf(textureName);
    if (!leaf.empty()) name += " " + leaf;
    return name + extension;
}
