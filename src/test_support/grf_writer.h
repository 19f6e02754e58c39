// GRF files for the tests, written by the layout level/grf.h reads: the
// container (its header, section headers, the sections' data one after the
// other, the symbol table sorted by name), the .header section, material
// sections, and a .region that names a value table.
#pragma once

#include "io/little_endian.h"
#include "level/grf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

using GrfBytes = std::vector<unsigned char>;

inline void putWord(GrfBytes& bytes, std::uint32_t word) {
    unsigned char b[4];
    put32le(b, word);
    bytes.insert(bytes.end(), b, b + 4);
}

inline void putText(GrfBytes& bytes, const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
}

inline void putFloat(GrfBytes& bytes, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    putWord(bytes, bits);
}

// A container being written: symbols get handles of their own (as the
// exporter's node addresses, arbitrary and nonzero), sections theirs.
struct GrfWriter {
    struct Section {
        std::uint32_t name = 0;
        std::uint32_t flags = 0;
        GrfBytes data;
    };
    std::map<std::string, std::uint32_t> symbols;
    std::vector<Section> sections;

    std::uint32_t symbol(const std::string& name) {
        const auto found = symbols.find(name);
        if (found != symbols.end()) return found->second;
        const auto handle = static_cast<std::uint32_t>(0x00431000 + 0x28 * symbols.size());
        symbols.emplace(name, handle);
        return handle;
    }

    // Adds a section; its section handle.
    std::uint32_t section(const std::string& name, std::uint32_t flags, GrfBytes data) {
        sections.push_back({symbol(name), flags, std::move(data)});
        return kGrfFirstSectionHandle + static_cast<std::uint32_t>(sections.size() - 1);
    }

    GrfBytes bytes() const {
        GrfBytes out;
        std::size_t symtabSize = 0;
        for (const auto& [name, handle] : symbols)
            symtabSize += kGrfSymbolHeaderSize + name.size() + 1;
        std::size_t dataSize = 0;
        for (const Section& s : sections) dataSize += s.data.size();
        const std::size_t symtabAt =
            kGrfHeaderSize + kGrfSectionHeaderSize * sections.size() + dataSize;
        for (const std::uint32_t word :
             {kGrfMagic, static_cast<std::uint32_t>(symtabAt + symtabSize),
              static_cast<std::uint32_t>(sections.size()),
              static_cast<std::uint32_t>(symbols.size()), static_cast<std::uint32_t>(symtabSize),
              static_cast<std::uint32_t>(symtabAt), 0u, 12u, kGrfContainerVersion, 0u, 0u, 0u}) {
            putWord(out, word);
        }
        std::size_t at = kGrfHeaderSize + kGrfSectionHeaderSize * sections.size();
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const Section& s = sections[i];
            for (const std::uint32_t word :
                 {s.name, 0u, static_cast<std::uint32_t>(at),
                  static_cast<std::uint32_t>(s.data.size()), 0u, 0u, s.flags,
                  kGrfFirstSectionHandle + static_cast<std::uint32_t>(i)}) {
                putWord(out, word);
            }
            at += s.data.size();
        }
        for (const Section& s : sections) out.insert(out.end(), s.data.begin(), s.data.end());
        for (const auto& [name, handle] : symbols) {
            putWord(out, handle);
            putWord(out, static_cast<std::uint32_t>(name.size() + 1));
            putWord(out, 1);
            putText(out, name);
        }
        return out;
    }
};

// The .header section's data: the magic and the content version.
inline GrfBytes grfHeaderData(std::uint32_t version) {
    GrfBytes data;
    putWord(data, kGrfMagic);
    putWord(data, version);
    return data;
}

// A material section's data: each sub-material's texture and bump names
// (an empty name as handle 0), no opacity map, and from version 15 a flat
// colour each.
inline GrfBytes grfMaterialData(GrfWriter& w, std::uint32_t version,
                                const std::vector<MaterialNames>& subs) {
    GrfBytes data;
    putWord(data, static_cast<std::uint32_t>(subs.size()));
    const auto handle = [&](const std::string& name) { return name.empty() ? 0 : w.symbol(name); };
    for (const MaterialNames& m : subs) putWord(data, handle(m.texture));
    for (std::size_t i = 0; i < subs.size(); ++i) putWord(data, 0);
    for (const MaterialNames& m : subs) putWord(data, handle(m.bump));
    if (version >= kGrfColourListVersion) {
        for (std::size_t i = 0; i < subs.size() * 3; ++i) putWord(data, 0x80);
    }
    // The section's own diffuse (0.3 here) is not the one the ID hashes.
    for (const float f : {0.5f, 0.3f, 0.2f, 1.0f, 0.0f}) putFloat(data, f);
    return data;
}

// One record of a value table.
struct GrfValue {
    GrfValueType type = GrfValueType::floating;
    std::uint32_t symbol = 0;  // the handle of its name in the table's symbol table
    GrfBytes payload;
    std::uint32_t key = 0;
};

inline GrfValue floatValue(std::uint32_t symbol, float value, std::uint32_t key) {
    GrfValue v{GrfValueType::floating, symbol, {}, key};
    putFloat(v.payload, value);
    return v;
}

inline GrfValue intValue(std::uint32_t symbol, std::int32_t value, std::uint32_t key) {
    GrfValue v{GrfValueType::integer, symbol, {}, key};
    putWord(v.payload, static_cast<std::uint32_t>(value));
    return v;
}

// A value table's data: its symbol table (name: handle) and its records.
inline GrfBytes grfValueTableData(const std::vector<std::pair<std::string, std::uint32_t>>& symbols,
                                  const std::vector<GrfValue>& records) {
    GrfBytes data;
    const auto objectHandle = [&](const std::string& className) {
        putText(data, className);
        putWord(data, 1);
        putWord(data, static_cast<std::uint32_t>(records.size() + 1));
        putWord(data, static_cast<std::uint32_t>(records.size()));
        data.push_back(1);
    };
    putText(data, "values");
    objectHandle("CNewSymbolTable");
    putText(data, "symbols");
    putWord(data, static_cast<std::uint32_t>(symbols.size()));
    for (const auto& [name, handle] : symbols) {
        putText(data, name);
        putWord(data, handle);
        putWord(data, 1);
    }
    objectHandle("CValueTable");
    putWord(data, static_cast<std::uint32_t>(records.size()));
    for (const GrfValue& v : records) {
        data.push_back(static_cast<unsigned char>(v.type));
        data.push_back(0);  // scope
        data.push_back(0);  // reference status
        for (const std::uint32_t word : {v.key, 1u, v.symbol, 1u, 0u, 0u}) putWord(data, word);
        data.insert(data.end(), v.payload.begin(), v.payload.end());
        putWord(data, v.key);
        putWord(data, 1);
    }
    return data;
}

// A .region section's data: objects configurations of zeros, and the value
// table's section handle (0 for none).
inline GrfBytes grfRegionData(std::uint32_t objects, std::uint32_t valueTable) {
    GrfBytes data;
    putWord(data, objects);
    data.insert(data.end(), objects * kGrfObjectConfigSize, 0);
    putWord(data, valueTable);
    return data;
}

// A whole GRF of content version 15: one material section for each list of
// sub-materials, and a value table whose FLOAT records under "Diffuse" hold
// the diffuse values (none: no value table).
inline GrfBytes grfFile(const std::vector<std::vector<MaterialNames>>& materials,
                        const std::vector<float>& diffuses = {}, std::uint32_t version = 15) {
    GrfWriter w;
    w.section(".header", 0x1, grfHeaderData(version));
    for (const std::vector<MaterialNames>& subs : materials) {
        w.section(".material", kGrfMaterialFlag, grfMaterialData(w, version, subs));
    }
    std::uint32_t table = 0;
    if (!diffuses.empty()) {
        std::vector<GrfValue> records;
        std::uint32_t key = 100;
        for (const float d : diffuses) records.push_back(floatValue(7, d, key++));
        table = w.section("values", 0x2000,
                          grfValueTableData({{"Specular", 5}, {kGrfDiffuseSymbol, 7}}, records));
    }
    w.section(".region", 0x2, grfRegionData(1, table));
    return w.bytes();
}

}  // namespace test_support
