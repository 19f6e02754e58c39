/*
 * Prints a texture directory as a table of padded columns in one forward walk. listEntries reads
 * an entry at a time, appendEntry adds its line to a string, and flush sends that string on when
 * it has grown to about 64 KB and once more at the end. A ChainPlace carried from entry to entry
 * numbers the mip entries, so they have to come in directory order. headerLine and appendEntry
 * share the widths and must agree on the optional columns, or headings and values no longer line
 * up.
 */
#include "export/list.h"

#include "level/block_layout.h"
#include "level/texture_entry.h"

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

namespace {

// Column widths; the size column is the width, " x " and the height.
constexpr std::size_t kBlockWidth = 7;
constexpr std::size_t kSideWidth = 5;
constexpr std::size_t kDepthWidth = 5;
constexpr std::size_t kChainWidth = 16;
constexpr std::size_t kPaletteWidth = 7;
constexpr std::size_t kTransparentWidth = 11;
constexpr std::size_t kBumpWidth = 4;
constexpr std::size_t kIdWidth = 8;
constexpr std::size_t kSwpWidth = 3;
constexpr std::string_view kGap = "  ";

// The table goes out in pieces of about this size.
constexpr std::size_t kPieceSize = 64 * 1024;

void right(std::string& line, std::string_view value, std::size_t width) {
    if (value.size() < width) line.append(width - value.size(), ' ');
    line.append(value);
}

void left(std::string& line, std::string_view value, std::size_t width) {
    line.append(value);
    if (value.size() < width) line.append(width - value.size(), ' ');
}

// A number in decimal, or in hex of 8 digits, in buffer.
std::string_view decimal(char (&buffer)[16], std::uint32_t n) {
    // The view points into buffer, so it holds until the next number is written there. The largest
    // 32-bit value has 10 digits, so to_chars can't run out of room.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
    return std::string_view(buffer, static_cast<std::size_t>(end - buffer));
}

std::string_view hex8(char (&buffer)[16], std::uint32_t n) {
    constexpr char kDigits[] = "0123456789abcdef";
    // Filled from the last digit back, which keeps the leading zeros: 0xabcd gives "0000abcd".
    for (int i = 7; i >= 0; --i) {
        buffer[i] = kDigits[n & 0xF];
        n >>= 4;
    }
    return std::string_view(buffer, 8);
}

std::string_view yesOrNot(std::uint32_t flag) {
    return flag != 0 ? "yes" : "-";
}

std::string headerLine(bool withSwp, bool withName) {
    std::string line;
    right(line, "block", kBlockWidth);
    line += kGap;
    // "size" over the x.
    left(line, "    size", 2 * kSideWidth + 3);
    line += kGap;
    right(line, "depth", kDepthWidth);
    line += kGap;
    left(line, "chain", kChainWidth);
    line += kGap;
    right(line, "palette", kPaletteWidth);
    line += kGap;
    left(line, "transparent", kTransparentWidth);
    line += kGap;
    left(line, "bump", kBumpWidth);
    line += kGap;
    // Padded only when another column follows; as the last one it is added bare below, so the line
    // ends without blanks.
    if (withSwp || withName) left(line, "id", kIdWidth);
    if (withSwp) {
        line += kGap;
        left(line, "swp", withName ? kSwpWidth : 0);
    }
    if (withName) {
        line += kGap;
        line += "name";
    }
    if (!withSwp && !withName) line += "id";
    line += '\n';
    return line;
}

// Whether the block's rows lie inside a SWP file of that length: "yes",
// "no", or "-" where the question has no answer.
std::string_view insideSwp(const TextureEntry& e, std::uint64_t length) {
    if ((e.depth != kIndexDepth && e.depth != kIndexBumpDepth) || e.width == 0 || e.height == 0) {
        return "-";
    }
    return endsWithin(layoutOf(e), length) ? "yes" : "no";
}

// Where the entry stands in its chain: the last texture before it and how
// many entries after that one it comes.
struct ChainPlace {
    bool seenTexture = false;
    std::uint32_t texture = 0;
    std::uint32_t level = 0;
};

void appendEntry(std::string& line, std::uint32_t number, const TextureEntry& e, ChainPlace& place,
                 std::optional<std::uint64_t> swpLength, const ListMarks& marks) {
    // Reused for one number after another: right and left copy the digits into the line before the
    // next number overwrites them.
    char buffer[16];
    char other[16];
    right(line, decimal(buffer, number), kBlockWidth);
    line += kGap;
    right(line, decimal(buffer, e.width), kSideWidth);
    line += " x ";
    left(line, decimal(buffer, e.height), kSideWidth);
    line += kGap;
    right(line, decimal(buffer, e.depth), kDepthWidth);
    line += kGap;
    // A mipFlag of 0 starts the count anew. With no undrawn parents, flags 1, 0, 1, 1 for entries
    // 0 to 3 give "mip 1 of -", "texture", "mip 1 of 1" and "mip 2 of 1".
    if (e.mipFlag == 0) {
        place = ChainPlace{true, number, 0};
        left(line, isUndrawnParent(marks.parents, number) ? "undrawn parent" : "texture",
             kChainWidth);
    } else {
        ++place.level;
        std::string chain = "mip ";
        chain += decimal(buffer, place.level);
        chain += " of ";
        chain += place.seenTexture ? decimal(other, place.texture) : "-";
        left(line, chain, kChainWidth);
    }
    line += kGap;
    right(line, e.palette == kNoPalette ? std::string_view("-") : decimal(buffer, e.palette),
          kPaletteWidth);
    line += kGap;
    left(line, yesOrNot(e.transparent), kTransparentWidth);
    line += kGap;
    left(line, yesOrNot(e.bumpMap), kBumpWidth);
    line += kGap;
    line += hex8(buffer, e.textureId);
    if (swpLength) {
        line += kGap;
        // As the last column it gets width 0, which adds no padding.
        left(line, insideSwp(e, *swpLength), marks.names != nullptr ? kSwpWidth : 0);
    }
    if (marks.names != nullptr) {
        const CheckedName* name = nameOf(*marks.names, e.textureId);
        line += kGap;
        line += listedName(name != nullptr ? name->texture : std::string());
    }
    line += '\n';
}

// Writes the piece out; false when the write failed.
bool flush(std::string& piece, std::ostream& out) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    // Pushes buffered bytes out now, so that a failed write shows in the stream's state tested
    // below.
    out.flush();
    piece.clear();
    return static_cast<bool>(out);
}

}  // namespace

std::string listedName(const std::string& name) {
    if (name.empty()) return "-";
    std::string shown = name;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // As a signed char, a byte of 0x80 or more would be negative and so below 0x20; unsigned,
        // the bytes of UTF-8 letters pass unchanged.
        const auto c = static_cast<unsigned char>(shown[i]);
        if (c < 0x20 || c == 0x7F || (c == ' ' && i > 0 && name[i - 1] == ' ')) shown[i] = '?';
    }
    return shown;
}

ListEnd listEntries(std::istream& pid, const DirectoryHeader& header,
                    std::optional<std::uint64_t> swpLength, const ListMarks& marks,
                    std::ostream& out, EntryFault& fault) {
    std::string piece = headerLine(swpLength.has_value(), marks.names != nullptr);
    piece.reserve(kPieceSize + 256);
    EntryCursor cursor = entriesOf(pid, header);
    ChainPlace place;
    for (std::uint32_t n = 0; n < header.textureCount; ++n) {
        TextureEntry entry;
        if (!nextEntry(cursor, entry, fault)) {
            // The lines before the bad entry still go out, and a failed write outranks the bad
            // entry in the result.
            return flush(piece, out) ? ListEnd::badEntry : ListEnd::outputFailed;
        }
        appendEntry(piece, n, entry, place, swpLength, marks);
        // Tested after a whole line is added, so a piece ends at a line's end and may pass
        // kPieceSize by part of a line.
        if (piece.size() >= kPieceSize && !flush(piece, out)) return ListEnd::outputFailed;
    }
    return flush(piece, out) ? ListEnd::listed : ListEnd::outputFailed;
}
