#include "colour/colour_map.h"

#include "colour/ciede2000.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

// CIELAB (D65): sRGB made linear, a matrix to the responses X, Y and Z
// relative to the white's, each through f (its cube root, or near 0 the
// straight line that meets it with the same slope), a second matrix. L is
// held as L + 16: a distance doesn't change.
//
// A pixel without dithering takes, among the kCandidates usable colours
// nearest to it in CIELAB (by distance, then index), the one nearest by
// CIEDE2000 (on a tie, the one nearer in CIELAB): CIELAB's distance finds
// the few colours that can be nearest as the eye sees them, and CIEDE2000
// picks among them, where distances in any of the usual spaces trade hue
// for lightness (a near-black goes to a dark red before black, a light
// blue-grey to a tan).
//
// The nearest colours are found through a lattice over the 8-bit RGB cube.
// A cell (a cube of RGB codes) keeps the usable colours that can be among
// the kCandidates nearest to some colour inside it, in index order; a pixel
// is searched among its cell's colours only, with the full search's
// distances and order, so the two find the same candidates as long as a
// cell never leaves out one of them: a colour j is left out only when
// kCandidates other colours are each nearer than j to every colour of the
// cell, proven by beatenEverywhere (below) with a bound that holds for the
// values as computed, rounding included. Which colours are tried is a
// matter of speed only: the kCandidates colours whose farthest corner of
// the cell's CIELAB box (below) is nearest, then in the smallest cells the
// remaining colours against each other.
//
// The cell's box of CIELAB points is sound because every stage of labOf is
// monotone in each of its inputs, also as computed in floating point
// (rounding to nearest is monotone, and so is a product with a constant
// and a sum):
//   - the linear value of a code is looked up; the cell's smallest and
//     largest linear values are taken over its codes;
//   - X, Y and Z are sums of the linear values with positive weights: their
//     least is at the cell's least linear values, their greatest at the
//     greatest (the same expression evaluated at those inputs);
//   - f (labF, below) is within kRootSlack of the true f, and the true one
//     is monotone, so f of any X of the cell lies within f of the least and
//     the greatest X widened by twice the slack, which the box widens them
//     by;
//   - each CIELAB coordinate is a sum of the f values with weights of either
//     sign: its least is at the least values of the positive weights and the
//     greatest of the negative ones, and the other way round for its
//     greatest (again the same expression);
//   - the whole number is the coordinate times 2^16 (exact) rounded:
//     monotone.
// The lattice is three levels deep, each cube's colours found among its
// parent's: blocks of 32 codes a side from all usable colours, cubes of 16
// from their block's, cells of 8 from those. A block's cells are made when a
// pixel first falls in it, so a small picture pays only for the blocks its
// colours reach.
//
// Dithering (Floyd–Steinberg, serpentine) works in linear RGB, where a mean
// of pixels is the mean of the light they give: each pixel's colour with
// the error it was given (its target) becomes the palette colour nearest to
// the target in linear RGB, and what that colour misses is passed on. So a
// flat area whose colour the palette's colours can mix keeps its mean but
// for the error that leaves it at its edges, whichever colours the palette
// has (picking by OKLab distance instead, after clamping the target to the
// cube, lost the error below 0 and turned dark tones light and small
// palettes' greys red). A target may leave the RGB cube. A colour no mix of
// the palette's colours gives (red, with a palette of greys) would pile its
// error up without end, in the direction from the nearest mix to it: the
// error a pixel is given is shortened, keeping its direction, to twice the
// diagonal of the box of the usable colours, which a mixable colour's error
// never reaches. Such a colour comes out as (nearly) the nearest mix: grey
// 1/3 for red with black, white and green, where a clamp of each channel to
// the cube would keep the target at red and give black.
//
// Distances are measured between points held as whole numbers (each linear
// value times 2^16, rounded), as the CIELAB ones are, and the lowest index
// among the nearest wins. The search goes through a lattice of cells 1/16
// a side over the cube widened by half on each side (a target with its
// error often leaves the cube a little), each keeping the colours that can
// be nearest inside it: with whole numbers, dist(p, j) - dist(p, c) is a
// linear function of p, exact, so c nearer than j at the 8 corners of a
// cell is nearer everywhere in it and j can be left out. A target outside
// the lattice is searched among all usable colours. A transparent pixel
// passes no error on and the error meant for it is dropped.

namespace {

constexpr double kLabScale = 65536.0;  // 2^16
constexpr double kRootSlack = 1e-12;

// The sRGB transfer function, for each 8-bit code.
const std::array<double, 256>& linearOfCode() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int code = 0; code < 256; ++code) {
            const double c = code / 255.0;
            t[code] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

// X, Y and Z relative to the white's (each 0 to 1 for a colour of the cube).
struct Responses {
    double x;
    double y;
    double z;
};

// sRGB's matrix to XYZ (D65), each row divided by its sum: the white's X,
// Y and Z from the same matrix, so that white is L 100, a 0, b 0.
constexpr double kToXyz[3][3] = {{0.4124564, 0.3575761, 0.1804375},
                                 {0.2126729, 0.7151522, 0.0721750},
                                 {0.0193339, 0.1191920, 0.9503041}};
constexpr double kWhite[3] = {kToXyz[0][0] + kToXyz[0][1] + kToXyz[0][2],
                              kToXyz[1][0] + kToXyz[1][1] + kToXyz[1][2],
                              kToXyz[2][0] + kToXyz[2][1] + kToXyz[2][2]};

Responses responsesOf(double red, double green, double blue) {
    return {(kToXyz[0][0] * red + kToXyz[0][1] * green + kToXyz[0][2] * blue) / kWhite[0],
            (kToXyz[1][0] * red + kToXyz[1][1] * green + kToXyz[1][2] * blue) / kWhite[1],
            (kToXyz[2][0] * red + kToXyz[2][1] * green + kToXyz[2][2] * blue) / kWhite[2]};
}

// A coordinate (well within -1000 .. 1000) as a whole number: times 2^16,
// rounded half up (by truncating a positive sum: a plain conversion, no
// call).
std::int32_t whole(double coordinate) {
    constexpr double kOffset = 67108864.0;  // 2^26
    return static_cast<std::int32_t>(
        static_cast<std::int64_t>(coordinate * kLabScale + (kOffset + 0.5)) -
        static_cast<std::int64_t>(kOffset));
}

// The cube root of a response (0 to about 1): a first guess from the
// bits of x (its exponent divided by 3, within 4% of the root for every
// x), then three steps of Halley's method, which take a relative error e to
// about e³ (4% to 4e-5 to 1e-13), leaving the rounding of the last step:
// within a few units in the last place. Several times faster than the C
// library's cbrt, which takes what the guess can't: 0, subnormal numbers
// and (never met here) negative ones.
double cubeRoot(double x) {
    if (!(x >= std::numeric_limits<double>::min())) return std::cbrt(x);
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits = bits / 3 + 0x2A9F789300000000u;
    double y;
    std::memcpy(&y, &bits, sizeof y);
    for (int step = 0; step < 3; ++step) {
        const double cube = y * y * y;
        y = y * (cube + 2 * x) / (2 * cube + x);
    }
    return y;
}

// CIELAB's f: the cube root above (6/29)^3, below it the line t / (3
// (6/29)^2) + 4/29, which meets the root there with the root's slope; so f
// is monotone and concave (below its tangents), as the lattice needs.
constexpr double kLabKnee = 216.0 / 24389;     // (6/29)^3
constexpr double kLabLineSlope = 841.0 / 108;  // 1 / (3 (6/29)^2)

double labF(double t) {
    return t > kLabKnee ? cubeRoot(t) : t * kLabLineSlope + 4.0 / 29;
}

// The slope of f at t.
double labFSlope(double t) {
    return t > kLabKnee ? cubeRoot(t) / (3 * t) : kLabLineSlope;
}

// From f of X, Y and Z to CIELAB (L + 16, a, b): row a gives coordinate a.
constexpr double kToLab[3][3] = {{0, 116, 0}, {500, -500, 0}, {0, 200, -200}};

// CIELAB coordinate `axis` of the f values, as a whole number.
std::int32_t labCoordinate(int axis, const double root[3]) {
    return whole(kToLab[axis][0] * root[0] + kToLab[axis][1] * root[1] + kToLab[axis][2] * root[2]);
}

LabPoint labOfResponses(Responses r) {
    const double root[3] = {labF(r.x), labF(r.y), labF(r.z)};
    return {labCoordinate(0, root), labCoordinate(1, root), labCoordinate(2, root)};
}

LabPoint labOfLinear(double red, double green, double blue) {
    return labOfResponses(responsesOf(red, green, blue));
}

// The point as CIELAB, for CIEDE2000.
Lab labValue(LabPoint p) {
    return {p.l / kLabScale - 16, p.a / kLabScale, p.b / kLabScale};
}

// How many of the nearest colours CIEDE2000 chooses among.
constexpr std::size_t kCandidates = 4;

// A colour's distance and index in one number: the distance is below 2^52,
// so the key fits, and equal distances go to the lower index.
std::int64_t keyOf(std::int64_t distance, std::uint8_t index) {
    return distance * 256 + index;
}

// Of the keys (count of them), the kCandidates smallest, in order, moved to
// the front; how many that is.
std::size_t nearestKeys(std::int64_t* keys, std::size_t count) {
    const std::size_t kept = std::min(count, kCandidates);
    // A selection by insertion: the front stays sorted, each later key
    // goes in where it belongs or not at all.
    for (std::size_t i = 1; i < count; ++i) {
        const std::int64_t key = keys[i];
        std::size_t at = std::min(i, kept);
        if (at == kept && key >= keys[kept - 1]) continue;
        if (at == kept) --at;
        while (at > 0 && keys[at - 1] > key) {
            keys[at] = keys[at - 1];
            --at;
        }
        keys[at] = key;
    }
    return kept;
}

// Among the candidates' keys (in order), the index whose colour is nearest
// to p by CIEDE2000, the earlier on a tie.
std::uint8_t chooseByDifference(LabPoint p, const std::int64_t* keys, std::size_t count,
                                const LabPoint* pointOfIndex) {
    const Lab pixel = labValue(p);
    auto best = static_cast<std::uint8_t>(keys[0] & 255);
    if (count == 1) return best;
    double least = ciede2000(pixel, labValue(pointOfIndex[best]));
    for (std::size_t i = 1; i < count; ++i) {
        const auto index = static_cast<std::uint8_t>(keys[i] & 255);
        const double d = ciede2000(pixel, labValue(pointOfIndex[index]));
        if (d < least) {
            least = d;
            best = index;
        }
    }
    return best;
}

// The full search over the usable colours, by the rule above.
std::uint8_t nearestOf(const PreparedPalette& palette, LabPoint p) {
    std::int64_t keys[kMaxPaletteColours];
    std::size_t count = 0;
    for (std::uint32_t i = palette.first; i < palette.end; ++i)
        keys[count++] = keyOf(labDistance(p, palette.points[i]), static_cast<std::uint8_t>(i));
    return chooseByDifference(p, keys, nearestKeys(keys, count), palette.points.data());
}

// What a cell's colours can be: the least and greatest root of each cone
// response, and the box of CIELAB points those allow.
struct CellBox {
    double rootLo[3];
    double rootHi[3];
    // f of the least and greatest responses ("roots": mostly cube roots).
    // At each corner of the cell's box of linear values (bit 2 red, 1 green,
    // 0 blue: set for the greatest): the roots, and the tangents of f about
    // the box's centre (above f everywhere).
    double corner[8][3];
    double tangent[8][3];
    double size[3];  // the largest magnitude of the corners' roots and tangents
    std::int64_t lo[3];
    std::int64_t hi[3];
};

// The box holding labOf of every code from lo to hi (inclusive) in each
// channel; see above.
CellBox boxOfCodes(const std::uint32_t lo[3], const std::uint32_t hi[3]) {
    const std::array<double, 256>& linear = linearOfCode();
    double least[3];
    double greatest[3];
    for (int c = 0; c < 3; ++c) {
        least[c] = greatest[c] = linear[lo[c]];
        for (std::uint32_t code = lo[c]; code <= hi[c]; ++code) {
            least[c] = std::min(least[c], linear[code]);
            greatest[c] = std::max(greatest[c], linear[code]);
        }
    }
    const Responses low = responsesOf(least[0], least[1], least[2]);
    const Responses high = responsesOf(greatest[0], greatest[1], greatest[2]);
    CellBox box{
        {labF(low.x) - 2 * kRootSlack, labF(low.y) - 2 * kRootSlack, labF(low.z) - 2 * kRootSlack},
        {labF(high.x) + 2 * kRootSlack, labF(high.y) + 2 * kRootSlack,
         labF(high.z) + 2 * kRootSlack},
        {},
        {},
        {},
        {},
        {}};
    const Responses centre = responsesOf((least[0] + greatest[0]) / 2, (least[1] + greatest[1]) / 2,
                                         (least[2] + greatest[2]) / 2);
    const double base[3] = {centre.x, centre.y, centre.z};
    double baseRoot[3];
    double slope[3];
    for (int i = 0; i < 3; ++i) {
        baseRoot[i] = labF(base[i]);
        slope[i] = labFSlope(base[i]);
        box.size[i] = 0;
    }
    for (int v = 0; v < 8; ++v) {
        const Responses at =
            responsesOf(v & 4 ? greatest[0] : least[0], v & 2 ? greatest[1] : least[1],
                        v & 1 ? greatest[2] : least[2]);
        const double response[3] = {at.x, at.y, at.z};
        for (int i = 0; i < 3; ++i) {
            box.corner[v][i] = labF(response[i]);
            // f is concave: below its tangent about the centre everywhere
            // (its slope is finite at 0 too).
            box.tangent[v][i] = baseRoot[i] + slope[i] * (response[i] - base[i]);
            box.size[i] =
                std::max({box.size[i], std::fabs(box.corner[v][i]), std::fabs(box.tangent[v][i]),
                          std::fabs(slope[i] * (response[i] - base[i]))});
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        double toLo[3];
        double toHi[3];
        for (int i = 0; i < 3; ++i) {
            const bool rising = kToLab[axis][i] > 0;
            toLo[i] = rising ? box.rootLo[i] : box.rootHi[i];
            toHi[i] = rising ? box.rootHi[i] : box.rootLo[i];
        }
        box.lo[axis] = labCoordinate(axis, toLo);
        box.hi[axis] = labCoordinate(axis, toHi);
    }
    return box;
}

std::int64_t coordinate(LabPoint p, int axis) {
    return axis == 0 ? p.l : axis == 1 ? p.a : p.b;
}

// The squared distance from p to the box's farthest corner.
std::int64_t farthestInBox(const CellBox& box, LabPoint p) {
    std::int64_t sum = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const std::int64_t v = coordinate(p, axis);
        const std::int64_t d = std::max(std::llabs(v - box.lo[axis]), std::llabs(box.hi[axis] - v));
        sum += d * d;
    }
    return sum;
}

// A usable colour as the lattice tests it: its point, |point|², and Mᵀ
// point (M the matrix to CIELAB, in the points' units).
struct Searched {
    LabPoint point;
    std::uint8_t index = 0;
    std::int64_t square = 0;
    double weight[3] = {0, 0, 0};
};

Searched searchedOf(LabPoint point, std::uint8_t index) {
    Searched s{point, index, labDistance(point, LabPoint{}), {}};
    const double coordinates[3] = {static_cast<double>(point.l), static_cast<double>(point.a),
                                   static_cast<double>(point.b)};
    for (int i = 0; i < 3; ++i) {
        s.weight[i] = kToLab[0][i] * coordinates[0] + kToLab[1][i] * coordinates[1] +
                      kToLab[2][i] * coordinates[2];
    }
    return s;
}

// Whether c is nearer than j to every colour of the cell. For the point p
// of a colour, dist(p, j) - dist(p, c) = u.p + K exactly, with u = 2 (c - j)
// and K = |j|² - |c|², whole numbers. p = 2^16 M r rounded, r the f values
// of the colour's responses and M the matrix to CIELAB; each coordinate is
// within 0.51 of 2^16 M r (rounding, and the tiny error of computing M r),
// so with w = Mᵀu
//   u.p >= 2^16 w.r - 0.51 (|u0| + |u1| + |u2|).
// Each response is linear in the colour's linear values x, with positive
// weights, and f of it concave in x: so w_i r_i is concave where w_i > 0,
// and where w_i < 0 it is at least w_i times f's tangent about the box's
// centre (f lies below its tangents). The sum of those is concave in x, so
// least at a corner of the box of x: the bound is the least over the 8
// corners. f as computed is within kRootSlack of the true f, which takes
// 2^16 |w_i| kRootSlack more; the bound is computed
// in floating point, and decides only when it clears 0 by far more than
// its rounding can be (1e-9 of the magnitudes summed).
bool beatenEverywhere(const CellBox& box, const Searched& j, const Searched& c) {
    const std::int64_t k = j.square - c.square;
    const double slack =
        1.02 * static_cast<double>(std::llabs(std::int64_t{c.point.l} - j.point.l) +
                                   std::llabs(std::int64_t{c.point.a} - j.point.a) +
                                   std::llabs(std::int64_t{c.point.b} - j.point.b));
    double weight[3];
    double magnitude = std::fabs(static_cast<double>(k)) + slack;
    double rootsOff = 0;
    for (int i = 0; i < 3; ++i) {
        weight[i] = kLabScale * 2 * (c.weight[i] - j.weight[i]);
        magnitude += std::fabs(weight[i]) * (box.size[i] + 1);
        rootsOff += std::fabs(weight[i]) * 2 * kRootSlack;
    }
    double least = std::numeric_limits<double>::infinity();
    for (int v = 0; v < 8; ++v) {
        double sum = 0;
        for (int i = 0; i < 3; ++i)
            sum += weight[i] * (weight[i] > 0 ? box.corner[v][i] : box.tangent[v][i]);
        least = std::min(least, sum);
    }
    least += static_cast<double>(k) - slack - rootsOff;
    return least > 1e-9 * magnitude + 1024;
}

// The colours of `from` (in index order) that can be among the kCandidates
// nearest to a point of the box, put in `into` in index order. Left out are
// the colours that kCandidates colours of `from` are each nearer to than
// they are everywhere in the box: first the kCandidates colours whose
// farthest corner is nearest, then (pairs) the rest against each other.
void keepCandidates(const CellBox& box, const std::vector<Searched>& from,
                    std::vector<Searched>& into, bool pairs) {
    into.clear();
    if (from.size() <= kCandidates) {
        into = from;
        return;
    }
    std::vector<std::pair<std::int64_t, std::size_t>> bounds;
    for (std::size_t i = 0; i < from.size(); ++i)
        bounds.emplace_back(farthestInBox(box, from[i].point), i);
    std::partial_sort(bounds.begin(), bounds.begin() + kCandidates, bounds.end());
    std::vector<bool> close(from.size(), false);
    for (std::size_t k = 0; k < kCandidates; ++k) close[bounds[k].second] = true;
    for (std::size_t i = 0; i < from.size(); ++i) {
        bool beaten = !close[i];
        for (std::size_t k = 0; k < kCandidates && beaten; ++k)
            beaten = beatenEverywhere(box, from[i], from[bounds[k].second]);
        if (!beaten) into.push_back(from[i]);
    }
    // Every pair: a colour kCandidates others beat everywhere in the box is
    // never among the nearest there, whether or not they stay themselves.
    if (!pairs || into.size() <= kCandidates) return;
    std::vector<Searched> kept;
    for (std::size_t i = 0; i < into.size(); ++i) {
        std::size_t beaters = 0;
        for (std::size_t k = 0; k < into.size() && beaters < kCandidates; ++k)
            beaters += k != i && beatenEverywhere(box, into[i], into[k]);
        if (beaters < kCandidates) kept.push_back(into[i]);
    }
    into.swap(kept);
}

// The lattice: cells of kCellSide codes a side, in blocks of kBlockSide,
// each level's cells halving its parent's sides.
constexpr std::uint32_t kBlockSide = 32;
constexpr std::uint32_t kCellSide = 8;
constexpr std::uint32_t kCellsASide = 256 / kCellSide;
constexpr std::size_t kDepths = 3;  // 32, 16 and 8 codes a side

struct Cell {
    std::uint32_t offset = 0;  // of its first kept colour in the pool
    std::uint32_t count = 0;   // its kept colours; 0 until its block is made
};

class Lattice {
public:
    // For a picture of that many pixels.
    Lattice(const PreparedPalette& palette, std::size_t pixels)
        : known_(std::size_t{1} << knownBits(pixels)),
          knownShift_(32 - knownBits(pixels)),
          pointOf_(palette.points),
          cells_(kCellsASide * kCellsASide * kCellsASide) {
        for (std::uint32_t i = palette.first; i < palette.end; ++i)
            everyColour_.push_back(searchedOf(palette.points[i], static_cast<std::uint8_t>(i)));
    }

    std::uint8_t nearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        const std::size_t at = cellIndex(red, green, blue);
        if (cells_[at].count == 0) {
            makeCells(red / kBlockSide * kBlockSide, green / kBlockSide * kBlockSide,
                      blue / kBlockSide * kBlockSide, kBlockSide, everyColour_);
        }
        const Cell cell = cells_[at];
        const Kept* kept = pool_.data() + cell.offset;
        if (cell.count == 1) return kept[0].index;
        // Pictures repeat their colours: a colour's choice is kept, as CIEDE2000
        // costs far more than the search.
        const std::uint32_t colour = std::uint32_t{red} << 16 | std::uint32_t{green} << 8 | blue;
        std::uint64_t& known = known_[(colour * 2654435761u) >> knownShift_];
        if (known >> 32 == colour + 1) return static_cast<std::uint8_t>(known);
        const LabPoint p = labOf(red, green, blue);
        std::int64_t keys[kMaxPaletteColours];
        for (std::uint32_t i = 0; i < cell.count; ++i)
            keys[i] = keyOf(labDistance(p, kept[i].point), kept[i].index);
        const std::uint8_t index =
            chooseByDifference(p, keys, nearestKeys(keys, cell.count), pointOf_.data());
        known = std::uint64_t{colour + 1} << 32 | index;
        return index;
    }

private:
    struct Kept {
        LabPoint point;
        std::uint8_t index;
    };

    static std::size_t cellIndex(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
        return (std::size_t{red / kCellSide} * kCellsASide + green / kCellSide) * kCellsASide +
               blue / kCellSide;
    }

    // The cube of `side` codes from (red, green, blue): its colours that can
    // be nearest, from its parent's, and on down to the cells.
    void makeCells(std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t side,
                   const std::vector<Searched>& parentKept, std::size_t depth = 0) {
        // A single colour stays the only one in every cell below.
        std::vector<Searched>& own = scratch_[depth];
        const std::vector<Searched>& kept = parentKept.size() == 1 ? parentKept : own;
        if (parentKept.size() > 1) {
            const std::uint32_t lo[3] = {red, green, blue};
            const std::uint32_t hi[3] = {red + side - 1, green + side - 1, blue + side - 1};
            keepCandidates(boxOfCodes(lo, hi), parentKept, own, side == kCellSide);
        }
        if (side == kCellSide) {
            Cell& cell = cells_[cellIndex(red, green, blue)];
            cell.offset = static_cast<std::uint32_t>(pool_.size());
            for (const Searched& s : kept) pool_.push_back({s.point, s.index});
            cell.count = static_cast<std::uint32_t>(kept.size());
            return;
        }
        const std::uint32_t half = side / 2;
        for (std::uint32_t r = red; r < red + side; r += half) {
            for (std::uint32_t g = green; g < green + side; g += half) {
                for (std::uint32_t b = blue; b < blue + side; b += half)
                    makeCells(r, g, b, half, kept, depth + 1);
            }
        }
    }

    // The bits of the hash for a picture of that many pixels: about as
    // many places as pixels, from 2^4 to 2^16.
    static unsigned knownBits(std::size_t pixels) {
        unsigned bits = 4;
        while (bits < 16 && (std::size_t{1} << bits) < pixels) ++bits;
        return bits;
    }

    // The last choice made for a colour, by a hash of it: the colour + 1
    // in the high word (0: none yet), the index in the low byte.
    std::vector<std::uint64_t> known_;
    unsigned knownShift_;
    std::vector<LabPoint> pointOf_;  // by index
    std::vector<Searched> everyColour_;
    // The kept colours of the cube being made at each depth.
    std::vector<Searched> scratch_[kDepths];
    std::vector<Cell> cells_;
    std::vector<Kept> pool_;
};

// One past the highest index the rules let a pixel become.
std::uint32_t usableEnd(const Palette& palette, const MapRules& rules) {
    return static_cast<std::uint32_t>(
        std::min<std::size_t>({palette.colours.size(), rules.reach, kMaxPaletteColours}));
}

bool seeThrough(const PreparedPalette& palette, std::uint8_t alpha) {
    return palette.transparent && alpha < kOpaqueAlpha;
}

// With current (of the picture's size), a pixel whose colour is its
// current index's keeps that index without a search, as keepCurrentIndices
// would set it back: a picture the block already shows costs no mapping.
MapResult mapNearest(const RgbaImage& picture, const PreparedPalette& palette,
                     const Palette& colours, const IndexImage* current) {
    MapResult result;
    result.indices = {picture.width, picture.height, {}};
    const std::size_t count = std::size_t{picture.width} * picture.height;
    result.indices.pixels.resize(count);
    if (current && (current->width != picture.width || current->height != picture.height ||
                    current->pixels.size() != count)) {
        current = nullptr;
    }
    std::optional<Lattice> lattice;
    const std::uint8_t* rgba = picture.pixels.data();
    for (std::size_t i = 0; i < count; ++i, rgba += 4) {
        if (seeThrough(palette, rgba[3])) {
            result.indices.pixels[i] = 0;
            ++result.transparentPixels;
            continue;
        }
        if (current) {
            const std::uint8_t index = current->pixels[i];
            if (colourOfIndex(colours, index) == Colour{rgba[2], rgba[1], rgba[0]}) {
                result.indices.pixels[i] = index;
                continue;
            }
        }
        if (!lattice) lattice.emplace(palette, count);
        result.indices.pixels[i] = lattice->nearest(rgba[0], rgba[1], rgba[2]);
    }
    return result;
}

struct Linear {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// A point of linear RGB in whole numbers: each value times 2^16, rounded.
struct LinearPoint {
    std::int32_t value[3] = {0, 0, 0};
};

constexpr double kLinearScale = 65536.0;  // 2^16: 1.0 in a point's units
constexpr std::int64_t kLinearOne = 65536;

// A value (within -8 .. 8) as a whole number: times 2^16, rounded half up,
// by truncating a positive sum (a plain conversion, no call).
std::int32_t linearWhole(double value) {
    constexpr double kOffset = 1048576.0;  // 2^20
    return static_cast<std::int32_t>(
        static_cast<std::int64_t>(value * kLinearScale + (kOffset + 0.5)) -
        static_cast<std::int64_t>(kOffset));
}

LinearPoint linearPointOf(const Linear& colour) {
    return {{linearWhole(colour.red), linearWhole(colour.green), linearWhole(colour.blue)}};
}

std::int64_t linearDistance(const LinearPoint& p, const LinearPoint& q) {
    std::int64_t sum = 0;
    for (int c = 0; c < 3; ++c) {
        const std::int64_t d = std::int64_t{p.value[c]} - q.value[c];
        sum += d * d;
    }
    return sum;
}

// A usable colour as the dithering searches it.
struct LinearColour {
    LinearPoint point;
    std::uint8_t index = 0;
};

// The nearest of `colours` (in index order) to p, the lowest index among
// the nearest: distance and index in one number (the distance is below
// 2^40 for the targets' range, so the key fits).
std::uint8_t nearestLinear(const LinearColour* colours, std::size_t count, const LinearPoint& p) {
    std::int64_t best = linearDistance(p, colours[0].point) * 256 + colours[0].index;
    for (std::size_t i = 1; i < count; ++i)
        best = std::min(best, linearDistance(p, colours[i].point) * 256 + colours[i].index);
    return static_cast<std::uint8_t>(best & 255);
}

// Whether c is nearer than j to every point of the box from lo to hi: the
// difference of the squared distances is linear in the point, so least at
// a corner, and exact in whole numbers.
bool linearBeatenEverywhere(const std::int64_t lo[3], const std::int64_t hi[3],
                            const LinearColour& j, const LinearColour& c) {
    std::int64_t constant = 0;
    for (int i = 0; i < 3; ++i) {
        const std::int64_t jv = j.point.value[i];
        const std::int64_t cv = c.point.value[i];
        constant += jv * jv - cv * cv;
    }
    for (int v = 0; v < 8; ++v) {
        std::int64_t difference = constant;
        for (int i = 0; i < 3; ++i) {
            const std::int64_t at = v >> i & 1 ? hi[i] : lo[i];
            difference += 2 * at * (std::int64_t{c.point.value[i]} - j.point.value[i]);
        }
        if (difference <= 0) return false;
    }
    return true;
}

// The colours of `from` (in index order) that can be nearest to a point of
// the box: each tried against the colour whose farthest corner is nearest,
// then (`pairs`) the rest against each other.
void keepLinear(const std::int64_t lo[3], const std::int64_t hi[3],
                const std::vector<LinearColour>& from, std::vector<LinearColour>& into,
                bool pairs) {
    into.clear();
    std::size_t closest = 0;
    std::int64_t bound = std::numeric_limits<std::int64_t>::max();
    for (std::size_t k = 0; k < from.size(); ++k) {
        std::int64_t farthest = 0;
        for (int i = 0; i < 3; ++i) {
            const std::int64_t d = std::max(std::llabs(from[k].point.value[i] - lo[i]),
                                            std::llabs(hi[i] - from[k].point.value[i]));
            farthest += d * d;
        }
        if (farthest < bound) {
            bound = farthest;
            closest = k;
        }
    }
    for (std::size_t k = 0; k < from.size(); ++k) {
        if (k == closest || !linearBeatenEverywhere(lo, hi, from[k], from[closest]))
            into.push_back(from[k]);
    }
    if (!pairs) return;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < into.size(); ++k) {
        bool beaten = false;
        for (std::size_t m = 0; m < into.size() && !beaten; ++m)
            beaten = m != k && linearBeatenEverywhere(lo, hi, into[k], into[m]);
        if (!beaten) into[kept++] = into[k];
    }
    into.resize(kept);
}

// Every usable colour searched for every target: the reference the
// lattice must agree with.
class LinearFullSearch {
public:
    explicit LinearFullSearch(std::vector<LinearColour> colours) : colours_(std::move(colours)) {}

    std::uint8_t nearest(const LinearPoint& p) {
        return nearestLinear(colours_.data(), colours_.size(), p);
    }

private:
    std::vector<LinearColour> colours_;
};

// The lattice: cells of kLinearCellSide units a side over the cube widened
// by half on each side (where nearly every target falls), in blocks of
// kLinearCellsABlock cells a side whose colours are found first; each made
// when a target first falls in it.
constexpr std::int64_t kLinearCellSide = kLinearOne / 16;  // finer cells measured slower
constexpr std::int64_t kLinearLow = -kLinearOne / 2;       // the lattice's least value
constexpr std::int64_t kLinearCellsASide = 32;             // from kLinearLow to 1.5
constexpr std::int64_t kLinearCellsABlock = 4;
constexpr std::int64_t kLinearBlocksASide = kLinearCellsASide / kLinearCellsABlock;

class LinearLattice {
public:
    explicit LinearLattice(std::vector<LinearColour> colours)
        : colours_(std::move(colours)),
          blocks_(kLinearBlocksASide * kLinearBlocksASide * kLinearBlocksASide),
          cells_(kLinearCellsASide * kLinearCellsASide * kLinearCellsASide, 0),
          pool_(1) {}

    std::uint8_t nearest(const LinearPoint& p) {
        std::int64_t cell[3];
        for (int i = 0; i < 3; ++i) {
            cell[i] = (p.value[i] - kLinearLow) / kLinearCellSide;
            if (p.value[i] < kLinearLow || cell[i] >= kLinearCellsASide)
                return nearestLinear(colours_.data(), colours_.size(), p);
        }
        std::uint32_t& at = cells_[static_cast<std::size_t>(
            (cell[0] * kLinearCellsASide + cell[1]) * kLinearCellsASide + cell[2])];
        if (at == 0) at = make(cell);
        const LinearColour* kept = pool_.data() + at;
        const auto count = static_cast<std::size_t>(kept[0].point.value[0]);
        if (count == 1) return kept[1].index;
        return nearestLinear(kept + 1, count, p);
    }

private:
    // A cell's colours, from its block's (made first when need be), put in
    // the pool after an entry that holds their count: where that entry is.
    std::uint32_t make(const std::int64_t cell[3]) {
        std::int64_t block[3];
        std::int64_t lo[3];
        std::int64_t hi[3];
        for (int i = 0; i < 3; ++i) {
            block[i] = cell[i] / kLinearCellsABlock;
            lo[i] = kLinearLow + block[i] * kLinearCellsABlock * kLinearCellSide;
            hi[i] = lo[i] + kLinearCellsABlock * kLinearCellSide;
        }
        std::vector<LinearColour>& fromBlock = blocks_[static_cast<std::size_t>(
            (block[0] * kLinearBlocksASide + block[1]) * kLinearBlocksASide + block[2])];
        if (fromBlock.empty()) keepLinear(lo, hi, colours_, fromBlock, false);
        for (int i = 0; i < 3; ++i) {
            lo[i] = kLinearLow + cell[i] * kLinearCellSide;
            hi[i] = lo[i] + kLinearCellSide;
        }
        keepLinear(lo, hi, fromBlock, scratch_, true);
        const auto at = static_cast<std::uint32_t>(pool_.size());
        LinearColour count;
        count.point.value[0] = static_cast<std::int32_t>(scratch_.size());
        pool_.push_back(count);
        pool_.insert(pool_.end(), scratch_.begin(), scratch_.end());
        return at;
    }

    std::vector<LinearColour> colours_;
    std::vector<std::vector<LinearColour>> blocks_;
    // Where each cell's colours are in the pool, 0 until it is made: four
    // bytes a cell, so that the lattice stays in the cache.
    std::vector<std::uint32_t> cells_;
    std::vector<LinearColour> pool_;  // entry 0 unused
    std::vector<LinearColour> scratch_;
};

// Floyd–Steinberg in serpentine order over linear RGB (see above), each
// target's colour found by the searcher.
template <class Search>
MapResult mapDithered(const RgbaImage& picture, const Palette& colours,
                      const PreparedPalette& palette) {
    const std::array<double, 256>& linear = linearOfCode();
    std::vector<Linear> paletteLinear;
    std::vector<LinearColour> usable;
    double least[3] = {1, 1, 1};
    double greatest[3] = {0, 0, 0};
    for (std::uint32_t i = 0; i < palette.end; ++i) {
        const Colour c = colours.colours[i];
        const Linear value{linear[c.red], linear[c.green], linear[c.blue]};
        paletteLinear.push_back(value);
        if (i < palette.first) continue;
        usable.push_back({linearPointOf(value), static_cast<std::uint8_t>(i)});
        const double channels[3] = {value.red, value.green, value.blue};
        for (int k = 0; k < 3; ++k) {
            least[k] = std::min(least[k], channels[k]);
            greatest[k] = std::max(greatest[k], channels[k]);
        }
    }
    // The longest error a pixel is given: twice the diagonal of the usable
    // colours' box (see above).
    double reach = 0;
    for (int k = 0; k < 3; ++k) reach += (greatest[k] - least[k]) * (greatest[k] - least[k]);
    const double longest = 2 * std::sqrt(reach);
    Search search(std::move(usable));

    MapResult result;
    result.indices = {picture.width, picture.height, {}};
    const std::uint32_t width = picture.width;
    result.indices.pixels.resize(std::size_t{width} * picture.height);
    // The error given to this row's pixels and to the next row's, one
    // pixel of room at each end so that no share needs a test for the edge.
    std::vector<Linear> here(std::size_t{width} + 2);
    std::vector<Linear> below(std::size_t{width} + 2);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        const bool rightward = y % 2 == 0;
        for (std::uint32_t step = 0; step < width; ++step) {
            const std::uint32_t x = rightward ? step : width - 1 - step;
            const std::size_t i = std::size_t{y} * width + x;
            const std::uint8_t* rgba = picture.pixels.data() + i * 4;
            if (seeThrough(palette, rgba[3])) {
                result.indices.pixels[i] = 0;
                ++result.transparentPixels;
                continue;
            }
            Linear given = here[x + 1];
            const double square =
                given.red * given.red + given.green * given.green + given.blue * given.blue;
            if (square > longest * longest) {
                const double scale = longest / std::sqrt(square);
                given = {given.red * scale, given.green * scale, given.blue * scale};
            }
            const Linear wanted{linear[rgba[0]] + given.red, linear[rgba[1]] + given.green,
                                linear[rgba[2]] + given.blue};
            const std::uint8_t index = search.nearest(linearPointOf(wanted));
            result.indices.pixels[i] = index;
            const Linear error{wanted.red - paletteLinear[index].red,
                               wanted.green - paletteLinear[index].green,
                               wanted.blue - paletteLinear[index].blue};
            const std::size_t ahead = rightward ? x + 2 : x;
            const std::size_t behind = rightward ? x : x + 2;
            const auto share = [&error](Linear& to, double weight) {
                to.red += error.red * weight;
                to.green += error.green * weight;
                to.blue += error.blue * weight;
            };
            share(here[ahead], 7.0 / 16);
            share(below[behind], 3.0 / 16);
            share(below[x + 1], 5.0 / 16);
            share(below[ahead], 1.0 / 16);
        }
        here.swap(below);
        std::fill(below.begin(), below.end(), Linear{});
    }
    return result;
}

}  // namespace

const char* colourSpaceName() {
    return "CIELAB";
}

std::uint32_t usableColourCount(const Palette& palette, const MapRules& rules) {
    const std::uint32_t end = usableEnd(palette, rules);
    const std::uint32_t first = rules.transparent ? 1 : 0;
    return end > first ? end - first : 0;
}

LabPoint labOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const std::array<double, 256>& linear = linearOfCode();
    return labOfLinear(linear[red], linear[green], linear[blue]);
}

std::int64_t labDistance(LabPoint p, LabPoint q) {
    const std::int64_t dl = std::int64_t{p.l} - q.l;
    const std::int64_t da = std::int64_t{p.a} - q.a;
    const std::int64_t db = std::int64_t{p.b} - q.b;
    return dl * dl + da * da + db * db;
}

PreparedPalette preparePalette(const Palette& palette, const MapRules& rules) {
    PreparedPalette prepared;
    prepared.transparent = rules.transparent;
    prepared.end = usableEnd(palette, rules);
    prepared.first = rules.transparent ? 1 : 0;
    for (std::uint32_t i = 0; i < prepared.end; ++i) {
        const Colour c = palette.colours[i];
        prepared.points.push_back(labOf(c.red, c.green, c.blue));
    }
    return prepared;
}

std::uint8_t nearestByFullSearch(const PreparedPalette& palette, std::uint8_t red,
                                 std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
    if (seeThrough(palette, alpha) || palette.first >= palette.end) return 0;
    return nearestOf(palette, labOf(red, green, blue));
}

MapResult mapToPalette(const RgbaImage& picture, const Palette& palette, const MapRules& rules) {
    if (usableColourCount(palette, rules) == 0) return {};
    const PreparedPalette prepared = preparePalette(palette, rules);
    if (!rules.dither) return mapNearest(picture, prepared, palette, rules.current);
    MapResult result = mapDithered<LinearLattice>(picture, palette, prepared);
    if (rules.current) keepCurrentIndices(picture, palette, rules, *rules.current, result.indices);
    return result;
}

Colour colourOfIndex(const Palette& palette, std::uint8_t index) {
    return index < palette.colours.size() ? palette.colours[index] : Colour{};
}

void keepCurrentIndices(const RgbaImage& picture, const Palette& palette, const MapRules& rules,
                        const IndexImage& current, IndexImage& mapped) {
    const std::size_t count = current.pixels.size();
    if (current.width != picture.width || current.height != picture.height ||
        mapped.pixels.size() != count || picture.pixels.size() != count * 4) {
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = &picture.pixels[i * 4];
        // A see-through pixel is index 0 by the mapping's own rule.
        if (rules.transparent && p[3] < kOpaqueAlpha) continue;
        const Colour shown = colourOfIndex(palette, current.pixels[i]);
        if (shown == Colour{p[2], p[1], p[0]}) mapped.pixels[i] = current.pixels[i];
    }
}

MapResult ditherByFullSearch(const RgbaImage& picture, const Palette& palette,
                             const MapRules& rules) {
    if (usableColourCount(palette, rules) == 0) return {};
    return mapDithered<LinearFullSearch>(picture, palette, preparePalette(palette, rules));
}
