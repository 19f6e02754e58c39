/*
 * Runs the list and the block export from parsed arguments to exit status. Both turn the typed
 * paths into host paths, then open the PID file and, where one is used, the SWP file into one
 * Level, whose streams and header the later steps share. The list walks the directory twice, first
 * to gather IDs and undrawn parents, then to print. The export collects the block's chain and
 * hands it to exportBlocks. A step that returns false has filled in the Failure, which fail prints
 * and turns into the status.
 */
#include "export/export.h"

#include "block_files/block_files.h"
#include "export/list.h"
#include "io/stream_io.h"
#include "level/chain.h"
#include "level/directory.h"
#include "level_open/journal_file.h"
#include "level_open/level_open.h"
#include "level_open/read_file.h"
#include "level_open/texture_names.h"

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

// host starts as a copy of args, so the other options carry over, and an empty path word is
// skipped and stays empty. False comes from the PID and SWP paths alone; the folder isn't refused
// here.
bool toHostPaths(const ExportArguments& args, ExportArguments& host, FolderWord& folder,
                 Failure& failure) {
    host = args;
    for (const auto& [word, path, kind] : {std::tuple{&args.pidPath, &host.pidPath, "PID"},
                                           std::tuple{&args.swpPath, &host.swpPath, "SWP"}}) {
        std::string why;
        if (word->empty() || commandFile(*word, *path, why)) continue;
        failure = {std::string("can't open ") + kind + " file " + *path + ": " + why,
                   ExitStatus::failure};
        return false;
    }
    // --sheet and --out don't come together.
    const bool sheet = !args.sheetDir.empty();
    folder = folderWord(sheet ? args.sheetDir : args.outDir);
    (sheet ? host.sheetDir : host.outDir) = folder.shown;
    return true;
}

void noteNames(const LevelNames& names, std::ostream& err) {
    if (!names.note.empty()) printLines(err, kExportPrefix, "note: " + names.note);
}

ExitStatus runList(const ExportArguments& typed, std::ostream& out, std::ostream& err) {
    ExportArguments args;
    FolderWord folder;
    Failure failure;
    if (!toHostPaths(typed, args, folder, failure)) return fail(err, kExportPrefix, failure);
    Level level;
    if (!openPid(args.pidPath, level, failure)) return fail(err, kExportPrefix, failure);
    // Stays empty without an SWP path, which drops the swp column; a file of 0 bytes still has a
    // length and so gets the column.
    std::optional<std::uint64_t> swpLength;
    if (!args.swpPath.empty()) {
        std::uint64_t length = 0;
        if (!openSwp(args.swpPath, level, failure) || !checkNoCutOffRun(level, failure)) {
            return fail(err, kExportPrefix, failure);
        }
        if (!streamLength(level.swp, length)) return fail(err, kExportPrefix, cantReadSwp(level));
        swpLength = length;
    }
    // The marks come first: the undrawn parents stand at the directory's end.
    std::vector<std::uint32_t> ids;
    UndrawnParents parents;
    EntryCursor cursor = entriesOf(level.pid, level.header);
    for (std::uint32_t n = 0; n < level.header.textureCount; ++n) {
        TextureEntry entry;
        EntryFault walked;
        if (!nextEntry(cursor, entry, walked)) {
            // Nothing is reported here: the second walk meets the bad entry again and names it
            // after the lines before it. Partly gathered parents are dropped, while the IDs read
            // so far still get their names.
            parents = {};
            break;
        }
        takeEntry(parents, n, entry);
        ids.push_back(entry.textureId);
    }
    // A failed read leaves the stream's error state set, and the second walk's reads would then
    // fail too.
    level.pid.clear();
    const LevelNames names = levelTextureNames(args.pidPath, ids);
    noteNames(names, err);
    // Points into names, which has to outlive listEntries. The null pointer, where no GRF was
    // found, leaves the name column out.
    const ListMarks marks{names.grfPath.empty() ? nullptr : &names.names, parents};
    EntryFault fault;
    switch (listEntries(level.pid, level.header, swpLength, marks, out, fault)) {
        case ListEnd::listed:
            return ExitStatus::success;
        case ListEnd::badEntry:
            return fail(err, kExportPrefix, invalidPid(level, entryFault(fault)));
        case ListEnd::outputFailed:
            break;
    }
    return fail(err, kExportPrefix, {"can't write the list", ExitStatus::failure});
}

ExitStatus runExport(const ExportArguments& typed, std::ostream& out, std::ostream& err) {
    ExportArguments args;
    FolderWord folder;
    Failure failure;
    if (!toHostPaths(typed, args, folder, failure)) return fail(err, kExportPrefix, failure);
    Level level;
    // The || stops at the first check that fails, so failure names that one; the block number can
    // be checked only once openPid has filled level.
    if (!openPid(args.pidPath, level, failure) ||
        !checkBlockNumber(level, args.blockNumber, failure) ||
        !openSwp(args.swpPath, level, failure) || !checkNoCutOffRun(level, failure)) {
        return fail(err, kExportPrefix, failure);
    }

    // The block and, with --chain, each following entry while its mipFlag is
    // non-zero, in one walk. Every entry is exported at its own size: nothing
    // is halved here, so a chain that doesn't halve exactly is shown as it is.
    std::vector<ChainBlock> chain;
    EntryFault fault;
    if (!walkChain(level.pid, level.header, args.blockNumber, !args.chain, chain, fault)) {
        return fail(err, kExportPrefix, invalidPid(level, entryFault(fault)));
    }
    const BlockExport how{args.grey, args.force, false, kExistsWithoutForce};
    if (!exportBlocks(level, chain, how, folder, OutputLines{out, err, {}, kExportPrefix},
                      failure)) {
        return fail(err, kExportPrefix, failure);
    }
    return ExitStatus::success;
}
