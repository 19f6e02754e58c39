#include "level/journal.h"

#include "io/little_endian.h"
#include "level/texture_id.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t kSpanHeaderSize = 16;
constexpr std::size_t kCrcSize = 4;

}  // namespace

std::vector<unsigned char> journalBytes(const Journal& journal) {
    std::vector<unsigned char> out(std::begin(kJournalMagic), std::end(kJournalMagic));
    append64le(out, journal.swapSize);
    append64le(out, journal.identityVolume);
    append64le(out, journal.identityIndex);
    append64le(out, static_cast<std::uint64_t>(journal.lastWrite.value_or(0)));
    append32le(out, journal.lastWrite ? 1 : 0);
    append32le(out, static_cast<std::uint32_t>(journal.kept.spans.size()));
    for (const KeptBytes::Span& span : journal.kept.spans) {
        append64le(out, span.begin);
        append64le(out, span.bytes.size());
        out.insert(out.end(), span.bytes.begin(), span.bytes.end());
    }
    append32le(out, crc32(out.data(), out.size()));
    return out;
}

std::optional<Journal> readJournal(const unsigned char* bytes, std::size_t size) {
    if (size < kJournalHeaderSize + kCrcSize ||
        std::memcmp(bytes, kJournalMagic, sizeof kJournalMagic) != 0) {
        return std::nullopt;
    }
    const std::size_t body = size - kCrcSize;
    if (crc32(bytes, body) != get32le(bytes + body)) return std::nullopt;
    Journal journal;
    journal.swapSize = get64le(bytes + 8);
    journal.identityVolume = get64le(bytes + 16);
    journal.identityIndex = get64le(bytes + 24);
    const auto time = static_cast<std::int64_t>(get64le(bytes + 32));
    const std::uint32_t timeKnown = get32le(bytes + 40);
    if (timeKnown > 1) return std::nullopt;
    if (timeKnown == 1) journal.lastWrite = time;
    const std::uint32_t spans = get32le(bytes + 44);
    std::size_t at = kJournalHeaderSize;
    std::uint64_t end = 0;  // where the span before ends in the SWP file
    for (std::uint32_t i = 0; i < spans; ++i) {
        if (body - at < kSpanHeaderSize) return std::nullopt;
        const std::uint64_t begin = get64le(bytes + at);
        const std::uint64_t length = get64le(bytes + at + 8);
        at += kSpanHeaderSize;
        // By their offsets, none overlapping, all inside the file; the
        // checks come before the subtractions they guard.
        if ((i > 0 && begin < end) || begin > journal.swapSize ||
            length > journal.swapSize - begin || length > body - at) {
            return std::nullopt;
        }
        KeptBytes::Span span;
        span.begin = begin;
        span.bytes.assign(bytes + at, bytes + at + length);
        journal.kept.spans.push_back(std::move(span));
        at += static_cast<std::size_t>(length);
        end = begin + length;
    }
    if (at != body) return std::nullopt;
    return journal;
}
