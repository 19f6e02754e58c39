/*
 * Collects from a GRF file held in memory the material texture names and diffuse values it
 * mentions, then works out which of the wanted texture IDs those names give. readGrf splits the
 * bytes into sections and symbols, checks the content version, follows the region to its value
 * table and then reads the material sections; the later steps rely on the bounds readContainer has
 * checked. A fault at any step ends the read with words for it and no names. checkedNames takes
 * the collected names, computes the IDs for the name pairs and diffuse values, and keeps the IDs
 * that are wanted and that one name alone explains.
 */
#include "level/grf.h"

#include "io/little_endian.h"
#include "level/texture_id.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

namespace {

// Container header fields.
constexpr std::size_t kMagicField = 0;
constexpr std::size_t kSectionCountField = 8;
constexpr std::size_t kSymbolCountField = 12;
constexpr std::size_t kVersionField = 32;
// Section header fields.
constexpr std::size_t kSectionNameField = 0;
constexpr std::size_t kSectionSizeField = 12;
constexpr std::size_t kUserFlagsField = 24;
constexpr std::size_t kSectionHandleField = 28;

constexpr std::size_t kColourSize = 12;  // R, G, B words
constexpr std::size_t kHandleSize = 8;   // id, reference count

// A word as "0x" and eight digits, so 0x130 gives 0x00000130; that is 10 characters and the NUL,
// within the 16 of the buffer.
std::string hex(std::uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(word));
    return text;
}

// A bounded reader over one piece of the file; the first fault it meets is
// kept in words and every read after it fails.
struct Reader {
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
    // Never beyond size, so size - at can't wrap. It counts from the start of bytes, which may lie
    // well before the piece being read.
    std::size_t at = 0;
    std::string what;  // the piece, for the words: "the symbol table"
    std::string why;

    bool failed() const { return !why.empty(); }

    // Keeps the first words only, as later faults are mere consequences of it. The result is false
    // so that a caller can return it directly.
    bool fail(const std::string& words) {
        if (why.empty()) why = words;
        return false;
    }

    // Compares n with what is left rather than at + n with size, so a huge n can't overflow the
    // sum. It moves nothing; the caller advances at itself.
    bool has(std::size_t n) {
        if (failed()) return false;
        if (n <= size - at) return true;
        return fail(what + " ends inside a field");
    }

    bool word(std::uint32_t& value) {
        if (!has(4)) return false;
        value = get32le(bytes + at);
        at += 4;
        return true;
    }

    bool byte(std::uint8_t& value) {
        if (!has(1)) return false;
        value = bytes[at++];
        return true;
    }

    // Takes 64 bits because callers pass a 32-bit count times a record size. Such a product must
    // be compared whole, before it is narrowed to std::size_t.
    bool skip(std::uint64_t n) {
        if (failed()) return false;
        if (n <= size - at) {
            at += static_cast<std::size_t>(n);
            return true;
        }
        return fail(what + " ends inside a field");
    }

    // A NUL-ended string, which must end inside the piece.
    bool text(std::string& value) {
        // Without this check a failed reader would go on handing out strings. With no bytes left
        // the search ends at once and fails for want of a NUL.
        if (failed()) return false;
        const unsigned char* begin = bytes + at;
        const unsigned char* end = bytes + size;
        const unsigned char* nul = std::find(begin, end, 0);
        if (nul == end) return fail(what + " holds a string with no NUL before its end");
        value.assign(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(nul - begin));
        at += static_cast<std::size_t>(nul - begin) + 1;
        return true;
    }
};

// readContainer makes these only after checking that start + size stays inside the file, so
// readers of a section need to check against its size alone.
struct Section {
    std::uint32_t nameHandle = 0;
    std::uint32_t userFlags = 0;
    std::uint32_t handle = 0;
    std::size_t start = 0;  // its data: the file from start on ...
    std::size_t size = 0;   // ... size bytes of it
};

struct Symbol {
    std::uint32_t handle = 0;
    std::string name;
};

// The symbols stay in file order, which makes a search by name find the first one. The map serves
// the opposite search, from handle to name.
struct Container {
    std::vector<Section> sections;
    std::vector<Symbol> symbols;
    std::map<std::uint32_t, std::string> names;  // symbol handle: name (the first of a handle)
};

bool readContainer(const unsigned char* bytes, std::size_t size, Container& c, std::string& why) {
    if (size < kGrfHeaderSize) {
        why = "it is " + std::to_string(size) + " bytes, shorter than a GRF header (" +
              std::to_string(kGrfHeaderSize) + ")";
        return false;
    }
    if (get32le(bytes + kMagicField) != kGrfMagic) {
        why = "its first word isn't " + hex(kGrfMagic);
        return false;
    }
    const std::uint32_t version = get32le(bytes + kVersionField);
    if (version != kGrfContainerVersion) {
        why = "its container version is " + std::to_string(version) + ", not " +
              std::to_string(kGrfContainerVersion);
        return false;
    }
    const std::uint32_t sectionCount = get32le(bytes + kSectionCountField);
    const std::uint32_t symbolCount = get32le(bytes + kSymbolCountField);
    // Dividing the space left avoids multiplying a count from the file. The size check above keeps
    // the subtraction from wrapping, and passing this test makes both the reserve and the header
    // reads below bounded.
    if (sectionCount > (size - kGrfHeaderSize) / kGrfSectionHeaderSize) {
        why = "its " + std::to_string(sectionCount) + " section headers run past its end";
        return false;
    }
    // The game reads the sections' data one after the other, right after
    // the last header, whatever offsets the headers give.
    std::size_t data = kGrfHeaderSize + std::size_t{sectionCount} * kGrfSectionHeaderSize;
    c.sections.reserve(sectionCount);
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const unsigned char* h = bytes + kGrfHeaderSize + std::size_t{i} * kGrfSectionHeaderSize;
        Section s;
        s.nameHandle = get32le(h + kSectionNameField);
        s.userFlags = get32le(h + kUserFlagsField);
        s.handle = get32le(h + kSectionHandleField);
        const std::uint32_t sectionSize = get32le(h + kSectionSizeField);
        // data is at most size here: the header count was checked first, and each section adds no
        // more than what was left. The subtraction therefore can't wrap.
        if (sectionSize > size - data) {
            why = "section " + std::to_string(i) + "'s " + std::to_string(sectionSize) +
                  " bytes run past its end";
            return false;
        }
        s.start = data;
        s.size = sectionSize;
        data += sectionSize;
        c.sections.push_back(s);
    }
    // The symbol table starts where the last section's data ends. Its own length isn't given, so
    // the rest of the file is the bound, and bytes after the last symbol are ignored.
    Reader r{bytes, size, data, "the symbol table", {}};
    // symbolCount is not checked up front and nothing is reserved for it. Each symbol takes at
    // least 12 bytes, so a count that is too large runs into the end of the file and fails there.
    for (std::uint32_t i = 0; i < symbolCount && !r.failed(); ++i) {
        Symbol symbol;
        std::uint32_t length = 0;
        std::uint32_t references = 0;
        if (!r.word(symbol.handle) || !r.word(length) || !r.word(references) || !r.has(length)) {
            break;
        }
        // The name up to its NUL, which the length counts.
        const char* name = reinterpret_cast<const char*>(bytes + r.at);
        // The has(length) above makes this range readable. A length of 0 gives an empty name, and
        // a name without a NUL takes the full length.
        symbol.name.assign(name, std::find(name, name + length, '\0'));
        r.at += length;
        // emplace leaves an existing entry alone, so a repeated handle keeps its first name. This
        // must come before the move below, which empties symbol.name.
        c.names.emplace(symbol.handle, symbol.name);
        c.symbols.push_back(std::move(symbol));
    }
    if (r.failed()) {
        why = r.why;
        return false;
    }
    return true;
}

// The handle of the first symbol of that name; nullptr where there is none.
const std::uint32_t* symbolNamed(const Container& c, const std::string& name) {
    const auto symbol = std::find_if(c.symbols.begin(), c.symbols.end(),
                                     [&](const Symbol& s) { return s.name == name; });
    return symbol == c.symbols.end() ? nullptr : &symbol->handle;
}

// The first section of that name, as the game finds .header and .region;
// nullptr where there is none.
const Section* sectionNamed(const Container& c, const std::string& name) {
    const std::uint32_t* handle = symbolNamed(c, name);
    if (handle == nullptr) return nullptr;
    for (const Section& s : c.sections) {
        if (s.nameHandle == *handle) return &s;
    }
    return nullptr;
}

// The section a section handle names: by its index, else by the handle its
// header gives.
const Section* sectionOf(const Container& c, std::uint32_t handle) {
    // Wraps to a large number for a handle below the first; the comparison with
    // kGrfFirstSectionHandle in the next line keeps such a handle away from the index. A handle 2
    // above the first means section 2.
    const std::uint32_t index = handle - kGrfFirstSectionHandle;
    if (handle >= kGrfFirstSectionHandle && index < c.sections.size()) return &c.sections[index];
    for (const Section& s : c.sections) {
        if (s.handle == handle) return &s;
    }
    return nullptr;
}

// Gets the index from the address, so s must be an element of c.sections itself and not a copy.
std::string sectionWords(const Container& c, const Section& s) {
    return "section " + std::to_string(&s - c.sections.data());
}

bool readContentVersion(const unsigned char* bytes, const Container& c, std::uint32_t& version,
                        std::string& why) {
    const Section* header = sectionNamed(c, ".header");
    if (header == nullptr) {
        why = "it has no .header section";
        return false;
    }
    if (header->size < 8) {
        why = "its .header section is " + std::to_string(header->size) + " bytes, not 8";
        return false;
    }
    if (get32le(bytes + header->start) != kGrfMagic) {
        why = "its .header section doesn't start with " + hex(kGrfMagic);
        return false;
    }
    // The bit is cleared before the range check and stays out of the version handed back, so that
    // later comparisons with version thresholds see the plain number.
    version = get32le(bytes + header->start + 4) & ~kGrfOptimizedBit;
    if (version < kGrfOldestVersion || version > kGrfNewestVersion) {
        why = "its content version is " + std::to_string(version) + ", not " +
              std::to_string(kGrfOldestVersion) + " to " + std::to_string(kGrfNewestVersion);
        return false;
    }
    return true;
}

// Handle 0 means no name and succeeds with an empty string. Any other handle must be in the symbol
// table, or the whole read fails.
bool nameOfHandle(const Container& c, const Section& s, std::uint32_t handle, std::string& name,
                  std::string& why) {
    if (handle == 0) {
        name.clear();
        return true;
    }
    const auto found = c.names.find(handle);
    if (found == c.names.end()) {
        why = sectionWords(c, s) + " (a material) names the symbol " + hex(handle) +
              ", which the symbol table doesn't hold";
        return false;
    }
    name = found->second;
    return true;
}

// Appends the section's name pairs to names. seen is shared by all material sections of the file,
// so a pair used in several of them is kept once, at its first place.
bool readMaterial(const unsigned char* bytes, const Container& c, const Section& s,
                  std::uint32_t version, std::set<std::pair<std::string, std::string>>& seen,
                  GrfNames& names, std::string& why) {
    if (s.size < 4) {
        why = sectionWords(c, s) + " (a material) is " + std::to_string(s.size) +
              " bytes, too short for its count";
        return false;
    }
    const std::uint64_t n = get32le(bytes + s.start);
    // Three words for each sub-material, and a colour as well from kGrfColourListVersion on. Two
    // sub-materials with colours take 2 * 24 = 48 bytes, besides the count and the closing floats.
    // In 64 bits the product can't overflow for any 32-bit count.
    const std::uint64_t perMaterial = 3 * 4 + (version >= kGrfColourListVersion ? kColourSize : 0);
    const std::uint64_t wanted = 4 + n * perMaterial + kGrfMaterialFloats * 4;
    // The size must match exactly. This is also what keeps the handle reads below inside the
    // section, as they have no check of their own.
    if (wanted != s.size) {
        why = sectionWords(c, s) + " (a material) is " + std::to_string(s.size) + " bytes; its " +
              std::to_string(n) + " sub-materials take " + std::to_string(wanted);
        return false;
    }
    const unsigned char* textures = bytes + s.start + 4;
    // The words lie in lists, not in a record for each sub-material: n texture handles, n words
    // that are not read, then n bump handles. With n = 2 the textures are at 4 and 8 in the
    // section and the bumps at 20 and 24.
    const unsigned char* bumps = textures + 8 * n;
    for (std::uint64_t i = 0; i < n; ++i) {
        MaterialNames m;
        if (!nameOfHandle(c, s, get32le(textures + 4 * i), m.texture, why) ||
            !nameOfHandle(c, s, get32le(bumps + 4 * i), m.bump, why)) {
            return false;
        }
        // A sub-material without a texture name is a flat colour: no ID.
        if (m.texture.empty() || !seen.emplace(m.texture, m.bump).second) continue;
        names.materials.push_back(std::move(m));
    }
    return true;
}

// An object handle of the value table's layout: its class name, three
// words and a byte.
bool skipObjectHandle(Reader& r) {
    std::string className;
    return r.text(className) && r.skip(3 * 4 + 1);
}

// Walks the table from front to back, since its strings and records vary in length and nothing can
// be found without passing what lies before it. The aim is the distinct values of the diffuse
// symbol's floating records.
bool readValueTable(const unsigned char* bytes, const Container& c, const Section& s,
                    GrfNames& names, std::string& why) {
    // The reader works with offsets in the file, so that bytes + r.at is valid as it stands. Its
    // size is therefore the end of the section, not its length.
    Reader r{bytes, s.start + s.size, s.start, "the value table (" + sectionWords(c, s) + ")", {}};
    std::string text;
    std::uint32_t symbolCount = 0;
    // These results need no check: after a fault the later reads fail too, symbolCount stays 0 and
    // the reason survives until the end.
    r.text(text);
    skipObjectHandle(r);
    r.text(text);
    r.word(symbolCount);
    bool haveDiffuse = false;
    std::uint32_t diffuse = 0;
    // Goes on after the diffuse symbol is found, because the records start only behind the last
    // symbol.
    for (std::uint32_t i = 0; i < symbolCount && !r.failed(); ++i) {
        std::uint32_t id = 0;
        if (!r.text(text) || !r.word(id) || !r.skip(4)) break;
        // The first of a name is the one the game's lookup finds.
        if (!haveDiffuse && text == kGrfDiffuseSymbol) {
            haveDiffuse = true;
            diffuse = id;
        }
    }
    skipObjectHandle(r);
    std::uint32_t recordCount = 0;
    r.word(recordCount);
    std::set<std::uint32_t> seen;
    for (std::uint32_t i = 0; i < recordCount && !r.failed(); ++i) {
        std::uint8_t type = 0;
        // get32le has no bound of its own, so the rest of the record's fixed part must be known to
        // be there before the symbol is read out of it.
        if (!r.byte(type) || !r.has(kGrfValueBaseSize - 1)) break;
        // After the type: scope, status, the value's handle, the symbol's.
        const std::uint32_t symbol = get32le(bytes + r.at + 2 + kHandleSize);
        r.at += kGrfValueBaseSize - 1;
        switch (static_cast<GrfValueType>(type)) {
            case GrfValueType::boolean:
            case GrfValueType::character:
                r.skip(1);
                break;
            case GrfValueType::integer:
                r.skip(4);
                break;
            case GrfValueType::floating: {
                std::uint32_t bits = 0;
                // Values are compared and kept as bits, since the ID is computed from the bits.
                // 0.0 and -0.0 thus count as two values, and no float comparison is involved.
                if (r.word(bits) && haveDiffuse && symbol == diffuse && seen.insert(bits).second) {
                    names.diffuseBits.push_back(bits);
                }
                break;
            }
            case GrfValueType::string:
                r.text(text);
                break;
            case GrfValueType::object: {
                std::uint32_t count = 0;
                // The count is widened before it is multiplied; a count of 3 skips 24 bytes.
                if (r.word(count)) r.skip(std::uint64_t{count} * kHandleSize);
                break;
            }
            default:
                // The length of an unknown type isn't known, so the next record can't be found and
                // the walk has to end.
                r.fail(r.what + " holds record " + std::to_string(i) + " of type " +
                       std::to_string(type) + ", not 1 to 6");
                break;
        }
        r.skip(kHandleSize);  // its key
    }
    // Bytes left over mean that the walk and the table disagree about the layout, so the values
    // found can't be relied on. The position is given from the section's start.
    if (!r.failed() && r.at != r.size) {
        r.fail(r.what + " ends at byte " + std::to_string(r.at - s.start) + " of its " +
               std::to_string(s.size));
    }
    why = r.why;
    return !r.failed();
}

// The value table the region names, if it names one.
bool readRegion(const unsigned char* bytes, const Container& c, std::uint32_t version,
                GrfNames& names, std::string& why) {
    const Section* region = sectionNamed(c, ".region");
    // A file without a region, or of a version before value tables, is no fault: it adds no
    // diffuse values.
    if (region == nullptr || version < kGrfValueTableVersion) return true;
    Reader r{bytes, region->start + region->size, region->start, "the .region section", {}};
    std::uint32_t objects = 0;
    std::uint32_t handle = 0;
    if (r.word(objects) && r.skip(std::uint64_t{objects} * kGrfObjectConfigSize)) r.word(handle);
    if (r.failed()) {
        why = r.why;
        return false;
    }
    if (handle == 0) return true;
    const Section* table = sectionOf(c, handle);
    if (table == nullptr) {
        why = "its .region section names the value table's section " + hex(handle) +
              ", which it doesn't have";
        return false;
    }
    return readValueTable(bytes, c, *table, names, why);
}

}  // namespace

// The container must come first, as it fills c, and the version second, as the region and the
// materials depend on it. Failures return a new result, so names collected before the fault are
// dropped.
GrfRead readGrf(const unsigned char* bytes, std::size_t size) {
    GrfRead read;
    Container c;
    std::uint32_t version = 0;
    if (!readContainer(bytes, size, c, read.why) ||
        !readContentVersion(bytes, c, version, read.why) ||
        !readRegion(bytes, c, version, read.names, read.why)) {
        return {false, read.why, {}};
    }
    // Material sections by their flag, or by their name (all have the same).
    const std::uint32_t* named = symbolNamed(c, ".material");
    std::set<std::pair<std::string, std::string>> seen;
    for (const Section& s : c.sections) {
        // Either sign is enough, and a section with both is still read once.
        const bool material =
            (s.userFlags & kGrfMaterialFlag) != 0 || (named != nullptr && s.nameHandle == *named);
        if (material && !readMaterial(bytes, c, s, version, seen, read.names, read.why)) {
            return {false, read.why, {}};
        }
    }
    read.fits = true;
    return read;
}

bool checkedNamesFit(const GrfNames& names) {
    // Each material is tried with and without its bump name, for every diffuse value and the
    // default one. For 100 materials and 4 values that is 100 * 5 * 2 = 1000 checks.
    return std::uint64_t{names.materials.size()} * (names.diffuseBits.size() + 1) * 2 <=
           kMaxNameChecks;
}

// Gives nothing at all when there are too many combinations; a caller that must tell this from no
// match can ask checkedNamesFit.
TextureNames checkedNames(const GrfNames& names, const std::vector<std::uint32_t>& ids) {
    TextureNames found;
    if (!checkedNamesFit(names)) return found;
    std::vector<std::uint32_t> wanted = ids;
    std::sort(wanted.begin(), wanted.end());
    // The default comes first and is skipped in the loop, so it isn't tried twice when the file
    // holds it too.
    std::vector<std::uint32_t> diffuses{floatBits(kDefaultDiffuse)};
    for (const std::uint32_t bits : names.diffuseBits) {
        if (bits != diffuses.front()) diffuses.push_back(bits);
    }
    // What each ID's CRC covers, to tell another name from the same one in
    // another letter case or with the other slashes.
    std::map<std::uint32_t, std::string> covered;
    std::set<std::uint32_t> twice;
    const auto check = [&](const std::string& texture, const std::string& bump) {
        // The CRC depends on the names alone, so it is computed once and then combined with each
        // diffuse value.
        const std::uint32_t crc = textureNamesCrc(texture, bump);
        for (const std::uint32_t bits : diffuses) {
            const std::uint32_t id = textureIdLowFrom(crc, bits);
            if (!std::binary_search(wanted.begin(), wanted.end(), id)) continue;
            // The NUL keeps the two names apart: without it "ab" with "c" and "a" with "bc" would
            // give the same key.
            const std::string key = textureIdName(texture) + '\0' + textureIdName(bump);
            const auto [at, fresh] = covered.emplace(id, key);
            // The first match decides the spelling and the diffuse value that are kept. A later
            // match with the same key changes nothing, even with another diffuse value.
            if (fresh) {
                float diffuse = 0;
                static_assert(sizeof diffuse == sizeof bits, "the diffuse value is 4 bytes");
                std::memcpy(&diffuse, &bits, sizeof diffuse);
                found.emplace(id, CheckedName{texture, bump, diffuse});
            } else if (at->second != key) {
                twice.insert(id);
            }
        }
    };
    for (const MaterialNames& m : names.materials) {
        check(m.texture, m.bump);
        // The same texture may be wanted without its bump map. With an empty bump name the check
        // above has already covered that.
        if (!m.bump.empty()) check(m.texture, "");
    }
    // An ID that different names lead to can't be pinned on either of them, so it gets no name
    // instead of the first one found.
    for (const std::uint32_t id : twice) found.erase(id);
    return found;
}

// The pointer leads into names, so it must not outlive that map or the entry.
const CheckedName* nameOf(const TextureNames& names, std::uint32_t id) {
    const auto found = names.find(id);
    return found == names.end() ? nullptr : &found->second;
}
