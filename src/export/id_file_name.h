// The names of files for an import folder by texture ID, as texloom-import
// reads them (import/folder_names.h): the ID's low word in 8 hex digits, an
// "@NAME-130" part for the level NAME where the folder holds more than one
// level's, then a blank and the texture's name for a person to read, and the
// extension:
//
//   5e2148f0 ring.png   5e2148f0@TestScene-130 ring.png
#pragma once

#include <cstdint>
#include <string>

// The leaf of a texture's name as a file name carries it: after its last
// '/' or '\', without its extension (from its last '.'), each character
// outside A-Z, a-z, 0-9, '_' and '-' as '_'. Empty for a name with no leaf.
std::string nameLeaf(const std::string& textureName);

// The file name of the texture of that ID: "@" and level (the level's PID
// file's name without ".pid", as "be-130") where level isn't empty, then
// textureName's leaf after a blank where it has one, and extension (with
// its '.', as ".png").
std::string idFileName(std::uint32_t id, const std::string& textureName,
                       const std::string& extension, const std::string& level = {});
