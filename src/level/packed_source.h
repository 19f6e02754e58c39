// A level's swap image as its source holds it: plain (NAME-130.swp), packed
// with a size word (NAME-130.spz) or packed as SZDD (NAME-130.spp). Both
// packed forms are one LZSS stream over a ring of 4096 bytes:
//
//   .spz  bytes 0..3   the unpacked size, u32 little-endian
//         4..end       the stream; the ring starts as zeros at 0..4077 and
//                      unwritten at 4078..4095, writing at 4078
//   .spp  bytes 0..7   kSzddMagic
//         8            the mode, 'A'
//         9            the file name's missing last character (or 0)
//         10..13       the unpacked length, u32 little-endian
//         14..end      the stream; the ring starts as spaces, writing at 4080
//
// The stream: a flag byte before each group of up to 8 items, read from bit
// 0 up; a 1 bit is a literal byte, a 0 bit a match of two bytes b0, b1 that
// copies (b1 & 0x0F) + 3 bytes, one at a time, from the ring's position
// b0 | (b1 & 0xF0) << 4 on. Every byte produced is written to the ring.
//
// The game's decoder ends at the end of the file and checks nothing; the
// unpackers here check all that the format allows (unpackReason words it),
// and the packers write only what they would accept:
// - the image's length against the size word (.spz) or length (.spp);
// - a stream may end wherever an item would start, as the game's decoder
//   then ends cleanly (a last flag byte may have fewer items than bits, or
//   none at all), but not between a match's two bytes;
// - in a .spz no match may read a ring byte at 4078..4095 before the stream
//   has written it; SZDD's ring starts as spaces throughout, so every byte
//   a match may read there is defined;
// - a size word above kMaxUnpackedSize is refused before anything is
//   allocated, and below it no more is allocated than the stream can fill
//   (18 bytes for each 2 of it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Which of the three forms a swap source is.
enum class SourceForm { plain, spz, szdd };

constexpr unsigned char kSzddMagic[8] = {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33};
constexpr unsigned char kSzddModeA = 'A';
constexpr std::size_t kSpzHeaderSize = 4;
constexpr std::size_t kSzddHeaderSize = 14;
// The header bytes that packSzdd keeps as the source had them: all but the length.
constexpr std::size_t kSzddKeptHeaderSize = 10;
// The largest unpacked image read or written; a size word above it is
// refused before anything is allocated for it.
constexpr std::uint64_t kMaxUnpackedSize = std::uint64_t{1} << 30;

// The form of the source named name (a path or a bare name) that starts with
// first[0..count): a name ending in .spz (any letter case) is spz; one ending
// in .spp is szdd when it starts with kSzddMagic (even when it is too short
// for the rest of the header, which unpackSzdd then refuses), else plain (the
// game's reader passes such a file through unchanged); any other name is
// plain.
SourceForm sourceFormOf(std::string_view name, const unsigned char* first, std::size_t count);

// What makes a packed source unreadable; none for a whole one.
enum class UnpackFault {
    none,
    tooShortForHeader,   // fewer bytes than the header
    noSzddMagic,         // an SZDD source that doesn't start with kSzddMagic
    notModeA,            // its mode byte isn't 'A'
    sizeTooBig,          // its size word or length is above kMaxUnpackedSize
    endsInsideMatch,     // the file ends after a match's first byte
    readsUnwrittenRing,  // a match reads a ring byte before anything wrote it (.spz)
    sizeMismatch,        // the stream unpacks to another length than its header says
};

// The result of an unpacking: the image, or what is wrong and where.
struct Unpacked {
    SourceForm form = SourceForm::plain;  // spz or szdd: the unpacker that made it
    UnpackFault fault = UnpackFault::none;
    std::vector<unsigned char> image;  // the whole image; empty unless fault is none
    std::uint64_t said = 0;            // the header's size word or length, once read
    // What was found instead: the bytes the stream unpacks to (sizeMismatch;
    // for a fault in the stream, those before it), the file's size
    // (tooShortForHeader), the mode byte (notModeA).
    std::uint64_t got = 0;
    std::uint64_t at = 0;  // the file offset of the item at fault, or of the mode byte
};

// Unpacks a whole .spz file, bytes[0..size).
Unpacked unpackSpz(const unsigned char* bytes, std::size_t size);

// Unpacks a whole SZDD (.spp) file, bytes[0..size).
Unpacked unpackSzdd(const unsigned char* bytes, std::size_t size);

// What is wrong, in a few words to print after the file's name and ": ", as
// "its size word says 100 bytes but it unpacks to 96"; empty for none.
std::string unpackReason(const Unpacked& unpacked);

// The .spz file of image[0..size): its size word and the stream. size must be
// at most kMaxUnpackedSize (std::length_error when it isn't).
std::vector<unsigned char> packSpz(const unsigned char* image, std::size_t size);

// The SZDD file of image[0..size): header[0..kSzddKeptHeaderSize) as the
// source had them, the new length and the stream. size must be at most
// kMaxUnpackedSize (std::length_error when it isn't).
std::vector<unsigned char> packSzdd(const unsigned char* image, std::size_t size,
                                    const unsigned char* header);
