// A level's texture directory as a table, one line per entry, for a person
// to read and a script to take apart.
//
// The header line names the columns; each line after it is one entry:
//   block        its number
//   size         "W x H", the x's one under the other
//   depth        bits per pixel
//   chain        "texture", or "mip N of B" for the N-th entry after block
//                B, the last entry before it whose mipFlag is 0 ("mip N of -"
//                when none is), or "undrawn parent" for a bump map's parent
//                entry, which the game never draws (level/parent_entries.h)
//   palette      its palette number, "-" for none
//   transparent  "yes" or "-"
//   bump         "yes" or "-"
//   id           the texture ID's low word, 8 hex digits
//   swp          (with the SWP file) "yes" when every row of the block lies
//                inside the file, "no" when one doesn't, "-" for a block of
//                no pixels or of a depth other than 8 or 16
//   name         (where the level has a GRF) the texture's name as the GRF
//                gives it, its CRC checked against the ID; "-" for none.
//                A byte below 0x20 or 0x7F, and a blank after a blank, show
//                as '?'
// Columns are separated by two blanks or more and values hold no two blanks
// in a row, so a line splits at every run of two or more blanks; a value
// wider than its column moves the rest of its line along.
#pragma once

#include "level/directory.h"
#include "level/grf.h"
#include "level/parent_entries.h"

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>

enum class ListEnd {
    listed,        // every entry
    badEntry,      // an entry can't be read: fault tells where and why
    outputFailed,  // a write to out failed; the walk stopped there
};

// What the list shows beyond the entries' own fields.
struct ListMarks {
    const TextureNames* names = nullptr;  // the name column's names; nullptr: no name column
    UndrawnParents parents;               // the directory's undrawn parent entries
};

// Writes the table of the directory the header describes, in one walk over
// its entries (0 to textureCount - 1), to out a piece at a time. swpLength,
// where given, is the SWP file's length, and the swp column is written. At a
// bad entry the lines before it are written.
ListEnd listEntries(std::istream& pid, const DirectoryHeader& header,
                    std::optional<std::uint64_t> swpLength, const ListMarks& marks,
                    std::ostream& out, EntryFault& fault);

// A name as the list shows it: each byte below 0x20 and 0x7F, and each blank
// after a blank, as '?', so that it holds no two blanks in a row; "-" for
// an empty one.
std::string listedName(const std::string& name);
