// Paths on POSIX: typed as on Windows, a backslash acts as a separator.
#include "files/paths.h"

#include <algorithm>
#include <string>
#include <utility>

HostPath hostPath(const std::string& typed) {
    std::string host = typed;
    std::replace(host.begin(), host.end(), '\\', '/');
    return HostPath(std::move(host));
}
