#include "image/bitmap.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {

// BMP header fields the loader reads, by offset.
constexpr std::size_t kSignatureOffset = 0;
constexpr std::size_t kPixelOffsetOffset = 10;
constexpr std::size_t kWidthOffset = 18;
constexpr std::size_t kHeightOffset = 22;
constexpr std::size_t kBitsPerPixelOffset = 28;
// Bytes up to and including the bits-per-pixel field.
constexpr std::size_t kLoadHeaderSize = 30;

constexpr std::uint16_t kIndexBitsPerPixel = 8;
constexpr std::uint64_t kRowAlignment = 4;

// The test bitmap: file header, info header and a 256-entry colour table.
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kPaletteEntries = 256;
constexpr std::size_t kPaletteEntrySize = 4;
constexpr std::size_t kTestHeaderSize =
    kFileHeaderSize + kInfoHeaderSize + kPaletteEntries * kPaletteEntrySize;
constexpr std::uint32_t kPixelsPerMetre = 2834;  // 72 dpi

// Reading a file in pieces of this size keeps memory in step with what
// the file really holds, whatever its reported size.
constexpr std::size_t kReadChunk = 64 * 1024;

constexpr const char* kNotBmpMessage = "\nERROR! not a valid BMP file :P\n";
constexpr const char* kTooShortMessage = "\nERROR! BMP file is too short :P\n";
constexpr const char* kNotIndexedMessage = "\nERROR! Not an 8-bit paletted bitmap. :P \n";
constexpr const char* kBadSizeMessage = "\nERROR! BMP width and height must be above 0 :P\n";
constexpr const char* kBadOffsetMessage =
    "\nERROR! BMP pixel data starts past the end of the file :P\n";
constexpr const char* kCutShortMessage = "\nERROR! BMP pixel data is cut short :P\n";
constexpr const char* kCannotCreateMessage = "\nFailure opening file!";

// Messages must reach the console before whatever the caller does next.
void say(const char* message) {
    std::fputs(message, stdout);
    std::fflush(stdout);
}

std::uint16_t readU16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::uint32_t readU32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

std::int32_t readI32(const std::uint8_t* at) {
    return static_cast<std::int32_t>(readU32(at));
}

void putU16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Row length in the file: width rounded up to a multiple of 4.
std::uint64_t strideFor(std::uint64_t width) {
    return (width + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

}  // namespace

std::optional<IndexImage> parseIndexBitmap(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || data[kSignatureOffset] != 'B' || data[kSignatureOffset + 1] != 'M') {
        say(kNotBmpMessage);
        return std::nullopt;
    }
    if (size < kLoadHeaderSize) {
        say(kTooShortMessage);
        return std::nullopt;
    }
    const std::uint32_t pixelOffset = readU32(data + kPixelOffsetOffset);
    const std::int32_t width = readI32(data + kWidthOffset);
    const std::int32_t height = readI32(data + kHeightOffset);
    if (readU16(data + kBitsPerPixelOffset) != kIndexBitsPerPixel) {
        say(kNotIndexedMessage);
        return std::nullopt;
    }
    // Rows stored top-down (negative height) are refused with the rest:
    // the loader keeps rows in file order and needs a count above 0.
    if (width <= 0 || height <= 0) {
        say(kBadSizeMessage);
        return std::nullopt;
    }
    if (pixelOffset > size) {
        say(kBadOffsetMessage);
        return std::nullopt;
    }
    // At most (2^31 - 1 + 3) * (2^31 - 1): no overflow in 64 bits.
    const std::uint64_t stride = strideFor(static_cast<std::uint64_t>(width));
    const std::uint64_t pixelBytes = stride * static_cast<std::uint64_t>(height);
    if (pixelBytes > size - pixelOffset) {
        say(kCutShortMessage);
        return std::nullopt;
    }

    // Both sizes are now known to fit within the file, so within size_t.
    const std::size_t rowLength = static_cast<std::size_t>(width);
    const std::size_t rowCount = static_cast<std::size_t>(height);
    IndexImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(rowLength * rowCount);
    const std::uint8_t* row = data + pixelOffset;
    for (std::size_t r = 0; r < rowCount; ++r, row += stride) {
        std::copy(row, row + rowLength,
                  image.pixels.begin() + static_cast<std::ptrdiff_t>(r * rowLength));
    }
    return image;
}

std::optional<IndexImage> loadIndexBitmap(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return std::nullopt;

    std::vector<std::uint8_t> bytes;
    while (in) {
        const std::size_t used = bytes.size();
        bytes.resize(used + kReadChunk);
        in.read(reinterpret_cast<char*>(bytes.data() + used),
                static_cast<std::streamsize>(kReadChunk));
        bytes.resize(used + static_cast<std::size_t>(in.gcount()));
    }
    // A read error (a directory, say) means the file couldn't be read at all.
    if (in.bad()) return std::nullopt;
    in.close();
    return parseIndexBitmap(bytes.data(), bytes.size());
}

bool writeTestBitmap(const std::string& path, const IndexImage& image) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        say(kCannotCreateMessage);
        return false;
    }

    const auto width = static_cast<std::uint64_t>(image.width);
    const auto height = static_cast<std::uint64_t>(image.height);
    const std::uint64_t stride = strideFor(width);
    const auto pixelBytes = static_cast<std::uint32_t>(stride * height);

    std::vector<std::uint8_t> header(kTestHeaderSize, 0);
    std::uint8_t* h = header.data();
    h[0] = 'B';
    h[1] = 'M';
    putU32(h + 2, static_cast<std::uint32_t>(kTestHeaderSize) + pixelBytes);
    putU32(h + 6, 0);
    putU32(h + 10, static_cast<std::uint32_t>(kTestHeaderSize));
    putU32(h + 14, static_cast<std::uint32_t>(kInfoHeaderSize));
    putU32(h + 18, static_cast<std::uint32_t>(image.width));
    putU32(h + 22, static_cast<std::uint32_t>(image.height));
    putU16(h + 26, 1);  // colour planes
    putU16(h + 28, kIndexBitsPerPixel);
    putU32(h + 30, 0);  // no compression
    putU32(h + 34, pixelBytes);
    putU32(h + 38, kPixelsPerMetre);
    putU32(h + 42, kPixelsPerMetre);
    putU32(h + 46, static_cast<std::uint32_t>(kPaletteEntries));
    putU32(h + 50, static_cast<std::uint32_t>(kPaletteEntries));
    std::uint8_t* palette = h + kFileHeaderSize + kInfoHeaderSize;
    for (std::size_t i = 0; i < kPaletteEntries; ++i) {
        std::uint8_t* entry = palette + i * kPaletteEntrySize;
        entry[0] = entry[1] = entry[2] = static_cast<std::uint8_t>(i);  // blue, green, red
        entry[3] = 0;
    }
    out.write(reinterpret_cast<const char*>(header.data()),
              static_cast<std::streamsize>(header.size()));

    // Each row padded with zeros to the stride.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(stride), 0);
    for (std::uint64_t r = 0; r < height && out; ++r) {
        const auto start = static_cast<std::ptrdiff_t>(r * width);
        std::copy_n(image.pixels.begin() + start, static_cast<std::size_t>(width), row.begin());
        out.write(reinterpret_cast<const char*>(row.data()),
                  static_cast<std::streamsize>(row.size()));
    }
    return true;
}
