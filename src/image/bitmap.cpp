#include "image/bitmap.h"

#include "image/bmp_layout.h"
#include "io/little_endian.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace {

// The header's bytes the loader reads: up to and including the bits per
// pixel, and up to and including the compression field.
constexpr std::size_t kLoadHeaderSize = kBmpBitsPerPixelOffset + 2;
constexpr std::size_t kCompressedHeaderSize = kBmpCompressionOffset + 4;

// The test bitmap: file header, info header and a full colour table.
constexpr std::size_t kTestHeaderSize =
    kBmpColourTableOffset + kBmpIndexedColours * kBmpColourEntrySize;
constexpr std::uint32_t kPixelsPerMetre = 2834;  // 72 dpi

// Pixel data is read in pieces of about this size (a whole row at least).
constexpr std::size_t kReadChunk = 64 * 1024;

// RLE8 escapes: a run of count 0 followed by one of these.
constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfBitmap = 1;
constexpr std::uint8_t kDelta = 2;

// The most bytes an encoder can spend per pixel of a row's stride: a delta
// of one column costs 4. With an end of line per row and the end of bitmap,
// this bounds how far the decoder looks for the end of bitmap mark.
constexpr std::uint64_t kRleBytesPerPixel = 4;
constexpr std::uint64_t kRleBytesPerLine = 2;
constexpr std::uint64_t kRleEndBytes = 2;
// A decoded image at most this many times larger than the compressed data in
// the file. Runs give up to 255 pixels for 2 bytes and an encoder that writes
// every row stays far below it even for rows of 2048 blank pixels; beyond it
// the header's width and height are taken as nonsense, not as room to make.
constexpr std::uint64_t kMaxRleExpansion = 1024;

std::int32_t readI32(const std::uint8_t* at) {
    return static_cast<std::int32_t>(get32le(at));
}

// Row length in the file: width rounded up to a multiple of 4.
std::uint64_t strideFor(std::uint64_t width) {
    return (width + kBmpRowAlignment - 1) / kBmpRowAlignment * kBmpRowAlignment;
}

// Where the loader's bytes come from: the file itself, or a buffer that
// holds a whole file. read copies up to count bytes from offset on and
// returns how many it copied, fewer only where the data ends.
struct ByteSource {
    std::uint64_t size = 0;
    std::function<std::size_t(std::uint64_t offset, std::uint8_t* out, std::size_t count)> read;
};

BitmapLoad refused(BitmapError error) {
    BitmapLoad load;
    load.error = error;
    return load;
}

BitmapLoad loaded(IndexImage image) {
    BitmapLoad load;
    load.image = std::move(image);
    return load;
}

// The caller's bound, checked once the header is known to describe pixels
// the file can hold and before anything is allocated for them.
bool beyondBound(std::uint32_t width, std::uint32_t height, std::uint64_t maxPixels) {
    return std::uint64_t{width} * height > maxPixels;
}

IndexImage blankImage(std::uint32_t width, std::uint32_t height) {
    IndexImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t{width} * height);
    return image;
}

// Rows of stride bytes from pixelOffset on, each row's first width bytes
// its pixels; read a few rows at a time.
BitmapLoad readRows(const ByteSource& source, std::uint64_t pixelOffset, std::uint32_t width,
                    std::uint32_t height, std::uint64_t maxPixels) {
    // At most (2^32 - 1 + 3) * (2^32 - 1): no overflow in 64 bits.
    const std::uint64_t stride = strideFor(width);
    const std::uint64_t pixelBytes = stride * height;
    if (pixelBytes > source.size - pixelOffset) {
        return refused(BitmapError::cutShort);
    }
    // A sparse file can hold rows of any size without taking room on the
    // disk; the memory for them is what the caller's bound keeps in check.
    if (beyondBound(width, height, maxPixels)) return refused(BitmapError::tooLarge);

    // Both sizes are now known to fit within the file, so within size_t.
    const std::size_t rowLength = static_cast<std::size_t>(width);
    const std::size_t rowCount = static_cast<std::size_t>(height);
    const auto rowStride = static_cast<std::size_t>(stride);
    const std::size_t rowsPerRead = std::max<std::size_t>(1, kReadChunk / rowStride);
    IndexImage image = blankImage(width, height);
    std::vector<std::uint8_t> rows(std::min(rowsPerRead, rowCount) * rowStride);
    for (std::size_t first = 0; first < rowCount; first += rowsPerRead) {
        const std::size_t count = std::min(rowsPerRead, rowCount - first);
        // The last row needs only its pixels, not its padding.
        const std::size_t wanted = (count - 1) * rowStride + rowLength;
        if (source.read(pixelOffset + first * stride, rows.data(), wanted) != wanted) {
            return refused(BitmapError::cutShort);  // the file shrank while being read
        }
        for (std::size_t r = 0; r < count; ++r) {
            std::copy_n(
                rows.begin() + static_cast<std::ptrdiff_t>(r * rowStride), rowLength,
                image.pixels.begin() + static_cast<std::ptrdiff_t>((first + r) * rowLength));
        }
    }
    return loaded(std::move(image));
}

// The compressed bytes from begin to end, handed out one at a time from a
// buffer refilled a piece at a time.
struct RleStream {
    const ByteSource& source;
    std::uint64_t next;
    std::uint64_t end;
    std::vector<std::uint8_t> buffer;
    std::size_t at = 0;
    std::size_t held = 0;
};

bool nextByte(RleStream& stream, std::uint8_t& byte) {
    if (stream.at == stream.held) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, stream.end - stream.next));
        if (wanted == 0) return false;
        stream.buffer.resize(kReadChunk);
        stream.held = stream.source.read(stream.next, stream.buffer.data(), wanted);
        stream.at = 0;
        stream.next += stream.held;
        if (stream.held == 0) {
            stream.end = stream.next;  // the file ended early (it shrank)
            return false;
        }
    }
    byte = stream.buffer[stream.at++];
    return true;
}

// RLE8: pairs of (count, value) give count pixels of value; a count of 0
// is an escape: end of line, end of bitmap, a delta (columns, rows) or a
// literal run of that many bytes, padded to an even count. Lines are decoded
// in file order (row 0 first); pixels past a row's end or below the last row
// are dropped, and those nothing sets stay 0. The data must close with the
// end of bitmap mark.
BitmapLoad decodeRle8(const ByteSource& source, std::uint64_t pixelOffset, std::uint32_t width,
                      std::uint32_t height, std::uint64_t maxPixels) {
    const std::uint64_t columns = width;
    const std::uint64_t rows = height;
    const std::uint64_t available = source.size - pixelOffset;
    if (available < kRleEndBytes) {
        return refused(BitmapError::rleCutShort);  // not even room for the end of bitmap
    }
    // Below 2^62: no overflow.
    const std::uint64_t pixelCount = columns * rows;
    if ((pixelCount + kMaxRleExpansion - 1) / kMaxRleExpansion > available ||
        pixelCount > std::numeric_limits<std::size_t>::max()) {
        return refused(BitmapError::rleTooLarge);
    }
    if (beyondBound(width, height, maxPixels)) return refused(BitmapError::tooLarge);
    // Below 2^34 per line; a count of lines that would overflow 64 bits can't be in a file.
    const std::uint64_t perLine = strideFor(columns) * kRleBytesPerPixel + kRleBytesPerLine;
    const std::uint64_t longest =
        rows > (std::numeric_limits<std::uint64_t>::max() - kRleEndBytes) / perLine
            ? std::numeric_limits<std::uint64_t>::max()
            : rows * perLine + kRleEndBytes;

    const std::uint64_t limit = pixelOffset + std::min(available, longest);
    RleStream stream{source, pixelOffset, limit, {}};
    IndexImage image = blankImage(width, height);
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    const auto put = [&](std::uint8_t value, std::uint64_t count) {
        if (y < rows && x < columns) {
            std::fill_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(y * columns + x),
                        std::min(count, columns - x), value);
        }
        x += count;
    };
    const auto literalRun = [&](std::uint8_t count) {
        for (std::uint8_t i = 0; i < count; ++i) {
            std::uint8_t value = 0;
            if (!nextByte(stream, value)) return false;
            put(value, 1);
        }
        std::uint8_t padding = 0;
        return count % 2 == 0 || nextByte(stream, padding);
    };
    for (;;) {
        std::uint8_t count = 0;
        std::uint8_t value = 0;
        if (!nextByte(stream, count) || !nextByte(stream, value)) break;
        if (count != 0) {
            put(value, count);
        } else if (value == kEndOfLine) {
            x = 0;
            ++y;
        } else if (value == kEndOfBitmap) {
            return loaded(std::move(image));
        } else if (value == kDelta) {
            // Rows on in file order: up the picture when it is stored bottom-up.
            std::uint8_t columnsOn = 0;
            std::uint8_t rowsOn = 0;
            if (!nextByte(stream, columnsOn) || !nextByte(stream, rowsOn)) break;
            x += columnsOn;
            y += rowsOn;
        } else if (!literalRun(value)) {
            break;
        }
    }
    // No end of bitmap: either the file ends first, or the data goes on
    // longer than any encoding of this image could.
    const bool ranOn = longest < available && stream.next == limit;
    return refused(ranOn ? BitmapError::rleRunsOn : BitmapError::rleCutShort);
}

// The headers as the loader reads them: the file header and the info
// header up to its colours-used field, where the file has them.
struct Headers {
    BitmapHeader checked;
    std::uint32_t pixelOffset = 0;
    std::uint32_t infoSize = 0;
    std::uint32_t coloursUsed = 0;  // 0 where the info header has no such field
};

Headers refusedHeaders(BitmapError error) {
    Headers headers;
    headers.checked.error = error;
    return headers;
}

Headers readHeaders(const ByteSource& source) {
    std::uint8_t header[kBmpColoursUsedOffset + 4] = {};
    const std::size_t held = source.read(
        0, header, static_cast<std::size_t>(std::min<std::uint64_t>(source.size, sizeof header)));
    if (held < 2 || header[kBmpSignatureOffset] != 'B' || header[kBmpSignatureOffset + 1] != 'M') {
        return refusedHeaders(BitmapError::notBmp);
    }
    if (held < kLoadHeaderSize) {
        return refusedHeaders(BitmapError::tooShort);
    }
    Headers headers;
    headers.pixelOffset = get32le(header + kBmpPixelOffsetOffset);
    headers.infoSize = get32le(header + kBmpInfoSizeOffset);
    const std::int32_t width = readI32(header + kBmpWidthOffset);
    const std::int32_t height = readI32(header + kBmpHeightOffset);
    if (get16le(header + kBmpBitsPerPixelOffset) != kBmpIndexBitsPerPixel) {
        return refusedHeaders(BitmapError::notIndexed);
    }
    std::uint32_t compression = kBmpNoCompression;
    if (headers.infoSize >= kBmpInfoSizeWithCompression) {
        if (held < kCompressedHeaderSize) {
            return refusedHeaders(BitmapError::tooShort);
        }
        compression = get32le(header + kBmpCompressionOffset);
    }
    if (compression != kBmpNoCompression && compression != kBmpRle8) {
        Headers unsupported = refusedHeaders(BitmapError::unsupportedCompression);
        unsupported.checked.compression = compression;
        return unsupported;
    }
    if (width <= 0 || height == 0) {
        return refusedHeaders(BitmapError::badSize);
    }
    // A negative height stores the top row first, which compressed data can't.
    const bool topDown = height < 0;
    if (topDown && compression == kBmpRle8) {
        return refusedHeaders(BitmapError::topDownCompressed);
    }
    if (headers.pixelOffset > source.size) {
        return refusedHeaders(BitmapError::pixelsPastTheEnd);
    }
    if (headers.infoSize >= kBmpInfoSizeWithColoursUsed && held == sizeof header) {
        headers.coloursUsed = get32le(header + kBmpColoursUsedOffset);
    }
    headers.checked.compression = compression;
    headers.checked.width = static_cast<std::uint32_t>(width);
    headers.checked.height =
        topDown ? 0u - static_cast<std::uint32_t>(height) : static_cast<std::uint32_t>(height);
    headers.checked.topDown = topDown;
    return headers;
}

// The colour table: after the info header, up to the pixels.
std::vector<Colour> readColourTable(const ByteSource& source, const Headers& headers) {
    const std::uint64_t start = std::uint64_t{kBmpFileHeaderSize} + headers.infoSize;
    const std::uint64_t end = std::min<std::uint64_t>(headers.pixelOffset, source.size);
    const std::size_t entrySize =
        headers.infoSize == kBmpCoreInfoSize ? kBmpCoreColourEntrySize : kBmpColourEntrySize;
    const std::uint64_t room = end > start ? (end - start) / entrySize : 0;
    const std::uint64_t wanted =
        headers.coloursUsed == 0 ? kBmpIndexedColours
                                 : std::min<std::uint64_t>(headers.coloursUsed, kBmpIndexedColours);
    const auto count = static_cast<std::size_t>(std::min(room, wanted));
    std::vector<std::uint8_t> bytes(count * entrySize);
    const std::size_t held = source.read(start, bytes.data(), bytes.size());
    std::vector<Colour> table(held / entrySize);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::uint8_t* entry = bytes.data() + i * entrySize;
        table[i] = Colour{entry[0], entry[1], entry[2]};  // blue, green, red
    }
    return table;
}

// The fixed header first, then only the pixel data it says there is.
BitmapLoad decodeBitmap(const ByteSource& source, std::uint64_t maxPixels) {
    const Headers headers = readHeaders(source);
    const BitmapHeader& checked = headers.checked;
    if (checked.error != BitmapError::none) {
        BitmapLoad load = refused(checked.error);
        load.compression = checked.compression;
        return load;
    }
    // Either way up, the rows are kept in file order: row 0 is the first stored.
    BitmapLoad load =
        checked.compression == kBmpRle8
            ? decodeRle8(source, headers.pixelOffset, checked.width, checked.height, maxPixels)
            : readRows(source, headers.pixelOffset, checked.width, checked.height, maxPixels);
    load.topDown = checked.topDown;
    if (load.image) load.colourTable = readColourTable(source, headers);
    return load;
}

ByteSource memorySource(const std::uint8_t* data, std::size_t size) {
    ByteSource source;
    source.size = size;
    source.read = [data, size](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
        if (offset >= size) return std::size_t{0};
        const auto held = static_cast<std::size_t>(
            std::min<std::uint64_t>(count, size - static_cast<std::size_t>(offset)));
        std::copy_n(data + static_cast<std::size_t>(offset), held, out);
        return held;
    };
    return source;
}

}  // namespace

BitmapLoad parseIndexBitmap(const std::uint8_t* data, std::size_t size) {
    return decodeBitmap(memorySource(data, size), kAnyPixelCount);
}

BitmapHeader parseIndexBitmapHeader(const std::uint8_t* data, std::size_t size) {
    return readHeaders(memorySource(data, size)).checked;
}

BitmapLoad loadIndexBitmap(const std::string& path, std::uint64_t maxPixels) {
    std::ifstream in(path, std::ios::binary);
    // A path that opens but can't be read (a directory, say) can't be opened either.
    in.peek();
    if (!in.is_open() || in.bad()) return refused(BitmapError::cannotOpen);
    in.clear();

    // The length comes from the end's position: nothing is read to find it.
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    if (!in || end < 0) return refused(BitmapError::cannotOpen);

    ByteSource source;
    source.size = static_cast<std::uint64_t>(end);
    source.read = [&in](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
        if (!in) return std::size_t{0};
        in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
        return static_cast<std::size_t>(in.gcount());
    };
    return decodeBitmap(source, maxPixels);
}

std::uint64_t testBitmapStride(std::uint64_t width) {
    return strideFor(width);
}

std::uint64_t testBitmapSize(std::uint64_t width, std::uint64_t height) {
    return kTestHeaderSize + strideFor(width) * height;
}

std::uint64_t testBitmapSize(const IndexImage& image) {
    return testBitmapSize(image.width, image.height);
}

bool testBitmapFits(std::uint64_t width, std::uint64_t height) {
    const std::uint64_t side = std::numeric_limits<std::int32_t>::max();
    const std::uint64_t length = std::numeric_limits<std::uint32_t>::max();
    return width <= side && height <= side && testBitmapSize(width, height) <= length;
}

IndexImage uprightIndices(IndexImage&& stored, bool topDown) {
    if (topDown) return std::move(stored);
    IndexImage image{stored.width, stored.height, std::vector<std::uint8_t>(stored.pixels.size())};
    const std::size_t width = image.width;
    for (std::size_t r = 0; r < image.height; ++r) {
        const auto from = stored.pixels.begin() + static_cast<std::ptrdiff_t>(r * width);
        const std::size_t row = uprightRow(r, image.height, topDown);
        std::copy(from, from + static_cast<std::ptrdiff_t>(width),
                  image.pixels.begin() + static_cast<std::ptrdiff_t>(row * width));
    }
    return image;
}

ColourTable greyColourTable() {
    ColourTable table{};
    for (std::size_t i = 0; i < kBmpIndexedColours; ++i) {
        std::uint8_t* entry = table.data() + i * kBmpColourEntrySize;
        entry[0] = entry[1] = entry[2] = static_cast<std::uint8_t>(i);  // blue, green, red
        entry[3] = 0;
    }
    return table;
}

std::vector<std::uint8_t> indexBitmapHeader(std::uint32_t width, std::uint32_t height,
                                            const ColourTable& colours, bool topDown) {
    const auto pixelBytes = static_cast<std::uint32_t>(strideFor(width) * height);
    std::vector<std::uint8_t> header(kTestHeaderSize, 0);
    std::uint8_t* h = header.data();
    h[kBmpSignatureOffset] = 'B';
    h[kBmpSignatureOffset + 1] = 'M';
    put32le(h + kBmpFileSizeOffset, static_cast<std::uint32_t>(kTestHeaderSize) + pixelBytes);
    put32le(h + kBmpReservedOffset, 0);
    put32le(h + kBmpPixelOffsetOffset, static_cast<std::uint32_t>(kTestHeaderSize));
    put32le(h + kBmpInfoSizeOffset, static_cast<std::uint32_t>(kBmpInfoHeaderSize));
    put32le(h + kBmpWidthOffset, width);
    // Top-down: the height negated, in two's complement.
    put32le(h + kBmpHeightOffset, topDown ? 0u - height : height);
    put16le(h + kBmpPlanesOffset, 1);
    put16le(h + kBmpBitsPerPixelOffset, kBmpIndexBitsPerPixel);
    put32le(h + kBmpCompressionOffset, kBmpNoCompression);
    put32le(h + kBmpImageSizeOffset, pixelBytes);
    put32le(h + kBmpXPixelsPerMetreOffset, kPixelsPerMetre);
    put32le(h + kBmpYPixelsPerMetreOffset, kPixelsPerMetre);
    put32le(h + kBmpColoursUsedOffset, static_cast<std::uint32_t>(kBmpIndexedColours));
    put32le(h + kBmpColoursImportantOffset, static_cast<std::uint32_t>(kBmpIndexedColours));
    std::copy(colours.begin(), colours.end(), h + kBmpColourTableOffset);
    return header;
}

std::vector<std::uint8_t> testBitmapHeader(std::uint32_t width, std::uint32_t height,
                                           bool topDown) {
    return indexBitmapHeader(width, height, greyColourTable(), topDown);
}

bool writeTestBitmap(std::FILE* out, const IndexImage& image, bool topDown) {
    const std::size_t width = image.width;
    const std::size_t stride = static_cast<std::size_t>(strideFor(width));
    const std::vector<std::uint8_t> header = testBitmapHeader(image.width, image.height, topDown);
    bool written = std::fwrite(header.data(), 1, header.size(), out) == header.size();

    // Each row padded with zeros to the stride.
    std::vector<std::uint8_t> row(stride, 0);
    for (std::size_t r = 0; r < image.height && written; ++r) {
        const auto start = static_cast<std::ptrdiff_t>(r * width);
        std::copy_n(image.pixels.begin() + start, width, row.begin());
        written = std::fwrite(row.data(), 1, row.size(), out) == row.size();
    }
    return written;
}

BitmapWrite writeTestBitmap(const std::string& path, const IndexImage& image, bool topDown) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return BitmapWrite::cannotCreate;
    const bool written = writeTestBitmap(out, image, topDown);
    const bool closed = std::fclose(out) == 0;
    return written && closed ? BitmapWrite::written : BitmapWrite::writeFailed;
}
