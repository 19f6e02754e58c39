#include "level/packed_source.h"

#include "io/little_endian.h"
#include "test_support/case_name.h"
#include "test_support/classic_lzss.h"
#include "test_support/packed_inputs.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using test_support::operator<<;  // cases print as their names

using Bytes = std::vector<unsigned char>;

// A .spz file made by hand: the size word, then the stream.
Bytes spzFile(std::uint32_t size, const Bytes& stream) {
    Bytes file;
    append32le(file, size);
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

// An SZDD file made by hand, mode A, no missing character.
Bytes szddFile(std::uint32_t length, const Bytes& stream) {
    Bytes file(kSzddMagic, kSzddMagic + sizeof kSzddMagic);
    file.push_back('A');
    file.push_back(0);
    append32le(file, length);
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

Bytes textOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A header as a source would have it: the name's missing character 'P'.
const unsigned char kHeader[kSzddKeptHeaderSize] = {0x53, 0x5A, 0x44, 0x44, 0x88,
                                                    0xF0, 0x27, 0x33, 'A',  'P'};

Bytes packed(SourceForm form, const Bytes& image) {
    return form == SourceForm::spz ? packSpz(image.data(), image.size())
                                   : packSzdd(image.data(), image.size(), kHeader);
}

Unpacked unpacked(SourceForm form, const Bytes& file) {
    return form == SourceForm::spz ? unpackSpz(file.data(), file.size())
                                   : unpackSzdd(file.data(), file.size());
}

// ---- Which form a source is

struct FormCase {
    const char* name;
    const char* file;
    Bytes first;
    SourceForm expected;
};

const Bytes kMagic(kSzddMagic, kSzddMagic + sizeof kSzddMagic);
const Bytes kMagicCut(kSzddMagic, kSzddMagic + sizeof kSzddMagic - 1);

const FormCase kForms[] = {
    {"spz", "levels/be-130.spz", {}, SourceForm::spz},
    {"spz_upper_case", "BE-130.SPZ", kMagic, SourceForm::spz},
    {"spz_mixed_case", "be-130.sPz", {1, 2, 3, 4}, SourceForm::spz},
    {"spp_with_magic", "be-130.spp", kMagic, SourceForm::szdd},
    {"spp_upper_case_with_magic", "C:\\GAME\\BE-130.SPP", kMagic, SourceForm::szdd},
    {"spp_without_magic", "be-130.spp", {0x53, 0x5A, 0x44, 0x44, 0, 0, 0, 0}, SourceForm::plain},
    {"spp_with_part_of_the_magic", "be-130.spp", kMagicCut, SourceForm::plain},
    {"spp_empty", "be-130.spp", {}, SourceForm::plain},
    {"swp_with_magic", "be-130.swp", kMagic, SourceForm::plain},
    {"spz_not_at_the_end", "be-130.spz.part", {}, SourceForm::plain},
    {"no_dot", "be-130spz", {}, SourceForm::plain},
    {"just_the_ending", ".spz", {}, SourceForm::spz},
};

class SourceFormTest : public testing::TestWithParam<FormCase> {};

TEST_P(SourceFormTest, IsTakenFromTheNameAndTheFirstBytes) {
    const FormCase& c = GetParam();
    EXPECT_EQ(sourceFormOf(c.file, c.first.data(), c.first.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Names, SourceFormTest, testing::ValuesIn(kForms), CaseName());

// ---- Round trips

struct RoundTripCase {
    const char* name;
    Bytes image;
};

std::vector<RoundTripCase> roundTripCases() {
    using namespace test_support;
    return {
        {"empty", {}},
        {"one_byte", {0x5A}},
        {"one_zero", {0}},
        {"seventeen_bytes", randomBytes(17)},
        {"eighteen_zeros", Bytes(18, 0)},
        {"random_4095", randomBytes(4095)},
        {"random_4096", randomBytes(4096)},
        {"random_4097", randomBytes(4097)},
        {"text_4097", textBytes(4097)},
        {"random_20k", randomBytes(20 * 1024)},
        {"zeros_20k", Bytes(20 * 1024, 0)},
        {"spaces_20k", Bytes(20 * 1024, ' ')},
        {"text_20k", textBytes(20 * 1024)},
        {"runs_20k", randomWithRuns(20 * 1024)},
        {"textures_100k", textureSwapImage(100 * 1024)},
        // The first 18 bytes again and again: a match back to the very first
        // bytes, whose ring positions start unwritten in a .spz.
        {"first_bytes_repeated",
         [] {
             Bytes b;
             const Bytes head = randomBytes(18, 9);
             for (int i = 0; i < 300; ++i) b.insert(b.end(), head.begin(), head.end());
             return b;
         }()},
    };
}

class RoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, SpzUnpacksToTheImageWithItsSizeWord) {
    const Bytes& image = GetParam().image;
    const Bytes file = packSpz(image.data(), image.size());
    ASSERT_GE(file.size(), kSpzHeaderSize);
    EXPECT_EQ(get32le(file.data()), image.size());
    const Unpacked back = unpackSpz(file.data(), file.size());
    ASSERT_EQ(back.fault, UnpackFault::none) << unpackReason(back);
    EXPECT_EQ(back.image, image);
    EXPECT_EQ(unpackReason(back), "");
}

TEST_P(RoundTripTest, SzddUnpacksToTheImageWithTheHeaderKept) {
    const Bytes& image = GetParam().image;
    const Bytes file = packSzdd(image.data(), image.size(), kHeader);
    ASSERT_GE(file.size(), kSzddHeaderSize);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + kSzddKeptHeaderSize),
              Bytes(kHeader, kHeader + kSzddKeptHeaderSize));
    EXPECT_EQ(get32le(file.data() + 10), image.size());
    EXPECT_EQ(sourceFormOf("x.spp", file.data(), file.size()), SourceForm::szdd);
    const Unpacked back = unpackSzdd(file.data(), file.size());
    ASSERT_EQ(back.fault, UnpackFault::none) << unpackReason(back);
    EXPECT_EQ(back.image, image);
}

INSTANTIATE_TEST_SUITE_P(Images, RoundTripTest, testing::ValuesIn(roundTripCases()), CaseName());

// ---- What the packer writes

// 18 zeros are one match into the ring's first zeros: a flag byte and two
// bytes; in SZDD, whose ring starts as spaces, 18 spaces are.
TEST(Pack, ARunAtTheStartIsAMatchIntoTheRingsFirstBytes) {
    const Bytes zeros(18, 0);
    const Bytes spz = packSpz(zeros.data(), zeros.size());
    ASSERT_EQ(spz.size(), kSpzHeaderSize + 3);
    EXPECT_EQ(spz[4], 0x00);           // one match
    EXPECT_EQ(spz[6] & 0x0F, 18 - 3);  // of 18 bytes
    const std::uint32_t from = spz[5] | ((spz[6] & 0xF0) << 4);
    EXPECT_LT(from, 4078u);  // into the zeros, not the unwritten top

    const Bytes spaces(18, ' ');
    EXPECT_EQ(packSzdd(spaces.data(), spaces.size(), kHeader).size(), kSzddHeaderSize + 3);
    // Spaces are nothing the .spz ring starts with; zeros nothing SZDD's does.
    EXPECT_EQ(packSpz(spaces.data(), spaces.size()).size(), kSpzHeaderSize + 1 + 1 + 2);
    EXPECT_EQ(packSzdd(zeros.data(), zeros.size(), kHeader).size(), kSzddHeaderSize + 1 + 1 + 2);
}

// Random bytes are literals: 9 bytes for each 8; runs and text shrink.
TEST(Pack, FindsMatchesWhereThereAreSome) {
    const Bytes random = test_support::randomBytes(8000);
    // (A few matches of 3 occur by chance.)
    EXPECT_LE(packSpz(random.data(), random.size()).size(), kSpzHeaderSize + 9000);
    EXPECT_GE(packSpz(random.data(), random.size()).size(), kSpzHeaderSize + 8990);
    // 18 bytes for each 2-byte match, a flag byte for each 8 of them: 2,419.
    const Bytes zeros(20 * 1024, 0);
    EXPECT_LE(packSpz(zeros.data(), zeros.size()).size(), kSpzHeaderSize + 2420);
    const Bytes text = test_support::textBytes(20 * 1024);
    EXPECT_LT(packSpz(text.data(), text.size()).size(), text.size() / 2);
}

struct RatioCase {
    const char* name;
    Bytes image;
};

std::vector<RatioCase> ratioCases() {
    using namespace test_support;
    return {
        {"text", textBytes(256 * 1024)},
        {"textures", textureSwapImage(256 * 1024)},
        {"random_with_runs", randomWithRuns(256 * 1024)},
        {"random", randomBytes(64 * 1024)},
        {"zeros", Bytes(64 * 1024, 0)},
    };
}

class RatioTest : public testing::TestWithParam<RatioCase> {};

// At most 2 % larger than the classic binary-tree encoder's stream over the
// same ring, in both forms.
TEST_P(RatioTest, AsSmallAsTheClassicEncoders) {
    const Bytes& image = GetParam().image;
    const std::size_t spz = packSpz(image.data(), image.size()).size() - kSpzHeaderSize;
    const std::size_t classicSpz =
        test_support::classicLzss(image.data(), image.size(), 0, 4078).size();
    EXPECT_LE(spz, classicSpz + classicSpz / 50) << "classic " << classicSpz;
    const std::size_t szdd = packSzdd(image.data(), image.size(), kHeader).size() - kSzddHeaderSize;
    const std::size_t classicSzdd =
        test_support::classicLzss(image.data(), image.size(), ' ', 4080).size();
    EXPECT_LE(szdd, classicSzdd + classicSzdd / 50) << "classic " << classicSzdd;
    std::printf("%s: ours %zu, the classic %zu\n", GetParam().name, spz, classicSpz);
}

INSTANTIATE_TEST_SUITE_P(Images, RatioTest, testing::ValuesIn(ratioCases()), CaseName());

// "abc" is found at the 'a' of "abcdefghijklmnopqrs", but "bcdefghijklmnopqrs"
// from its 'b': a literal and a match of 18 (26 bits) rather than matches
// of 3 and 16 (34 bits). 27 literals before them: 29 items, 4 flag bytes.
TEST(Pack, ALiteralGoesFirstWhereTheNextByteStartsALongerMatch) {
    const Bytes image = textOf(
        "bcdefghijklmnopqrs"
        "xyz"
        "abc"
        "uvw"
        "abcdefghijklmnopqrs");
    const Bytes file = packSpz(image.data(), image.size());
    EXPECT_EQ(file.size(), kSpzHeaderSize + 27 + 1 + 2 + 4);
    EXPECT_EQ(unpackSpz(file.data(), file.size()).image, image);
}

TEST(Pack, RefusesAnImageAboveTheLimit) {
    const unsigned char byte = 0;
    const std::size_t tooBig = static_cast<std::size_t>(kMaxUnpackedSize) + 1;
    // The size is refused before a byte of the image is read.
    EXPECT_THROW(packSpz(&byte, tooBig), std::length_error);
    EXPECT_THROW(packSzdd(&byte, tooBig, kHeader), std::length_error);
}

// ---- Streams made by hand, read exactly

struct StreamCase {
    const char* name;
    Bytes stream;
    Bytes spzImage;   // what it unpacks to in a .spz
    Bytes szddImage;  // in an SZDD file
};

const StreamCase kStreams[] = {
    {"literals_only",
     {0xFF, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0xFF, 'I', 'J'},
     textOf("ABCDEFGHIJ"),
     textOf("ABCDEFGHIJ")},
    // The last flag byte says three literals and then matches, which aren't
    // there: the stream ends cleanly after the three.
    {"last_group_short", {0x07, 'x', 'y', 'z'}, textOf("xyz"), textOf("xyz")},
    // A flag byte alone at the end: its items are all missing.
    {"flag_byte_alone_at_the_end",
     {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x00},
     textOf("abcdefgh"),
     textOf("abcdefgh")},
    // A match of 5 from ring position 0, then a literal.
    {"match_into_the_first_bytes",
     {0x02, 0x00, 0x02, 'x'},
     textOf(std::string(5, '\0') + "x"),
     textOf("     x")},
    // 'a' 'b', then 7 bytes from the ring's start position (.spz 4078 =
    // 0xFEE, SZDD 4080 = 0xFF0), each copied byte read again two later.
    {"overlapping_match_spz",
     {0x03, 'a', 'b', 0xEE, 0xF4},
     textOf("ababababa"),
     textOf("ab  ab  a")},
    {"overlapping_match_szdd", {0x03, 'a', 'b', 0xF0, 0xF4}, {}, textOf("ababababa")},
    // 17 literals, then 3 bytes from 4094: the byte the match itself writes
    // first (at 4095) is the next it reads.
    {"match_reads_the_byte_it_wrote",
     {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g',  'h', 0xFF, 'i',
      'j',  'k', 'l', 'm', 'n', 'o', 'p', 0xFD, 'q', 0xFE, 0xF0},
     textOf("abcdefghijklmnopqqqq"),
     textOf("abcdefghijklmnopqopq")},
    // 'a', then 4 bytes from 4077 on: from below the write position a match
    // reads only bytes already there, those it writes itself among them.
    {"match_from_below_into_what_it_writes",
     {0x01, 'a', 0xED, 0xF1},
     textOf(std::string("a\0a\0a", 5)),
     textOf("a   a")},
    // A match that runs over the ring's end onto its start.
    {"match_across_the_ring_end", {0x07, 'a', 'b', 'c', 0xFF, 0xF1}, {}, textOf("abc    ")},
};

class StreamTest : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamTest, UnpacksExactly) {
    const StreamCase& c = GetParam();
    if (!c.spzImage.empty()) {
        const Bytes file = spzFile(static_cast<std::uint32_t>(c.spzImage.size()), c.stream);
        const Unpacked spz = unpackSpz(file.data(), file.size());
        EXPECT_EQ(spz.fault, UnpackFault::none) << unpackReason(spz);
        EXPECT_EQ(spz.image, c.spzImage);
    }
    const Bytes file = szddFile(static_cast<std::uint32_t>(c.szddImage.size()), c.stream);
    const Unpacked szdd = unpackSzdd(file.data(), file.size());
    EXPECT_EQ(szdd.fault, UnpackFault::none) << unpackReason(szdd);
    EXPECT_EQ(szdd.image, c.szddImage);
}

INSTANTIATE_TEST_SUITE_P(ByHand, StreamTest, testing::ValuesIn(kStreams), CaseName());

// ---- Damaged files, each refused with its reason

struct DamageCase {
    const char* name;
    SourceForm form;
    Bytes file;
    UnpackFault fault;
    const char* reason;
};

Bytes cutLast(Bytes file) {
    file.pop_back();
    return file;
}

Bytes withMode(unsigned char mode) {
    Bytes file = szddFile(1, {0x01, 'a'});
    file[8] = mode;
    return file;
}

const DamageCase kDamaged[] = {
    {"spz_empty",
     SourceForm::spz,
     {},
     UnpackFault::tooShortForHeader,
     "it is too short for its header (0 bytes, the header has 4)"},
    {"spz_three_bytes",
     SourceForm::spz,
     {0, 0, 0},
     UnpackFault::tooShortForHeader,
     "it is too short for its header (3 bytes, the header has 4)"},
    {"szdd_empty",
     SourceForm::szdd,
     {},
     UnpackFault::tooShortForHeader,
     "it is too short for its header (0 bytes, the header has 14)"},
    {"szdd_magic_only", SourceForm::szdd, kMagic, UnpackFault::tooShortForHeader,
     "it is too short for its header (8 bytes, the header has 14)"},
    {"szdd_no_length", SourceForm::szdd, cutLast(szddFile(0, {})), UnpackFault::tooShortForHeader,
     "it is too short for its header (13 bytes, the header has 14)"},
    {"szdd_no_magic", SourceForm::szdd, Bytes{'M', 'Z', 0x90, 0, 3, 0, 0, 0, 'A', 0, 0, 0, 0, 0},
     UnpackFault::noSzddMagic, "it does not start with the SZDD magic"},
    {"szdd_magic_cut_wrong", SourceForm::szdd, Bytes{0x53, 0x5A, 0x44, 0x45},
     UnpackFault::noSzddMagic, "it does not start with the SZDD magic"},
    {"szdd_mode_b", SourceForm::szdd, withMode('B'), UnpackFault::notModeA,
     "it is not SZDD mode A (its mode byte is 0x42)"},
    {"szdd_mode_lower_a", SourceForm::szdd, withMode('a'), UnpackFault::notModeA,
     "it is not SZDD mode A (its mode byte is 0x61)"},
    {"spz_size_word_all_ones", SourceForm::spz, spzFile(0xFFFFFFFFu, {0x01, 'a'}),
     UnpackFault::sizeTooBig, "its size word says 4294967295 bytes, above the limit of 1073741824"},
    {"spz_size_word_just_above_the_limit", SourceForm::spz,
     spzFile(static_cast<std::uint32_t>(kMaxUnpackedSize) + 1, {0x01, 'a'}),
     UnpackFault::sizeTooBig, "its size word says 1073741825 bytes, above the limit of 1073741824"},
    {"szdd_length_above_the_limit", SourceForm::szdd, szddFile(0x80000000u, {0x01, 'a'}),
     UnpackFault::sizeTooBig, "its length says 2147483648 bytes, above the limit of 1073741824"},
    // Up to the limit the size word is believed only as far as the stream
    // can fill it: nothing near 1 GiB is allocated for a stream of 2 bytes.
    {"spz_size_word_at_the_limit", SourceForm::spz,
     spzFile(static_cast<std::uint32_t>(kMaxUnpackedSize), {0x01, 'a'}), UnpackFault::sizeMismatch,
     "its size word says 1073741824 bytes but it unpacks to 1"},
    {"spz_size_word_too_big", SourceForm::spz, spzFile(4, {0x07, 'a', 'b', 'c'}),
     UnpackFault::sizeMismatch, "its size word says 4 bytes but it unpacks to 3"},
    {"spz_size_word_too_small", SourceForm::spz, spzFile(2, {0x07, 'a', 'b', 'c'}),
     UnpackFault::sizeMismatch, "its size word says 2 bytes but it unpacks to 3"},
    {"spz_size_word_says_nothing", SourceForm::spz, spzFile(0, {0x01, 'a'}),
     UnpackFault::sizeMismatch, "its size word says 0 bytes but it unpacks to 1"},
    {"spz_no_stream", SourceForm::spz, spzFile(5, {}), UnpackFault::sizeMismatch,
     "its size word says 5 bytes but it unpacks to 0"},
    {"szdd_length_too_big", SourceForm::szdd, szddFile(100, {0x00, 0x00, 0x0F}),
     UnpackFault::sizeMismatch, "its length says 100 bytes but it unpacks to 18"},
    {"szdd_length_too_small", SourceForm::szdd, szddFile(17, {0x00, 0x00, 0x0F}),
     UnpackFault::sizeMismatch, "its length says 17 bytes but it unpacks to 18"},
    {"spz_ends_after_a_matchs_first_byte", SourceForm::spz, spzFile(3, {0x00, 0x00}),
     UnpackFault::endsInsideMatch, "it ends inside a match (at byte 5)"},
    {"spz_ends_inside_a_later_match", SourceForm::spz, spzFile(21, {0xF9, 'a', 0x00, 0x00, 0x00}),
     UnpackFault::endsInsideMatch, "it ends inside a match (at byte 8)"},
    {"spz_ends_after_a_flag_byte_and_half_a_match", SourceForm::spz,
     spzFile(8, {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x00, 0x00}),
     UnpackFault::endsInsideMatch, "it ends inside a match (at byte 14)"},
    {"szdd_ends_after_a_matchs_first_byte", SourceForm::szdd, szddFile(4, {0x01, 'a', 0x00}),
     UnpackFault::endsInsideMatch, "it ends inside a match (at byte 16)"},
    // .spz's ring is unwritten at 4078 to 4095 until the stream writes there.
    {"spz_first_match_at_the_start_position", SourceForm::spz, spzFile(3, {0x00, 0xEE, 0xF0}),
     UnpackFault::readsUnwrittenRing, "a match reads ring bytes never written (at byte 5)"},
    {"spz_match_at_the_ring_end", SourceForm::spz, spzFile(3, {0x00, 0xFF, 0xF0}),
     UnpackFault::readsUnwrittenRing, "a match reads ring bytes never written (at byte 5)"},
    // 17 literals write 4078..4094; 4095 is still unwritten.
    {"spz_match_one_past_the_written", SourceForm::spz,
     spzFile(20, {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g',  'h', 0xFF, 'i',
                  'j',  'k', 'l', 'm', 'n', 'o', 'p', 0xFD, 'q', 0xFF, 0xF0}),
     UnpackFault::readsUnwrittenRing, "a match reads ring bytes never written (at byte 24)"},
};

class DamagedTest : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedTest, IsRefusedWithItsReason) {
    const DamageCase& c = GetParam();
    const Unpacked result = unpacked(c.form, c.file);
    EXPECT_EQ(result.form, c.form);
    EXPECT_EQ(result.fault, c.fault);
    EXPECT_EQ(unpackReason(result), c.reason);
    EXPECT_TRUE(result.image.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedTest, testing::ValuesIn(kDamaged), CaseName());

// SZDD's ring starts as spaces everywhere, so no match reads an undefined
// byte: the .spz refusals above are SZDD files that unpack.
TEST(Unpack, SzddRingHasNoUnwrittenBytes) {
    const Unpacked top = unpackSzdd(szddFile(3, {0x00, 0xFF, 0xF0}).data(), 17);
    EXPECT_EQ(top.fault, UnpackFault::none) << unpackReason(top);
    EXPECT_EQ(top.image, textOf("   "));
    const Bytes start = szddFile(3, {0x00, 0xF0, 0xF0});
    const Unpacked atStart = unpackSzdd(start.data(), start.size());
    EXPECT_EQ(atStart.fault, UnpackFault::none) << unpackReason(atStart);
    EXPECT_EQ(atStart.image, textOf("   "));
}

// ---- The size word against the stream

// Every size word but the right one is refused, with what the stream unpacks to.
TEST(Unpack, OnlyTheExactSizeWordOrLengthIsTaken) {
    const Bytes image = test_support::textBytes(3000);
    for (const SourceForm form : {SourceForm::spz, SourceForm::szdd}) {
        const Bytes file = packed(form, image);
        const std::size_t sizeAt = form == SourceForm::spz ? 0 : 10;
        for (const std::int64_t change : {-3000, -1, 1, 1000}) {
            Bytes wrong = file;
            put32le(wrong.data() + sizeAt, static_cast<std::uint32_t>(image.size() + change));
            const Unpacked result = unpacked(form, wrong);
            EXPECT_EQ(result.fault, UnpackFault::sizeMismatch) << change;
            EXPECT_EQ(result.said, image.size() + change);
            EXPECT_EQ(result.got, image.size());
        }
    }
}

// A file cut short anywhere is refused: in its header as too short, between
// a match's two bytes as ending inside it, elsewhere by its size word.
TEST(Unpack, EveryCutIsRefused) {
    const Bytes image = test_support::textBytes(600);
    for (const SourceForm form : {SourceForm::spz, SourceForm::szdd}) {
        const Bytes file = packed(form, image);
        const std::size_t header = form == SourceForm::spz ? kSpzHeaderSize : kSzddHeaderSize;
        std::size_t insideMatch = 0;
        std::size_t bySize = 0;
        for (std::size_t cut = 0; cut < file.size(); ++cut) {
            const Unpacked result = unpacked(form, Bytes(file.begin(), file.begin() + cut));
            ASSERT_NE(result.fault, UnpackFault::none) << "cut at " << cut;
            EXPECT_TRUE(result.image.empty());
            if (cut < header) {
                EXPECT_EQ(result.fault, UnpackFault::tooShortForHeader) << "cut at " << cut;
            } else if (result.fault == UnpackFault::endsInsideMatch) {
                EXPECT_EQ(result.at, cut - 1);
                ++insideMatch;
            } else {
                EXPECT_EQ(result.fault, UnpackFault::sizeMismatch) << "cut at " << cut;
                EXPECT_LT(result.got, image.size());
                ++bySize;
            }
        }
        // Text packs into both literals and matches, so both kinds of cut occur.
        EXPECT_GT(insideMatch, 10u);
        EXPECT_GT(bySize, 10u);
    }
}

}  // namespace
