// The stb image loader's PNG, TGA and JPEG decoders, compiled here alone
// (with their warnings off: the code is stb's), from memory only.
#include "image/stb_picture.h"

#define STBI_MALLOC(size) stbPictureAllocate(size)
#define STBI_REALLOC(p, size) stbPictureReallocate(p, size)
#define STBI_FREE(p) stbPictureFree(p)
#define STBI_ASSERT(x) ((x) ? (void)0 : stbPictureAssertionFailed())
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STBI_ONLY_JPEG
// No side of a block comes near this; a header beyond it is taken as damaged.
#define STBI_MAX_DIMENSIONS (1 << 16)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

int stbPictureInfo(const unsigned char* data, int size, int* width, int* height) {
    int channels = 0;
    return stbi_info_from_memory(data, size, width, height, &channels);
}

unsigned char* stbPictureDecode(StbDecoder decoder, const unsigned char* data, int size, int* width,
                                int* height) {
    stbi__context context;
    stbi__start_mem(&context, data, size);
    // As stbi__load_main sets it up for each decoder.
    stbi__result_info result{};
    result.bits_per_channel = 8;
    result.channel_order = STBI_ORDER_RGB;
    stbi__g_failure_reason = nullptr;
    int channels = 0;
    void* pixels = nullptr;
    switch (decoder) {
        case StbDecoder::png:
            pixels = stbi__png_load(&context, width, height, &channels, 4, &result);
            break;
        case StbDecoder::jpeg:
            pixels = stbi__jpeg_load(&context, width, height, &channels, 4, &result);
            break;
        case StbDecoder::tga:
            // The TGA decoder takes its header as the test has checked it.
            if (stbi__tga_test(&context)) {
                pixels = stbi__tga_load(&context, width, height, &channels, 4, &result);
            }
            break;
    }
    // As stbi_load_from_memory hands a 16-bit PNG over.
    if (pixels == nullptr || result.bits_per_channel == 8)
        return static_cast<unsigned char*>(pixels);
    return stbi__convert_16_to_8(static_cast<stbi__uint16*>(pixels), *width, *height, 4);
}

const char* stbPictureFailure() {
    return stbi_failure_reason();
}
