// The output set on POSIX.
#include "outputs/output_platform.h"

bool isReadOnly(const std::string&) {
    return false;
}
