/*
 * Moves to a place in a stream and reads or measures there, clearing the state before and after.
 */
#include "io/stream_io.h"

#include <ios>

bool readAt(std::istream& in, std::uint64_t pos, unsigned char* bytes, std::size_t n) {
    // A failure left by an earlier read would make seekg do nothing.
    in.clear();
    in.seekg(static_cast<std::streamoff>(pos));
    bool whole = false;
    if (in) {
        in.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(n));
        whole = in.gcount() == static_cast<std::streamsize>(n);
    }
    in.clear();
    return whole;
}

bool streamLength(std::istream& in, std::uint64_t& length) {
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    const bool ok = static_cast<bool>(in) && end >= 0;
    in.clear();
    // On failure the caller's length stays as it was.
    if (ok) length = static_cast<std::uint64_t>(end);
    return ok;
}
