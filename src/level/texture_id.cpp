#include "level/texture_id.h"

#include "io/little_endian.h"

#include <array>
#include <cstring>

namespace {

constexpr std::uint32_t kReflectedPolynomial = 0xEDB88320;  // 0x04C11DB7, bits reversed

// Eight tables: table[0] the CRC of each byte value, table[k] of it followed
// by k zero bytes, so that eight bytes are taken in one step (slicing by 8)
// with the same result as one byte at a time.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

CrcTables crcTables() {
    CrcTables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) != 0 ? kReflectedPolynomial ^ (c >> 1) : c >> 1;
        tables[0][i] = c;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint32_t c = tables[k - 1][i];
            tables[k][i] = tables[0][c & 0xFF] ^ (c >> 8);
        }
    }
    return tables;
}

std::uint32_t crcOf(const std::string& text, std::uint32_t crc) {
    return crc32(reinterpret_cast<const unsigned char*>(text.data()), text.size(), crc);
}

constexpr std::uint32_t kSideMask = 0x3FF;
constexpr int kHeightShift = 10;
constexpr int kPaletteBitsShift = 20;

}  // namespace

std::uint32_t crc32(const unsigned char* bytes, std::size_t n, std::uint32_t crc) {
    static const CrcTables t = crcTables();
    std::uint32_t c = crc ^ 0xFFFFFFFF;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint32_t low = c ^ get32le(bytes + i);
        const std::uint32_t high = get32le(bytes + i + 4);
        c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
            t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
            t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; i < n; ++i) c = t[0][(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFF;
}

std::uint32_t textureIdLow(const std::string& sourceName, const std::string& bumpName,
                           float diffuse) {
    return textureIdLowFrom(textureNamesCrc(sourceName, bumpName), floatBits(diffuse));
}

std::uint32_t textureNamesCrc(const std::string& sourceName, const std::string& bumpName) {
    return crcOf(textureIdName(bumpName), crcOf(textureIdName(sourceName), 0));
}

std::uint32_t textureIdLowFrom(std::uint32_t namesCrc, std::uint32_t diffuseBits) {
    unsigned char stored[4];
    put32le(stored, diffuseBits);
    return crc32(stored, sizeof stored, namesCrc);
}

std::string textureIdName(const std::string& name) {
    std::string out = name;
    for (char& ch : out) {
        if (ch == '\\') ch = '/';
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
}

std::uint32_t floatBits(float value) {
    static_assert(sizeof(float) == 4, "the diffuse value is a 4-byte float");
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::uint32_t paletteHashBits(std::uint32_t hash) {
    std::uint32_t p = hash;
    p ^= p >> 15;
    p &= 0xFFFF;
    p ^= p >> 8;
    p &= 0xFFF;
    return p;
}

std::uint32_t mipLevelIdHigh(std::uint32_t width, std::uint32_t height, std::uint32_t paletteBits) {
    return (width & kSideMask) | (height & kSideMask) << kHeightShift |
           (paletteBits & 0xFFF) << kPaletteBitsShift;
}
