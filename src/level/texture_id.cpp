/*
 * Builds the two words of a texture's ID. The low word is one CRC run over both names and then the
 * diffuse bytes, so each step hands its sum to the next. The high word packs a mip level's size
 * and palette bits.
 */
#include "level/texture_id.h"

#include "io/little_endian.h"

#include <cstring>

namespace {

std::uint32_t crcOf(const std::string& text, std::uint32_t crc) {
    return crc32(reinterpret_cast<const unsigned char*>(text.data()), text.size(), crc);
}

constexpr std::uint32_t kSideMask = 0x3FF;
constexpr int kHeightShift = 10;
constexpr int kPaletteBitsShift = 20;

}  // namespace

std::uint32_t textureIdLow(const std::string& sourceName, const std::string& bumpName,
                           float diffuse) {
    return textureIdLowFrom(textureNamesCrc(sourceName, bumpName), floatBits(diffuse));
}

std::uint32_t textureNamesCrc(const std::string& sourceName, const std::string& bumpName) {
    // The inner call runs first: the source name is summed before the bump name, and swapping them
    // gives another ID.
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
        // Only ASCII letters change, whatever the locale; other bytes go into the CRC as they are.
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
    // For 0x8000: the first fold gives 0x8001, the second 0x8081, and the last mask leaves 0x81.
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
