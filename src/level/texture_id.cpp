/*
 * Builds both words of a texture's ID. The low word is one running CRC-32, each piece's result
 * passed on as the start of the next: source name, bump name, diffuse bytes. The high word is
 * packed from masked bit fields and needs nothing from the low one.
 */
#include "level/texture_id.h"

#include "io/little_endian.h"

#include <array>
#include <cstring>

namespace {

constexpr std::uint32_t kReflectedPolynomial = 0xEDB88320;  // 0x04C11DB7, bits reversed

// Entry i is what eight shifts make of the byte i; 0x80 reaches 1 after seven, so the eighth
// leaves the polynomial itself.
std::array<std::uint32_t, 256> crcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) != 0 ? kReflectedPolynomial ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

// Only ASCII letters are folded, whatever the locale; other bytes pass unchanged.
std::string idName(const std::string& name) {
    std::string out = name;
    for (char& ch : out) {
        if (ch == '\\') ch = '/';
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
}

std::uint32_t crcOf(const std::string& text, std::uint32_t crc) {
    return crc32(reinterpret_cast<const unsigned char*>(text.data()), text.size(), crc);
}

constexpr std::uint32_t kSideMask = 0x3FF;
constexpr int kHeightShift = 10;
constexpr int kPaletteBitsShift = 20;

}  // namespace

std::uint32_t crc32(const unsigned char* bytes, std::size_t n, std::uint32_t crc) {
    static const std::array<std::uint32_t, 256> table = crcTable();
    // Undoes the final XOR of the call before, so pieces join as one run; a crc of 0 gives the
    // standard start, and n of 0 returns crc as it came.
    std::uint32_t c = crc ^ 0xFFFFFFFF;
    for (std::size_t i = 0; i < n; ++i) c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFF;
}

std::uint32_t textureIdLow(const std::string& sourceName, const std::string& bumpName,
                           float diffuse) {
    static_assert(sizeof(float) == 4, "the diffuse value is a 4-byte float");
    std::uint32_t bits = 0;
    std::memcpy(&bits, &diffuse, sizeof bits);
    unsigned char stored[4];
    // Fixes the byte order, so the ID is the same on any host.
    put32le(stored, bits);
    const std::uint32_t crc = crcOf(idName(bumpName), crcOf(idName(sourceName), 0));
    return crc32(stored, sizeof stored, crc);
}

std::uint32_t paletteHashBits(std::uint32_t hash) {
    std::uint32_t p = hash;
    // 0x8000 becomes 0x8001 here, then 0x8081 by the shift of 8, and the last mask leaves 0x081.
    p ^= p >> 15;
    p &= 0xFFFF;
    p ^= p >> 8;
    p &= 0xFFF;
    return p;
}

std::uint32_t mipLevelIdHigh(std::uint32_t width, std::uint32_t height, std::uint32_t paletteBits) {
    // The masks keep an oversized side out of its neighbour's bits: 1025 leaves 1, 1024 leaves 0.
    return (width & kSideMask) | (height & kSideMask) << kHeightShift |
           (paletteBits & 0xFFF) << kPaletteBitsShift;
}
