// The EXIF orientation tag (IFD0's 0x0112) that cameras and photo tools
// write, found in a JPEG's APP1 "Exif" segment or a PNG's eXIf chunk, and
// the turn or mirror that shows a picture as its viewers do.
#pragma once

#include "image/images.h"

#include <cstddef>
#include <cstdint>

// The orientation held by EXIF data in its TIFF form (byte-order mark,
// 42, IFD0's offset, IFD0): 1 to 8 as EXIF numbers them, or 1 where the data
// is damaged, has no orientation tag, or holds a value outside 1 to 8.
// Never reads outside data.
int exifOrientation(const std::uint8_t* data, std::size_t size);

// The orientation of a whole JPEG file (its first APP1 "Exif" segment before
// the first scan) or PNG file (its eXIf chunk before the image data): 1
// where there is none or it can't be read. Never reads outside data.
int jpegOrientation(const std::uint8_t* data, std::size_t size);
int pngOrientation(const std::uint8_t* data, std::size_t size);

// Whether a picture of that orientation is shown with its width and height
// swapped (orientations 5 to 8).
bool orientationSwapsSides(int orientation);

// The picture as a viewer shows it under that orientation (2 mirrored, 3
// turned 180 degrees, 4 flipped, 5 transposed, 6 turned 90 degrees
// clockwise, 7 transversed, 8 turned 90 degrees anticlockwise); orientation
// 1, or any outside 1 to 8, leaves it as stored.
RgbaImage orientedPicture(RgbaImage stored, int orientation);
