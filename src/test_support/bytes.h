// Byte patterns for the tests of the file formats.
#pragma once

#include <cstddef>
#include <vector>

namespace test_support {

// Bytes that differ from their neighbours, so that a shifted read or write
// shows.
inline std::vector<unsigned char> pattern(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return bytes;
}

}  // namespace test_support
