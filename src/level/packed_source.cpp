#include "level/packed_source.h"

#include "io/little_endian.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::uint32_t kRingSize = 4096;
constexpr std::uint32_t kRingMask = kRingSize - 1;
constexpr std::uint32_t kMinMatch = 3;
constexpr std::uint32_t kMaxMatch = 18;
constexpr unsigned kItemsPerFlag = 8;
// The most bytes one byte of a stream can unpack to: a match's two give 18.
constexpr std::uint64_t kMostOutPerIn = kMaxMatch / 2;
constexpr std::size_t kSzddModeAt = 8;
constexpr std::size_t kSzddLengthAt = 10;

// How a form's ring starts. A ring whose top is unwritten (.spz) has its
// bytes from start to the ring's end undefined until the stream writes them.
struct RingStart {
    unsigned char fill;
    std::uint32_t start;
    bool topUnwritten;
};
constexpr RingStart kSpzRing{0x00, kRingSize - kMaxMatch, true};
constexpr RingStart kSzddRing{0x20, 0xFF0, false};

bool endsWithNoCase(std::string_view name, std::string_view ending) {
    if (name.size() < ending.size()) return false;
    const std::string_view tail = name.substr(name.size() - ending.size());
    for (std::size_t i = 0; i < ending.size(); ++i) {
        const char c =
            tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
        if (c != ending[i]) return false;
    }
    return true;
}

// ---- Unpacking

// What one stream unpacks to.
struct Decoded {
    UnpackFault fault = UnpackFault::none;
    std::uint64_t produced = 0;
    std::uint64_t at = 0;  // offset in the file of the item at fault
};

// Unpacks the stream in[0..n), which lies at file offset base, keeping the
// first bytes of what it produces in out, as many as out has room for (the
// rest is only counted).
Decoded decode(const unsigned char* in, std::size_t n, std::size_t base, const RingStart& form,
               std::vector<unsigned char>& out) {
    unsigned char ring[kRingSize];
    std::memset(ring, form.fill, sizeof ring);
    const std::uint64_t kept = out.size();
    // Ring bytes at start and above are unwritten until this many are produced.
    const std::uint64_t untilWritten = form.topUnwritten ? kRingSize - form.start : 0;
    std::uint32_t r = form.start;
    std::uint64_t produced = 0;
    const auto emit = [&](unsigned char c) {
        ring[r] = c;
        r = (r + 1) & kRingMask;
        if (produced < kept) out[produced] = c;
        ++produced;
    };
    std::size_t i = 0;
    while (i < n) {
        const unsigned flags = in[i++];
        // The game's decoder stops cleanly wherever an item would start, so
        // a last group may hold fewer items than its flag byte has bits.
        for (unsigned bit = 0; bit < kItemsPerFlag && i < n; ++bit) {
            if (flags & (1u << bit)) {
                emit(in[i++]);
                continue;
            }
            if (n - i < 2) return Decoded{UnpackFault::endsInsideMatch, produced, base + i};
            const std::uint32_t b0 = in[i];
            const std::uint32_t b1 = in[i + 1];
            const std::uint32_t from = b0 | ((b1 & 0xF0u) << 4);
            const std::uint32_t length = (b1 & 0x0Fu) + kMinMatch;
            for (std::uint32_t k = 0; k < length; ++k) {
                const std::uint32_t q = (from + k) & kRingMask;
                if (produced < untilWritten && q >= form.start && q - form.start >= produced)
                    return Decoded{UnpackFault::readsUnwrittenRing, produced, base + i};
                emit(ring[q]);
            }
            i += 2;
        }
    }
    return Decoded{UnpackFault::none, produced, 0};
}

// Unpacks a stream whose header says its image has said bytes.
Unpacked unpackStream(SourceForm sourceForm, const RingStart& ring, std::uint64_t said,
                      const unsigned char* bytes, std::size_t size, std::size_t headerSize) {
    Unpacked result;
    result.form = sourceForm;
    result.said = said;
    if (said > kMaxUnpackedSize) {
        result.fault = UnpackFault::sizeTooBig;
        return result;
    }
    const std::size_t streamSize = size - headerSize;
    // Never more room than the stream can fill, whatever the header says.
    const std::uint64_t room = std::min<std::uint64_t>(said, kMostOutPerIn * streamSize);
    std::vector<unsigned char> image(static_cast<std::size_t>(room));
    const Decoded decoded = decode(bytes + headerSize, streamSize, headerSize, ring, image);
    result.got = decoded.produced;
    if (decoded.fault != UnpackFault::none) {
        result.fault = decoded.fault;
        result.at = decoded.at;
        return result;
    }
    if (decoded.produced != said) {
        result.fault = UnpackFault::sizeMismatch;
        return result;
    }
    result.image = std::move(image);
    return result;
}

// ---- Packing: the classic binary-tree LZSS encoder, greedy. Every string
// of up to 18 bytes that starts in the window is a node of a binary search
// tree, one tree for each first byte; inserting the current string walks
// down its tree and finds the longest match on the way.
//
// It works on the text in one run, filler then image: kFiller bytes of the
// ring's fill, which stand for the ring bytes just before its start (as the
// classic encoder, only those strings of the ring's first contents are
// nodes), then the image, then kMaxMatch zeros so that a key can always be
// read whole (no match is ever taken past the image's end).

constexpr std::size_t kFiller = kMaxMatch;
// How far back a match may start: the classic encoder's window, the ring
// less the bytes ahead of the write position.
constexpr std::size_t kWindow = kRingSize - kMaxMatch;
constexpr std::uint32_t kNil = kRingSize;
// Node numbers: 0..4095 the strings, by text position modulo 4096 (the
// window holds fewer); kNil none; kRoot + c the tree of first byte c.
constexpr std::uint32_t kRoot = kNil + 1;
constexpr std::uint32_t kNodes = kRoot + 256;

struct Tree {
    const unsigned char* text = nullptr;
    std::vector<std::uint32_t> smaller = std::vector<std::uint32_t>(kNodes, kNil);
    std::vector<std::uint32_t> larger = std::vector<std::uint32_t>(kNodes, kNil);
    std::vector<std::uint32_t> parent = std::vector<std::uint32_t>(kNodes, kNil);
    std::vector<std::size_t> position = std::vector<std::size_t>(kNodes, 0);
    std::uint32_t matchLength = 0;  // of the last string inserted
    std::size_t matchAt = 0;        // its text position
};

std::uint32_t nodeOf(std::size_t position) {
    return static_cast<std::uint32_t>(position & kRingMask);
}

// Puts new in old's place in the tree; old leaves it.
void replaceNode(Tree& tree, std::uint32_t old, std::uint32_t now) {
    tree.parent[now] = tree.parent[old];
    tree.smaller[now] = tree.smaller[old];
    tree.larger[now] = tree.larger[old];
    tree.parent[tree.smaller[old]] = now;
    tree.parent[tree.larger[old]] = now;
    const std::uint32_t up = tree.parent[old];
    if (tree.larger[up] == old) {
        tree.larger[up] = now;
    } else {
        tree.smaller[up] = now;
    }
    tree.parent[old] = kNil;
}

// Inserts the string at text position at and finds its longest match among
// the strings in the tree; a string equal to it in all 18 bytes is replaced
// by it, so that the nearer one is found from then on.
void insertString(Tree& tree, std::size_t at) {
    const unsigned char* key = tree.text + at;
    const std::uint32_t node = nodeOf(at);
    tree.position[node] = at;
    tree.smaller[node] = kNil;
    tree.larger[node] = kNil;
    tree.matchLength = 0;
    std::uint32_t p = kRoot + key[0];
    int cmp = 1;
    for (;;) {
        std::uint32_t& next = cmp >= 0 ? tree.larger[p] : tree.smaller[p];
        if (next == kNil) {
            next = node;
            tree.parent[node] = p;
            return;
        }
        p = next;
        const unsigned char* other = tree.text + tree.position[p];
        std::uint32_t i = 1;
        for (; i < kMaxMatch; ++i) {
            cmp = key[i] - other[i];
            if (cmp != 0) break;
        }
        if (i > tree.matchLength) {
            tree.matchAt = tree.position[p];
            tree.matchLength = i;
            if (i >= kMaxMatch) break;
        }
    }
    replaceNode(tree, p, node);
}

// Takes the string of node out of the tree, if it is in it.
void removeString(Tree& tree, std::uint32_t node) {
    if (tree.parent[node] == kNil) return;
    std::uint32_t q;
    if (tree.larger[node] == kNil) {
        q = tree.smaller[node];
    } else if (tree.smaller[node] == kNil) {
        q = tree.larger[node];
    } else {
        // The largest of the smaller ones takes its place.
        q = tree.smaller[node];
        if (tree.larger[q] != kNil) {
            do q = tree.larger[q];
            while (tree.larger[q] != kNil);
            tree.larger[tree.parent[q]] = tree.smaller[q];
            tree.parent[tree.smaller[q]] = tree.parent[q];
            tree.smaller[q] = tree.smaller[node];
            tree.parent[tree.smaller[node]] = q;
        }
        tree.larger[q] = tree.larger[node];
        tree.parent[tree.larger[node]] = q;
    }
    tree.parent[q] = tree.parent[node];
    const std::uint32_t up = tree.parent[node];
    if (tree.larger[up] == node) {
        tree.larger[up] = q;
    } else {
        tree.smaller[up] = q;
    }
    tree.parent[node] = kNil;
}

// Groups of items behind their flag bytes.
struct StreamWriter {
    std::vector<unsigned char>& out;
    std::size_t flagAt = 0;
    unsigned items = kItemsPerFlag;

    void startItem(bool literal) {
        if (items == kItemsPerFlag) {
            flagAt = out.size();
            out.push_back(0);
            items = 0;
        }
        if (literal) out[flagAt] = static_cast<unsigned char>(out[flagAt] | (1u << items));
        ++items;
    }
};

// Appends the stream of image[0..size) to out.
void encode(const unsigned char* image, std::size_t size, const RingStart& form,
            std::vector<unsigned char>& out) {
    if (size == 0) return;
    std::vector<unsigned char> text(kFiller + size + kMaxMatch, 0);
    std::memset(text.data(), form.fill, kFiller);
    std::memcpy(text.data() + kFiller, image, size);
    const std::size_t end = kFiller + size;
    // The ring position of text position t: the image starts at form.start.
    const auto ringOf = [&](std::size_t t) {
        return static_cast<std::uint32_t>((form.start - kFiller + t) & kRingMask);
    };

    Tree tree;
    tree.text = text.data();
    for (std::size_t back = 1; back <= kFiller; ++back) insertString(tree, kFiller - back);
    insertString(tree, kFiller);

    StreamWriter writer{out};
    std::size_t at = kFiller;
    while (at < end) {
        std::size_t length = std::min<std::size_t>(tree.matchLength, end - at);
        if (length < kMinMatch) {
            length = 1;
            writer.startItem(true);
            out.push_back(text[at]);
        } else {
            const std::uint32_t from = ringOf(tree.matchAt);
            writer.startItem(false);
            out.push_back(static_cast<unsigned char>(from & 0xFF));
            out.push_back(static_cast<unsigned char>(((from >> 4) & 0xF0) | (length - kMinMatch)));
        }
        for (std::size_t k = 0; k < length; ++k) {
            ++at;
            if (at > kWindow) removeString(tree, nodeOf(at - kWindow - 1));
            if (at < end) insertString(tree, at);
        }
    }
}

void checkPackable(std::size_t size) {
    if (size > kMaxUnpackedSize) throw std::length_error("image too big to pack");
}

}  // namespace

SourceForm sourceFormOf(std::string_view name, const unsigned char* first, std::size_t count) {
    if (endsWithNoCase(name, ".spz")) return SourceForm::spz;
    if (!endsWithNoCase(name, ".spp")) return SourceForm::plain;
    const bool magic =
        count >= sizeof kSzddMagic && std::memcmp(first, kSzddMagic, sizeof kSzddMagic) == 0;
    return magic ? SourceForm::szdd : SourceForm::plain;
}

Unpacked unpackSpz(const unsigned char* bytes, std::size_t size) {
    if (size < kSpzHeaderSize) {
        Unpacked result;
        result.form = SourceForm::spz;
        result.fault = UnpackFault::tooShortForHeader;
        result.got = size;
        return result;
    }
    return unpackStream(SourceForm::spz, kSpzRing, get32le(bytes), bytes, size, kSpzHeaderSize);
}

Unpacked unpackSzdd(const unsigned char* bytes, std::size_t size) {
    Unpacked result;
    result.form = SourceForm::szdd;
    const std::size_t magicBytes = std::min(size, sizeof kSzddMagic);
    if (magicBytes > 0 && std::memcmp(bytes, kSzddMagic, magicBytes) != 0) {
        result.fault = UnpackFault::noSzddMagic;
        return result;
    }
    if (size < kSzddHeaderSize) {
        result.fault = UnpackFault::tooShortForHeader;
        result.got = size;
        return result;
    }
    if (bytes[kSzddModeAt] != kSzddModeA) {
        result.fault = UnpackFault::notModeA;
        result.at = kSzddModeAt;
        result.got = bytes[kSzddModeAt];
        return result;
    }
    return unpackStream(SourceForm::szdd, kSzddRing, get32le(bytes + kSzddLengthAt), bytes, size,
                        kSzddHeaderSize);
}

std::string unpackReason(const Unpacked& unpacked) {
    const bool spz = unpacked.form == SourceForm::spz;
    const std::string says = spz ? "its size word says " : "its length says ";
    const std::string said = std::to_string(unpacked.said);
    switch (unpacked.fault) {
        case UnpackFault::none:
            return "";
        case UnpackFault::tooShortForHeader:
            return "it is too short for its header (" + std::to_string(unpacked.got) +
                   " bytes, the header has " +
                   std::to_string(spz ? kSpzHeaderSize : kSzddHeaderSize) + ")";
        case UnpackFault::noSzddMagic:
            return "it does not start with the SZDD magic";
        case UnpackFault::notModeA: {
            static const char kHex[] = "0123456789ABCDEF";
            const std::string mode = {kHex[(unpacked.got >> 4) & 0xF], kHex[unpacked.got & 0xF]};
            return "it is not SZDD mode A (its mode byte is 0x" + mode + ")";
        }
        case UnpackFault::sizeTooBig:
            return says + said + " bytes, above the limit of " + std::to_string(kMaxUnpackedSize);
        case UnpackFault::endsInsideMatch:
            return "it ends inside a match (at byte " + std::to_string(unpacked.at) + ")";
        case UnpackFault::readsUnwrittenRing:
            return "a match reads ring bytes never written (at byte " +
                   std::to_string(unpacked.at) + ")";
        case UnpackFault::sizeMismatch:
            return says + said + " bytes but it unpacks to " + std::to_string(unpacked.got);
    }
    return "";
}

std::vector<unsigned char> packSpz(const unsigned char* image, std::size_t size) {
    checkPackable(size);
    std::vector<unsigned char> out;
    out.reserve(kSpzHeaderSize + size + size / kItemsPerFlag + 1);
    append32le(out, static_cast<std::uint32_t>(size));
    encode(image, size, kSpzRing, out);
    return out;
}

std::vector<unsigned char> packSzdd(const unsigned char* image, std::size_t size,
                                    const unsigned char* header) {
    checkPackable(size);
    std::vector<unsigned char> out(header, header + kSzddKeptHeaderSize);
    out.reserve(kSzddHeaderSize + size + size / kItemsPerFlag + 1);
    append32le(out, static_cast<std::uint32_t>(size));
    encode(image, size, kSzddRing, out);
    return out;
}
