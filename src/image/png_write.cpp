#include "image/png_write.h"

#include "image/stb_png.h"
#include "io/crc32.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string>

namespace {

constexpr std::uint64_t kChannels = 4;

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned char kBitDepth = 8;
constexpr unsigned char kIndexedColourType = 3;
constexpr unsigned char kNoFilter = 0;
constexpr std::size_t kMaxPaletteEntries = 256;

void append32be(std::vector<unsigned char>& out, std::uint32_t word) {
    out.insert(out.end(),
               {static_cast<unsigned char>(word >> 24), static_cast<unsigned char>(word >> 16),
                static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)});
}

// A chunk: its data's length, its type, the data and the CRC-32 of type and data.
void appendChunk(std::vector<unsigned char>& png, const char (&type)[5],
                 const std::vector<unsigned char>& data) {
    append32be(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    append32be(png, crc32(png.data() + typeAt, png.size() - typeAt));
}

// The encoder's callback: appends each piece of the file to the vector.
void appendPiece(void* context, void* data, int size) {
    auto* png = static_cast<std::vector<unsigned char>*>(context);
    const auto* bytes = static_cast<const unsigned char*>(data);
    png->insert(png->end(), bytes, bytes + size);
}

}  // namespace

bool pngFits(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) return false;
    // The encoder works out a row's bytes (plus its filter byte) and the
    // filtered picture's bytes in int.
    const std::uint64_t rowBytes = width * kChannels + 1;
    if (width > INT_MAX / kChannels - 1) return false;
    return height <= INT_MAX / rowBytes;
}

bool encodePng(const RgbaImage& image, std::vector<unsigned char>& png) {
    png.clear();
    if (!pngFits(image.width, image.height) ||
        image.pixels.size() != std::size_t{image.width} * image.height * kChannels) {
        return false;
    }
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    if (!stbPngToFunction(appendPiece, &png, width, height, static_cast<int>(kChannels),
                          image.pixels.data(), width * static_cast<int>(kChannels))) {
        png.clear();
        return false;
    }
    return true;
}

bool indexedPngFits(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) return false;
    // The compressor takes the filtered picture's length as an int.
    if (width > INT_MAX - 1) return false;
    return height <= INT_MAX / (width + 1);
}

bool encodeIndexedPng(const IndexedPicture& picture, std::vector<unsigned char>& png, int quality) {
    png.clear();
    if (!indexedPngFits(picture.width, picture.height) ||
        picture.indices.size() != std::size_t{picture.width} * picture.height ||
        picture.palette.empty() || picture.palette.size() > kMaxPaletteEntries) {
        return false;
    }
    // A decoder may take an index past PLTE as an error or as black: none is written.
    const std::uint8_t highest = *std::max_element(picture.indices.begin(), picture.indices.end());
    if (highest >= picture.palette.size()) return false;

    // Each row after its filter byte.
    const std::size_t width = picture.width;
    std::vector<unsigned char> rows((width + 1) * picture.height);
    for (std::size_t r = 0; r < picture.height; ++r) {
        rows[r * (width + 1)] = kNoFilter;
        std::copy_n(picture.indices.begin() + static_cast<std::ptrdiff_t>(r * width), width,
                    rows.begin() + static_cast<std::ptrdiff_t>(r * (width + 1) + 1));
    }
    std::vector<unsigned char> stream;
    if (!stbZlibCompress(rows.data(), static_cast<int>(rows.size()), quality, stream)) return false;

    png.assign(std::begin(kSignature), std::end(kSignature));
    std::vector<unsigned char> header;
    append32be(header, picture.width);
    append32be(header, picture.height);
    // Bit depth, colour type, compression (deflate), filter method, no interlace.
    header.insert(header.end(), {kBitDepth, kIndexedColourType, 0, 0, 0});
    appendChunk(png, "IHDR", header);
    std::vector<unsigned char> palette;
    for (const Colour& c : picture.palette) palette.insert(palette.end(), {c.red, c.green, c.blue});
    appendChunk(png, "PLTE", palette);
    // tRNS gives the alpha of the first entries only; the rest stay opaque.
    if (picture.transparentZero) appendChunk(png, "tRNS", {0});
    appendChunk(png, "IDAT", stream);
    appendChunk(png, "IEND", {});
    return true;
}
