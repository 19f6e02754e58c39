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

// The decoders a picture may be for.
enum class StbDecoder { png, tga, jpeg };

// Decodes as stbi_load_from_memory does with 4 channels (red, green, blue,
// alpha), top row first, but by the one decoder: the pixels (to free with
// stbPictureFree), or null and that decoder's failure reason, if it gave
// one. (stbi_load_from_memory tests for a PNG, then a JPEG, before it tries
// a TGA, and each test that fails leaves its reason behind: a decoder that
// fails without one of its own would be reported by another's.)
unsigned char* stbPictureDecode(StbDecoder decoder, const unsigned char* data, int size, int* width,
                                int* height);

// stb's word for the last failure on this thread, as "bad zlib header", or
// null where the decoder gave none.
const char* stbPictureFailure();
