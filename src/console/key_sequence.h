// The escape sequences that a terminal sends for a key without a character of
// its own (cursor keys, Home, End, Insert, Delete, Page Up/Down, function
// keys), as xterm-compatible terminals and the Linux console send them:
//
//   CSI  ESC [ parameters intermediates final   ESC [ D, ESC [ 1 ; 5 D, ESC [ 3 ~
//   SS3  ESC O parameters final                 ESC O D, ESC O P, ESC O 5 D
//   ESC [ [ X                                   the Linux console's F1..F5
//   ESC ESC sequence                            the same key with Alt (rxvt)
//   ESC X                                       any other byte X: Alt+X
//
// Parameter bytes are 0x30..0x3F, intermediate bytes 0x20..0x2F and the final
// byte 0x40..0x7E, so a sequence that no terminal description names is still
// read to its end. A byte outside those ranges ends the sequence as well (it is
// taken with it, since it came as part of the same key press).
#pragma once

#include <cstddef>

// The code a key read returns for such a key, read whole: 224, the first of
// the two codes with which the Windows console reports cursor keys.
constexpr int kKeySequence = 224;

// The escape that begins every sequence, and ESC pressed alone.
constexpr unsigned char kEscape = 27;

// The longest sequence read; the bytes after it are keys of their own.
constexpr std::size_t kMaxSequenceLength = 32;

// True when bytes[0..count), which begin with ESC, are a whole sequence. A lone
// ESC is not: whether more follows is for the reader to find out by waiting.
bool escapeSequenceComplete(const unsigned char* bytes, std::size_t count);
