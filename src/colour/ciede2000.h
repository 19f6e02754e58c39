// CIEDE2000, the CIE's colour difference of 2000 (kL = kC = kH = 1), of two
// CIELAB colours, as Sharma, Wu and Dalal (2005) write it out.
#pragma once

struct Lab {
    double l = 0;
    double a = 0;
    double b = 0;
};

// The difference ΔE00 of two CIELAB colours; symmetric, 0 for a colour and
// itself.
double ciede2000(Lab first, Lab second);
