// TEMPORARY stand-ins (see the headers); deleted once the real pieces land.
#include "colour/colour_map.h"
#include "colour/game_mips.h"
#include "image/bitmap.h"
#include "image/picture.h"

#include <cmath>
#include <fstream>
#include <iterator>

#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_JPEG
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace {
// Reads four bytes, lowest first, as BMP headers store them: 00 01 00 00 gives 256. The top byte
// is widened to unsigned before its shift, since a value of 128 or more shifted by 24 wouldn't fit
// a signed int. Nothing is checked here: the caller makes sure that at + 3 lies inside b.
std::uint32_t word(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}
// A colour in OKLab, where plain squared distance follows seen difference much better than it does
// in RGB.
struct Lab {
    double l, a, b;
};
// Undoes the sRGB curve, taking 0 to 255 to linear light from 0 to 1: the matrices in lab are
// meant for linear values. The short straight piece near black covers values up to 10 (10 / 255 is
// about 0.039).
double lin(double c) {
    c /= 255;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// Linear RGB to cone responses, their cube roots, then the OKLab axes. White (255, 255, 255) comes
// out near l = 1, a = 0, b = 0, and greys stay near a = b = 0.
Lab lab(double r, double g, double b) {
    r = lin(r);
    g = lin(g);
    b = lin(b);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}
}  // namespace

// Loads the whole file, then takes one of two paths: 8-bit BMPs keep their indices and colour
// table beside the RGBA pixels, everything else gives RGBA only. The size is compared with the
// wanted one before any pixels are decoded. On wrongSize the result still carries the file's
// format and size for the message; on the other errors those fields hold only defaults.
PictureLoad loadPicture(const std::string& path, std::uint32_t width, std::uint32_t height) {
    PictureLoad load;
    std::ifstream in(path, std::ios::binary);
    if (!in) return {PictureError::cannotOpen, "can't be read", {}, 0, 0, {}, {}, false, {}};
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    // More than 54 bytes are needed before the header fields read below, up to offset 49, can be
    // trusted to exist. Offset 28 holds the bits per pixel; other depths go on to stb, which gives
    // colours and not indices.
    if (bytes.size() > 54 && bytes[0] == 'B' && bytes[1] == 'M' &&
        (bytes[28] | bytes[29] << 8) == 8) {
        load.format = PictureFormat::indexedBmp;
        load.width = word(bytes, 18);
        // A BMP marks rows stored top first by a negative height, so the sign is dropped before
        // the sizes are compared.
        const auto h = static_cast<std::int32_t>(word(bytes, 22));
        load.height = static_cast<std::uint32_t>(h < 0 ? -h : h);
        if (load.width != width || load.height != height) {
            load.error = PictureError::wrongSize;
            return load;
        }
        BitmapLoad bitmap = parseIndexBitmap(bytes.data(), bytes.size());
        if (!bitmap.image)
            return {PictureError::unreadable, "a bad BMP", {}, 0, 0, {}, {}, false, {}};
        // The colour table follows the 14-byte file header and the info header, whose own length
        // is at offset 14: a 40-byte one puts the table at 54.
        const std::size_t table = 14 + word(bytes, 14);
        std::uint32_t used = word(bytes, 46);
        // Zero means the full table for the depth, 256 entries at 8 bits.
        if (used == 0) used = 256;
        // Entries are four bytes each, the last one unused. A file that ends early gives a shorter
        // table.
        for (std::uint32_t i = 0; i < used && table + 4 * i + 3 < bytes.size(); ++i) {
            load.colourTable.push_back(
                {bytes[table + 4 * i], bytes[table + 4 * i + 1], bytes[table + 4 * i + 2]});
        }
        load.topDown = bitmap.topDown;
        load.indices = std::move(bitmap.image);
        RgbaImage rgba{width, height, {}};
        for (std::uint32_t r = 0; r < height; ++r) {
            // The RGBA rows run top first while indices keep the file's order: in a bottom-up
            // picture 4 rows high, row 0 is read from stored row 3.
            const std::uint32_t stored = load.topDown ? r : height - 1 - r;
            for (std::uint32_t c = 0; c < width; ++c) {
                const std::uint8_t v = load.indices->pixels[stored * width + c];
                // A value past the end of the table takes a default Colour instead of reading
                // beyond it.
                const Colour k = v < load.colourTable.size() ? load.colourTable[v] : Colour{};
                rgba.pixels.insert(rgba.pixels.end(), {k.red, k.green, k.blue, 255});
            }
        }
        load.rgba = std::move(rgba);
        return load;
    }
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n)) {
        return {PictureError::unknownFormat, "not a picture", {}, 0, 0, {}, {}, false, {}};
    }
    // TGA has no signature at its start, so it is what remains once the other first bytes are
    // ruled out.
    load.format = bytes[0] == 0x89   ? PictureFormat::png
                  : bytes[0] == 'B'  ? PictureFormat::bmp
                  : bytes[0] == 0xFF ? PictureFormat::jpeg
                                     : PictureFormat::tga;
    load.width = static_cast<std::uint32_t>(w);
    load.height = static_cast<std::uint32_t>(h);
    if (load.width != width || load.height != height) {
        load.error = PictureError::wrongSize;
        return load;
    }
    // The final 4 asks for RGBA whatever the file holds; n only reports the file's own channel
    // count.
    unsigned char* pixels =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
    if (!pixels) return {PictureError::unreadable, "can't be decoded", {}, 0, 0, {}, {}, false, {}};
    load.rgba = RgbaImage{
        width, height, std::vector<std::uint8_t>(pixels, pixels + std::size_t{width} * height * 4)};
    // The pixels were copied above; the buffer is stb's and has to be given back to it.
    stbi_image_free(pixels);
    return load;
}

// Finds the nearest palette colour for each pixel in OKLab. Palette entries are converted once, up
// front, and only the first reach of them can be chosen.
MapResult mapToPalette(const RgbaImage& picture, const Palette& palette, const MapRules& rules) {
    MapResult result{{picture.width, picture.height, {}}, 0};
    const std::size_t count = std::min<std::size_t>(palette.colours.size(), rules.reach);
    std::vector<Lab> labs;
    for (std::size_t i = 0; i < count; ++i) {
        const Colour& c = palette.colours[i];
        labs.push_back(lab(c.red, c.green, c.blue));
    }
    for (std::size_t p = 0; p < picture.pixels.size(); p += 4) {
        // Alpha 127 becomes index 0 and is counted; alpha 128 is matched as a colour.
        if (rules.transparent && picture.pixels[p + 3] < 128) {
            result.indices.pixels.push_back(0);
            ++result.transparentPixels;
            continue;
        }
        const Lab x = lab(picture.pixels[p], picture.pixels[p + 1], picture.pixels[p + 2]);
        // In a transparent texture index 0 means see-through, so the search for an opaque pixel
        // starts at 1.
        std::size_t best = rules.transparent ? 1 : 0;
        double bestD = 1e300;
        for (std::size_t i = best; i < count; ++i) {
            const double d = (x.l - labs[i].l) * (x.l - labs[i].l) +
                             (x.a - labs[i].a) * (x.a - labs[i].a) +
                             (x.b - labs[i].b) * (x.b - labs[i].b);
            // Strictly less, so of two equally near colours the lower index stays.
            if (d < bestD) {
                bestD = d;
                best = i;
            }
        }
        result.indices.pixels.push_back(static_cast<std::uint8_t>(best));
    }
    return result;
}

// Each pixel comes from a square of the top level, 1 << level on a side, never from the level
// before, so rounding doesn't build up from level to level.
IndexImage averagedMipLevel(const IndexImage& top, const Palette& palette, bool transparent,
                            std::uint32_t reach, unsigned level, std::uint32_t width,
                            std::uint32_t height) {
    IndexImage out{width, height, {}};
    const std::uint32_t side = 1u << level;
    const std::size_t count = std::min<std::size_t>(palette.colours.size(), reach);
    for (std::uint32_t r = 0; r < height; ++r) {
        for (std::uint32_t c = 0; c < width; ++c) {
            std::uint64_t sr = 0, sg = 0, sb = 0, n = 0, zeros = 0;
            // Squares are cut off at the top level's edges, so its sides needn't be multiples of
            // the square's.
            for (std::uint32_t y = r * side; y < std::min(top.height, (r + 1) * side); ++y) {
                for (std::uint32_t x = c * side; x < std::min(top.width, (c + 1) * side); ++x) {
                    const std::uint8_t v = top.pixels[std::size_t{y} * top.width + x];
                    // Index 0 is counted but kept out of the mean, even when the texture isn't
                    // transparent.
                    if (v == 0) {
                        ++zeros;
                        continue;
                    }
                    const Colour k = v < palette.colours.size() ? palette.colours[v] : Colour{};
                    sr += k.red;
                    sg += k.green;
                    sb += k.blue;
                    ++n;
                }
            }
            // Zeros must outnumber the rest: in a 2 x 2 square, three zeros and one colour give 0,
            // two and two give the mean of the two colours. The n == 0 test also guards the
            // divisions below.
            if (n == 0 || (transparent && zeros > n)) {
                out.pixels.push_back(0);
                continue;
            }
            const auto mr = static_cast<long>(sr / n), mg = static_cast<long>(sg / n),
                       mb = static_cast<long>(sb / n);
            // A negative bestD means that nothing has been compared yet.
            std::size_t best = 0;
            long bestD = -1;
            for (std::size_t i = 0; i < count; ++i) {
                const long dr = palette.colours[i].red - mr, dg = palette.colours[i].green - mg,
                           db = palette.colours[i].blue - mb;
                // The squared brightness difference is added to the RGB distance: red off by 10
                // alone gives y = 2.99, so d = 100 + 8 = 108.
                const double y = 0.299 * dr + 0.587 * dg + 0.114 * db;
                const long d = dr * dr + dg * dg + db * db + static_cast<long>(y * y);
                // An exact match above index 0 ends the search, and so wins over an index 0 of the
                // same colour.
                if (d == 0 && i > 0) {
                    best = i;
                    break;
                }
                if (bestD < 0 || d < bestD) {
                    bestD = d;
                    best = i;
                }
            }
            out.pixels.push_back(static_cast<std::uint8_t>(best));
        }
    }
    return out;
}
