// A level's GRF file, read for its texture names: the names its materials
// give their texture and bump bitmaps, and the diffuse values its value
// table holds, from which the texture IDs of the PID file are made
// (level/texture_id.h). All words are unsigned 32-bit little-endian.
//
// The container:
//   0  magic 0x0ACEBABE   8  sectionCount   12  symbolCount   32  version (10)
//   then sectionCount section headers of 32 bytes:
//   0  the symbol handle of the section's name   24  content flags (0x20 a material)
//   28 the section's own handle (0x80000000 + its index)
//   then every section's data, one after the other in the headers' order, and
//   symbolCount symbols, each a handle, a name length (its NUL counted), a
//   reference count and the name.
// The content, in sections:
//   .header    magic 0x0ACEBABE, version (bit 31 set by the game's re-save);
//              content versions 11 to 15
//   .region    objectCount, objectCount configurations (44 bytes; before
//              version 12 36, and no value table), from version 12 the
//              handle of the value table's section (0 for none)
//   .material  n, n texture-name handles, n opacity-name handles, n
//              bump-name handles, from version 15 n flat colours (3 words),
//              5 floats; a handle 0 names nothing
//   value table  its name, its symbol table (an object handle: class name,
//              3 words and a byte; the table's name; symbolCount symbols of a
//              name and a handle of 2 words), its own object handle,
//              recordCount records: type (1 BOOL, 2 CHAR, 3 INT, 4 FLOAT,
//              5 STRING, 6 OBJECT), scope, reference status, the value's,
//              symbol's and target's handles (2 words each), the payload (a
//              byte, a byte, an int, a float, a NUL-ended string, or a count
//              and that many handles), then the record's key handle. The
//              table fills its section exactly.
// Strings are NUL-ended, with no padding anywhere. No real GRF was at hand
// when this reader was written: every field is bounded, and a file that
// doesn't fit the layout gives no names at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

constexpr std::uint32_t kGrfMagic = 0x0ACEBABE;
constexpr std::uint32_t kGrfContainerVersion = 10;
constexpr std::size_t kGrfHeaderSize = 48;
constexpr std::size_t kGrfSectionHeaderSize = 32;
constexpr std::size_t kGrfSymbolHeaderSize = 12;  // handle, name length, reference count
constexpr std::uint32_t kGrfMaterialFlag = 0x20;
constexpr std::uint32_t kGrfFirstSectionHandle = 0x80000000;
constexpr std::uint32_t kGrfOptimizedBit = 0x80000000;
constexpr std::uint32_t kGrfOldestVersion = 11;
constexpr std::uint32_t kGrfNewestVersion = 15;
constexpr std::uint32_t kGrfValueTableVersion = 12;  // the region names its value table
constexpr std::uint32_t kGrfColourListVersion = 15;  // materials hold flat colours
constexpr std::size_t kGrfObjectConfigSize = 44;
constexpr std::size_t kGrfMaterialFloats = 5;  // ambient, diffuse, specular, opacity, bumpiness

// The value table's record types.
enum class GrfValueType : std::uint8_t {
    boolean = 1,
    character = 2,
    integer = 3,
    floating = 4,
    string = 5,
    object = 6,
};
constexpr std::size_t kGrfValueBaseSize = 27;  // type, scope, status and three handles

// The symbol under which a FLOAT value is a material's diffuse value.
inline const std::string kGrfDiffuseSymbol = "Diffuse";

// The largest GRF file read for names.
constexpr std::uint64_t kMaxGrfSize = std::uint64_t{256} << 20;

// The names one sub-material gives: its texture's and its bump map's
// (empty for none).
struct MaterialNames {
    std::string texture;
    std::string bump;
};

inline bool operator==(const MaterialNames& a, const MaterialNames& b) {
    return a.texture == b.texture && a.bump == b.bump;
}

// What a GRF gives for texture names.
struct GrfNames {
    // Each (texture, bump) of every material section's sub-materials that
    // has a texture name, once, in the order of the file.
    std::vector<MaterialNames> materials;
    // The bits of each FLOAT value of the value table under the symbol
    // "Diffuse", once each, in the order of the file.
    std::vector<std::uint32_t> diffuseBits;
};

// A GRF read: its names, or where it doesn't fit the layout, why (words to
// follow the file's name and ": ", as "its first word isn't 0x0ACEBABE").
struct GrfRead {
    bool fits = false;
    std::string why;
    GrfNames names;
};

// Reads the GRF image bytes[0..size) (unpacked, where it was packed).
GrfRead readGrf(const unsigned char* bytes, std::size_t size);

// A texture's name whose ID was checked: the names and the diffuse value
// whose CRC is the ID's low word.
struct CheckedName {
    std::string texture;
    std::string bump;  // empty: the ID was made without the bump map's name
    float diffuse = 1.0f;
};

// Checked names by the ID's low word.
using TextureNames = std::map<std::uint32_t, CheckedName>;

// The most CRCs checkedNames computes (names x diffuse values x 2): a GRF
// that would take more gives no names (checkedNamesFit).
constexpr std::uint64_t kMaxNameChecks = std::uint64_t{1} << 26;

// Whether checkedNames takes the names' checks, kMaxNameChecks at most.
bool checkedNamesFit(const GrfNames& names);

// The name of each ID of ids whose low word is the CRC of a material's
// texture and bump names (or of the texture's name alone, as for an object
// that loads no bump maps) with the default diffuse value 1.0 or one of
// the value table's. An ID that two different names reach gets none.
TextureNames checkedNames(const GrfNames& names, const std::vector<std::uint32_t>& ids);

// The checked name of the ID, or nullptr where there is none.
const CheckedName* nameOf(const TextureNames& names, std::uint32_t id);
