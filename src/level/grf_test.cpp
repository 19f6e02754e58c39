/*
 * Checks the reading of GRF files and the matching of texture IDs to names, on images built in
 * memory by the test writer. The reader's tests add sections in order, pass the bytes to readGrf
 * and compare the names or, for the table of damaged images, the exact words of the refusal. Many
 * damaged images start from one good level that is then edited in place, so that level's sections
 * and their order are fixed. The later tests give checkedNames names read from an image or set by
 * hand, and look its result up with nameOf.
 */
#include "level/grf.h"

#include "io/little_endian.h"
#include "level/texture_id.h"
#include "test_support/grf_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// For gtest's messages: found by its type's namespace.
void PrintTo(const MaterialNames& m, std::ostream* os) {
    *os << "(" << m.texture << ", " << m.bump << ")";
}

namespace {

using test_support::floatValue;
using test_support::GrfBytes;
using test_support::grfFile;
using test_support::grfHeaderData;
using test_support::grfMaterialData;
using test_support::grfRegionData;
using test_support::GrfValue;
using test_support::grfValueTableData;
using test_support::GrfWriter;
using test_support::intValue;

// kRockId below is the CRC of this name, so another name here needs another ID there.
const std::string kRock = "C:\\Art\\Rock_01.bmp";
const std::string kBark = "C:\\Art\\Bark.bmp";
const std::string kBarkBump = "C:\\Art\\Bark_b.bmp";

// The result holds its own strings and numbers, so the image may be a temporary, as in
// read(w.bytes()).
GrfRead read(const GrfBytes& bytes) {
    return readGrf(bytes.data(), bytes.size());
}

// Every material section's sub-materials once, those without a texture
// name (flat colours) left out, and each Diffuse FLOAT once.
TEST(GrfReader, ReadsTheMaterialsNamesAndTheDiffuseValues) {
    // Rock is in both sections and 0.8 is given twice, so repeats have to be dropped across the
    // whole file, not just within a section. The last sub-material has a bump map but no texture
    // name and is left out too.
    const GrfBytes bytes =
        grfFile({{{kRock, ""}, {kBark, kBarkBump}}, {{"x.bmp", ""}, {kRock, ""}, {"", "flat.bmp"}}},
                {0.8f, 1.25f, 0.8f});
    const GrfRead got = read(bytes);
    ASSERT_TRUE(got.fits) << got.why;
    const std::vector<MaterialNames> want = {{kRock, ""}, {kBark, kBarkBump}, {"x.bmp", ""}};
    EXPECT_EQ(want, got.names.materials);
    // Compared as bits, the form the reader keeps them in, so no rounding comes in.
    EXPECT_EQ((std::vector<std::uint32_t>{floatBits(0.8f), floatBits(1.25f)}),
              got.names.diffuseBits);
}

// The content versions the game takes: flat colours in the materials from
// 15 on, a value table from 12 on, bit 31 set by the game's re-save.
TEST(GrfReader, ReadsEveryContentVersion) {
    // 11 and 12 stand on the two sides of the value table's start, 14 and 15 on those of the flat
    // colours'. One sub-material takes 36 bytes up to version 14 and 48 from 15 on.
    for (const std::uint32_t version : {11u, 12u, 14u, 15u, 15u | kGrfOptimizedBit}) {
        SCOPED_TRACE(version);
        const GrfRead got = read(grfFile({{{kBark, kBarkBump}}}, {0.5f}, version));
        ASSERT_TRUE(got.fits) << got.why;
        EXPECT_EQ((std::vector<MaterialNames>{{kBark, kBarkBump}}), got.names.materials);
        // A version 11 region has no field for a value table's handle, so the 0.5 can't be
        // reached.
        EXPECT_EQ(version == 11 ? 0u : 1u, got.names.diffuseBits.size());
    }
}

// Only FLOAT records under "Diffuse" are diffuse values: an INT Diffuse
// leaves the default, and a FLOAT under another symbol is no diffuse.
TEST(GrfReader, TakesOnlyFloatsUnderDiffuse) {
    GrfWriter w;
    w.section(".header", 1, grfHeaderData(15));
    w.section(".material", kGrfMaterialFlag, grfMaterialData(w, 15, {{kBark, ""}}));
    // The payload is a count of 2 and two handles of 8 bytes, 20 bytes together. The reader has to
    // step over exactly these to find the next record.
    const GrfValue object{
        GrfValueType::object, 9, {2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}, 3};
    GrfValue text{GrfValueType::string, 9, {'r', 'o', 'c', 'k', 0}, 4};
    GrfValue flag{GrfValueType::boolean, 7, {1}, 5};
    // The writer gives back the section's handle for the region to name, so the table has to be
    // added first. The Diffuse FLOAT stands last of six records: it is found only if the lengths
    // of the INT, FLOAT, OBJECT, STRING and BOOL payloads before it are taken rightly.
    const std::uint32_t table =
        w.section("values", 0,
                  grfValueTableData({{"Specular", 5}, {kGrfDiffuseSymbol, 7}, {"Texture", 9}},
                                    {intValue(7, 2, 1), floatValue(5, 0.7f, 2), object, text, flag,
                                     floatValue(7, 0.25f, 6)}));
    w.section(".region", 2, grfRegionData(2, table));
    const GrfRead got = read(w.bytes());
    ASSERT_TRUE(got.fits) << got.why;
    // The 0.7 belongs to symbol 5, Specular, and the 2 under Diffuse is an INT, which leaves 0.25
    // alone.
    EXPECT_EQ(std::vector<std::uint32_t>{floatBits(0.25f)}, got.names.diffuseBits);
}

// The reader takes the sections' data one after the other, as the game
// does, whatever offsets their headers give; a material section is known
// by its flag or by its name; a value table's section handle that isn't an
// index is found by the handle its header gives.
TEST(GrfReader, FindsSectionsAsTheGameDoes) {
    GrfWriter w;
    w.section(".header", 1, grfHeaderData(15));
    // The flag is 0 here, so that the name alone marks the section as a material.
    w.section(".material", 0, grfMaterialData(w, 15, {{kRock, ""}}));
    w.section("values", 0, grfValueTableData({{kGrfDiffuseSymbol, 7}}, {floatValue(7, 0.5f, 1)}));
    // The top bit is clear, so this is no index; the value table's header gets the same number
    // below.
    w.section(".region", 2, grfRegionData(0, 0x00012345));
    GrfBytes bytes = w.bytes();
    for (std::size_t i = 0; i < 4; ++i) {
        // The offsets become 0, 4, 8 and 12, while the data starts at 48 + 4 x 32 = 176. A reader
        // that went by them would take the container's own header for section data.
        put32le(bytes.data() + kGrfHeaderSize + i * kGrfSectionHeaderSize + 8, 4 * i);
    }
    // Section 2 is the value table, counted in the order of the calls above, and byte 28 of its
    // header is its own handle.
    put32le(bytes.data() + kGrfHeaderSize + 2 * kGrfSectionHeaderSize + 28, 0x00012345);
    const GrfRead got = read(bytes);
    ASSERT_TRUE(got.fits) << got.why;
    EXPECT_EQ((std::vector<MaterialNames>{{kRock, ""}}), got.names.materials);
    EXPECT_EQ(std::vector<std::uint32_t>{floatBits(0.5f)}, got.names.diffuseBits);
}

// A region that names no value table, and a GRF without a region: names,
// no diffuse values.
TEST(GrfReader, NeedsNoValueTable) {
    // With a region the handle is 0, which stands for no table; without one nothing names a table.
    // Neither case is a misfit.
    for (const bool region : {true, false}) {
        SCOPED_TRACE(region);
        GrfWriter w;
        w.section(".header", 1, grfHeaderData(15));
        w.section(".material", kGrfMaterialFlag, grfMaterialData(w, 15, {{kRock, ""}}));
        if (region) w.section(".region", 2, grfRegionData(3, 0));
        const GrfRead got = read(w.bytes());
        ASSERT_TRUE(got.fits) << got.why;
        EXPECT_EQ(1u, got.names.materials.size());
        EXPECT_TRUE(got.names.diffuseBits.empty());
    }
}

// A GRF made by the writer, changed by edit.
GrfBytes edited(const std::function<void(GrfWriter&)>& build,
                const std::function<void(GrfBytes&)>& edit = {}) {
    GrfWriter w;
    build(w);
    GrfBytes bytes = w.bytes();
    // The default edit is an empty std::function, and calling one throws std::bad_function_call.
    if (edit) edit(bytes);
    return bytes;
}

// The sections are 0 .header (8 bytes), 1 .material (72), 2 the value table (132) and 3 .region.
// The edits below use these numbers and dataOf counts four headers, so a section added or moved
// here changes what they hit.
void goodLevel(GrfWriter& w) {
    w.section(".header", 1, grfHeaderData(15));
    w.section(".material", kGrfMaterialFlag,
              grfMaterialData(w, 15, {{kRock, ""}, {kBark, kBarkBump}}));
    const std::uint32_t table = w.section(
        "values", 0, grfValueTableData({{kGrfDiffuseSymbol, 7}}, {floatValue(7, 0.5f, 1)}));
    w.section(".region", 2, grfRegionData(1, table));
}

// The offset of section n's data in a goodLevel file.
std::size_t dataOf(const GrfBytes& bytes, std::size_t n) {
    // Section 0's data starts at 48 + 4 x 32 = 176; its 8 bytes put section 1 at 184, and the
    // material's 72 put section 2 at 256.
    std::size_t at = kGrfHeaderSize + 4 * kGrfSectionHeaderSize;
    for (std::size_t i = 0; i < n; ++i) {
        // The lengths come from the image itself, so an image whose lengths were edited first
        // gives other offsets.
        at += get32le(bytes.data() + kGrfHeaderSize + i * kGrfSectionHeaderSize + 12);
    }
    return at;
}

// at + 4 must not exceed bytes.size(): the word is written through a bare pointer.
void setWord(GrfBytes& bytes, std::size_t at, std::uint32_t word) {
    put32le(bytes.data() + at, word);
}

// One damaged image and the whole refusal it must give. The image is made by a function, so it is
// built when its case runs, not with the table.
struct Misfit {
    const char* name;
    std::function<GrfBytes()> bytes;
    std::string why;
};

// The table is a static local, built at the first call and kept until the program ends, so the
// reference stays valid for the loop over it.
const std::vector<Misfit>& misfits() {
    static const std::vector<Misfit> cases = {
        {"empty", [] { return GrfBytes{}; }, "it is 0 bytes, shorter than a GRF header (48)"},
        {"shortHeader", [] { return GrfBytes(47, 0); },
         "it is 47 bytes, shorter than a GRF header (48)"},
        {"magic", [] { return edited(goodLevel, [](GrfBytes& b) { setWord(b, 0, 0x0ACEBABF); }); },
         "its first word isn't 0x0ACEBABE"},
        {"containerVersion",
         [] { return edited(goodLevel, [](GrfBytes& b) { setWord(b, 32, 11); }); },
         "its container version is 11, not 10"},
        {"sectionHeadersPastTheEnd",
         [] { return edited(goodLevel, [](GrfBytes& b) { setWord(b, 8, 100000); }); },
         "its 100000 section headers run past its end"},
        {"sectionPastTheEnd",
         [] {
             return edited(goodLevel, [](GrfBytes& b) {
                 // Byte 12 of a section header is its data's length. Section 3 starts at 388, and
                 // 388 + 4294967040 would wrap round to 132 in 32 bits, so a bounds check that
                 // added them there would let this through.
                 setWord(b, kGrfHeaderSize + 3 * 32 + 12, 0xFFFFFF00);
             });
         },
         "section 3's 4294967040 bytes run past its end"},
        {"symbolTableCutShort", [] { return edited(goodLevel, [](GrfBytes& b) { b.pop_back(); }); },
         "the symbol table ends inside a field"},
        {"moreSymbolsThanTheTableHolds",
         [] {
             // The symbols end the file, so one more than there are makes the reader run out at
             // the extra symbol's first field.
             return edited(goodLevel,
                           [](GrfBytes& b) { setWord(b, 12, get32le(b.data() + 12) + 1); });
         },
         "the symbol table ends inside a field"},
        {"noHeaderSection",
         [] {
             return edited([](GrfWriter& w) {
                 w.section(".material", kGrfMaterialFlag, grfMaterialData(w, 15, {{kRock, ""}}));
             });
         },
         "it has no .header section"},
        {"shortHeaderSection",
         [] {
             // These bytes are the right magic in little-endian order, so it is the length that
             // gets refused, not the first word.
             return edited([](GrfWriter& w) { w.section(".header", 1, {0xBE, 0xBA, 0xCE, 0x0A}); });
         },
         "its .header section is 4 bytes, not 8"},
        {"headerSectionMagic",
         [] {
             return edited(goodLevel, [](GrfBytes& b) { setWord(b, dataOf(b, 0), 0x12345678); });
         },
         "its .header section doesn't start with 0x0ACEBABE"},
        {"contentVersionAbove15",
         [] { return edited(goodLevel, [](GrfBytes& b) { setWord(b, dataOf(b, 0) + 4, 16); }); },
         "its content version is 16, not 11 to 15"},
        {"contentVersionBelow11",
         [] {
             return edited(goodLevel, [](GrfBytes& b) {
                 // The message gives 10, so bit 31 has to be taken off before the range is checked
                 // and the number printed.
                 setWord(b, dataOf(b, 0) + 4, 10 | kGrfOptimizedBit);
             });
         },
         "its content version is 10, not 11 to 15"},
        {"materialOfAnotherSize",
         [] { return edited(goodLevel, [](GrfBytes& b) { setWord(b, dataOf(b, 1), 3); }); },
         "section 1 (a material) is 72 bytes; its 3 sub-materials take 96"},
        {"materialOfTheOlderLayout",
         [] {
             return edited([](GrfWriter& w) {
                 w.section(".header", 1, grfHeaderData(14));
                 // One sub-material of version 14 takes 4 + 3 x 4 + 5 x 4 = 36 bytes; the version
                 // 15 layout adds 12 of flat colour and makes it 48. The size has to agree
                 // exactly, which is how a section of the wrong layout is caught.
                 w.section(".material", kGrfMaterialFlag, grfMaterialData(w, 15, {{kRock, ""}}));
             });
         },
         "section 1 (a material) is 48 bytes; its 1 sub-materials take 36"},
        {"materialTooShortForItsCount",
         [] {
             return edited([](GrfWriter& w) {
                 w.section(".header", 1, grfHeaderData(15));
                 // Two bytes can't hold the 4-byte count, so the length has to be tested before
                 // the count is read.
                 w.section(".material", kGrfMaterialFlag, {1, 0});
             });
         },
         "section 1 (a material) is 2 bytes, too short for its count"},
        {"materialNamesNoSymbol",
         [] {
             // Byte 4 of the material is its first texture-name handle, right after the count.
             return edited(goodLevel,
                           [](GrfBytes& b) { setWord(b, dataOf(b, 1) + 4, 0x12345678); });
         },
         "section 1 (a material) names the symbol 0x12345678, which the symbol table doesn't hold"},
        {"regionCutShort",
         [] {
             return edited([](GrfWriter& w) {
                 w.section(".header", 1, grfHeaderData(15));
                 // Five objects are announced, but no configuration follows.
                 w.section(".region", 2, {5, 0, 0, 0});
             });
         },
         "the .region section ends inside a field"},
        {"regionNamesNoSection",
         [] {
             return edited([](GrfWriter& w) {
                 w.section(".header", 1, grfHeaderData(15));
                 // This is index 9 in a file whose sections are 0 and 1.
                 w.section(".region", 2, grfRegionData(0, 0x80000009));
             });
         },
         "its .region section names the value table's section 0x80000009, which it doesn't have"},
        {"valueTableLongerThanItsRecords",
         [] {
             return edited([](GrfWriter& w) {
                 GrfBytes table =
                     grfValueTableData({{kGrfDiffuseSymbol, 7}}, {floatValue(7, 0.5f, 1)});
                 // The byte is added before the section is written, so the section's length counts
                 // it and the container still fits; what is wrong is where the table ends.
                 table.push_back(0);
                 w.section(".header", 1, grfHeaderData(15));
                 // The inner call is an argument and so runs first: the value table becomes
                 // section 1 and the region section 2, as the message expects.
                 w.section(".region", 2, grfRegionData(0, w.section("values", 0, table)));
             });
         },
         "the value table (section 1) ends at byte 132 of its 133"},
        {"valueTableCutShort",
         [] {
             return edited([](GrfWriter& w) {
                 GrfBytes table =
                     grfValueTableData({{kGrfDiffuseSymbol, 7}}, {floatValue(7, 0.5f, 1)});
                 table.pop_back();
                 w.section(".header", 1, grfHeaderData(15));
                 w.section(".region", 2, grfRegionData(0, w.section("values", 0, table)));
             });
         },
         "the value table (section 1) ends inside a field"},
        {"valueOfAnUnknownType",
         [] {
             return edited([](GrfWriter& w) {
                 GrfValue odd = floatValue(7, 0.5f, 1);
                 // 7 is no enumerator, but the enum's std::uint8_t base can hold it. A payload's
                 // length follows from its type, so a record of an unknown type can't be stepped
                 // over.
                 odd.type = static_cast<GrfValueType>(7);
                 w.section(".header", 1, grfHeaderData(15));
                 w.section(".region", 2,
                           grfRegionData(
                               0, w.section("values", 0,
                                            grfValueTableData({{kGrfDiffuseSymbol, 7}}, {odd}))));
             });
         },
         "the value table (section 1) holds record 0 of type 7, not 1 to 6"},
        {"valueTableStringWithoutItsNul",
         [] {
             return edited([](GrfWriter& w) {
                 w.section(".header", 1, grfHeaderData(15));
                 // The table begins with its name, and here the bytes run out before a NUL.
                 w.section(".region", 2, grfRegionData(0, w.section("values", 0, {'a', 'b', 'c'})));
             });
         },
         "the value table (section 1) holds a string with no NUL before its end"},
        {"objectOfMoreElementsThanTheTableHolds",
         [] {
             return edited([](GrfWriter& w) {
                 // The count is 0x0FFFFFFF, 268435455 handles of 8 bytes or nearly 2 GiB, and none
                 // of them is there.
                 const GrfValue object{GrfValueType::object, 9, {0xFF, 0xFF, 0xFF, 0x0F}, 3};
                 w.section(".header", 1, grfHeaderData(15));
                 w.section(
                     ".region", 2,
                     grfRegionData(0, w.section("values", 0, grfValueTableData({}, {object}))));
             });
         },
         "the value table (section 1) ends inside a field"},
    };
    return cases;
}

// A file that doesn't fit the layout gives no names, and says why.
TEST(GrfReader, GivesNoNamesForAFileThatDoesntFit) {
    for (const Misfit& c : misfits()) {
        SCOPED_TRACE(c.name);
        const GrfRead got = read(c.bytes());
        EXPECT_FALSE(got.fits);
        // Compared word for word, so a message changed in the reader has to be changed in the
        // table too.
        EXPECT_EQ(c.why, got.why);
        EXPECT_TRUE(got.names.materials.empty());
        EXPECT_TRUE(got.names.diffuseBits.empty());
    }
}

// The ID of "C:\Art\Rock_01.bmp" with no bump map and the diffuse 1.0, as a
// port of the game's own CRC gives it.
constexpr std::uint32_t kRockId = 0x425F974F;

TEST(CheckedNames, AcceptsANameWithTheDefaultDiffuse) {
    // No diffuse value is given, so the match rests on the default 1.0.
    const GrfRead got = read(grfFile({{{kRock, ""}}}));
    ASSERT_TRUE(got.fits);
    const TextureNames names = checkedNames(got.names, {0x11111111, kRockId});
    ASSERT_EQ(1u, names.size());
    const CheckedName* rock = nameOf(names, kRockId);
    ASSERT_NE(nullptr, rock);
    EXPECT_EQ(kRock, rock->texture);
    EXPECT_EQ("", rock->bump);
    EXPECT_EQ(1.0f, rock->diffuse);
    EXPECT_EQ(nullptr, nameOf(names, 0x11111111));
}

TEST(CheckedNames, AcceptsANameWithADiffuseOfTheValueTable) {
    // 0.8 is neither the default nor the table's first value, so the search has to go on past
    // both.
    const std::uint32_t id = textureIdLow(kBark, kBarkBump, 0.8f);
    const GrfRead got = read(grfFile({{{kBark, kBarkBump}}}, {0.25f, 0.8f}));
    ASSERT_TRUE(got.fits);
    const TextureNames names = checkedNames(got.names, {id});
    const CheckedName* bark = nameOf(names, id);
    ASSERT_NE(nullptr, bark);
    EXPECT_EQ(kBark, bark->texture);
    EXPECT_EQ(kBarkBump, bark->bump);
    EXPECT_EQ(0.8f, bark->diffuse);
}

// An object that loads no bump maps makes the ID from the texture's name
// alone.
TEST(CheckedNames, AcceptsATextureWithoutItsBumpName) {
    const std::uint32_t id = textureIdLow(kBark, "", 1.0f);
    const GrfRead got = read(grfFile({{{kBark, kBarkBump}}}));
    const TextureNames names = checkedNames(got.names, {id});
    const CheckedName* bark = nameOf(names, id);
    ASSERT_NE(nullptr, bark);
    EXPECT_EQ(kBark, bark->texture);
    EXPECT_EQ("", bark->bump);
}

// No name is guessed: a name of the GRF whose CRC isn't the ID, a diffuse
// the value table doesn't hold, the names the wrong way round.
TEST(CheckedNames, RefusesANameWhoseCrcIsntTheId) {
    const GrfRead got = read(grfFile({{{kBark, kBarkBump}, {kRock, ""}}}, {0.25f}));
    ASSERT_TRUE(got.fits);
    // These miss in different ways: a name the file doesn't hold; a diffuse other than 1.0 and
    // 0.25; texture and bump swapped; the texture of one material with the bump of another; and a
    // right ID with its lowest bit turned.
    const std::vector<std::uint32_t> ids = {
        textureIdLow("y.bmp", "", 1.0f),
        textureIdLow(kBark, kBarkBump, 0.8f),
        textureIdLow(kBarkBump, kBark, 1.0f),
        textureIdLow(kRock, kBarkBump, 1.0f),
        kRockId ^ 1,
    };
    EXPECT_TRUE(checkedNames(got.names, ids).empty());
}

// The same name in other letters or slashes is one name; two names whose
// CRC is one ID give it none.
TEST(CheckedNames, GivesNoNameToAnIdThatTwoNamesReach) {
    GrfNames names;
    names.materials = {{kRock, ""}, {"c:/art/rock_01.BMP", ""}};
    const TextureNames same = checkedNames(names, {kRockId});
    ASSERT_NE(nullptr, nameOf(same, kRockId));
    // Of two spellings of one name, the first in the list is kept.
    EXPECT_EQ(kRock, nameOf(same, kRockId)->texture);

    // The first two give the CRC the same characters, as rock.bmp followed by rock_b.bmp is
    // rock.bmprock_b.bmp. The ID can't tell them apart, so it gets neither, while the third
    // material's ID keeps its name.
    names.materials = {{"rock.bmp", "rock_b.bmp"}, {"rock.bmprock_b.bmp", ""}, {kRock, ""}};
    const std::uint32_t id = textureIdLow("rock.bmp", "rock_b.bmp", 1.0f);
    const TextureNames two = checkedNames(names, {id, kRockId});
    EXPECT_EQ(nullptr, nameOf(two, id));
    EXPECT_NE(nullptr, nameOf(two, kRockId));
}

// The checks are names x diffuse values (and the default) x 2 at most
// kMaxNameChecks; more give no names.
TEST(CheckedNames, StopAtTheirLimit) {
    GrfNames names;
    // 1024 names x (32767 values + the default) x 2 is 67108864, exactly kMaxNameChecks, and still
    // fits; one more value makes 67110912. Repeats count in full, since equal names and values
    // fill both lists here.
    names.materials.assign(1024, {"x.bmp", ""});
    names.materials.front() = {kRock, ""};
    names.diffuseBits.assign(32767, 0x3F000000);
    EXPECT_TRUE(checkedNamesFit(names));
    names.diffuseBits.push_back(0x3F000000);
    EXPECT_FALSE(checkedNamesFit(names));
    // Rock is in the list and would match at the default diffuse, so the empty result comes from
    // the limit.
    EXPECT_TRUE(checkedNames(names, {kRockId}).empty());
    // One name leaves 1 x 32769 x 2 = 65538 checks.
    names.materials.resize(1);
    ASSERT_TRUE(checkedNamesFit(names));
    // The map is a temporary, so the pointer is good only within this statement; it is compared
    // with null and not kept.
    EXPECT_NE(nullptr, nameOf(checkedNames(names, {kRockId}), kRockId));
}

}  // namespace
