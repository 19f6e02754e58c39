/*
 * Computes one number for how different two CIELAB colours look. The lightness, chroma and hue
 * differences are each divided by a weight taken from the pair's means, then joined under a root
 * with a term that couples chroma and hue. Hues are kept in degrees and turned to radians only for
 * the sines and cosines.
 */
#include "colour/ciede2000.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180;
constexpr double kPow25To7 = 6103515625.0;  // 25^7
// The cosines and sines of 30, 6 and 63 degrees.
constexpr double kCos30 = 0.86602540378443864676;
constexpr double kSin30 = 0.5;
constexpr double kCos6 = 0.99452189536827333692;
constexpr double kSin6 = 0.10452846326765347140;
constexpr double kCos63 = 0.45399049973954679156;
constexpr double kSin63 = 0.89100652418836786236;

double seventh(double x) {
    const double x2 = x * x;
    return x2 * x2 * x2 * x;
}

// A hue angle in degrees, 0 to 360; 0 for a colour without chroma.
double hueOf(double b, double a) {
    if (a == 0 && b == 0) return 0;
    const double h = std::atan2(b, a) / kDegree;
    // atan2 gives -180 to 180, so -90 becomes 270.
    return h < 0 ? h + 360 : h;
}

}  // namespace

double ciede2000(Lab first, Lab second) {
    const double c1 = std::sqrt(first.a * first.a + first.b * first.b);
    const double c2 = std::sqrt(second.a * second.a + second.b * second.b);
    const double cMean7 = seventh((c1 + c2) / 2);
    // Near 0.5 for greys and falling towards 0 as chroma grows (about 0.146 at a mean of 25), so a
    // is stretched mostly for dull colours.
    const double g = 0.5 * (1 - std::sqrt(cMean7 / (cMean7 + kPow25To7)));
    const double a1 = (1 + g) * first.a;
    const double a2 = (1 + g) * second.a;
    const double c1p = std::sqrt(a1 * a1 + first.b * first.b);
    const double c2p = std::sqrt(a2 * a2 + second.b * second.b);
    const double h1 = hueOf(first.b, a1);
    const double h2 = hueOf(second.b, a2);

    const double dL = second.l - first.l;
    const double dC = c2p - c1p;
    // Where either colour has no chroma its hue counts for nothing.
    const bool hues = c1p * c2p != 0;
    // Taken the short way round: hues 350 and 10 give -340, then 20.
    double dh = hues ? h2 - h1 : 0;
    if (dh > 180) {
        dh -= 360;
    } else if (dh < -180) {
        dh += 360;
    }
    const double dH = 2 * std::sqrt(c1p * c2p) * std::sin(dh * kDegree / 2);

    const double lMean = (first.l + second.l) / 2;
    const double cMeanP = (c1p + c2p) / 2;
    double hMean = h1 + h2;
    if (hues) {
        // Hues 350 and 10 sum to 360, which becomes 0, so the mean is 0 and not the opposite hue
        // 180. Without chroma on one side, that hue is 0 and the sum is already the other's, so it
        // isn't halved.
        if (std::fabs(h1 - h2) > 180) hMean += hMean < 360 ? 360 : -360;
        hMean /= 2;
    }
    // T's four cosines from the cosine and sine of the mean hue alone.
    const double cosMean = std::cos(hMean * kDegree);
    const double sinMean = std::sin(hMean * kDegree);
    const double cos2 = 2 * cosMean * cosMean - 1;
    const double sin2 = 2 * sinMean * cosMean;
    const double cos3 = cosMean * (4 * cosMean * cosMean - 3);
    const double sin3 = sinMean * (3 - 4 * sinMean * sinMean);
    const double cos4 = 2 * cos2 * cos2 - 1;
    const double sin4 = 2 * sin2 * cos2;
    // The bracketed sums are cos(h - 30), cos(3h + 6) and cos(4h - 63), expanded.
    const double t = 1 - 0.17 * (cosMean * kCos30 + sinMean * kSin30) + 0.24 * cos2 +
                     0.32 * (cos3 * kCos6 - sin3 * kSin6) - 0.20 * (cos4 * kCos63 + sin4 * kSin63);
    const double hOff = (hMean - 275) / 25;
    const double dTheta = 30 * std::exp(-hOff * hOff);
    const double cMeanP7 = seventh(cMeanP);
    const double rC = 2 * std::sqrt(cMeanP7 / (cMeanP7 + kPow25To7));
    const double lOff = (lMean - 50) * (lMean - 50);
    // 1 at a mean lightness of 50, about 1.75 at 0 or 100.
    const double sL = 1 + 0.015 * lOff / std::sqrt(20 + lOff);
    const double sC = 1 + 0.045 * cMeanP;
    const double sH = 1 + 0.015 * cMeanP * t;
    const double rT = -std::sin(2 * dTheta * kDegree) * rC;
    const double l = dL / sL;
    const double c = dC / sC;
    const double h = dH / sH;
    // rT lies between -2 and 0, so the coupling can't outweigh c * c + h * h. The signs of dC and
    // dH matter only here, and swapping the colours flips both.
    return std::sqrt(l * l + c * c + h * h + rT * c * h);
}
