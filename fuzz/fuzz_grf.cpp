// Any bytes as a level's GRF, plain or SZDD-packed: the reader must neither
// crash nor read past the file, a file that doesn't fit gives no names and
// says why, and every name it gives is one whose CRC is the ID it names.
#include "level/grf.h"
#include "level/packed_source.h"
#include "level/texture_id.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> image(data, data + size);
    if (size >= sizeof kSzddMagic && std::equal(kSzddMagic, kSzddMagic + sizeof kSzddMagic, data)) {
        Unpacked unpacked = unpackSzdd(data, size);
        if (unpacked.fault != UnpackFault::none) return 0;
        image = std::move(unpacked.image);
    }
    const GrfRead read = readGrf(image.data(), image.size());
    if (read.fits != read.why.empty()) std::abort();
    if (!read.fits && (!read.names.materials.empty() || !read.names.diffuseBits.empty())) {
        std::abort();
    }
    for (const MaterialNames& m : read.names.materials) {
        if (m.texture.empty()) std::abort();
    }
    if (!checkedNamesFit(read.names)) return 0;

    // The IDs of the names it gives, with the default and the first diffuse
    // value and without the bump map's name, and IDs of the input's bytes.
    std::vector<std::uint32_t> ids;
    for (const MaterialNames& m : read.names.materials) {
        ids.push_back(textureIdLow(m.texture, m.bump, kDefaultDiffuse));
        ids.push_back(textureIdLow(m.texture, "", kDefaultDiffuse));
        if (!read.names.diffuseBits.empty()) {
            ids.push_back(textureIdLowFrom(textureNamesCrc(m.texture, m.bump),
                                           read.names.diffuseBits.front()));
        }
    }
    for (std::size_t i = 0; i + 4 <= size && ids.size() < 256; i += 4) {
        ids.push_back(static_cast<std::uint32_t>(data[i]) | data[i + 1] << 8 | data[i + 2] << 16 |
                      static_cast<std::uint32_t>(data[i + 3]) << 24);
    }
    const TextureNames names = checkedNames(read.names, ids);
    for (const auto& [id, name] : names) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) std::abort();
        if (textureIdLowFrom(textureNamesCrc(name.texture, name.bump), floatBits(name.diffuse)) !=
            id) {
            std::abort();
        }
    }
    return 0;
}
