#include "level/packed_source.h"

#include "io/little_endian.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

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
constexpr RingStart kSzddRing{0x20, 0xFF0, false};  // 4080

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

// ---- Packing: LZSS with hash chains and lazy matching. Each position's
// first 3 bytes are hashed; the positions of one hash are chained, nearest
// first, and a match is looked for along its chain. A match found is
// taken only when the next position has no longer one (else a literal goes
// first and the longer match is taken from there).
//
// It works on the text in one run: kFiller bytes of the ring's fill, which
// stand for the ring bytes just before its start (the ring's first bytes
// all hold the fill, so those few are as good as all of them), then the
// image, then kPadding zeros so that 8 bytes can be read from any position
// where a match may be (no match is ever taken past the image's end).

constexpr std::size_t kFiller = kMaxMatch;
constexpr std::size_t kPadding = 24;
// How far back a match may start: the ring less the bytes ahead of the
// write position, as the classic encoder's window.
constexpr std::size_t kWindow = kRingSize - kMaxMatch;
constexpr unsigned kHashBits = 14;
// The most positions of one chain looked at for a match; fewer after a
// match of kGoodLength is in hand. No match is looked for after one of
// kMaxMatch bytes (none can be longer).
constexpr unsigned kMaxChain = 256;
constexpr std::uint32_t kGoodLength = 8;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

struct Match {
    std::uint32_t length = 0;
    std::size_t at = 0;  // text position
};

struct Chains {
    const unsigned char* text = nullptr;
    std::vector<std::uint32_t> head =
        std::vector<std::uint32_t>(std::size_t{1} << kHashBits, kNone);
    std::vector<std::uint32_t> previous = std::vector<std::uint32_t>(kRingSize, kNone);
};

std::uint32_t hashAt(const unsigned char* p) {
    const std::uint32_t three = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
    return (three * 2654435761u) >> (32 - kHashBits);
}

void insertPosition(Chains& chains, std::size_t at) {
    std::uint32_t& head = chains.head[hashAt(chains.text + at)];
    chains.previous[at & kRingMask] = head;
    head = static_cast<std::uint32_t>(at);
}

// How many of the first limit bytes at a and b are the same.
std::uint32_t sameBytes(const unsigned char* a, const unsigned char* b, std::uint32_t limit) {
    for (std::uint32_t n = 0; n < limit; n += 8) {
        const std::uint64_t differ = get64le(a + n) ^ get64le(b + n);
        if (differ != 0) {
            return std::min(limit, n + static_cast<std::uint32_t>(__builtin_ctzll(differ) / 8));
        }
    }
    return limit;
}

// The longest match for position at of up to limit bytes, among the
// positions before it in the window; a length under kMinMatch is none.
Match longestMatch(const Chains& chains, std::size_t at, std::uint32_t limit,
                   std::uint32_t inHand) {
    Match best;
    if (limit < kMinMatch) return best;
    const unsigned char* key = chains.text + at;
    unsigned steps = inHand >= kGoodLength ? kMaxChain / 4 : kMaxChain;
    std::uint32_t candidate = chains.head[hashAt(key)];
    // A chain's positions fall as it goes; one that doesn't has been
    // overwritten, and one out of the window ends it.
    std::size_t before = at;
    while (candidate < before && at - candidate <= kWindow && steps-- > 0) {
        const unsigned char* other = chains.text + candidate;
        if (other[best.length] == key[best.length] || best.length == 0) {
            const std::uint32_t length = sameBytes(other, key, limit);
            if (length > best.length) {
                best = Match{length, candidate};
                if (length >= limit) break;
            }
        }
        before = candidate;
        candidate = chains.previous[candidate & kRingMask];
    }
    if (best.length < kMinMatch) best.length = 0;
    return best;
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

    void literal(unsigned char byte) {
        startItem(true);
        out.push_back(byte);
    }

    void match(std::uint32_t from, std::uint32_t length) {
        startItem(false);
        out.push_back(static_cast<unsigned char>(from & 0xFF));
        out.push_back(static_cast<unsigned char>(((from >> 4) & 0xF0) | (length - kMinMatch)));
    }
};

// Appends the stream of image[0..size) to out.
void encode(const unsigned char* image, std::size_t size, const RingStart& form,
            std::vector<unsigned char>& out) {
    if (size == 0) return;
    std::vector<unsigned char> text(kFiller + size + kPadding, 0);
    std::memset(text.data(), form.fill, kFiller);
    std::memcpy(text.data() + kFiller, image, size);
    const std::size_t end = kFiller + size;
    // The ring position of text position t: the image starts at form.start.
    const auto ringOf = [&](std::size_t t) {
        return static_cast<std::uint32_t>((form.start - kFiller + t) & kRingMask);
    };
    const auto limitAt = [&](std::size_t at) {
        return static_cast<std::uint32_t>(std::min<std::size_t>(kMaxMatch, end - at));
    };

    Chains chains;
    chains.text = text.data();
    for (std::size_t at = 0; at < kFiller; ++at) insertPosition(chains, at);

    StreamWriter writer{out};
    // The match found at the position before, not yet written.
    Match waiting;
    bool isWaiting = false;
    std::size_t at = kFiller;
    while (at < end) {
        Match here;
        if (!(isWaiting && waiting.length >= kMaxMatch))
            here = longestMatch(chains, at, limitAt(at), isWaiting ? waiting.length : 0);
        if (isWaiting && waiting.length >= kMinMatch && here.length <= waiting.length) {
            writer.match(ringOf(waiting.at), waiting.length);
            const std::size_t next = at - 1 + waiting.length;
            for (; at < next; ++at) insertPosition(chains, at);
            isWaiting = false;
            continue;
        }
        if (isWaiting) writer.literal(text[at - 1]);
        insertPosition(chains, at);
        waiting = here;
        isWaiting = true;
        ++at;
    }
    // The last position's match can't be longer than its one byte.
    if (isWaiting) writer.literal(text[at - 1]);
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
