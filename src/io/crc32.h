// The standard CRC-32 (polynomial 0x04C11DB7, reflected, initial value and
// final XOR 0xFFFFFFFF), as texture IDs and PNG chunks are checked by it.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of n bytes, continued from the CRC of the bytes before them
// (crc; 0 for none).
std::uint32_t crc32(const unsigned char* bytes, std::size_t n, std::uint32_t crc = 0);
