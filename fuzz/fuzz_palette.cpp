// Any bytes as a PID file: the palette readers must neither crash nor read a
// byte past the file's end (the stream aborts when asked to), nor give more
// than 256 colours; a palette read gives as many colours as it says, a
// refused one leaves the palette given as it was, and one walk over all the
// palettes, a cursor and a walk for each palette all find the same.
#include "level/directory.h"
#include "level/palette.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

// The file's bytes behind a stream that aborts on any read past its end or
// any move beyond it: the readers must check first.
class StrictBuffer : public std::streambuf {
public:
    explicit StrictBuffer(std::string bytes) : bytes_(std::move(bytes)) {
        setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
    }

protected:
    int_type underflow() override { std::abort(); }

    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override {
        const off_type base = dir == std::ios_base::beg   ? 0
                              : dir == std::ios_base::cur ? gptr() - eback()
                                                          : static_cast<off_type>(bytes_.size());
        return seekpos(pos_type(base + off), which);
    }

    pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
        const off_type at = pos;
        if (at < 0 || at > static_cast<off_type>(bytes_.size())) std::abort();
        setg(bytes_.data(), bytes_.data() + at, bytes_.data() + bytes_.size());
        return pos;
    }

private:
    std::string bytes_;
};

constexpr std::uint32_t kCursorSteps = 64;
constexpr std::uint32_t kEntriesLooked = 8;

bool samePalette(const Palette& a, const Palette& b) {
    if (a.hash != b.hash || a.colours.size() != b.colours.size()) return false;
    for (std::size_t i = 0; i < a.colours.size(); ++i) {
        if (a.colours[i] != b.colours[i]) return false;
    }
    return true;
}

// A palette read alone, checked against the walk over all of them.
void readOne(std::istream& pid, const DirectoryHeader& header, const LevelPalettes& all,
             std::uint32_t number) {
    Palette got;
    got.colours.assign(3, Colour{1, 2, 3});
    got.hash = 0x5EED;
    const Palette before = got;
    const PaletteResult result = readPalette(pid, header, number, got);
    if (result.number != number) std::abort();
    if (got.colours.size() > kMaxPaletteColours) std::abort();
    if (result.status == PaletteStatus::read) {
        if (got.colours.size() != result.coloursUsed) std::abort();
    } else if (!samePalette(before, got)) {
        std::abort();
    }
    paletteReason(result);

    const Palette* found = nullptr;
    if (!(findPalette(all, number, found) == result)) std::abort();
    if ((found != nullptr) != (result.status == PaletteStatus::read)) std::abort();
    if (found != nullptr && !samePalette(*found, got)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // texloom's own header read may read past a short file: it reads a copy.
    std::istringstream plain(bytes, std::ios::in | std::ios::binary);
    DirectoryHeader header;
    if (!readDirectoryHeader(plain, header)) return 0;

    StrictBuffer buffer(bytes);
    std::istream pid(&buffer);
    readPaletteWords(pid, header);

    const LevelPalettes all = readPalettes(pid, header);
    if (all.walked.size() > header.paletteCount) std::abort();
    for (const LevelPalette& slot : all.walked) {
        if (slot.palette.colours.size() > kMaxPaletteColours) std::abort();
    }

    std::vector<std::uint32_t> numbers = {0,
                                          1,
                                          2,
                                          header.paletteCount - 1,
                                          header.paletteCount,
                                          static_cast<std::uint32_t>(all.walked.size()),
                                          kNoPalette};
    // The palettes the first entries name, read through the same strict stream.
    EntryCursor entries = entriesOf(pid, header);
    for (std::uint32_t n = 0; n < kEntriesLooked; ++n) {
        TextureEntry entry;
        EntryFault fault;
        if (!nextEntry(entries, entry, fault)) break;
        numbers.push_back(entry.palette);
    }
    for (std::uint32_t number : numbers) readOne(pid, header, all, number);

    // A cursor finds, palette by palette, what the walk over all found.
    PaletteCursor cursor = palettesOf(pid, header);
    for (std::uint32_t n = 0; n < kCursorSteps && n < all.walked.size(); ++n) {
        Palette got;
        const PaletteResult result = nextPalette(cursor, got);
        if (!(result == all.walked[n].result)) std::abort();
        if (result.status == PaletteStatus::read && !samePalette(got, all.walked[n].palette)) {
            std::abort();
        }
    }
    return 0;
}
