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

unsigned char* stbPictureDecode(const unsigned char* data, int size, int* width, int* height) {
    int channels = 0;
    return stbi_load_from_memory(data, size, width, height, &channels, 4);
}

const char* stbPictureFailure() {
    return stbi_failure_reason();
}
