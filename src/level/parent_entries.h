// The entries of the directory the game never draws: for a bump-mapped
// texture on a curved surface the game draws pieces made per polygon, whose
// IDs come from the geometry, and the texture's own "parent" entry, written
// last in the directory, is never drawn. Such an entry has the bump flag
// set, the constant colour 0xFFFFFFFF and an ID whose high word is 0, and
// stands in the run of such entries at the directory's end.
#pragma once

#include "level/directory.h"
#include "level/texture_entry.h"

#include <cstdint>
#include <istream>

constexpr std::uint32_t kParentColour = 0xFFFFFFFF;

// Whether the entry is as a bump map's parent entry is: the bump flag set,
// the constant colour kParentColour, the ID's high word (mipFlag) 0.
bool isParentLike(const TextureEntry& entry);

// The run of parent-like entries at the directory's end: blocks first to
// end - 1 (none where first == end).
struct UndrawnParents {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
};

// Takes entry `number` of a walk over the entries in order from 0: the run
// grows by it, or starts again after it. Once the walk has taken every
// entry, the run is the directory's.
void takeEntry(UndrawnParents& run, std::uint32_t number, const TextureEntry& entry);

// Whether block `number` is one of the run.
bool isUndrawnParent(const UndrawnParents& run, std::uint32_t number);

// The run of the directory the header describes, in one walk. Where an
// entry can't be read the directory's end isn't known: no run, and fault
// says why.
UndrawnParents undrawnParents(std::istream& pid, const DirectoryHeader& header, EntryFault& fault);
