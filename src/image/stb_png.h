// The functions of the stb image writer (stb_image_write.h, header-only)
// that png_write.cpp uses, declared here so that only stb_png.cpp includes
// the writer's code.
#pragma once

#include <vector>

// stbi_write_png_to_func: calls write(context, bytes, size) for each piece of
// the PNG file of a picture of comp channels, rows stride bytes apart; 0 when
// it fails.
int stbPngToFunction(void (*write)(void* context, void* data, int size), void* context, int width,
                     int height, int comp, const void* data, int stride);

// stbi_zlib_compress: the zlib stream (header, deflate data, Adler-32) of
// size bytes at quality, into out (replaced); false, out empty, when it
// fails. Safe to call from several threads at once: it keeps no state.
bool stbZlibCompress(const unsigned char* data, int size, int quality,
                     std::vector<unsigned char>& out);
