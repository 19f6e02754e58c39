/*
 * Palette chunks are reached by walking: a chunk's place is known only from the size words of
 * those before it, so a PaletteCursor carries the position and checkChunkHere must pass each chunk
 * before the walk steps over it. nextPalette reads one palette and advances, readPalette skips
 * ahead to a single one, and readPalettes collects the level for findPalette to answer from
 * without the stream. Failures travel as PaletteResult values, which paletteReason turns into
 * words. appendPalette writes the layout the readers expect.
 */
#include "level/palette.h"

#include "io/little_endian.h"
#include "io/stream_io.h"
#include "level/texture_id.h"

#include <utility>

namespace {

// The words at a chunk's start.
struct ChunkHead {
    std::uint32_t size = 0;
    std::uint32_t coloursUsed = 0;
    std::uint32_t hash = 0;
};

// Starts with chunk equal to number, meaning the status is about the palette asked for.
// readPalette and findPalette change number alone when an earlier chunk is to blame.
PaletteResult resultFor(std::uint32_t number, PaletteStatus status) {
    PaletteResult result;
    result.status = status;
    result.number = number;
    result.chunk = number;
    return result;
}

// Reads the head of the chunk at the cursor and checks that a walk can step
// over it: the head inside the file, a size that moves on, and the size's
// bytes inside the file. Status read where it can.
PaletteResult checkChunkHere(const PaletteCursor& c, ChunkHead& head) {
    PaletteResult result = resultFor(c.number, PaletteStatus::read);
    if (!c.readable) {
        result.status = PaletteStatus::unreadable;
        return result;
    }
    // The position is compared first so that the unsigned subtraction can't wrap. With 100 bytes
    // in the file and a chunk at 90, 10 remain, fewer than the 12 of a head.
    if (c.position > c.fileSize || kColoursField > c.fileSize - c.position) {
        result.status = PaletteStatus::pastFileEnd;
        return result;
    }
    unsigned char bytes[kColoursField];
    if (!readAt(*c.pid, c.position, bytes, sizeof bytes)) {
        result.status = PaletteStatus::unreadable;
        return result;
    }
    head.size = get32le(bytes + kChunkSizeField);
    head.coloursUsed = get32le(bytes + kColoursUsedField);
    head.hash = get32le(bytes + kPaletteHashField);
    // Copied before the size is judged, because chunkFault quotes these numbers for refused chunks
    // too.
    result.size = head.size;
    result.coloursUsed = head.coloursUsed;
    // A step of 0 would read the same chunk again under the next number, and one below 12 would
    // land inside this head.
    if (head.size < kColoursField) {
        result.status = PaletteStatus::sizeTooSmall;
    } else if (head.size > c.fileSize - c.position) {
        result.status = PaletteStatus::pastFileEnd;
    }
    return result;
}

std::string colourCount(std::uint32_t n) {
    return std::to_string(n) + (n == 1 ? " colour" : " colours");
}

// What is wrong with the chunk, after "palette N ".
std::string chunkFault(const PaletteResult& r) {
    switch (r.status) {
        case PaletteStatus::pastFileEnd:
            return "runs past the end of the PID file";
        case PaletteStatus::sizeTooSmall:
            // sizeTooSmall covers two cases, told apart by the size itself: 8 is below the 12-byte
            // head, while 20 holds the head but not 3 colours, which need 12 + 4 x 3 = 24.
            return "claims " + std::to_string(r.size) + " bytes, too few for its " +
                   (r.size < kColoursField ? std::string("header") : colourCount(r.coloursUsed));
        case PaletteStatus::tooManyColours:
            return "claims " + colourCount(r.coloursUsed);
        default:
            return "";
    }
}

}  // namespace

Palette greyPalette() {
    Palette grey;
    for (std::uint32_t i = 0; i < kMaxPaletteColours; ++i) {
        const auto level = static_cast<std::uint8_t>(i);
        grey.colours.push_back(Colour{level, level, level});
    }
    return grey;
}

std::uint32_t paletteHash(const Palette& palette) {
    std::uint32_t crc = 0;
    for (const Colour& colour : palette.colours) {
        const unsigned char stored[kColourSize] = {colour.blue, colour.green, colour.red, 0};
        // Each call continues from the previous value, so the result covers the whole table in
        // order; a palette without colours gives 0.
        crc = crc32(stored, sizeof stored, crc);
    }
    return crc;
}

bool operator==(const PaletteResult& a, const PaletteResult& b) {
    return a.status == b.status && a.number == b.number && a.chunk == b.chunk && a.size == b.size &&
           a.coloursUsed == b.coloursUsed;
}

std::string paletteReason(const PaletteResult& r) {
    const std::string number = std::to_string(r.number);
    switch (r.status) {
        case PaletteStatus::read:
            return "palette " + number + " of " + colourCount(r.coloursUsed);
        case PaletteStatus::noPalette:
            return "the block has no palette";
        case PaletteStatus::notInLevel:
            return "the level has no palette " + number;
        case PaletteStatus::unreadable:
            return "the PID file can't be read";
        case PaletteStatus::pastFileEnd:
        case PaletteStatus::sizeTooSmall:
        case PaletteStatus::tooManyColours:
            break;
    }
    if (r.chunk == r.number) return "palette " + number + " " + chunkFault(r);
    return "palette " + number + " lies behind palette " + std::to_string(r.chunk) + ", which " +
           chunkFault(r);
}

PaletteCursor palettesOf(std::istream& pid, const DirectoryHeader& header) {
    PaletteCursor c;
    c.pid = &pid;
    // When the length can't be found, readable stays false and checkChunkHere reports unreadable
    // before touching the stream.
    c.readable = streamLength(pid, c.fileSize);
    c.position = header.paletteOffset;
    c.count = header.paletteCount;
    return c;
}

PaletteResult nextPalette(PaletteCursor& c, Palette& out) {
    if (c.number >= c.count) return resultFor(c.number, PaletteStatus::notInLevel);
    ChunkHead head;
    PaletteResult result = checkChunkHere(c, head);
    if (result.status != PaletteStatus::read) return result;

    // Checked before the buffer is sized, which keeps it to at most 256 x 4 = 1024 bytes whatever
    // the file claims.
    if (head.coloursUsed > kMaxPaletteColours) {
        // The spare slot isn't demanded: 3 colours pass with a size of 24 as well as with the 28
        // that appendPalette writes.
        result.status = PaletteStatus::tooManyColours;
    } else if (head.size < kColoursField + std::uint64_t{kColourSize} * head.coloursUsed) {
        result.status = PaletteStatus::sizeTooSmall;
    } else {
        std::vector<unsigned char> bytes(kColourSize * head.coloursUsed);
        // A chunk with no colours counts as read and gives an empty palette, without a second
        // read.
        if (!bytes.empty() &&
            !readAt(*c.pid, c.position + kColoursField, bytes.data(), bytes.size())) {
            result.status = PaletteStatus::unreadable;
            // Returns before the cursor moves, unlike the two refusals above, which fall through
            // to the step below.
            return result;
        }
        Palette palette;
        palette.hash = head.hash;
        for (std::size_t at = 0; at < bytes.size(); at += kColourSize) {
            palette.colours.push_back(Colour{bytes[at], bytes[at + 1], bytes[at + 2]});
        }
        // Replaced only once all colours are in, so a failed read leaves the caller's palette
        // alone.
        out = std::move(palette);
    }
    // Steps by the size word, not by the colours read, so extra bytes after the colours are passed
    // over.
    c.position += head.size;
    ++c.number;
    return result;
}

PaletteResult readPalette(std::istream& pid, const DirectoryHeader& header, std::uint32_t number,
                          Palette& out) {
    if (number == kNoPalette) return resultFor(number, PaletteStatus::noPalette);
    if (number >= header.paletteCount) return resultFor(number, PaletteStatus::notInLevel);
    PaletteCursor c = palettesOf(pid, header);
    // Only the heads of earlier chunks are checked here, so one with too many colours doesn't
    // block the palettes behind it.
    while (c.number < number) {
        ChunkHead head;
        PaletteResult step = checkChunkHere(c, head);
        if (step.status != PaletteStatus::read) {
            // chunk keeps the palette where the walk stuck: asking for 5 when 2 can't be passed
            // gives number 5, chunk 2.
            step.number = number;
            return step;
        }
        c.position += head.size;
        ++c.number;
    }
    return nextPalette(c, out);
}

LevelPalettes readPalettes(std::istream& pid, const DirectoryHeader& header) {
    LevelPalettes all;
    all.count = header.paletteCount;
    PaletteCursor c = palettesOf(pid, header);
    while (c.number < c.count) {
        const std::uint32_t before = c.number;
        LevelPalette slot;
        slot.result = nextPalette(c, slot.palette);
        // An unmoved cursor is the sign that the walk is stuck. The status can't tell, as
        // sizeTooSmall occurs both with and without a step.
        if (c.number == before) {
            all.stop = slot.result;
            break;
        }
        all.walked.push_back(std::move(slot));
    }
    return all;
}

// The pointer handed back leads into all.walked, so it holds only while that vector lives
// unchanged.
PaletteResult findPalette(const LevelPalettes& all, std::uint32_t number, const Palette*& palette) {
    palette = nullptr;
    if (number == kNoPalette) return resultFor(number, PaletteStatus::noPalette);
    if (number >= all.count) return resultFor(number, PaletteStatus::notInLevel);
    if (number < all.walked.size()) {
        const LevelPalette& slot = all.walked[number];
        if (slot.result.status == PaletteStatus::read) palette = &slot.palette;
        return slot.result;
    }
    // A number below count but not in walked means the walk stopped early, so stop is filled in.
    // For the palette it stopped at, number and chunk stay equal.
    PaletteResult behind = all.stop;
    behind.number = number;
    return behind;
}

void appendPalette(std::vector<unsigned char>& bytes, const Palette& palette) {
    const std::size_t at = bytes.size();
    const std::size_t coloursUsed = palette.colours.size();
    const std::size_t size = kColoursField + kColourSize * coloursUsed + kChunkSpareSize;
    // The zero fill also supplies the spare slot. Pointers into bytes are taken only after this,
    // since resizing may move the buffer; 3 colours add 12 + 12 + 4 = 28 bytes.
    bytes.resize(at + size, 0);
    put32le(bytes.data() + at + kChunkSizeField, static_cast<std::uint32_t>(size));
    put32le(bytes.data() + at + kColoursUsedField, static_cast<std::uint32_t>(coloursUsed));
    put32le(bytes.data() + at + kPaletteHashField, palette.hash);
    unsigned char* colour = bytes.data() + at + kColoursField;
    for (const Colour& c : palette.colours) {
        colour[0] = c.blue;
        colour[1] = c.green;
        colour[2] = c.red;
        colour[3] = 0;
        colour += kColourSize;
    }
}
