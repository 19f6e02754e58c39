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
    std::size_t size = kJournalHeaderSize + kCrcSize;
    for (const KeptBytes::Span& span : journal.kept.spans)
        size += kSpanHeaderSize + span.bytes.size();
    // Made at its size and filled in place: the old bytes are most of it,
    // copied once.
    std::vector<unsigned char> out(size);
    unsigned char* at = out.data();
    const auto put64 = [&](std::uint64_t word) {
        put32le(at, static_cast<std::uint32_t>(word & 0xFFFFFFFFu));
        put32le(at + 4, static_cast<std::uint32_t>(word >> 32));
        at += 8;
    };
    std::memcpy(at, kJournalMagic, sizeof kJournalMagic);
    at += sizeof kJournalMagic;
    put64(journal.swapSize);
    put64(journal.identityVolume);
    put64(journal.identityIndex);
    put64(static_cast<std::uint64_t>(journal.lastWrite.value_or(0)));
    put32le(at, journal.lastWrite ? 1 : 0);
    put32le(at + 4, static_cast<std::uint32_t>(journal.kept.spans.size()));
    at += 8;
    for (const KeptBytes::Span& span : journal.kept.spans) {
        put64(span.begin);
        put64(span.bytes.size());
        if (!span.bytes.empty()) std::memcpy(at, span.bytes.data(), span.bytes.size());
        at += span.bytes.size();
    }
    put32le(at, crc32(out.data(), size - kCrcSize));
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
