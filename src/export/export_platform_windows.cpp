// texloom-export on Windows.
#include "export/export_platform.h"

#include <windows.h>

void ignoreBrokenPipe() {
    // A write to a closed pipe fails; nothing ends the program.
}

bool isReadOnly(const std::string& path) {
    // The command line's paths are in the ANSI code page, as the narrow
    // functions take them.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}
