// The output set on Windows: what it asks of the file system beyond the
// standard library.
#include "outputs/output_platform.h"

#include <windows.h>

bool isReadOnly(const std::string& path) {
    // The output set's paths are in the ANSI code page, as the narrow
    // functions take them.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}
