/*
 * Finds the run in a single pass without storing entries: each one read lengthens the run or
 * restarts it, so whatever stands after the last entry is the answer.
 */
#include "level/parent_entries.h"

bool isParentLike(const TextureEntry& entry) {
    return entry.bumpMap != 0 && entry.colour == kParentColour && entry.mipFlag == 0;
}

void takeEntry(UndrawnParents& run, std::uint32_t number, const TextureEntry& entry) {
    if (!isParentLike(entry)) {
        // Empty but placed just after this entry: after ordinary entry 2 the run is {3, 3}, and a
        // parent-like entry 3 makes it {3, 4}.
        run = {number + 1, number + 1};
    } else if (run.end == number) {
        run.end = number + 1;
    } else {
        run = {number, number + 1};
    }
}

bool isUndrawnParent(const UndrawnParents& run, std::uint32_t number) {
    return number >= run.first && number < run.end;
}

UndrawnParents undrawnParents(std::istream& pid, const DirectoryHeader& header, EntryFault& fault) {
    UndrawnParents run;
    EntryCursor cursor = entriesOf(pid, header);
    for (std::uint32_t n = 0; n < header.textureCount; ++n) {
        TextureEntry entry;
        if (!nextEntry(cursor, entry, fault)) {
            // A failed read can leave error bits that would make later reads fail.
            pid.clear();
            return {};
        }
        takeEntry(run, n, entry);
    }
    pid.clear();
    return run;
}
