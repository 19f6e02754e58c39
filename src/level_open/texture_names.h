// A level's texture names, from the GRF beside its PID file: NAME-130.pid
// has NAME.grf (the extension in any letter case) in its folder, plain or
// SZDD-packed (level/grf.h reads it). A name is only ever one whose CRC
// checks against the texture's ID; a GRF that can't be read or doesn't fit
// its layout gives none, and a note says why. The words name no program.
#pragma once

#include "level/grf.h"

#include <cstdint>
#include <string>
#include <vector>

// NAME of a PID file NAME-130.pid (any letter case of "-130.pid"); empty
// where the file isn't named so.
std::string levelNameOf(const std::string& pidPath);

// What the GRF beside a level's PID file gives.
struct LevelNames {
    std::string grfPath;  // the GRF as found, in the PID path's form; empty: none there
    std::string note;     // why it gives no names ("no texture names from P: ..."); empty: read
    TextureNames names;   // by the ID's low word
};

// The checked names of the IDs ids (each a texture ID's low word) from the
// GRF beside the PID file at pidPath (a path in the file functions' form).
// With no GRF there, no names and no note.
LevelNames levelTextureNames(const std::string& pidPath, const std::vector<std::uint32_t>& ids);
