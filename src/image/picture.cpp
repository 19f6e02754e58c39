#include "image/picture.h"

#include "image/bitmap.h"
#include "image/bmp_layout.h"
#include "image/exif.h"
#include "image/stb_picture.h"
#include "io/little_endian.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// A file longer than this can't be a picture of that many pixels, in any of
// the formats read here (4 bytes a pixel at most, and room for headers,
// profiles and comments besides); it is refused unread. stb takes lengths as
// an int.
constexpr std::uint64_t kFileBoundBase = std::uint64_t{64} << 20;
constexpr std::uint64_t kFileBytesPerPixel = 16;
// Of a file too long, this much is read to find its format and size.
constexpr std::size_t kHeadPrefix = 64 * 1024;

// The most the stb decoders may hold at once: what a 16-bit PNG's rows, its
// image, its 8-bit copy and a JPEG's component planes and coefficients all
// take for a picture of that many pixels, with room to spare, a few copies of
// the compressed data, and a little more for the decoders' own state.
constexpr std::uint64_t kDecodeBytesPerPixel = 64;
constexpr std::uint64_t kDecodeBytesPerFileByte = 4;
constexpr std::uint64_t kDecodeBase = std::uint64_t{4} << 20;

// BMP compressions beyond none and RLE8.
constexpr std::uint32_t kBmpRle4 = 2;
constexpr std::uint32_t kBmpBitFields = 3;
constexpr std::uint32_t kBmpAlphaBitFields = 6;
// The bit fields' masks (red, green, blue, then alpha) follow the 40-byte
// info header, or lie inside the longer ones at the same place.
constexpr std::size_t kBmpMasksOffset = kBmpFileHeaderSize + kBmpInfoHeaderSize;
constexpr std::uint32_t kBmpInfoSizeWithAlphaMask = 56;

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

PictureLoad refusal(PictureError error, std::string reason) {
    PictureLoad load;
    load.error = error;
    load.reason = std::move(reason);
    return load;
}

std::string sizeText(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

const char* formatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::indexedBmp:
        case PictureFormat::bmp:
            return "BMP";
        case PictureFormat::png:
            return "PNG";
        case PictureFormat::tga:
            return "TGA";
        case PictureFormat::jpeg:
            return "JPEG";
    }
    return "";
}

// The picture's size from its headers: refused unless it is the one asked
// for. Either way the load says what it is.
bool sizeMatches(PictureLoad& load, std::uint32_t width, std::uint32_t height,
                 std::uint32_t wantedWidth, std::uint32_t wantedHeight) {
    load.width = width;
    load.height = height;
    if (width == wantedWidth && height == wantedHeight) return true;
    load.error = PictureError::wrongSize;
    load.reason =
        "it is " + sizeText(width, height) + " pixels, not " + sizeText(wantedWidth, wantedHeight);
    return false;
}

// Saturating at what stb's int lengths can hold.
std::uint64_t fileBound(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (pixels > INT_MAX / kFileBytesPerPixel) return INT_MAX;
    return std::min<std::uint64_t>(INT_MAX, kFileBoundBase + kFileBytesPerPixel * pixels);
}

bool withinFileBound(PictureLoad& load, std::uint64_t size, std::uint32_t width,
                     std::uint32_t height) {
    if (size <= fileBound(width, height)) return true;
    load.error = PictureError::unreadable;
    load.reason = "its file is longer than any " + std::string(formatName(load.format)) +
                  " picture of " + sizeText(width, height) + " pixels needs";
    return false;
}

void fail(PictureLoad& load, std::string reason) {
    load.error = PictureError::unreadable;
    load.reason = std::move(reason);
}

RgbaImage blankPicture(std::uint32_t width, std::uint32_t height) {
    RgbaImage picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(std::size_t{width} * height * 4, 0);
    return picture;
}

// ---- 8-bit BMPs, through the bitmap loader ----

std::string bitmapProblem(const BitmapHeader& header, BitmapError error) {
    switch (error) {
        case BitmapError::tooShort:
            return "its BMP header is cut short";
        case BitmapError::unsupportedCompression:
            return "an 8-bit BMP compressed other than with RLE8 (compression " +
                   std::to_string(header.compression) + ")";
        case BitmapError::badSize:
            return "its BMP width and height aren't above 0";
        case BitmapError::topDownCompressed:
            return "a top-down BMP with RLE8 data, which the format doesn't allow";
        case BitmapError::pixelsPastTheEnd:
            return "its BMP pixel data would start past the end of the file";
        case BitmapError::cutShort:
            return "its BMP pixel data is cut short";
        case BitmapError::rleTooLarge:
            return "its BMP width and height are too large for its RLE8 data";
        case BitmapError::rleCutShort:
            return "its RLE8 data is cut short";
        case BitmapError::rleRunsOn:
            return "its RLE8 data runs on past the picture";
        case BitmapError::none:
        case BitmapError::cannotOpen:
        case BitmapError::notBmp:
        case BitmapError::notIndexed:
        case BitmapError::tooLarge:
            break;
    }
    return "its BMP data can't be read";
}

// The stored rows' values through the colour table, upright.
RgbaImage indexedColours(const IndexImage& indices, const std::vector<Colour>& table,
                         bool topDown) {
    RgbaImage picture = blankPicture(indices.width, indices.height);
    const std::size_t width = indices.width;
    for (std::size_t stored = 0; stored < indices.height; ++stored) {
        const std::size_t row = uprightRow(stored, indices.height, topDown);
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t value = indices.pixels[stored * width + x];
            const Colour colour = value < table.size() ? table[value] : Colour{};
            std::uint8_t* out = picture.pixels.data() + (row * width + x) * 4;
            out[0] = colour.red;
            out[1] = colour.green;
            out[2] = colour.blue;
            out[3] = 255;
        }
    }
    return picture;
}

PictureLoad readLowBitBmp(const std::uint8_t* data, std::size_t size, unsigned bits,
                          std::uint32_t width, std::uint32_t height);

PictureLoad readIndexedBmp(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                           std::uint32_t height) {
    const unsigned bits = get16le(data + kBmpBitsPerPixelOffset);
    if (bits != kBmpIndexBitsPerPixel) return readLowBitBmp(data, size, bits, width, height);
    PictureLoad load;
    load.format = PictureFormat::indexedBmp;
    const BitmapHeader header = parseIndexBitmapHeader(data, size);
    if (header.error != BitmapError::none) {
        fail(load, bitmapProblem(header, header.error));
        return load;
    }
    if (!sizeMatches(load, header.width, header.height, width, height) ||
        !withinFileBound(load, size, width, height)) {
        return load;
    }
    BitmapLoad bitmap = parseIndexBitmap(data, size);
    if (!bitmap.image) {
        fail(load, bitmapProblem(header, bitmap.error));
        return load;
    }
    load.indices = std::move(bitmap.image);
    load.colourTable = std::move(bitmap.colourTable);
    load.topDown = bitmap.topDown;
    return load;
}

// ---- 1-, 2- and 4-bit BMPs ----

// RLE4 escapes, as RLE8's: a count of 0 followed by one of these, or by the
// length of a literal run.
constexpr std::uint8_t kRleEndOfLine = 0;
constexpr std::uint8_t kRleEndOfBitmap = 1;
constexpr std::uint8_t kRleDelta = 2;
constexpr std::size_t kRleEscapeBytes = 2;

// RLE4: pairs of (count, two values) give count pixels alternating the high
// and the low half of the byte; a count of 0 is an escape (end of line, end of
// bitmap, a delta of columns and rows, or a literal run of that many pixels,
// two to a byte, its bytes padded to an even count). Lines in file order;
// pixels past a row's end or below the last row are dropped, and those nothing
// sets stay 0. False when the data ends before its end of bitmap mark.
bool decodeRle4(const std::uint8_t* in, std::size_t length, IndexImage& image) {
    const std::uint64_t columns = image.width;
    const std::uint64_t rows = image.height;
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    const auto put = [&](std::uint8_t value) {
        if (x < columns && y < rows) {
            image.pixels[static_cast<std::size_t>(y * columns + x)] = value;
        }
        ++x;
    };
    std::size_t at = 0;
    while (length - at >= kRleEscapeBytes) {
        const std::uint8_t count = in[at];
        const std::uint8_t value = in[at + 1];
        at += kRleEscapeBytes;
        if (count != 0) {
            // Past the row's end the rest of the run is dropped unwalked.
            const std::uint64_t end = x + count;
            for (unsigned i = 0; i < count && x < columns; ++i) {
                put(static_cast<std::uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F));
            }
            x = end;
        } else if (value == kRleEndOfLine) {
            x = 0;
            ++y;
        } else if (value == kRleEndOfBitmap) {
            return true;
        } else if (value == kRleDelta) {
            if (length - at < 2) return false;
            x += in[at];
            y += in[at + 1];
            at += 2;
        } else {
            const std::size_t bytes = (std::size_t{value} + 1) / 2;
            const std::size_t padded = bytes + bytes % 2;
            if (length - at < padded) return false;
            for (unsigned i = 0; i < value; ++i) {
                const std::uint8_t pair = in[at + i / 2];
                put(static_cast<std::uint8_t>(i % 2 == 0 ? pair >> 4 : pair & 0x0F));
            }
            at += padded;
        }
    }
    return false;
}

// Uncompressed rows of 1, 2 or 4 bits a pixel, the first pixel in a byte's
// highest bits, each row padded to a multiple of 4 bytes.
void unpackRows(const std::uint8_t* in, std::uint64_t stride, unsigned bits, IndexImage& image) {
    const unsigned mask = (1u << bits) - 1;
    const std::size_t width = image.width;
    for (std::size_t row = 0; row < image.height; ++row) {
        const std::uint8_t* from = in + row * stride;
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t bit = x * bits;
            const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
            image.pixels[row * width + x] =
                static_cast<std::uint8_t>((from[bit / 8] >> shift) & mask);
        }
    }
}

// The BMP's width and height as stored (rows below 0: top down); false, the
// load's reason set, where either isn't above 0.
struct BmpSize {
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    bool topDown = false;
};

bool bmpSize(const std::uint8_t* data, PictureLoad& load, BmpSize& found) {
    const auto signedWidth = static_cast<std::int32_t>(get32le(data + kBmpWidthOffset));
    const auto signedHeight = static_cast<std::int32_t>(get32le(data + kBmpHeightOffset));
    if (signedWidth <= 0 || signedHeight == 0) {
        fail(load, "its BMP width and height aren't above 0");
        return false;
    }
    found.topDown = signedHeight < 0;
    found.columns = static_cast<std::uint32_t>(signedWidth);
    found.rows = found.topDown ? 0u - static_cast<std::uint32_t>(signedHeight)
                               : static_cast<std::uint32_t>(signedHeight);
    return true;
}

// The BMP's compression word, from an info header long enough to hold one
// (none from an older one); false, the load's reason set, where the info
// header is too short to be any BMP's or its compression word is cut off.
bool bmpCompression(const std::uint8_t* data, std::size_t size, std::uint32_t infoSize,
                    PictureLoad& load, std::uint32_t& compression) {
    if (infoSize < kBmpCoreInfoSize + 4) {
        fail(load, "its BMP info header is only " + std::to_string(infoSize) + " bytes long");
        return false;
    }
    compression = kBmpNoCompression;
    if (infoSize >= kBmpInfoSizeWithCompression) {
        if (size < kBmpCompressionOffset + 4) {
            fail(load, "its BMP header is cut short");
            return false;
        }
        compression = get32le(data + kBmpCompressionOffset);
    }
    return true;
}

// A BMP of fewer than 8 bits a pixel (bits 1, 2 or 4), read as an 8-bit
// one: its values widened to a byte each, in stored order, with its colour
// table (at most 2^bits colours, fewer where the header's colours-used field
// says so or the file holds fewer before the pixels).
PictureLoad readLowBitBmp(const std::uint8_t* data, std::size_t size, unsigned bits,
                          std::uint32_t width, std::uint32_t height) {
    PictureLoad load;
    load.format = PictureFormat::indexedBmp;
    const std::uint32_t infoSize = get32le(data + kBmpInfoSizeOffset);
    std::uint32_t compression = kBmpNoCompression;
    if (!bmpCompression(data, size, infoSize, load, compression)) return load;
    const bool rle4 = compression == kBmpRle4 && bits == 4;
    if (compression != kBmpNoCompression && !rle4) {
        fail(load, "a " + std::to_string(bits) + "-bit BMP with compression " +
                       std::to_string(compression));
        return load;
    }
    BmpSize stored;
    if (!bmpSize(data, load, stored)) return load;
    const bool topDown = stored.topDown;
    if (topDown && rle4) {
        fail(load, "a top-down BMP with RLE4 data, which the format doesn't allow");
        return load;
    }
    const std::uint32_t columns = stored.columns;
    const std::uint32_t rows = stored.rows;
    if (!sizeMatches(load, columns, rows, width, height) ||
        !withinFileBound(load, size, width, height)) {
        return load;
    }
    const std::uint32_t pixelOffset = get32le(data + kBmpPixelOffsetOffset);
    if (pixelOffset > size) {
        fail(load, "its BMP pixel data would start past the end of the file");
        return load;
    }

    // Below 2^31 * 4 / 8 + 4 bytes a row, and below 2^31 rows: no overflow.
    const std::uint64_t stride = (std::uint64_t{columns} * bits + 31) / 32 * 4;
    const std::size_t available = size - pixelOffset;
    if (!rle4 && stride * rows > available) {
        fail(load, "its BMP pixel data is cut short");
        return load;
    }
    IndexImage image;
    image.width = columns;
    image.height = rows;
    image.pixels.assign(std::size_t{columns} * rows, 0);
    if (rle4) {
        if (!decodeRle4(data + pixelOffset, available, image)) {
            fail(load, "its RLE4 data is cut short");
            return load;
        }
    } else {
        unpackRows(data + pixelOffset, stride, bits, image);
    }

    // The colour table: after the info header, up to the pixels.
    const std::uint64_t tableStart = std::uint64_t{kBmpFileHeaderSize} + infoSize;
    const std::uint64_t room =
        pixelOffset > tableStart ? (pixelOffset - tableStart) / kBmpColourEntrySize : 0;
    std::uint64_t wanted = std::uint64_t{1} << bits;
    if (infoSize >= kBmpInfoSizeWithColoursUsed && size >= kBmpColoursUsedOffset + 4) {
        const std::uint32_t used = get32le(data + kBmpColoursUsedOffset);
        if (used != 0) wanted = std::min<std::uint64_t>(wanted, used);
    }
    load.colourTable.resize(static_cast<std::size_t>(std::min(room, wanted)));
    for (std::size_t i = 0; i < load.colourTable.size(); ++i) {
        const std::uint8_t* entry = data + tableStart + i * kBmpColourEntrySize;
        load.colourTable[i] = Colour{entry[0], entry[1], entry[2]};  // blue, green, red
    }
    load.indices = std::move(image);
    load.topDown = topDown;
    return load;
}

// ---- true-colour BMPs ----

// One channel of a pixel's bits under a mask: a run of bits, scaled to 0..255.
struct Channel {
    std::uint32_t mask = 0;
    unsigned shift = 0;
    std::uint32_t top = 0;  // the field's largest value

    std::uint8_t of(std::uint32_t bits) const {
        const std::uint64_t value = (bits & mask) >> shift;
        return static_cast<std::uint8_t>((value * 255 + top / 2) / top);
    }
};

// False for a mask that isn't one run of bits.
bool channelFor(std::uint32_t mask, Channel& channel) {
    channel = Channel{};
    if (mask == 0) return true;
    channel.mask = mask;
    while (((mask >> channel.shift) & 1u) == 0) ++channel.shift;
    channel.top = mask >> channel.shift;
    return (channel.top & (std::uint64_t{channel.top} + 1)) == 0;
}

PictureLoad readTrueColourBmp(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                              std::uint32_t height) {
    PictureLoad load;
    load.format = PictureFormat::bmp;
    if (size < kBmpBitsPerPixelOffset + 2) {
        fail(load, "its BMP header is cut short");
        return load;
    }
    const std::uint32_t infoSize = get32le(data + kBmpInfoSizeOffset);
    if (infoSize == kBmpCoreInfoSize) {
        fail(load, "an OS/2 1.x BMP: save it as a Windows BMP");
        return load;
    }
    if (infoSize < kBmpCoreInfoSize + 4) {
        fail(load, "its BMP info header is only " + std::to_string(infoSize) + " bytes long");
        return load;
    }
    const unsigned bits = get16le(data + kBmpBitsPerPixelOffset);
    if (bits != 16 && bits != 24 && bits != 32) {
        fail(load, "a BMP of " + std::to_string(bits) + " bits a pixel");
        return load;
    }
    std::uint32_t compression = kBmpNoCompression;
    if (!bmpCompression(data, size, infoSize, load, compression)) return load;
    const bool bitFields = compression == kBmpBitFields || compression == kBmpAlphaBitFields;
    if (compression != kBmpNoCompression && !(bitFields && bits != 24)) {
        fail(load, compression == kBmpRle8 || compression == kBmpRle4
                       ? "a compressed " + std::to_string(bits) +
                             "-bit BMP: only 8-bit ones may be compressed (RLE8)"
                       : "a " + std::to_string(bits) + "-bit BMP with compression " +
                             std::to_string(compression));
        return load;
    }
    BmpSize stored;
    if (!bmpSize(data, load, stored)) return load;
    const bool topDown = stored.topDown;
    const std::uint32_t columns = stored.columns;
    const std::uint32_t rows = stored.rows;
    if (!sizeMatches(load, columns, rows, width, height) ||
        !withinFileBound(load, size, width, height)) {
        return load;
    }

    // The masks: the format's own for no compression (a 32-bit pixel's
    // fourth byte taken as alpha, as the programs that write one mean it),
    // else the file's.
    std::uint32_t masks[4] = {0, 0, 0, 0};
    if (!bitFields) {
        if (bits == 16) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        } else if (bits == 32) {
            masks[0] = 0x00FF0000;
            masks[1] = 0x0000FF00;
            masks[2] = 0x000000FF;
            masks[3] = 0xFF000000;
        }
    } else {
        const bool alphaMask =
            compression == kBmpAlphaBitFields || infoSize >= kBmpInfoSizeWithAlphaMask;
        const std::size_t count = alphaMask ? 4 : 3;
        if (size < kBmpMasksOffset + 4 * count) {
            fail(load, "its BMP colour masks are cut short");
            return load;
        }
        for (std::size_t i = 0; i < count; ++i) masks[i] = get32le(data + kBmpMasksOffset + 4 * i);
    }
    Channel channels[4];
    for (std::size_t i = 0; i < 4; ++i) {
        if (!channelFor(masks[i], channels[i])) {
            fail(load, "its BMP colour masks aren't runs of bits");
            return load;
        }
    }

    const std::uint64_t pixelOffset = get32le(data + kBmpPixelOffsetOffset);
    const std::uint64_t stride = (std::uint64_t{columns} * bits + 31) / 32 * 4;
    if (pixelOffset > size || stride * rows > size - pixelOffset) {
        fail(load, "its BMP pixel data is cut short");
        return load;
    }
    RgbaImage picture = blankPicture(columns, rows);
    const std::size_t bytesPerPixel = bits / 8;
    bool anyAlpha = false;
    for (std::size_t stored = 0; stored < rows; ++stored) {
        const std::size_t row = uprightRow(stored, rows, topDown);
        const std::uint8_t* in = data + pixelOffset + stored * stride;
        std::uint8_t* out = picture.pixels.data() + row * columns * 4;
        for (std::size_t x = 0; x < columns; ++x, in += bytesPerPixel, out += 4) {
            if (bits == 24) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 255;
                continue;
            }
            const std::uint32_t pixel = bits == 16 ? get16le(in) : get32le(in);
            for (std::size_t c = 0; c < 3; ++c) {
                out[c] = channels[c].mask == 0 ? 0 : channels[c].of(pixel);
            }
            out[3] = channels[3].mask == 0 ? 255 : channels[3].of(pixel);
            anyAlpha = anyAlpha || out[3] != 0;
        }
    }
    // Alpha all 0 is a writer's blank field, not a picture nobody can see.
    if (channels[3].mask != 0 && !anyAlpha) {
        for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
    }
    load.rgba = std::move(picture);
    return load;
}

// ---- the stb decoders' memory ----

// What the decoders hold on this thread: every block they have, so that a
// decoder stopped by an exception leaks nothing, within a budget while a
// decode is on.
struct StbMemory {
    std::unordered_map<void*, std::size_t> blocks;
    std::uint64_t held = 0;
    std::uint64_t budget = std::numeric_limits<std::uint64_t>::max();
};

thread_local StbMemory stbMemory;

// Thrown through the decoders where the budget would be passed, or where one
// of their assertions fails; caught where they are called.
struct OverBudget {};
struct BrokenAssertion {};

// A decode's budget, set while it lives; all the decoders still hold is
// freed when it ends, however it ends.
class StbSession {
public:
    explicit StbSession(std::uint64_t budget) { stbMemory.budget = budget; }
    ~StbSession() {
        for (const auto& block : stbMemory.blocks) std::free(block.first);
        stbMemory.blocks.clear();
        stbMemory.held = 0;
        stbMemory.budget = std::numeric_limits<std::uint64_t>::max();
    }
    StbSession(const StbSession&) = delete;
    StbSession& operator=(const StbSession&) = delete;
};

void checkBudget(std::size_t more) {
    if (more > stbMemory.budget - std::min(stbMemory.budget, stbMemory.held)) throw OverBudget();
}

}  // namespace

void* stbPictureAllocate(std::size_t size) {
    checkBudget(size);
    void* p = std::calloc(1, std::max<std::size_t>(size, 1));
    if (p == nullptr) throw std::bad_alloc();
    try {
        stbMemory.blocks.emplace(p, size);
    } catch (...) {
        std::free(p);
        throw;
    }
    stbMemory.held += size;
    return p;
}

void* stbPictureReallocate(void* old, std::size_t size) {
    if (old == nullptr) return stbPictureAllocate(size);
    auto node = stbMemory.blocks.extract(old);
    const std::size_t oldSize = node ? node.mapped() : 0;
    if (size > oldSize) {
        try {
            checkBudget(size - oldSize);
        } catch (...) {
            if (node) stbMemory.blocks.insert(std::move(node));
            throw;
        }
    }
    void* p = std::realloc(old, std::max<std::size_t>(size, 1));
    if (p == nullptr) {
        if (node) stbMemory.blocks.insert(std::move(node));
        throw std::bad_alloc();
    }
    if (size > oldSize) std::memset(static_cast<std::uint8_t*>(p) + oldSize, 0, size - oldSize);
    stbMemory.held = stbMemory.held - oldSize + size;
    if (node) {
        node.key() = p;
        node.mapped() = size;
        stbMemory.blocks.insert(std::move(node));
    } else {
        stbMemory.blocks.emplace(p, size);
    }
    return p;
}

void stbPictureFree(void* p) {
    if (p == nullptr) return;
    const auto block = stbMemory.blocks.find(p);
    if (block != stbMemory.blocks.end()) {
        stbMemory.held -= block->second;
        stbMemory.blocks.erase(block);
    }
    std::free(p);
}

void stbPictureAssertionFailed() {
    throw BrokenAssertion();
}

namespace {

// ---- PNG, TGA and JPEG, through stb ----

std::uint32_t get32be(const std::uint8_t* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           at[3];
}

// Whether the file holds all it says it does, for what the decoders don't
// check themselves: they take data past the end as zeros. Only a file the
// walk can follow is judged; any other is left to the decoder to refuse.

// PNG: chunks (length, type, data, CRC) up to IEND, every one inside the file.
bool pngComplete(const std::uint8_t* data, std::size_t size) {
    std::uint64_t at = sizeof kPngSignature;
    while (at + 8 <= size) {
        const std::uint64_t length = get32be(data + at);
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
        at += 12 + length;
    }
    return false;
}

// JPEG: marker segments up to the first scan, then an end of image after it
// (which the entropy-coded data can't hold: a 0xFF there is followed by 0 or
// a restart marker).
bool jpegComplete(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 2;
    for (;;) {
        const std::size_t markerAt = at;
        while (at < size && data[at] == 0xFF) ++at;  // the marker and any fill before it
        if (at >= size) return false;
        if (at == markerAt) return true;  // not a marker: the decoder's to refuse
        const std::uint8_t marker = data[at++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (marker == 0xD9) return true;  // an end before any scan: the decoder's to refuse
        if (at + 2 > size) return false;
        const std::size_t length = std::size_t{data[at]} << 8 | data[at + 1];
        if (length < 2 || length > size - at) return false;
        at += length;
        if (marker == 0xDA) break;
    }
    for (; at + 1 < size; ++at) {
        if (data[at] == 0xFF && data[at + 1] == 0xD9) return true;
    }
    return false;
}

// stb's JPEG decoder (2.27) builds a Huffman table from counts that it
// doesn't check: counts summing past 256 write past the table's arrays. So
// before stb sees a JPEG, its marker segments are walked as stb walks them,
// byte for byte where the file is sound, and each table definition stb
// would read is checked. Where stb would stop at an error the walk stops too
// (nothing further is read); bytes past the end read as 0, as they do in stb.
class JpegWalk {
public:
    JpegWalk(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // False where a table stb would build has more than 256 codes.
    bool tablesFit() {
        if (marker() != 0xD8) return true;
        int m = marker();
        while (m != 0xC0 && m != 0xC1 && m != 0xC2) {
            if (!segment(m)) return fits_;
            m = marker();
            while (m == kNone) {
                if (at_ >= size_) return true;
                m = marker();
            }
        }
        // The frame header: stb takes it whole or not at all.
        const std::uint64_t length = get16();
        skip(5);
        const std::uint64_t components = get8();
        if (length != 8 + 3 * components) return true;
        skip(3 * components);
        for (m = marker(); m != 0xD9; m = marker()) {
            if (m == 0xDA) {
                const std::uint64_t scanLength = get16();
                const std::uint64_t scanComponents = get8();
                if (scanLength != 6 + 2 * scanComponents) return true;
                skip(2 * scanComponents + 3);
                m = afterEntropyCodedData();
                if (m == kNone) return true;
                cached_ = m;
            } else if (m == 0xDC) {
                if (get16() != 4) return true;
                skip(2);
            } else if (!segment(m)) {
                return fits_;
            }
        }
        return true;
    }

private:
    static constexpr int kNone = 0xFF;

    int get8() {
        const int byte = at_ < size_ ? data_[at_] : 0;
        ++at_;
        return byte;
    }
    int get16() {
        const int high = get8();
        return high << 8 | get8();
    }
    void skip(std::uint64_t count) { at_ += count; }

    // stb's stbi__get_marker.
    int marker() {
        if (cached_ != kNone) {
            const int m = cached_;
            cached_ = kNone;
            return m;
        }
        int x = get8();
        if (x != 0xFF) return kNone;
        while (x == 0xFF && at_ < size_) x = get8();
        return x == 0xFF ? 0 : x;
    }

    // The first marker after a scan's data: a 0xFF followed by anything but
    // 0 (a stuffed byte), a restart marker or more fill.
    int afterEntropyCodedData() {
        while (at_ < size_) {
            if (get8() != 0xFF) continue;
            int c = get8();
            while (c == 0xFF && at_ < size_) c = get8();
            if (c != 0 && (c < 0xD0 || c > 0xD7) && c != 0xFF) return c;
        }
        return kNone;
    }

    // stb's stbi__process_marker: false where it would fail (fits_ false
    // where that is the table check).
    bool segment(int m) {
        if (m == 0xDD) {
            if (get16() != 4) return false;
            skip(2);
            return true;
        }
        if (m == 0xDB || m == 0xC4) {
            long left = get16() - 2;
            while (left > 0) {
                const int q = get8();
                if (m == 0xDB) {
                    if ((q >> 4) > 1 || (q & 15) > 3) return false;
                    skip((q >> 4) != 0 ? 128 : 64);
                    left -= (q >> 4) != 0 ? 129 : 65;
                    continue;
                }
                if ((q >> 4) > 1 || (q & 15) > 3) return false;
                int codes = 0;
                for (int i = 0; i < 16; ++i) codes += get8();
                if (codes > 256) {
                    fits_ = false;
                    return false;
                }
                skip(static_cast<std::uint64_t>(codes));
                left -= 17 + codes;
            }
            return left == 0;
        }
        if ((m >= 0xE0 && m <= 0xEF) || m == 0xFE) {
            const int length = get16();
            if (length < 2) return false;
            skip(static_cast<std::uint64_t>(length - 2));
            return true;
        }
        return false;
    }

    const std::uint8_t* data_;
    std::uint64_t size_;
    std::uint64_t at_ = 0;
    int cached_ = kNone;
    bool fits_ = true;
};

// TGA: the header, its ID and colour map, then the pixels: as many bytes as
// they take, or packets of runs and literals that reach the last pixel.
bool tgaComplete(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 18;
    if (size < kHeader) return false;
    const std::uint64_t mapEntries = data[1] == 1 ? get16le(data + 5) : 0;
    const std::uint64_t mapEntryBytes = (data[7] + 7u) / 8;
    const std::uint64_t pixelBytes = (data[16] + 7u) / 8;
    const std::uint64_t pixels = std::uint64_t{get16le(data + 12)} * get16le(data + 14);
    std::uint64_t at = kHeader + data[0] + mapEntries * mapEntryBytes;
    if (data[2] < 8) return at + pixels * pixelBytes <= size;
    for (std::uint64_t done = 0; done < pixels;) {
        if (at >= size) return false;
        const std::uint8_t packet = data[at++];
        const std::uint64_t count = (packet & 0x7Fu) + 1u;
        at += (packet & 0x80u) != 0 ? pixelBytes : count * pixelBytes;
        done += count;
    }
    return at <= size;
}

bool complete(PictureFormat format, const std::uint8_t* data, std::size_t size) {
    switch (format) {
        case PictureFormat::png:
            return pngComplete(data, size);
        case PictureFormat::jpeg:
            return jpegComplete(data, size);
        case PictureFormat::tga:
            return tgaComplete(data, size);
        case PictureFormat::indexedBmp:
        case PictureFormat::bmp:
            break;
    }
    return true;
}

// The decoder's own word for it, where it gave one.
std::string stbFailure(PictureFormat format) {
    const char* word = stbPictureFailure();
    const std::string damaged = "its " + std::string(formatName(format)) + " data is damaged";
    return word != nullptr && *word != '\0' ? damaged + " (" + word + ")" : damaged;
}

// The decoder of a format readStbPicture reads.
StbDecoder decoderOf(PictureFormat format) {
    switch (format) {
        case PictureFormat::png:
            return StbDecoder::png;
        case PictureFormat::tga:
            return StbDecoder::tga;
        case PictureFormat::jpeg:
        case PictureFormat::indexedBmp:
        case PictureFormat::bmp:
            break;
    }
    return StbDecoder::jpeg;
}

PictureLoad readStbPicture(PictureFormat format, const std::uint8_t* data, std::size_t size,
                           std::uint32_t width, std::uint32_t height) {
    PictureLoad load;
    load.format = format;
    // The size checked is the size as shown: EXIF's turns swap the sides.
    const int orientation = format == PictureFormat::jpeg  ? jpegOrientation(data, size)
                            : format == PictureFormat::png ? pngOrientation(data, size)
                                                           : 1;
    const bool swapped = orientationSwapsSides(orientation);
    const std::uint32_t storedWidth = swapped ? height : width;
    const std::uint32_t storedHeight = swapped ? width : height;
    const auto shownSizeMatches = [&](int w, int h) {
        const auto pw = static_cast<std::uint32_t>(w);
        const auto ph = static_cast<std::uint32_t>(h);
        return swapped ? sizeMatches(load, ph, pw, width, height)
                       : sizeMatches(load, pw, ph, width, height);
    };
    if (format == PictureFormat::jpeg && !JpegWalk(data, size).tablesFit()) {
        fail(load, "its JPEG data is damaged (a Huffman table of more than 256 codes)");
        return load;
    }
    // The headers alone, read whatever the file's length: a size the int
    // can't hold is refused by the file bound below.
    const int headLength = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    int pictureWidth = 0;
    int pictureHeight = 0;
    {
        bool known = false;
        try {
            const StbSession session(kDecodeBase);
            known = stbPictureInfo(data, headLength, &pictureWidth, &pictureHeight) != 0;
        } catch (const OverBudget&) {
        } catch (const BrokenAssertion&) {
        }
        // stb reads a paletted PNG's chunks past its header, to find its
        // transparency: the header alone still gives the size.
        if (!known && format == PictureFormat::png && size >= 24 &&
            std::memcmp(data + 12, "IHDR", 4) == 0 && get32be(data + 16) != 0 &&
            get32be(data + 20) != 0) {
            pictureWidth = static_cast<int>(std::min<std::uint32_t>(get32be(data + 16), INT_MAX));
            pictureHeight = static_cast<int>(std::min<std::uint32_t>(get32be(data + 20), INT_MAX));
            if (!shownSizeMatches(pictureWidth, pictureHeight)) return load;
        }
        if (!known) {
            fail(load,
                 "its " + std::string(formatName(format)) +
                     (complete(format, data, size) ? " header is damaged" : " data is cut short"));
            return load;
        }
    }
    if (!shownSizeMatches(pictureWidth, pictureHeight) ||
        !withinFileBound(load, size, width, height)) {
        return load;
    }
    if (!complete(format, data, size)) {
        fail(load, "its " + std::string(formatName(format)) + " data is cut short");
        return load;
    }
    // Both below 2^32 (the decoders' sides are at most 2^16): no overflow.
    const std::uint64_t budget = kDecodeBase +
                                 kDecodeBytesPerPixel * (std::uint64_t{width} * height) +
                                 kDecodeBytesPerFileByte * size;
    const StbSession session(budget);
    try {
        unsigned char* pixels = stbPictureDecode(decoderOf(format), data, static_cast<int>(size),
                                                 &pictureWidth, &pictureHeight);
        if (pixels == nullptr) {
            fail(load, stbFailure(format));
            return load;
        }
        if (static_cast<std::uint32_t>(pictureWidth) != storedWidth ||
            static_cast<std::uint32_t>(pictureHeight) != storedHeight) {
            fail(load, "its " + std::string(formatName(format)) +
                           " data gives another size than its header");
            return load;
        }
        RgbaImage picture = blankPicture(storedWidth, storedHeight);
        std::copy_n(pixels, picture.pixels.size(), picture.pixels.begin());
        load.rgba = orientedPicture(std::move(picture), orientation);
    } catch (const OverBudget&) {
        fail(load, "its " + std::string(formatName(format)) +
                       " data takes more memory to decode than a picture of its size may");
    } catch (const BrokenAssertion&) {
        fail(load, "its " + std::string(formatName(format)) + " data is damaged");
    }
    return load;
}

std::optional<PictureFormat> formatOf(const std::uint8_t* data, std::size_t size) {
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        // 8 bits a pixel where the bitmap loader reads them (OS/2's first
        // header keeps them elsewhere): the loader's; 1, 2 and 4 bits read as
        // 8-bit ones.
        const unsigned bits =
            size >= kBmpBitsPerPixelOffset + 2 ? get16le(data + kBmpBitsPerPixelOffset) : 0;
        const bool indexed = bits != 0 && get32le(data + kBmpInfoSizeOffset) != kBmpCoreInfoSize &&
                             (bits == kBmpIndexBitsPerPixel || bits == 1 || bits == 2 || bits == 4);
        return indexed ? PictureFormat::indexedBmp : PictureFormat::bmp;
    }
    if (size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, 8) == 0) {
        return PictureFormat::png;
    }
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        return PictureFormat::jpeg;
    }
    // A TGA has no signature: whatever stb's TGA decoder takes for one. Its
    // second byte, the colour map's type, is 0 or 1, which no file stb's
    // other decoders take has there (stb skips 0xFF bytes before a JPEG's
    // start, which this walk doesn't).
    if (size < 2 || data[1] > 1) return std::nullopt;
    int width = 0;
    int height = 0;
    try {
        const StbSession session(kDecodeBase);
        if (stbPictureInfo(data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), &width,
                           &height) != 0) {
            return PictureFormat::tga;
        }
    } catch (const OverBudget&) {
    } catch (const BrokenAssertion&) {
    }
    return std::nullopt;
}

}  // namespace

PictureLoad parsePicture(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                         std::uint32_t height) {
    const std::optional<PictureFormat> format = formatOf(data, size);
    if (!format) {
        return refusal(PictureError::unknownFormat, "not a BMP, PNG, TGA or JPEG file");
    }
    switch (*format) {
        case PictureFormat::indexedBmp:
            return readIndexedBmp(data, size, width, height);
        case PictureFormat::bmp:
            return readTrueColourBmp(data, size, width, height);
        case PictureFormat::png:
        case PictureFormat::tga:
        case PictureFormat::jpeg:
            break;
    }
    return readStbPicture(*format, data, size, width, height);
}

PictureLoad loadPicture(const std::string& path, std::uint32_t width, std::uint32_t height) {
    std::ifstream in(path, std::ios::binary);
    // A path that opens but can't be read (a folder, say) can't be opened either.
    in.peek();
    if (!in.is_open() || in.bad()) return refusal(PictureError::cannotOpen, "it can't be opened");
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.seekg(0, std::ios::beg);
    if (!in || end < 0) return refusal(PictureError::cannotOpen, "it can't be read");

    // A file too long for the size is read only far enough to say what it is.
    const auto length = static_cast<std::uint64_t>(end);
    const bool tooLong = length > fileBound(width, height);
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(tooLong ? std::min<std::uint64_t>(length, kHeadPrefix) : length));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<std::size_t>(in.gcount()) != bytes.size()) {
        return refusal(PictureError::cannotOpen, "it can't be read");
    }
    PictureLoad load = parsePicture(bytes.data(), bytes.size(), width, height);
    if (tooLong && load.error != PictureError::unknownFormat &&
        load.error != PictureError::wrongSize) {
        load.error = PictureError::unreadable;
        load.rgba.reset();
        load.indices.reset();
        load.colourTable.clear();
        withinFileBound(load, length, width, height);
    }
    return load;
}

const RgbaImage& coloursOf(PictureLoad& load) {
    if (!load.rgba && load.indices) {
        load.rgba = indexedColours(*load.indices, load.colourTable, load.topDown);
    }
    return *load.rgba;
}
