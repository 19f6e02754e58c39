// The names of an import folder's files: what each says about where the file
// goes, as texloom-export names its files (N.bmp, N.bup) or by a texture's
// ID, and the names passed over.
//
//   N.bmp N.png N.tga N.jpg N.jpeg   block N's picture (N decimal)
//   N.bup                            block N's bump values
//   XXXXXXXX.ext                     the same for the top level of the texture
//                                    whose ID's low word is XXXXXXXX (exactly 8
//                                    hex digits: such a name is always an ID)
//
// Extensions and hex digits in either case. Passed over: hidden files (a
// leading '.'), Thumbs.db, desktop.ini, index.html and *.part (the file
// managers' and browsers' own, a contact sheet's page, a download or
// export not finished). Every other name is refused.
#pragma once

#include <cstdint>
#include <string>

enum class NameKind {
    block,      // number is a block number
    textureId,  // number is a texture ID's low word
    passedOver,
    refused,
};

enum class FilePart { picture, bump };

struct FolderName {
    NameKind kind = NameKind::refused;
    std::uint32_t number = 0;
    FilePart part = FilePart::picture;
    std::string why;  // passedOver and refused: in words, for the file's line
};

FolderName classifyFolderName(const std::string& name);
