// The names of a texture pack's files, as texloom-export --pack writes them:
// one picture per texture ID, for every level, or for one level where the
// levels differ.
//
//   XXXXXXXX.ext                 the texture whose ID's low word is XXXXXXXX
//                                (exactly 8 hex digits, either case)
//   XXXXXXXX@NAME-130.ext        the same, for level NAME-130 only
//   XXXXXXXX ANYTHING.ext        either of those, a blank and anything after
//   XXXXXXXX@NAME-130 ANYTHING.ext   it (a texture's name: "0a1b2c3d rock01.png")
//
// ext is png, bmp, tga, jpg or jpeg, in either case. A name that doesn't
// begin so with an ID is no picture of the pack (index.html, notes, a folder),
// nor is one of an ID with another extension.
#pragma once

#include <cstdint>
#include <string>

struct PackName {
    bool picture = false;  // false: passed over, why says why
    std::uint32_t id = 0;  // the texture ID's low word
    std::string level;     // NAME-130 as the name gives it; empty: every level
    std::string why;
};

PackName parsePackName(const std::string& name);
