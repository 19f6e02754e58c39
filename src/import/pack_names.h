// The names of a texture pack's files, as texloom-export --pack writes them:
// one picture per texture ID, for every level, or for one level where the
// levels differ. They are an import folder's names by texture ID
// (import/folder_names.h reads them):
//
//   XXXXXXXX.ext                 the texture whose ID's low word is XXXXXXXX
//   XXXXXXXX@NAME-130.ext        the same, for level NAME-130 only
//   XXXXXXXX[@NAME-130] ANYTHING.ext   either, a blank and a texture's name
//
// ext is png, bmp, tga, jpg or jpeg, in either case. Any other name is no
// picture of the pack (index.html, notes, a folder, a .bup).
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
