// The names of an import folder's files: what each says about where the file
// goes, as texloom-export names its files (N.bmp, N.bup) or by a texture's
// ID, and the names passed over.
//
//   N.bmp N.png N.tga N.jpg N.jpeg   block N's picture (N decimal)
//   N.bup                            block N's bump values
//   XXXXXXXX.ext                     the same for the top level of the texture
//                                    whose ID's low word is XXXXXXXX (exactly 8
//                                    hex digits: such a name is always an ID)
//   XXXXXXXX@NAME-130.ext            the same in the level NAME (NAME-130.pid)
//   XXXXXXXX NAME.ext                either of these, a blank after it: what
//   XXXXXXXX@NAME-130 NAME.ext       follows the blank is the texture's name
//                                    for a person to read, and isn't read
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
    std::string why;    // passedOver and refused: in words, for the file's line
    std::string level;  // textureId: NAME of an @NAME-130 part; empty for none
};

// What the file's name (without its folder) says.
FolderName classifyFolderName(const std::string& name);

// The name as a folder for one level, NAME (levelNameOf of its PID file),
// takes it: a file for another level (its @NAME-130 part, compared in any
// letter case) is passed over; any other name as it is.
FolderName forLevel(const FolderName& name, const std::string& level);
