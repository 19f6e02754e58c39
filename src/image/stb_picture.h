// The stb image decoders of PNG, TGA and JPEG files, compiled in
// stb_picture.cpp alone. Their memory comes from the functions below, which
// picture.cpp defines: each throws where the decoder may have no more (the
// decoders would go on through a null pointer in places), and the memory
// comes zeroed, so that no data a damaged file fails to set is ever read
// uninitialised. A broken assertion inside a decoder calls
// stbPictureAssertionFailed, which throws too.
#pragma once

#include <cstddef>

void* stbPictureAllocate(std::size_t size);
void* stbPictureReallocate(void* old, std::size_t size);
void stbPictureFree(void* p);
[[noreturn]] void stbPictureAssertionFailed();

// stbi_info_from_memory: 1 with the picture's size where a decoder knows
// its headers, 0 (and a failure reason) where none does.
int stbPictureInfo(const unsigned char* data, int size, int* width, int* height);

// stbi_load_from_memory with 4 channels (red, green, blue, alpha), top row
// first: the pixels (to free with stbPictureFree), or null and a failure
// reason.
unsigned char* stbPictureDecode(const unsigned char* data, int size, int* width, int* height);

// stb's word for the last failure on this thread, as "bad zlib header".
const char* stbPictureFailure();
