// The stb image writer's PNG encoder, compiled here alone (with its warnings
// off: the code is stb's). Its allocations go through allocate/reallocate,
// which throw std::bad_alloc where memory runs out: the encoder itself would
// go on writing through a null pointer.
#include "image/stb_png.h"

#include <cstdlib>
#include <new>

namespace {

void* allocate(std::size_t size) {
    void* p = std::malloc(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* reallocate(void* old, std::size_t size) {
    void* p = std::realloc(old, size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

#define STBIW_MALLOC(size) allocate(size)
#define STBIW_REALLOC(p, size) reallocate(p, size)
#define STBIW_FREE(p) std::free(p)
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

int stbPngToFunction(void (*write)(void* context, void* data, int size), void* context, int width,
                     int height, int comp, const void* data, int stride) {
    return stbi_write_png_to_func(write, context, width, height, comp, data, stride);
}

bool stbZlibCompress(const unsigned char* data, int size, int quality,
                     std::vector<unsigned char>& out) {
    out.clear();
    int length = 0;
    // The compressor only reads the bytes; its declaration predates const.
    unsigned char* stream =
        stbi_zlib_compress(const_cast<unsigned char*>(data), size, &length, quality);
    if (stream == nullptr) return false;
    out.assign(stream, stream + length);
    std::free(stream);
    return true;
}
