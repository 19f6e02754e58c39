// A file's last-write time, read and set back; one implementation per
// platform.
#pragma once

#include "files/file_facts.h"
#include "files/paths.h"

#include <cstdint>
#include <optional>
#include <string>

// FileTime counts per second on this platform: 10,000,000 on Windows,
// 1,000,000,000 elsewhere.
extern const std::int64_t kFileTimeUnitsPerSecond;

// The file's last-write time, or none when it can't be read.
std::optional<FileTime> readLastWriteTime(const HostPath& path);

// Sets the file's last-write time, leaving its creation and last-access times
// as they are. False when it couldn't be set.
bool writeLastWriteTime(const HostPath& path, FileTime time);
