// Little-endian words, as the BMP, BUP, PID and SWP files store them: the
// low byte first. Each name says the word's width in bits.
//
// Where the host's byte order is the files' (every host the tool is built
// for), a word is one plain load or store, which loops over words vectorise;
// elsewhere it goes byte by byte. The test is folded to a constant.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace little_endian_detail {

inline bool littleEndianHost() {
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

}  // namespace little_endian_detail

// The 16-bit word at p.
inline std::uint16_t get16le(const unsigned char* p) {
    if (little_endian_detail::littleEndianHost()) {
        std::uint16_t word = 0;
        std::memcpy(&word, p, sizeof word);
        return word;
    }
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The 32-bit word at p.
inline std::uint32_t get32le(const unsigned char* p) {
    if (little_endian_detail::littleEndianHost()) {
        std::uint32_t word = 0;
        std::memcpy(&word, p, sizeof word);
        return word;
    }
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The 64-bit word at p.
inline std::uint64_t get64le(const unsigned char* p) {
    return static_cast<std::uint64_t>(get32le(p)) |
           (static_cast<std::uint64_t>(get32le(p + 4)) << 32);
}

// Stores word at p, p[0] to p[1].
inline void put16le(unsigned char* p, std::uint16_t word) {
    if (little_endian_detail::littleEndianHost()) {
        std::memcpy(p, &word, sizeof word);
        return;
    }
    p[0] = static_cast<unsigned char>(word & 0xFF);
    p[1] = static_cast<unsigned char>(word >> 8);
}

// Stores word at p, p[0] to p[3].
inline void put32le(unsigned char* p, std::uint32_t word) {
    if (little_endian_detail::littleEndianHost()) {
        std::memcpy(p, &word, sizeof word);
        return;
    }
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(word >> (8 * i));
}

// Adds word at the end of out.
inline void append16le(std::vector<unsigned char>& out, std::uint16_t word) {
    out.resize(out.size() + 2);
    put16le(out.data() + out.size() - 2, word);
}

inline void append32le(std::vector<unsigned char>& out, std::uint32_t word) {
    out.resize(out.size() + 4);
    put32le(out.data() + out.size() - 4, word);
}

inline void append64le(std::vector<unsigned char>& out, std::uint64_t word) {
    append32le(out, static_cast<std::uint32_t>(word & 0xFFFFFFFFu));
    append32le(out, static_cast<std::uint32_t>(word >> 32));
}
