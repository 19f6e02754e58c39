// Pictures as paint programs save them, read for texloom-import: 8-bit BMPs
// through the bitmap loader (their values, their colour table and their
// colours), 1-, 2- and 4-bit ones (RLE4 too) as 8-bit ones, true-colour BMPs
// (16, 24 and 32 bits, plain or with bit fields, any of the Windows info
// headers), and PNG, TGA and JPEG files through the stb image decoders.
//
// A picture is read only when it is of the size asked for: its size comes
// from its headers, and any other is refused before a pixel is decoded, so
// that no header makes a load take more memory than a picture of that size
// needs. Decoding is bounded besides: a file far larger than a picture of
// that size could be is refused unread, and the decoders' memory is held to
// a budget of the size's pixels and the file's bytes.
#pragma once

#include "image/colour.h"
#include "image/images.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class PictureFormat { indexedBmp, bmp, png, tga, jpeg };

enum class PictureError {
    none,
    cannotOpen,     // the file can't be opened or read
    unknownFormat,  // not a BMP, PNG, TGA or JPEG file
    wrongSize,      // a picture, but not of the size asked for
    unreadable,     // a picture of a kind not read here, or damaged, or cut short
};

struct PictureLoad {
    PictureError error = PictureError::none;
    // For a failure, what is wrong, in words to follow the file's name on a
    // line ("its PNG data is cut short", "a 24-bit BMP with compression 3");
    // empty otherwise.
    std::string reason;
    PictureFormat format = PictureFormat::bmp;
    // The picture's own size, for wrongSize too (0 where its headers weren't read).
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 8-bit BMPs only (indexedBmp; 1-, 2- and 4-bit ones too, a value a
    // byte): the values as stored, row 0 the first row stored (as texloom's
    // dialogue reads them, whichever way up the file is); the colour table's
    // colours in order (as many as the file holds, at most 256); and whether
    // the rows are stored top row first.
    std::optional<IndexImage> indices;
    std::vector<Colour> colourTable;
    bool topDown = false;
    // Every picture that loaded but an 8-bit BMP (see coloursOf): its colours
    // upright (row 0 the picture's top row, whichever way up a BMP stores its
    // rows), alpha 255 where the format has none.
    std::optional<RgbaImage> rgba;
};

// Loads the file at path (in the host's narrow form, as fopen takes it) as
// a picture of exactly width x height pixels.
PictureLoad loadPicture(const std::string& path, std::uint32_t width, std::uint32_t height);

// The same on a whole file's bytes in memory; never reads outside data.
PictureLoad parsePicture(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                         std::uint32_t height);

// The colours of a picture that loaded: its rgba, which for an 8-bit BMP is
// made here on the first call (its stored values through its colour table,
// upright, opaque; a value past the end of the table black), since its
// values are often all that is wanted of it.
const RgbaImage& coloursOf(PictureLoad& load);
