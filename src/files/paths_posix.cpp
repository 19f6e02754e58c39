// Paths on POSIX: typed as on Windows, a backslash acts as a separator.
#include "files/paths.h"

#include <algorithm>

std::string hostPath(const std::string& path) {
    std::string host = path;
    std::replace(host.begin(), host.end(), '\\', '/');
    return host;
}
