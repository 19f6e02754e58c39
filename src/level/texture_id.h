// A texture's ID, 64 bits over two words of its directory entry: the low
// word (kTextureIdField, TextureEntry::textureId) names the texture and is
// shared by its mip levels; the high word (kMipFlagField, mipFlag) is 0 for a
// texture's top level and tells a mip level's size.
//
// Low word: the CRC-32 of the texture's source file name and then its bump
// map's name (each in lower case, '/' for '\'), continued over the 4 bytes of
// its material's diffuse value (a float, stored little-endian).
// High word of a mip level: its width in bits 0 to 9, its height in bits 10
// to 19, and 12 bits of its palette's hash in bits 20 to 31 (0 without a
// palette).
#pragma once

#include "io/crc32.h"  // the CRC the low word is

#include <cstddef>
#include <cstdint>
#include <string>

// The diffuse value of a material that sets none.
constexpr float kDefaultDiffuse = 1.0f;

// The low word of a texture's ID.
std::uint32_t textureIdLow(const std::string& sourceName, const std::string& bumpName,
                           float diffuse);

// The same in two steps, for many diffuse values over the same names: the
// CRC of the two names, then that CRC continued over the 4 bytes of a
// diffuse value (its bits, as floatBits gives them).
std::uint32_t textureNamesCrc(const std::string& sourceName, const std::string& bumpName);
std::uint32_t textureIdLowFrom(std::uint32_t namesCrc, std::uint32_t diffuseBits);

// A name as the ID's CRC takes it: in lower case, '/' for '\'.
std::string textureIdName(const std::string& name);

// The bits of a float32, as a file stores them little-endian.
std::uint32_t floatBits(float value);

// The 12 bits of a palette's hash that a mip level's high word carries:
// p ^= p >> 15; p &= 0xFFFF; p ^= p >> 8; p &= 0xFFF.
std::uint32_t paletteHashBits(std::uint32_t hash);

// The high word of a mip level of width x height whose palette gives
// paletteBits (paletteHashBits of its hash, or 0 without a palette). Only
// the low 10 bits of width and height fit: a level of 1024 pixels or more a
// side isn't one the word can tell.
std::uint32_t mipLevelIdHigh(std::uint32_t width, std::uint32_t height, std::uint32_t paletteBits);
