// A scratch file for fuzz targets whose code under test reads from a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The path of this process's scratch file under the system's temporary
// folder, named after the target and the process id so that parallel runs
// don't share it; removed when the process exits normally.
const std::string& fuzzFilePath(const char* target);

// Replaces the scratch file's contents with the given bytes; aborts when it
// can't, as every later input would test nothing.
void writeFuzzFile(const std::string& path, const std::uint8_t* data, std::size_t size);
