/*
 * Finds the GRF beside a PID file by name and takes from it the texture names that check against
 * the given IDs. levelTextureNames runs the steps in order: the level's name from the path, the
 * GRF in the same folder, its bytes (unpacked if need be), the parsed names, then the checks. A
 * missing name or GRF ends it silently; a later step that fails leaves a note and no names. Sizes
 * and the number of checks are held to limits before the work they would cost.
 */
#include "level_open/texture_names.h"

#include "io/little_endian.h"
#include "io/stream_io.h"
#include "level/packed_source.h"
#include "level_open/read_file.h"
#include "program/command_line.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// In lower case, since it is compared with text that lowerCase has been through.
const std::string kLevelSuffix = "-130.pid";

// Changes A to Z alone, whatever the locale; other bytes stay as they are.
std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Where the file name starts in a path: after its last separator.
std::size_t leafStart(const std::string& path) {
    // Either slash counts as a separator on every platform.
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? 0 : separator + 1;
}

// The name of the GRF of the level NAME in folder, or empty where there is
// none: NAME.grf with its extension in any letter case, the first by name
// where a folder has more than one.
std::string grfNameIn(const std::string& folder, const std::string& name) {
    std::error_code error;
    std::vector<std::string> found;
    // A PID path without a folder part means the current folder, which the iterator needs by a
    // name.
    const fs::path at = nativePath(folder.empty() ? "." : folder);
    // Stepping by increment with the error code keeps a folder that fails midway from throwing;
    // the names found so far still count.
    for (fs::directory_iterator it(at, error), end; !error && it != end; it.increment(error)) {
        const std::string leaf = narrowPath(it->path().filename());
        // The length test comes first, so that the rest after the name is exactly the four
        // characters of the extension: be.grf.old is out by length. The name itself must match in
        // case.
        if (leaf.size() == name.size() + 4 && leaf.compare(0, name.size(), name) == 0 &&
            lowerCase(leaf.substr(name.size())) == ".grf") {
            found.push_back(leaf);
        }
    }
    if (found.empty()) return {};
    // A folder is listed in no set order, so the smallest is taken to give the same answer each
    // time: be.GRF before be.grf, as capitals sort first.
    return *std::min_element(found.begin(), found.end());
}

// The GRF's image, unpacked where it is SZDD-packed; false, why saying so,
// where it can't be had.
bool readGrfImage(const std::string& path, std::vector<unsigned char>& image, std::string& why) {
    std::ifstream in;
    const ReadCheck check = openForReading(path, in);
    if (check != ReadCheck::readable) {
        why = readCheckWords(check);
        return false;
    }
    std::uint64_t size = 0;
    if (!streamLength(in, size)) {
        why = readCheckWords(ReadCheck::unreadable);
        return false;
    }
    if (size > kMaxGrfSize) {
        why = "it is " + std::to_string(size) + " bytes, more than a GRF read for names (" +
              std::to_string(kMaxGrfSize) + ")";
        return false;
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    // The read must begin at the first byte, wherever measuring the length left the stream.
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        why = readCheckWords(ReadCheck::unreadable);
        return false;
    }
    // The size is tested first, so that the comparison can't run past the end of a short file.
    if (bytes.size() < sizeof kSzddMagic ||
        !std::equal(kSzddMagic, kSzddMagic + sizeof kSzddMagic, bytes.begin())) {
        image = std::move(bytes);
        return true;
    }
    // Its length is looked at first: a few bytes may claim a gigabyte.
    const std::uint64_t length =
        bytes.size() >= kSzddHeaderSize ? get32le(bytes.data() + kSzddKeptHeaderSize) : 0;
    // A file with the magic but less than a whole header has the length 0 here and goes on to
    // unpackSzdd.
    if (length > kMaxGrfSize) {
        why = "it is SZDD-packed, and its length says " + std::to_string(length) +
              " bytes, more than a GRF read for names (" + std::to_string(kMaxGrfSize) + ")";
        return false;
    }
    Unpacked unpacked = unpackSzdd(bytes.data(), bytes.size());
    if (unpacked.fault != UnpackFault::none) {
        why = "it is SZDD-packed, and " + unpackReason(unpacked);
        return false;
    }
    image = std::move(unpacked.image);
    return true;
}

}  // namespace

std::string levelNameOf(const std::string& pidPath) {
    const std::string leaf = pidPath.substr(leafStart(pidPath));
    // A leaf that is just the ending has no name and is refused too; the test also keeps the
    // subtraction below from wrapping.
    if (leaf.size() <= kLevelSuffix.size() ||
        lowerCase(leaf.substr(leaf.size() - kLevelSuffix.size())) != kLevelSuffix) {
        return {};
    }
    return leaf.substr(0, leaf.size() - kLevelSuffix.size());
}

LevelNames levelTextureNames(const std::string& pidPath, const std::vector<std::uint32_t>& ids) {
    LevelNames result;
    const std::string name = levelNameOf(pidPath);
    if (name.empty()) return result;
    const std::string folder = pidPath.substr(0, leafStart(pidPath));
    const std::string grf = grfNameIn(folder, name);
    if (grf.empty()) return result;
    // Set before the GRF is read, so a caller learns which file a note is about.
    result.grfPath = folder + grf;

    const std::string noNames = "no texture names from " + result.grfPath + ": ";
    std::vector<unsigned char> image;
    std::string why;
    if (!readGrfImage(result.grfPath, image, why)) {
        result.note = noNames + why;
        return result;
    }
    const GrfRead read = readGrf(image.data(), image.size());
    if (!read.fits) {
        result.note = noNames + read.why;
        return result;
    }
    // Asked before checkedNames, whose work grows with both the names and the diffuse values.
    if (!checkedNamesFit(read.names)) {
        result.note = noNames + "its " + std::to_string(read.names.materials.size()) +
                      " names and " + std::to_string(read.names.diffuseBits.size()) +
                      " diffuse values take more checks than " + std::to_string(kMaxNameChecks);
        return result;
    }
    result.names = checkedNames(read.names, ids);
    return result;
}
