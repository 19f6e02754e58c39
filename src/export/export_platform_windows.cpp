// texloom-export on Windows: what it asks of the file system beyond the
// standard library.
#include "export/export_platform.h"

#include <windows.h>

bool isReadOnly(const std::string& path) {
    // The exporter's paths are in the ANSI code page, as the narrow
    // functions take them.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}
