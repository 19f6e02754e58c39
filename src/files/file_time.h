// A file's last-write time, read and set back, and what else the writes into
// the SWP file need of the platform: the process's limits on them, the disk
// space for them and their flush; one implementation per platform.
#pragma once

#include "files/file_facts.h"
#include "level/block_layout.h"

#include <cstdint>
#include <optional>
#include <string>

// FileTime counts per second on this platform: 10,000,000 on Windows,
// 1,000,000,000 elsewhere.
extern const std::int64_t kFileTimeUnitsPerSecond;

// The file's last-write time, or none when it can't be read.
std::optional<FileTime> readLastWriteTime(const std::string& path);

// Sets the file's last-write time, leaving its creation and last-access times
// as they are. False when it couldn't be set.
bool writeLastWriteTime(const std::string& path, FileTime time);

// Makes a write past the process's file-size limit fail, as any failed write
// does, instead of ending the process (POSIX sends SIGXFSZ). Called first
// thing in main.
void failWritesPastSizeLimit();

// Makes a write to a pipe whose reader is gone fail, as any failed write
// does, instead of ending the process (POSIX sends SIGPIPE): a run whose
// output goes through `tee` goes on to its end when tee is gone. Called
// first thing in main.
void failWritesToClosedPipes();

// The largest file offset the process may write up to (a write that would
// end past it fails), or none when there is no such limit.
std::optional<std::uint64_t> fileSizeLimit();

// Makes sure the disk has room for the pixels of the block's rows where the
// file has holes (a sparse file), its length left as it is; where the file
// system can't reserve space, or the file has no holes there, there is
// nothing to do. False only when the file system says there is no room.
bool reserveBlockSpace(const std::string& path, const BlockLayout& block);

// Makes what has been written to the file reach the disk: its data and its
// times. For a file no stream holds open any more. False when it couldn't be.
bool flushToDisk(const std::string& path);
