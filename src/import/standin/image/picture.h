// TEMPORARY stand-in for the picture reader (src/image/picture.h) until it
// lands on main: its interface, 8-bit BMPs and stb's decoders, unchecked.
#pragma once

#include "image/colour.h"
#include "image/images.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class PictureFormat { indexedBmp, bmp, png, tga, jpeg };
enum class PictureError { none, cannotOpen, unknownFormat, wrongSize, unreadable };
struct PictureLoad {
    PictureError error = PictureError::none;
    std::string reason;
    PictureFormat format = PictureFormat::png;
    std::uint32_t width = 0, height = 0;
    std::optional<IndexImage> indices;
    std::vector<Colour> colourTable;
    bool topDown = false;
    std::optional<RgbaImage> rgba;
};
PictureLoad loadPicture(const std::string& path, std::uint32_t width, std::uint32_t height);
