// texloom-export --unpack: a level's swap source written out as the plain
// swap image it holds.
#include "export/export.h"

#include "endings/hold.h"
#include "files/file_identity.h"
#include "files/paths.h"
#include "level_open/journal_file.h"
#include "level_open/level_open.h"
#include "level_open/read_file.h"
#include "program/command_line.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// The image goes out a piece at a time, an ending looked for between pieces:
// a plain source is never held whole.
constexpr std::size_t kPieceSize = std::size_t{1} << 20;

// The line of the file written: its size and where it came from.
std::string unpackedLine(const std::string& to, std::uint64_t size, const Level& level) {
    const std::string bytes = std::to_string(size) + (size == 1 ? " byte " : " bytes ");
    if (level.source.form == SourceForm::plain)
        return to + ": " + bytes + "copied from " + level.swpPath + " (a plain swap image)";
    return to + ": " + bytes + "unpacked from " + level.swpPath;
}

// Copies the image level.swp reads into a new file of the set at to.
Outcome writeImage(Level& level, const std::string& to, std::vector<OutputFile>& files,
                   Failure& failure) {
    std::ofstream out;
    const std::optional<std::size_t> file = startFile(files, to, out);
    if (!file) {
        failure = {"can't write " + to, ExitStatus::failure};
        return Outcome::failed;
    }
    std::vector<char> piece(kPieceSize);
    std::uint64_t copied = 0;
    bool written = true;
    while (written && level.swp) {
        if (interruptArrived()) return Outcome::ended;
        level.swp.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const std::streamsize got = level.swp.gcount();
        written = got == 0 || out.write(piece.data(), got);
        copied += static_cast<std::uint64_t>(got);
    }
    // Only the image's end may stop the reads.
    if (written && (level.swp.bad() || !level.swp.eof())) {
        failure = cantReadSwp(level);
        return Outcome::failed;
    }
    out.close();
    if (!written || !out || !hasSize(files[*file].temporary, copied)) {
        failure = {"can't write " + to, ExitStatus::failure};
        return Outcome::failed;
    }
    files[*file].line = unpackedLine(to, copied, level);
    return Outcome::done;
}

}  // namespace

ExitStatus runUnpack(const ExportArguments& typed, std::ostream& out, std::ostream& err) {
    ExportArguments args;
    FolderWord folder;
    Failure failure;
    if (!toHostPaths(typed, args, folder, failure)) return fail(err, kExportPrefix, failure);
    std::string to;
    if (!commandPath(typed.unpackTo, to)) {
        return fail(err, kExportPrefix,
                    {"can't write " + to + ": " + kOutsideCodePage, ExitStatus::failure});
    }

    Level level;
    if (!openSwp(args.swpPath, level, failure)) return fail(err, kExportPrefix, failure);
    // No PID file is named, but the level's lies beside its source by the
    // game's name for it: OUT is never that file either, nor the source.
    level.pidPath = replaceExtension(args.swpPath, ".pid");
    level.files.pid = fileIdentity(hostPathAsIs(level.pidPath));
    if (!checkNoCutOffRun(level, failure) ||
        !mayWrite(to, args.force, level.files, kExistsWithoutForce, failure)) {
        return fail(err, kExportPrefix, failure);
    }

    const FileWriter write = [&](const std::string&, std::vector<OutputFile>& files,
                                 Failure& failed) { return writeImage(level, to, files, failed); };
    if (!writeAllOrNothing(write, folder, OutputLines{out, err, {}, kExportPrefix}, failure)) {
        return fail(err, kExportPrefix, failure);
    }
    return ExitStatus::success;
}
