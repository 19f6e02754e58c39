// Positioned reads and the length of the PID and SWP streams, for the level
// readers, the patcher and the exporter's account of a refused directory. Both leave the stream's
// state clear, so that the next move on it starts afresh whatever this one found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>

// Reads exactly n bytes at pos into bytes; a short read is a failure.
bool readAt(std::istream& in, std::uint64_t pos, unsigned char* bytes, std::size_t n);

// The stream's length, found from the end's position; false when the stream
// can't tell it. On a file stream open for update, its pending writes reach
// the file first.
bool streamLength(std::istream& in, std::uint64_t& length);
