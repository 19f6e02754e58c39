// Any bytes as a .spz and as an SZDD (.spp) file, and as a swap image to
// pack. The unpackers must neither crash nor allocate more than the stream
// can fill (the fuzzer's allocation limit is far below the 1 GiB a size
// word may claim); an image unpacked has the size its header says and no
// reason, a refusal no image and a reason; whatever unpacks, packed again,
// unpacks to the same image. The bytes packed as an image unpack to
// themselves in both forms, never taking more than literals alone would.
#include "level/packed_source.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

const unsigned char kHeader[kSzddKeptHeaderSize] = {0x53, 0x5A, 0x44, 0x44, 0x88,
                                                    0xF0, 0x27, 0x33, 'A',  0};

Unpacked unpack(SourceForm form, const unsigned char* bytes, std::size_t size) {
    return form == SourceForm::spz ? unpackSpz(bytes, size) : unpackSzdd(bytes, size);
}

Bytes pack(SourceForm form, const unsigned char* image, std::size_t size) {
    return form == SourceForm::spz ? packSpz(image, size) : packSzdd(image, size, kHeader);
}

// Packs image in form and checks that it unpacks to it.
void checkRoundTrip(SourceForm form, const unsigned char* image, std::size_t size) {
    const Bytes file = pack(form, image, size);
    const std::size_t header = form == SourceForm::spz ? kSpzHeaderSize : kSzddHeaderSize;
    // Every item is at most as long as the bytes it stands for.
    if (file.size() > header + size + (size + 7) / 8) std::abort();
    const Unpacked back = unpack(form, file.data(), file.size());
    if (back.fault != UnpackFault::none || back.image.size() != size) std::abort();
    if (size > 0 && std::memcmp(back.image.data(), image, size) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const SourceForm form : {SourceForm::spz, SourceForm::szdd}) {
        const Unpacked unpacked = unpack(form, data, size);
        if (unpacked.form != form) std::abort();
        const std::string reason = unpackReason(unpacked);
        if (unpacked.fault == UnpackFault::none) {
            if (!reason.empty() || unpacked.image.size() != unpacked.said) std::abort();
            checkRoundTrip(form, unpacked.image.data(), unpacked.image.size());
        } else if (reason.empty() || !unpacked.image.empty()) {
            std::abort();
        }
        checkRoundTrip(form, data, size);
    }
    const bool magic =
        size >= sizeof kSzddMagic && std::memcmp(data, kSzddMagic, sizeof kSzddMagic) == 0;
    const SourceForm spp = sourceFormOf("be-130.SPP", data, size);
    if (spp != (magic ? SourceForm::szdd : SourceForm::plain)) std::abort();
    if (sourceFormOf("be-130.spz", data, size) != SourceForm::spz) std::abort();
    return 0;
}
