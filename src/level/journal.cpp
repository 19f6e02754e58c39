/*
 * Turns a journal of kept file spans into bytes and back. journalRuns lays it out as a list of
 * byte runs, some in a buffer it fills and some the journal's own span bytes, and sums them as it
 * goes; journalBytes joins the runs into one block. readJournal checks such a block's length,
 * magic and checksum before it reads the fields, and gives nullopt at the first thing that doesn't
 * fit. The field offsets are written out separately in writer and reader, so the two must change
 * together.
 */
#include "level/journal.h"

#include "io/little_endian.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t kChecksumSize = kJournalChecksumSize;

// The zeros after a span's bytes, up to a multiple of 4 bytes: every run
// of the journal but its old bytes is then whole words of the checksum.
std::size_t paddingOf(std::size_t length) {
    // The outer % 4 turns the 4 that a whole length gives into 0: 5 bytes take 3 zeros, 8 take
    // none.
    return (4 - length % 4) % 4;
}

}  // namespace

// b adds up a's running totals, so the words' order counts: 1, 2 gives a = 3 and b = 4, but 2, 1
// gives b = 5. A last part of under 4 bytes is filled up to a word, so data may be split between
// calls only at whole words.
void addToJournalSum(JournalSum& sum, const unsigned char* bytes, std::size_t n) {
    std::uint64_t a = sum.a;
    std::uint64_t b = sum.b;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        a += get32le(bytes + i);
        b += a;
    }
    if (i < n) {
        unsigned char last[4] = {0, 0, 0, 0};
        std::memcpy(last, bytes + i, n - i);
        a += get32le(last);
        b += a;
    }
    sum = JournalSum{a, b};
}

std::uint64_t journalSumValue(const JournalSum& sum) {
    return (sum.b << 32) ^ sum.a;
}

std::uint64_t journalChecksum(const unsigned char* bytes, std::size_t n) {
    JournalSum sum;
    addToJournalSum(sum, bytes, n);
    return journalSumValue(sum);
}

JournalRuns journalRuns(const Journal& journal) {
    const std::vector<KeptBytes::Span>& spans = journal.kept.spans;
    std::size_t framing = kJournalHeaderSize + kChecksumSize;
    for (const KeptBytes::Span& span : spans)
        framing += kJournalSpanHeaderSize + paddingOf(span.bytes.size());
    JournalRuns out;
    // Sized in full before base is taken, because the runs point into this buffer and growing it
    // would leave them dangling.
    out.framing.assign(framing, 0);
    unsigned char* const base = out.framing.data();
    unsigned char* at = base;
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
    // This flag tells an unknown time from a known time of 0.
    put32le(at, journal.lastWrite ? 1 : 0);
    put32le(at + 4, static_cast<std::uint32_t>(spans.size()));
    at += 8;
    out.runs.emplace_back(base, kJournalHeaderSize);
    JournalSum sum;
    addToJournalSum(sum, base, kJournalHeaderSize);
    for (const KeptBytes::Span& span : spans) {
        unsigned char* const header = at;
        put64(span.begin);
        put64(span.bytes.size());
        out.runs.emplace_back(header, kJournalSpanHeaderSize);
        addToJournalSum(sum, header, kJournalSpanHeaderSize);
        // The run points at the journal's own bytes, so the journal must outlive the runs and stay
        // unchanged.
        if (!span.bytes.empty()) out.runs.emplace_back(span.bytes.data(), span.bytes.size());
        // The bytes' last word filled up with zeros is the word they and
        // their padding make.
        addToJournalSum(sum, span.bytes.data(), span.bytes.size());
        if (const std::size_t padding = paddingOf(span.bytes.size())) {
            out.runs.emplace_back(at, padding);  // zeros already
            at += padding;
        }
    }
    // Taken before the checksum is written, which the sum therefore doesn't cover.
    const std::uint64_t value = journalSumValue(sum);
    put32le(at, static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
    put32le(at + 4, static_cast<std::uint32_t>(value >> 32));
    out.runs.emplace_back(at, kChecksumSize);
    return out;
}

std::vector<unsigned char> journalBytes(const Journal& journal) {
    const JournalRuns runs = journalRuns(journal);
    std::size_t size = 0;
    for (const ByteRun& run : runs.runs) size += run.second;
    std::vector<unsigned char> out(size);
    std::size_t at = 0;
    for (const ByteRun& run : runs.runs) {
        std::memcpy(out.data() + at, run.first, run.second);
        at += run.second;
    }
    return out;
}

std::optional<Journal> readJournal(const unsigned char* bytes, std::size_t size) {
    if (size < kJournalHeaderSize + kChecksumSize ||
        std::memcmp(bytes, kJournalMagic, sizeof kJournalMagic) != 0) {
        return std::nullopt;
    }
    const std::size_t body = size - kChecksumSize;
    if (journalChecksum(bytes, body) != get64le(bytes + body)) return std::nullopt;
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
    // The count needs no bound of its own: one too large runs out of bytes at the check below.
    for (std::uint32_t i = 0; i < spans; ++i) {
        if (body - at < kJournalSpanHeaderSize) return std::nullopt;
        const std::uint64_t begin = get64le(bytes + at);
        const std::uint64_t length = get64le(bytes + at + 8);
        at += kJournalSpanHeaderSize;
        // By their offsets, none overlapping, all inside the file; the
        // checks come before the subtractions they guard.
        if ((i > 0 && begin < end) || begin > journal.swapSize ||
            length > journal.swapSize - begin || length > body - at) {
            // With a swapSize of 100, a span at 90 may hold 10 bytes and not 20. A span may begin
            // right where the one before ended.
            return std::nullopt;
        }
        KeptBytes::Span span;
        span.begin = begin;
        span.bytes.assign(bytes + at, bytes + at + length);
        journal.kept.spans.push_back(std::move(span));
        at += static_cast<std::size_t>(length);
        const std::size_t padding = paddingOf(static_cast<std::size_t>(length));
        if (body - at < padding) return std::nullopt;
        for (std::size_t p = 0; p < padding; ++p) {
            if (bytes[at + p] != 0) return std::nullopt;
        }
        at += padding;
        // Can't overflow, as begin + length was found to be at most swapSize.
        end = begin + length;
    }
    // Bytes left between the last span and the checksum make the journal unreadable too.
    if (at != body) return std::nullopt;
    return journal;
}
