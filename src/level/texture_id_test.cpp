#include "level/texture_id.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::uint32_t crcOf(const std::string& text, std::uint32_t crc = 0) {
    return crc32(reinterpret_cast<const unsigned char*>(text.data()), text.size(), crc);
}

TEST(Crc32, IsTheStandardCrcAndContinuesOverPieces) {
    EXPECT_EQ(0xCBF43926u, crcOf("123456789"));
    EXPECT_EQ(0u, crcOf(""));
    EXPECT_EQ(crcOf("123456789"), crcOf("6789", crcOf("12345")));
}

// The CRC bit by bit, as the standard defines it.
std::uint32_t bitwiseCrc(const std::vector<unsigned char>& bytes) {
    std::uint32_t c = 0xFFFFFFFF;
    for (const unsigned char byte : bytes) {
        c ^= byte;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFF;
}

// Eight bytes at a time and the bytes after them, at every length and in
// pieces that don't fall on eight.
TEST(Crc32, TakesLongRunsAsBitByBit) {
    std::vector<unsigned char> bytes;
    for (std::size_t n = 0; n < 70; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(bitwiseCrc(bytes), crc32(bytes.data(), bytes.size()));
        if (n > 3) {
            EXPECT_EQ(bitwiseCrc(bytes), crc32(bytes.data() + 3, n - 3, crc32(bytes.data(), 3)));
        }
        bytes.push_back(static_cast<unsigned char>(n * 37 + 11));
    }
}

// "textures/rock.bmp", "textures/rock_b.bmp" and 1.0f (00 00 80 3F), summed
// by another CRC-32 over the same bytes.
TEST(TextureIdLow, IsTheCrcOfBothNamesInLowerCaseAndTheDiffuseBytes) {
    constexpr std::uint32_t kRock = 0x15774172;
    EXPECT_EQ(kRock, textureIdLow("textures/rock.bmp", "textures/rock_b.bmp", 1.0f));
    EXPECT_EQ(kRock, textureIdLow("Textures\\ROCK.bmp", "TEXTURES\\Rock_B.BMP", 1.0f));
    EXPECT_NE(kRock, textureIdLow("textures/rock.bmp", "textures/rock_b.bmp", 0.5f));
    EXPECT_NE(kRock, textureIdLow("textures/rock_b.bmp", "textures/rock.bmp", 1.0f));
}

TEST(MipLevelId, HoldsTheSizeAndTwelveBitsOfThePaletteHash) {
    struct Case {
        std::uint32_t hash, bits;
    };
    // Worked by hand: 0x12345678 ^ 0x2468 = ..7210, 0x7210 ^ 0x72 = 0x7262.
    for (const Case& c :
         {Case{0x12345678, 0x262}, Case{0x8000, 0x81}, Case{0xFFFFFFFF, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.hash);
        EXPECT_EQ(c.bits, paletteHashBits(c.hash));
    }
    EXPECT_EQ(0xABC04020u, mipLevelIdHigh(32, 16, 0xABC));
    EXPECT_EQ(0x00000008u | 8u << 10, mipLevelIdHigh(8, 8, 0));
    // A side the 10 bits can't hold leaves the other fields alone.
    EXPECT_EQ(0x12300000u | 1u << 10, mipLevelIdHigh(1024, 1025, 0x123));
}

}  // namespace
