#include "files/paths.h"

std::string replaceExtension(const std::string& path, const std::string& extension) {
    // The search runs over the whole text on purpose: "dir.v2\\level" becomes
    // "dir.swp", as the game's tools have always done it.
    const std::string::size_type dot = path.rfind('.');
    std::string result = dot == std::string::npos ? path : path.substr(0, dot);
    return result + extension;
}

HostPath hostPathAsIs(const std::string& host) {
    return HostPath(host);
}
