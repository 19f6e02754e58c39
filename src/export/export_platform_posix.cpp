// texloom-export on POSIX.
#include "export/export_platform.h"

bool isReadOnly(const std::string&) {
    return false;
}
