/*
 * Finds the orientation number in an encoded picture and rearranges decoded pixels to match it.
 * The JPEG and PNG walkers step through segments or chunks by their stored lengths until they meet
 * EXIF data, then pass its TIFF part to exifOrientation, which searches the first directory for
 * the tag. Lengths and offsets come from the data, so each is checked against the size before it
 * is followed. Every failure gives 1, which orientedPicture treats as leaving the picture alone,
 * so callers need no separate error path.
 */
#include "image/exif.h"

#include <cstring>

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTiffShort = 3;
constexpr std::size_t kTiffHeaderSize = 8;
constexpr std::size_t kIfdEntrySize = 12;
// A JPEG's APP1 segment holds EXIF data after this mark.
constexpr std::uint8_t kExifMark[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint8_t kPngSignatureSize = 8;

// Neither getter checks bounds: the caller must already know that the 2 or 4 bytes from at lie
// inside the data.
struct TiffReader {
    const std::uint8_t* data;
    bool bigEndian;

    std::uint16_t get16(std::size_t at) const {
        return bigEndian ? static_cast<std::uint16_t>(data[at] << 8 | data[at + 1])
                         : static_cast<std::uint16_t>(data[at + 1] << 8 | data[at]);
    }
    std::uint32_t get32(std::size_t at) const {
        // The half stored first is the upper one only in big-endian data: 08 00 00 00 read as
        // little-endian gives halves 8 and 0, so 8.
        const std::uint32_t high = get16(at);
        const std::uint32_t low = get16(at + 2);
        return bigEndian ? high << 16 | low : low << 16 | high;
    }
};

std::uint32_t get32be(const std::uint8_t* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           at[3];
}

}  // namespace

int exifOrientation(const std::uint8_t* data, std::size_t size) {
    if (size < kTiffHeaderSize) return 1;
    TiffReader tiff{data, false};
    if (data[0] == 'I' && data[1] == 'I') {
        tiff.bigEndian = false;
    } else if (data[0] == 'M' && data[1] == 'M') {
        tiff.bigEndian = true;
    } else {
        return 1;
    }
    if (tiff.get16(2) != 42) return 1;
    // Held in 64 bits so that adding to an offset near 4 GiB can't wrap round to a small number
    // and pass the size check.
    const std::uint64_t ifd = tiff.get32(4);
    if (ifd + 2 > size) return 1;
    const std::uint64_t count = tiff.get16(static_cast<std::size_t>(ifd));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entry = ifd + 2 + i * kIfdEntrySize;
        // The count may promise more entries than there are, so each is checked whole. With the
        // directory at 8, entry 1 starts at 8 + 2 + 12 = 22 and needs 34 bytes.
        if (entry + kIfdEntrySize > size) return 1;
        const auto at = static_cast<std::size_t>(entry);
        if (tiff.get16(at) != kOrientationTag) continue;
        // One SHORT, held in the first two bytes of the entry's value.
        if (tiff.get16(at + 2) != kTiffShort || tiff.get32(at + 4) != 1) return 1;
        const int value = tiff.get16(at + 8);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

int jpegOrientation(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return 1;
    std::size_t at = 2;
    for (;;) {
        if (at >= size || data[at] != 0xFF) return 1;
        while (at < size && data[at] == 0xFF) ++at;  // the marker and any fill before it
        if (at >= size) return 1;
        const std::uint8_t marker = data[at++];
        // These markers stand alone; reading a length here would swallow the next marker.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return 1;    // no EXIF after
        if (at + 2 > size) return 1;
        const std::size_t length = std::size_t{data[at]} << 8 | data[at + 1];
        // The length counts its own two bytes, so one below 2 would make bodySize wrap to a huge
        // value.
        if (length < 2 || length > size - at) return 1;
        const std::uint8_t* body = data + at + 2;
        const std::size_t bodySize = length - 2;
        // APP1 also carries other data, such as XMP, so a segment without the mark is skipped and
        // the walk goes on.
        if (marker == 0xE1 && bodySize >= sizeof kExifMark &&
            std::memcmp(body, kExifMark, sizeof kExifMark) == 0) {
            return exifOrientation(body + sizeof kExifMark, bodySize - sizeof kExifMark);
        }
        at += length;
    }
}

int pngOrientation(const std::uint8_t* data, std::size_t size) {
    std::uint64_t at = kPngSignatureSize;
    while (at + 8 <= size) {
        const std::uint64_t length = get32be(data + at);
        const std::uint8_t* type = data + at + 4;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return 1;
        if (std::memcmp(type, "eXIf", 4) == 0) {
            // The loop's condition keeps this subtraction from going below zero. The CRC after the
            // body isn't required to be present.
            if (length > size - (at + 8)) return 1;
            const std::uint8_t* body = data + at + 8;
            auto bodySize = static_cast<std::size_t>(length);
            // Some writers keep the JPEG segment's mark before the TIFF data.
            if (bodySize >= sizeof kExifMark &&
                std::memcmp(body, kExifMark, sizeof kExifMark) == 0) {
                body += sizeof kExifMark;
                bodySize -= sizeof kExifMark;
            }
            return exifOrientation(body, bodySize);
        }
        // The 12 is the length, type and CRC, 4 bytes each: a 13-byte IHDR at 8 leads to the next
        // chunk at 33.
        at += 12 + length;
    }
    return 1;
}

bool orientationSwapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

// Relies on stored.pixels holding width * height * 4 bytes.
RgbaImage orientedPicture(RgbaImage stored, int orientation) {
    if (orientation < 2 || orientation > 8) return stored;
    const std::size_t w = stored.width;
    const std::size_t h = stored.height;
    RgbaImage shown;
    const bool swapped = orientationSwapsSides(orientation);
    shown.width = swapped ? stored.height : stored.width;
    shown.height = swapped ? stored.width : stored.height;
    shown.pixels.resize(stored.pixels.size());
    for (std::size_t y = 0; y < shown.height; ++y) {
        for (std::size_t x = 0; x < shown.width; ++x) {
            // The stored pixel shown at (x, y).
            std::size_t sx = x;
            std::size_t sy = y;
            switch (orientation) {
                case 2:
                    sx = w - 1 - x;
                    break;
                case 3:
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break;
                case 4:
                    sy = h - 1 - y;
                    break;
                case 5:
                    sx = y;
                    sy = x;
                    break;
                // For a 3 x 2 picture the result is 2 x 3, and its top left pixel comes from sx 0,
                // sy 2 - 1 - 0 = 1, the stored bottom left. With the sides swapped, x stays below
                // h and y below w, so neither subtraction wraps.
                case 6:
                    sx = y;
                    sy = h - 1 - x;
                    break;
                case 7:
                    sx = w - 1 - y;
                    sy = h - 1 - x;
                    break;
                case 8:
                    sx = w - 1 - y;
                    sy = x;
                    break;
                default:
                    break;
            }
            std::memcpy(shown.pixels.data() + (y * shown.width + x) * 4,
                        stored.pixels.data() + (sy * w + sx) * 4, 4);
        }
    }
    return shown;
}
