/*
 * Shrinks a paletted image by averaging squares of the top level's pixels in RGB and turning each
 * mean back into a palette index. averagedMipLevel gathers the sums and counts for a square, then
 * hands the mean to gameColourMatch, which scans the palette with gameDifference. Nothing is kept
 * between calls, so levels can be made in any order.
 */
#include "colour/game_mips.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// The game's difference, rounded down: dR² + dG² + dB² is whole, and the
// luma term is (299 dR + 587 dG + 114 dB)² / 10^6.
std::int64_t gameDifference(Colour c, std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    // Widened to signed 64 bits before subtracting: in 32-bit unsigned arithmetic, 10 - 20 would
    // wrap instead of giving -10.
    const std::int64_t dr = std::int64_t{c.red} - red;
    const std::int64_t dg = std::int64_t{c.green} - green;
    const std::int64_t db = std::int64_t{c.blue} - blue;
    const std::int64_t luma = 299 * dr + 587 * dg + 114 * db;
    return dr * dr + dg * dg + db * db + luma * luma / 1000000;
}

}  // namespace

std::uint8_t gameColourMatch(const Palette& palette, std::uint32_t reach, std::uint32_t red,
                             std::uint32_t green, std::uint32_t blue) {
    const std::size_t end =
        std::min<std::size_t>({palette.colours.size(), reach, kMaxPaletteColours});
    std::size_t best = 0;
    // -1 means nothing compared yet; real differences are never negative, so index 0 is taken
    // whatever its distance.
    std::int64_t bestDifference = -1;
    for (std::size_t i = 0; i < end; ++i) {
        const std::int64_t d = gameDifference(palette.colours[i], red, green, blue);
        if (d == 0 && i >= 1) return static_cast<std::uint8_t>(i);
        if (bestDifference < 0 || d < bestDifference) {
            bestDifference = d;
            best = i;
        }
    }
    return static_cast<std::uint8_t>(best);
}

IndexImage averagedMipLevel(const IndexImage& top, const Palette& palette, bool transparent,
                            std::uint32_t reach, unsigned level, std::uint32_t width,
                            std::uint32_t height) {
    IndexImage mip{width, height, std::vector<std::uint8_t>(std::size_t{width} * height, 0)};
    // A side past any image's: every square but the first lies outside.
    const std::uint64_t side = level >= 32 ? std::uint64_t{1} << 32 : std::uint64_t{1} << level;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Can't overflow: y is below 2^32 and side at most 2^32. Adding side below is also in
        // range, as rowBegin is by then less than top.height.
        const std::uint64_t rowBegin = y * side;
        if (rowBegin >= top.height) break;
        const std::uint64_t rowEnd = std::min<std::uint64_t>(rowBegin + side, top.height);
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint64_t columnBegin = x * side;
            if (columnBegin >= top.width) break;
            const std::uint64_t columnEnd = std::min<std::uint64_t>(columnBegin + side, top.width);
            std::uint64_t sums[3] = {0, 0, 0};
            std::uint64_t zeros = 0;
            std::uint64_t others = 0;
            for (std::uint64_t r = rowBegin; r < rowEnd; ++r) {
                const std::uint8_t* row = top.pixels.data() + r * top.width;
                for (std::uint64_t c = columnBegin; c < columnEnd; ++c) {
                    const std::uint8_t index = row[c];
                    if (index == 0) {
                        ++zeros;
                        continue;
                    }
                    // Counted before the palette check, so an index past the palette still
                    // enlarges the divisor: red 200 beside one such pixel averages to 100.
                    ++others;
                    if (index < palette.colours.size()) {
                        const Colour colour = palette.colours[index];
                        sums[0] += colour.red;
                        sums[1] += colour.green;
                        sums[2] += colour.blue;
                    }
                }
            }
            // Leaves the zero the image was filled with; testing others first also keeps the
            // divisions below from dividing by zero.
            if (others == 0 || (transparent && zeros > others)) continue;
            mip.pixels[std::size_t{y} * width + x] =
                gameColourMatch(palette, reach, static_cast<std::uint32_t>(sums[0] / others),
                                static_cast<std::uint32_t>(sums[1] / others),
                                static_cast<std::uint32_t>(sums[2] / others));
        }
    }
    return mip;
}
