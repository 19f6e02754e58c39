// A level's texture directory as a table, one line per entry, for a person
// to read and a script to take apart.
//
// The header line names the columns; each line after it is one entry:
//   block        its number
//   size         "W x H", the x's one under the other
//   depth        bits per pixel
//   chain        "texture", or "mip N of B" for the N-th entry after block
//                B, the last entry before it whose mipFlag is 0 ("mip N of -"
//                when none is)
//   palette      its palette number, "-" for none
//   transparent  "yes" or "-"
//   bump         "yes" or "-"
//   id           the texture ID's low word, 8 hex digits
//   swp          (with the SWP file) "yes" when every row of the block lies
//                inside the file, "no" when one doesn't, "-" for a block of
//                no pixels or of a depth other than 8 or 16
// Columns are separated by two blanks or more and values hold no two blanks
// in a row, so a line splits at every run of two or more blanks; a value
// wider than its column moves the rest of its line along.
#pragma once

#include "level/directory.h"

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>

enum class ListEnd {
    listed,        // every entry
    badEntry,      // an entry can't be read: fault tells where and why
    outputFailed,  // a write to out failed; the walk stopped there
};

// Writes the table of the directory the header describes, in one walk over
// its entries (0 to textureCount - 1), to out a piece at a time. swpLength,
// where given, is the SWP file's length, and the swp column is written. At a
// bad entry the lines before it are written.
ListEnd listEntries(std::istream& pid, const DirectoryHeader& header,
                    std::optional<std::uint64_t> swpLength, std::ostream& out, EntryFault& fault);
