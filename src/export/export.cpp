#include "export/export.h"

#include "image/bitmap.h"
#include "io/little_endian.h"
#include "level/chain.h"
#include "level/directory.h"
#include "level/swap_read.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kPrefix = "texloom-export: ";

// A failure: its one line and its exit status.
struct Failure {
    std::string message;
    int status = kExitOk;
};

// One entry to export and the files it becomes.
struct PlannedBlock {
    std::uint32_t blockNumber = 0;
    TextureEntry entry;
    std::string bitmapPath;
    std::string bumpPath;  // empty for an 8-bit block
};

// Opens a file for reading only, after making sure it is a regular file: a
// FIFO would block the open, a folder would open and fail on every read.
bool openForReading(const std::string& path, std::ifstream& in, std::string& why) {
    std::error_code error;
    const fs::file_status status = fs::status(fs::path(path), error);
    if (status.type() == fs::file_type::not_found) {
        why = "no such file";
        return false;
    }
    if (!error && status.type() != fs::file_type::regular) {
        why = "not a regular file";
        return false;
    }
    in.open(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        why = "can't be read";
        return false;
    }
    return true;
}

// What the walk to an entry found wrong, in words.
std::string entryFault(const EntryFault& fault) {
    const std::string entry = "entry " + std::to_string(fault.entry);
    switch (fault.kind) {
        case EntryFault::cutShort:
            return entry + " is cut short";
        case EntryFault::belowMinimum:
            return entry + " has an entrySize of " + std::to_string(fault.entrySize) + ", below " +
                   std::to_string(kMinEntrySize);
        case EntryFault::none:
        case EntryFault::unreadable:
            break;
    }
    return entry + " can't be read";
}

Failure invalidPid(const ExportArguments& args, const std::string& problem) {
    return Failure{kPrefix + args.pidPath + " is not a valid PID file: " + problem,
                   kExitInvalidLevel};
}

// The block and, with --chain, each following entry while its mipFlag is
// non-zero, up to the end of the directory, in one walk. Every entry is
// exported at its own size: nothing is halved here, so a chain that doesn't
// halve exactly is shown as it is.
bool planEntries(std::istream& pid, const DirectoryHeader& header, const ExportArguments& args,
                 std::vector<PlannedBlock>& plan, Failure& failure) {
    std::vector<ChainBlock> chain;
    EntryFault fault;
    if (!walkChain(pid, header, args.blockNumber, !args.chain, chain, fault)) {
        failure = invalidPid(args, entryFault(fault));
        return false;
    }
    for (const ChainBlock& block : chain) plan.push_back({block.number, block.entry, {}, {}});
    return true;
}

// Every block of the plan must be one that can be read whole.
bool checkEntries(std::istream& swp, const ExportArguments& args,
                  const std::vector<PlannedBlock>& plan, Failure& failure) {
    for (const PlannedBlock& block : plan) {
        const TextureEntry& e = block.entry;
        const std::string name = "block " + std::to_string(block.blockNumber);
        const std::string size = std::to_string(e.width) + " x " + std::to_string(e.height);
        switch (checkBlock(swp, e)) {
            case BlockRead::read:
                continue;
            case BlockRead::unsupportedDepth:
                failure = invalidPid(args, name + " has " + std::to_string(e.depth) +
                                               " bits per pixel, not 8 or 16");
                return false;
            case BlockRead::noPixels:
                failure = invalidPid(args, name + " has no pixels (" + size + ")");
                return false;
            case BlockRead::tooLarge:
                failure = Failure{
                    kPrefix + name + " (" + size + ") is larger than the SWP file " + args.swpPath,
                    kExitInvalidLevel};
                return false;
            case BlockRead::outsideFile:
                failure = Failure{kPrefix + name + " lies outside the SWP file " + args.swpPath,
                                  kExitInvalidLevel};
                return false;
            case BlockRead::ioFailed:
                failure =
                    Failure{kPrefix + "can't read the SWP file " + args.swpPath, kExitCannotOpen};
                return false;
        }
    }
    return true;
}

std::string outputPath(const ExportArguments& args, const std::string& name) {
    if (args.outDir.empty()) return name;
    return (fs::path(args.outDir) / name).string();
}

// Names the files of every block; none may exist unless --force is given,
// and even then only as a regular file.
bool nameFiles(const ExportArguments& args, std::vector<PlannedBlock>& plan, Failure& failure) {
    if (!args.outDir.empty()) {
        std::error_code error;
        if (!fs::is_directory(fs::path(args.outDir), error)) {
            failure = Failure{kPrefix + "can't write to " + args.outDir + ": not a folder",
                              kExitCannotOpen};
            return false;
        }
    }
    for (PlannedBlock& block : plan) {
        const std::string number = std::to_string(block.blockNumber);
        block.bitmapPath = outputPath(args, number + ".bmp");
        if (block.entry.depth == 16) block.bumpPath = outputPath(args, number + ".bup");
        for (const std::string* path : {&block.bitmapPath, &block.bumpPath}) {
            if (path->empty()) continue;
            std::error_code error;
            const fs::file_status status = fs::symlink_status(fs::path(*path), error);
            if (status.type() == fs::file_type::not_found) continue;
            if (!args.force) {
                failure =
                    Failure{kPrefix + *path + " exists; --force overwrites it", kExitCannotOpen};
                return false;
            }
            if (status.type() != fs::file_type::regular) {
                failure = Failure{kPrefix + "can't overwrite " + *path + ": not a regular file",
                                  kExitCannotOpen};
                return false;
            }
        }
    }
    return true;
}

// A file written under a temporary name beside the name it will have.
struct PendingFile {
    std::string temporary;
    std::string final;
    std::string line;  // printed once it has its name
};

// A name in the same folder as path that no file has, created empty.
bool createTemporary(const std::string& path, std::string& temporary) {
    static std::mt19937_64 random{std::random_device{}()};
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string candidate = path + "." + std::to_string(random() % 1000000000) + ".part";
        std::error_code error;
        if (fs::symlink_status(fs::path(candidate), error).type() != fs::file_type::not_found) {
            continue;
        }
        std::ofstream out(candidate, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!out.is_open()) return false;
        temporary = candidate;
        return true;
    }
    return false;
}

bool hasSize(const std::string& path, std::uint64_t size) {
    std::error_code error;
    const std::uintmax_t actual = fs::file_size(fs::path(path), error);
    return !error && actual == size;
}

// The BUP file: the values as little-endian words, row after row.
bool writeBumpFile(const std::string& path, const BumpImage& bump) {
    std::vector<unsigned char> bytes(bump.values.size() * 2);
    for (std::size_t i = 0; i < bump.values.size(); ++i) {
        put16le(bytes.data() + 2 * i, bump.values[i]);
    }
    std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

void removeQuietly(const std::string& path) {
    std::error_code ignored;
    fs::remove(fs::path(path), ignored);
}

std::string sizeText(const TextureEntry& e) {
    return std::to_string(e.width) + " x " + std::to_string(e.height);
}

// Reads one block and writes its files under temporary names.
bool writeBlockFiles(std::istream& swp, const ExportArguments& args, const PlannedBlock& block,
                     std::vector<PendingFile>& pending, Failure& failure) {
    BlockImages images;
    if (readBlock(swp, block.entry, images) != BlockRead::read) {
        failure = Failure{kPrefix + "can't read block " + std::to_string(block.blockNumber) +
                              " from the SWP file " + args.swpPath,
                          kExitCannotOpen};
        return false;
    }
    const TextureEntry& e = block.entry;
    const auto cannotWrite = [&](const std::string& path) {
        failure = Failure{kPrefix + "can't write " + path, kExitCannotOpen};
        return false;
    };

    PendingFile bitmap{{}, block.bitmapPath, {}};
    if (!createTemporary(bitmap.final, bitmap.temporary)) return cannotWrite(bitmap.final);
    pending.push_back(bitmap);
    if (!writeTestBitmap(bitmap.temporary, images.index) ||
        !hasSize(bitmap.temporary, testBitmapSize(images.index))) {
        return cannotWrite(bitmap.final);
    }
    pending.back().line = bitmap.final + ": " + sizeText(e) + ", palette indices" +
                          (images.bump ? " (bits 15 to 10)" : "");

    if (!images.bump) return true;
    PendingFile bump{{}, block.bumpPath, {}};
    if (!createTemporary(bump.final, bump.temporary)) return cannotWrite(bump.final);
    pending.push_back(bump);
    if (!writeBumpFile(bump.temporary, *images.bump) ||
        !hasSize(bump.temporary, std::uint64_t{e.width} * e.height * 2)) {
        return cannotWrite(bump.final);
    }
    pending.back().line = bump.final + ": " + sizeText(e) + ", bump values (bits 9 to 0)";
    return true;
}

// All files of the plan, each whole under its temporary name before the
// first is renamed; on a failure every temporary file goes again.
bool writeFiles(std::istream& swp, const ExportArguments& args,
                const std::vector<PlannedBlock>& plan, std::ostream& out, Failure& failure) {
    std::vector<PendingFile> pending;
    const auto dropPending = [&](std::size_t from) {
        for (std::size_t i = from; i < pending.size(); ++i) removeQuietly(pending[i].temporary);
    };
    for (const PlannedBlock& block : plan) {
        if (!writeBlockFiles(swp, args, block, pending, failure)) {
            dropPending(0);
            return false;
        }
    }
    // std::filesystem::rename replaces a file of that name where the
    // platform's own rename would refuse (Windows).
    for (std::size_t i = 0; i < pending.size(); ++i) {
        std::error_code error;
        fs::rename(fs::path(pending[i].temporary), fs::path(pending[i].final), error);
        if (error) {
            dropPending(i);
            failure = Failure{kPrefix + "can't write " + pending[i].final, kExitCannotOpen};
            return false;
        }
        out << pending[i].line << '\n';
    }
    out.flush();
    return true;
}

int fail(std::ostream& err, const Failure& failure) {
    err << failure.message << '\n';
    err.flush();
    return failure.status;
}

}  // namespace

int runExport(const ExportArguments& args, std::ostream& out, std::ostream& err) {
    std::ifstream pid;
    std::string why;
    if (!openForReading(args.pidPath, pid, why)) {
        return fail(
            err, {kPrefix + "can't open PID file " + args.pidPath + ": " + why, kExitCannotOpen});
    }
    if (!isValidDirectory(pid)) {
        return fail(err, invalidPid(args, "its first word isn't " + std::to_string(kPidMagic)));
    }
    DirectoryHeader header;
    if (!readDirectoryHeader(pid, header)) {
        return fail(err, invalidPid(args, "the header is cut short"));
    }
    if (args.blockNumber >= header.textureCount) {
        const std::string range = header.textureCount == 0
                                      ? "no textures"
                                      : std::to_string(header.textureCount) + " textures, 0 to " +
                                            std::to_string(header.textureCount - 1);
        return fail(err, {kPrefix + args.pidPath + " holds " + range + "; there is no block " +
                              std::to_string(args.blockNumber),
                          kExitInvalidLevel});
    }

    std::ifstream swp;
    if (!openForReading(args.swpPath, swp, why)) {
        return fail(
            err, {kPrefix + "can't open SWP file " + args.swpPath + ": " + why, kExitCannotOpen});
    }

    std::vector<PlannedBlock> plan;
    Failure failure;
    if (!planEntries(pid, header, args, plan, failure) || !checkEntries(swp, args, plan, failure) ||
        !nameFiles(args, plan, failure) || !writeFiles(swp, args, plan, out, failure)) {
        return fail(err, failure);
    }
    return kExitOk;
}
