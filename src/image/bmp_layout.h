// The fields of a BMP file's headers, by offset: the one account of them for
// the loader, which reads some, and the writers, which write them all.
//
// A 14-byte file header ("BM", the file's length, a reserved word, where the
// pixels start), then the info header (the 40-byte one in the files written
// here; OS/2's 16-byte one ends at the bits per pixel), the colour table of
// 4-byte entries (blue, green, red, 0), and the rows, each padded to a
// multiple of 4 bytes. A positive height stores the bottom row first, a
// negative one the top row first.
#pragma once

#include <cstddef>
#include <cstdint>

// The file header.
constexpr std::size_t kBmpSignatureOffset = 0;  // "BM"
constexpr std::size_t kBmpFileSizeOffset = 2;
constexpr std::size_t kBmpReservedOffset = 6;
constexpr std::size_t kBmpPixelOffsetOffset = 10;  // where the first stored row begins
constexpr std::size_t kBmpFileHeaderSize = 14;

// The info header.
constexpr std::size_t kBmpInfoSizeOffset = 14;  // the info header's own length
constexpr std::size_t kBmpWidthOffset = 18;     // signed
constexpr std::size_t kBmpHeightOffset = 22;    // signed
constexpr std::size_t kBmpPlanesOffset = 26;    // always 1
constexpr std::size_t kBmpBitsPerPixelOffset = 28;
constexpr std::size_t kBmpCompressionOffset = 30;  // absent from an info header below 20 bytes
constexpr std::size_t kBmpImageSizeOffset = 34;    // the rows' bytes, padding included
constexpr std::size_t kBmpXPixelsPerMetreOffset = 38;
constexpr std::size_t kBmpYPixelsPerMetreOffset = 42;
constexpr std::size_t kBmpColoursUsedOffset = 46;
constexpr std::size_t kBmpColoursImportantOffset = 50;
constexpr std::size_t kBmpInfoHeaderSize = 40;
constexpr std::uint32_t kBmpInfoSizeWithCompression = 20;
constexpr std::uint32_t kBmpInfoSizeWithColoursUsed =
    36;  // 0 colours used: as many as the bits allow
// OS/2's first info header: 16-bit width and height, bits per pixel at 24,
// and a colour table of 3-byte entries (blue, green, red).
constexpr std::uint32_t kBmpCoreInfoSize = 12;
constexpr std::size_t kBmpCoreColourEntrySize = 3;

// The colour table after the 40-byte info header.
constexpr std::size_t kBmpColourTableOffset = kBmpFileHeaderSize + kBmpInfoHeaderSize;
constexpr std::size_t kBmpColourEntrySize = 4;
constexpr std::size_t kBmpIndexedColours = 256;  // the most an 8-bit table holds

constexpr std::uint32_t kBmpNoCompression = 0;
constexpr std::uint32_t kBmpRle8 = 1;
constexpr std::uint16_t kBmpIndexBitsPerPixel = 8;
constexpr std::uint64_t kBmpRowAlignment = 4;
