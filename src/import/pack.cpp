/*
 * Puts one folder of pictures into many levels, in phases that keep the first write back until
 * every level has passed its checks. runPackImport finds the levels, indexes the pictures by
 * texture ID and gives each level a LevelRun that carries its files, plan, counts and failure
 * through the phases. Levels are read in parallel, held for writing one by one in order, planned
 * in parallel and then written one by one. The Pack is only read once it is built, and a worker
 * changes only the LevelRun it was given, so the parallel phases need no lock. A failure before
 * the writes ends the run with no plan written; a failure during them leaves the earlier levels
 * written and names them.
 */
#include "import/pack.h"

#include "endings/hold.h"
#include "import/import_steps.h"
#include "import/pack_names.h"
#include "import/workers.h"
#include "level/directory.h"
#include "level/packed_source.h"
#include "level/swap_read.h"
#include "level_open/journal_file.h"
#include "level_open/level_open.h"
#include "outputs/output_set.h"
#include "patch/guarded_write.h"
#include "patch/packed_write.h"
#include "places/places.h"
#include "program/command_line.h"
#include "program/failure.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kPrefix = "texloom-import: ";

ExitStatus fail(std::ostream& err, const Failure& failure) {
    // The leading :: picks the global fail, which takes the prefix, and not this two-argument
    // wrapper of the same name.
    return ::fail(err, kPrefix, failure);
}

// Only A to Z are changed, whatever the locale; other bytes stay as they are. Level names pass
// through here both when they are stored as keys and when they are looked up, so "NAME-130" and
// "name-130" meet. A lookup that skipped it would miss.
std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string idText(std::uint32_t id) {
    // Eight hex digits and the closing zero byte make nine. The ID 0x1f comes out as "0000001f",
    // padded as the names of the pack's files are.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", id);
    return text;
}

std::string plural(std::uint64_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The pack's pictures of one texture ID: the one for every level, and those
// for one level each (by the level's name in lower case).
struct IdPictures {
    // An empty string means that there is no such picture; readPack relies on this to notice a
    // second one.
    std::string forEvery;
    std::map<std::string, std::string> byLevel;
};

struct Pack {
    std::map<std::uint32_t, IdPictures> ids;
    // Collected rather than printed, because readPack has no stream; runPackImport prints them
    // once every level has been planned.
    std::vector<std::string> notes;  // the files passed over, a line each
};

// The pack's files by their names (import/pack_names.h), sorted by name;
// two pictures for one ID and level are refused.
bool readPack(const std::string& word, Pack& pack, Failure& failure) {
    // commandPath fills dir even when it fails, as the message below uses it.
    std::string dir;
    if (!commandPath(word, dir)) {
        failure = {"can't open the folder " + dir +
                       ": its name has letters outside the ANSI code page, and it has no short "
                       "name",
                   ExitStatus::failure};
        return false;
    }
    const fs::path folder = nativePath(dir);
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        failure = {"can't open the folder " + dir + ": " +
                       (fs::exists(folder, error) ? "it isn't a folder" : "no such folder"),
                   ExitStatus::failure};
        return false;
    }
    std::vector<fs::path> found;
    // The iterator calls that take an error code report a failure there instead of throwing, and
    // the loop then ends just as it does at the end of the folder. The test after the loop tells
    // the two apart; without it, a folder read halfway would pass for a smaller pack.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        found.push_back(it->path());
    }
    if (error) {
        failure = {"can't read the folder " + dir, ExitStatus::failure};
        return false;
    }
    // A folder lists its files in no promised order. Sorting makes the notes, and the pair of
    // files named in a refusal, the same on every run.
    std::sort(found.begin(), found.end());
    for (const fs::path& file : found) {
        const std::string path = narrowPath(file);
        // If the kind of the entry can't be found out, is_directory gives false and the entry is
        // judged by its name like a file.
        std::error_code ignored;
        if (fs::is_directory(file, ignored)) {
            pack.notes.push_back(path + ": passed over (a folder)");
            continue;
        }
        const PackName name = parsePackName(narrowPath(file.filename()));
        if (!name.picture) {
            pack.notes.push_back(path + ": passed over (" + name.why + ")");
            continue;
        }
        IdPictures& pictures = pack.ids[name.id];
        // The slot is a reference into the map, made empty if it is new, so filling it below
        // stores the picture. 0a1b2c3d.png and 0a1b2c3d.bmp reach the same slot and the second is
        // refused; 0a1b2c3d@NAME-130.png has a slot of its own and may stand beside either.
        std::string& slot =
            name.level.empty() ? pictures.forEvery : pictures.byLevel[lowerAscii(name.level)];
        if (!slot.empty()) {
            failure = {slot + " and " + path + " are both pictures of the texture ID " +
                           idText(name.id) +
                           (name.level.empty() ? " for every level" : " for " + name.level) +
                           "; nothing was written",
                       ExitStatus::invalidLevel};
            return false;
        }
        slot = path;
    }
    return true;
}

// One level of the run: its files, held for the writes, and its plan.
struct LevelRun {
    LevelPlace place;
    ImportArguments args;  // the run's options with the level's paths
    Level level;
    bool packed = false;
    SwapFile swap;
    PackedSource source;
    // True while the destructor has to close source: set once openPackedForWrites succeeds,
    // cleared once writePackedPatch has run.
    bool sourceHeld = false;
    std::ostringstream notes;  // what was done before the planning, a line each
    // An empty plan means that nothing is to be written to this level. The write loop empties it
    // too, so the summary goes by the counts below.
    std::vector<PlannedBlock> plan;
    std::uint64_t written = 0;
    std::uint64_t unchanged = 0;
    std::uint64_t notInPack = 0;
    std::set<std::uint32_t> ids;          // the texture IDs of its top entries
    std::set<std::string> overridesUsed;  // the pictures for it alone that it took
    FolderWord backup;
    std::optional<Failure> failure;
    // Kept apart from failure: this is an exception from a worker, which forEachLevel throws
    // again, while failure is an ordinary refusal that is reported with its exit status.
    std::exception_ptr thrown;

    // Closes the files on every way out, early returns included. The runs live until runPackImport
    // returns, so a level's files can stay held while the other levels are written.
    ~LevelRun() {
        closeSwapFile(swap);
        if (sourceHeld) closePackedSource(source);
    }
};

using Runs = std::vector<std::unique_ptr<LevelRun>>;

// work on every level, a few workers at a time; what a worker throws (out
// of memory) is thrown again here once all are done.
void forEachLevel(Runs& runs, const std::function<void(LevelRun&)>& work) {
    // Taking a number and raising the counter is one atomic step, so no two workers get the same
    // level.
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t i = next++; i < runs.size(); i = next++) {
            LevelRun& run = *runs[i];
            try {
                work(run);
            } catch (...) {
                // An exception that left a thread's function would end the program. It is stored
                // with its level instead, and the worker goes on to the next one.
                run.thrown = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    // Counting starts at 1 because the calling thread works as well: with 4 workers and 10 levels,
    // three threads are started. With a single level none is.
    for (std::size_t n = 1; n < std::min(planningWorkers(), runs.size()); ++n)
        threads.emplace_back(worker);
    worker();
    for (std::thread& thread : threads) thread.join();
    // Looked through only after every thread has been joined, so no worker is still writing to a
    // run. If several threw, the first in the order of the levels wins, however the threads were
    // timed.
    for (const std::unique_ptr<LevelRun>& run : runs) {
        if (run->thrown) std::rethrow_exception(run->thrown);
    }
}

// The first level, in their order, that failed.
const LevelRun* firstFailed(const Runs& runs) {
    for (const std::unique_ptr<LevelRun>& run : runs) {
        if (run->failure) return run.get();
    }
    return nullptr;
}

// The level's files held for the writes, a cut-off run's writes rolled back
// first; for a dry run only the check that there is none.
bool holdForWrites(LevelRun& run, Failure& failure) {
    Level& level = run.level;
    const std::string& path = run.place.sourcePath;
    if (run.args.dryRun) return checkNoCutOffRun(level, failure);
    if (run.packed) {
        if (const std::optional<Failure> cant =
                openPackedForWrites(path, level.files.swp, run.source)) {
            failure = *cant;
            return false;
        }
        // Set as soon as the source is open, so that the destructor closes it whatever happens
        // next.
        run.sourceHeld = true;
        if (removeStalePart(run.source)) {
            run.notes << "deleted " << path << ".part: a run was cut off before it put it in "
                      << "the place of " << path << "\n";
        }
        return true;
    }
    if (const std::optional<Failure> cant = openForWrites(path, level.files.swp, run.swap)) {
        failure = *cant;
        return false;
    }
    // The notes go into the run's own stream, so what was rolled back is told later, next to the
    // level's summary line.
    if (const std::optional<Failure> cant = recoverEarlierRun(path, run.swap, run.notes, false)) {
        failure = *cant;
        return false;
    }
    // A rollback may just have changed the file, so what was read from it before is dropped and
    // the plan can't be made against old pixels.
    level.swp.clear();
    return true;
}

// The pack's picture for the level's texture of that ID, if any: the one
// for the level alone first.
const std::string* pictureFor(const Pack& pack, LevelRun& run, std::uint32_t id) {
    // find is used rather than [], which would add an entry to a pack that other workers are
    // reading. The pointer returned leads into the pack and holds because the pack no longer
    // changes.
    const auto found = pack.ids.find(id);
    if (found == pack.ids.end()) return nullptr;
    const auto own = found->second.byLevel.find(lowerAscii(run.place.name));
    if (own != found->second.byLevel.end()) {
        run.overridesUsed.insert(own->second);
        return &own->second;
    }
    return found->second.forEvery.empty() ? nullptr : &found->second.forEvery;
}

// The level's plan: every top entry whose ID the pack has, mapped (a
// texture that comes out as it is left out of the plan), its chain with
// --mips.
bool planLevel(const Pack& pack, LevelRun& run, Failure& failure) {
    Level& level = run.level;
    std::vector<Request> requests;
    EntryCursor cursor = entriesOf(level.pid, level.header);
    for (std::uint32_t n = 0; n < level.header.textureCount; ++n) {
        TextureEntry entry;
        EntryFault fault;
        if (!nextEntry(cursor, entry, fault)) {
            failure = invalidPid(level, entryFault(fault));
            return false;
        }
        // An entry whose mipFlag isn't 0 is a smaller level of the top entry before it, and is
        // reached through that entry's chain. With flags 0, 1, 2, 0 only entries 0 and 3 are
        // matched with pictures and counted.
        if (entry.mipFlag != 0) continue;
        run.ids.insert(entry.textureId);
        if (const std::string* picture = pictureFor(pack, run, entry.textureId)) {
            requests.push_back(Request{n, *picture, {}, nullptr});
        } else {
            ++run.notInPack;
        }
    }

    std::vector<std::vector<ChainBlock>> chains;
    ChainWalk walk = chainWalkOf(level.pid, level.header);
    // The requests are in rising block order and share one walk. chains gets one element per
    // request, so the same index serves both lists below.
    for (const Request& request : requests) {
        std::vector<ChainBlock> chain;
        if (!walkBlocks(run.args, level, walk, request, chain, failure) ||
            !checkBlocks(level, chain, failure)) {
            return false;
        }
        chains.push_back(std::move(chain));
    }
    // Comes before the first readBlock, so that blocks are read only after their chains have been
    // checked against the file.
    if (!fitsTheFile(level, chains, failure)) return false;

    std::vector<std::vector<ChainBlock>> written;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        BlockImages now;
        if (readBlock(level.swp, chains[i].front().entry, now) != BlockCheck::ok) {
            failure = cantReadBlock(level, requests[i].number);
            return false;
        }
        // A copy, because current points to now, which lives only for this turn of the loop; the
        // request in the list never holds that pointer.
        Request request = requests[i];
        request.current = &now.index;
        std::vector<PlannedBlock> planned;
        if (!planRequest(run.args, level, request, chains[i], planned, failure)) return false;
        const std::optional<IndexImage>& top = planned.front().index;
        // Only the top level is compared. If its indices come out the same, the whole chain is
        // dropped, so its mip levels aren't made again even when --mips is given.
        if (top && top->pixels == now.index.pixels) {
            ++run.unchanged;
            continue;
        }
        ++run.written;
        written.push_back(chains[i]);
        for (PlannedBlock& block : planned) run.plan.push_back(std::move(block));
    }
    // Only the chains that will be written are compared with one another; those of unchanged
    // textures take no part.
    return checkApart(level, written, failure);
}

// The backup folder of the level: NAME-130 in the run's backup folder.
std::string levelBackupWord(const std::string& backupDir, const std::string& name) {
    // back() needs a string that isn't empty; the caller asks for this folder only when a backup
    // was requested. "saved" and "saved/" both lead to one separator before the level's name.
    const char last = backupDir.back();
    const bool separated = last == '/' || last == static_cast<char>(fs::path::preferred_separator);
    const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
    return backupDir + (separated ? "" : separator) + name;
}

// The backup's folders as the writes will make them ready: the run's folder
// and, where it is there already, the level's in it, no file there replaced.
bool checkBackup(LevelRun& run, Failure& failure) {
    const FolderWord top = folderWord(run.args.backupDir);
    OutFolder folder;
    if (!prepareFolder(top, folder, failure, false)) return false;
    std::error_code error;
    // Where the run's folder doesn't exist yet, it can't hold a file from an earlier backup, so
    // there is nothing more to check.
    if (!fs::is_directory(nativePath(top.shown), error)) return true;
    // Changed in a copy, so that run.args keeps the backup folder as it was typed while the check
    // sees the level's own folder.
    ImportArguments args = run.args;
    args.backupDir = run.backup.shown;
    return checkBackupFolder(args, run.backup, run.level, run.plan, failure);
}

// One text serves both kinds of run; for example "2 textures to write, 5 unchanged, 1 not in the
// pack" in a dry run.
std::string summary(const LevelRun& run, bool dryRun) {
    return run.place.sourcePath + ": " + plural(run.written, "texture", "textures") +
           (dryRun ? " to write, " : " written, ") + std::to_string(run.unchanged) +
           " unchanged, " + std::to_string(run.notInPack) + " not in the pack";
}

// The pack's IDs no level holds, and the pictures for a level not among the
// levels, each in a warning.
void warnUnused(const Pack& pack, const Runs& runs, std::ostream& err) {
    std::set<std::uint32_t> held;
    std::set<std::string> names;
    for (const std::unique_ptr<LevelRun>& run : runs) {
        held.insert(run->ids.begin(), run->ids.end());
        names.insert(lowerAscii(run->place.name));
    }
    for (const auto& [id, pictures] : pack.ids) {
        if (held.count(id) == 0) {
            std::vector<std::string> paths;
            if (!pictures.forEvery.empty()) paths.push_back(pictures.forEvery);
            for (const auto& [name, path] : pictures.byLevel) paths.push_back(path);
            std::string list;
            for (const std::string& path : paths) list += (list.empty() ? "" : ", ") + path;
            printLines(err, kPrefix,
                       "warning: no level holds the texture ID " + idText(id) + " (" + list + ")");
            // The warning above has listed all the pictures of this ID, those for single levels
            // too, so they aren't named a second time below.
            continue;
        }
        for (const auto& [name, path] : pictures.byLevel) {
            if (names.count(name) == 0) {
                printLines(err, kPrefix,
                           "warning: " + path + " is for a level that isn't among the levels");
            }
        }
    }
}

// The failure of a level's write, and which levels were written before it.
ExitStatus failWrite(std::ostream& err, Failure failure, const std::vector<std::string>& written) {
    std::string list;
    for (const std::string& path : written) list += (list.empty() ? "" : ", ") + path;
    failure.message += written.empty() ? "\nno level was written before it"
                                       : "\nthe levels written before it: " + list;
    return fail(err, failure);
}

}  // namespace

ExitStatus runPackImport(const ImportArguments& typed, std::ostream& out, std::ostream& err) {
    Failure failure;
    std::vector<LevelPlace> places;
    if (!findLevels(typed.places, places, failure)) return fail(err, failure);
    Pack pack;
    if (!readPack(typed.packDir, pack, failure)) return fail(err, failure);

    Runs runs;
    for (LevelPlace& place : places) {
        auto run = std::make_unique<LevelRun>();
        run->args = typed;
        run->args.pidPath = place.pidPath;
        run->args.swpPath = place.sourcePath;
        run->args.folderPath = typed.packDir;
        if (!typed.backupDir.empty()) {
            run->backup = folderWord(levelBackupWord(typed.backupDir, place.name));
        }
        // Moved only now, after the paths and the name have been copied out of it.
        run->place = std::move(place);
        runs.push_back(std::move(run));
    }

    // Read every level, then hold each for the writes in their order (a
    // cut-off run rolled back first), then plan every level.
    forEachLevel(runs, [](LevelRun& run) {
        Failure failed;
        if (!openLevelFiles(run.args, run.level, failed)) run.failure = failed;
        run.packed = run.level.source.form != SourceForm::plain;
    });
    // The phase has run over every level by now, so the failure told is the first in their order
    // and not the first in time.
    if (const LevelRun* failed = firstFailed(runs)) return fail(err, *failed->failure);
    // One level after the other, because holding may already change files by rolling back a
    // cut-off run. It comes before the planning, which has to see the pixels as they are after
    // that.
    for (const std::unique_ptr<LevelRun>& run : runs) {
        if (!holdForWrites(*run, failure)) return fail(err, failure);
    }
    forEachLevel(runs, [&pack](LevelRun& run) {
        Failure failed;
        if (!planLevel(pack, run, failed) ||
            (!run.args.backupDir.empty() && !run.plan.empty() && !checkBackup(run, failed))) {
            run.failure = failed;
        }
    });
    if (const LevelRun* failed = firstFailed(runs)) return fail(err, *failed->failure);

    for (const std::string& note : pack.notes) out << note << '\n';
    // Flushed before the warnings go to err, so that on a shared terminal the two streams keep
    // their order.
    out.flush();
    warnUnused(pack, runs, err);
    if (typed.dryRun) {
        for (const std::unique_ptr<LevelRun>& run : runs) {
            out << run->notes.str() << summary(*run, true) << '\n';
        }
        out << "nothing was written (--dry-run)\n";
        out.flush();
        // These lines are all that a dry run yields, so losing them counts as a failure.
        if (!out) return fail(err, {"can't write the dry run's lines", ExitStatus::failure});
        return ExitStatus::success;
    }

    const bool anyWrites =
        std::any_of(runs.begin(), runs.end(), [](const auto& run) { return !run->plan.empty(); });
    // The backup folder is made only when at least one level will be written; a run that changes
    // nothing leaves no empty folder behind.
    if (!typed.backupDir.empty() && anyWrites) {
        OutFolder folder;
        if (!prepareFolder(folderWord(typed.backupDir), folder, failure)) {
            return fail(err, failure);
        }
    }
    // Made outside the loop because each patch's backup keeps a pointer to it.
    const OutputLines backupLines{out, err, "backup: ", kPrefix};
    std::vector<std::string> written;
    for (const std::unique_ptr<LevelRun>& held : runs) {
        LevelRun& run = *held;
        const std::string& path = run.place.sourcePath;
        out << run.notes.str();
        if (run.plan.empty()) {
            out << summary(run, false) << '\n';
            out.flush();
            continue;
        }
        PatchPlan patch;
        for (PlannedBlock& planned : run.plan) {
            // The images are moved out of the plan, which is then emptied, so a level's pixels
            // aren't held twice.
            patch.blocks.push_back(
                BlockPatch{planned.block, std::move(planned.index), std::move(planned.bump)});
        }
        run.plan.clear();
        if (!typed.backupDir.empty()) {
            patch.backup = PatchBackup{&run.level, run.backup, &backupLines,
                                       "a backup never replaces a file (" + run.backup.shown +
                                           " may hold an earlier backup)"};
        }
        out.flush();
        bool endingHeld = false;
        std::string after;
        if (run.packed) {
            const PackedEnd end = writePackedPatch(run.source, run.level, patch);
            // Cleared before the result is looked at, so that on success and failure alike the
            // destructor doesn't close the source again.
            run.sourceHeld = false;
            endingHeld = end.endingHeld;
            if (const std::optional<Failure> failed = packedFailure(path, end)) {
                // Interrupts held back during the write are released on each way out of it, here
                // on failure and at the end of the loop on success.
                if (endingHeld) releaseInterrupts();
                return failWrite(err, *failed, written);
            }
            if (end.originalKept) {
                after = "kept the original as " + path + ".orig (--restore puts it back)\n";
            }
            if (!end.folderFlushed) {
                printLines(err, kPrefix,
                           "warning: the folder of " + path + " couldn't be flushed to the disk");
            }
        } else {
            const PatchEnd end = writePatch(run.swap, patch);
            endingHeld = end.endingHeld;
            if (const std::optional<Failure> failed = patchFailure(path, end)) {
                if (endingHeld) releaseInterrupts();
                return failWrite(err, *failed, written);
            }
            const std::string warnings = endWarnings(end.ended);
            // The first character is cut off. The test for an empty text has to come first, since
            // substr(1) on an empty string throws.
            if (!warnings.empty()) printLines(err, kPrefix, warnings.substr(1));
        }
        // Added only after the write has succeeded, so a later failure names just the levels that
        // really were written.
        written.push_back(path);
        out << summary(run, false) << '\n' << after;
        out.flush();
        // An ending that arrived during the writes ends the program here,
        // the level written and said so.
        if (endingHeld) releaseInterrupts();
    }
    return ExitStatus::success;
}

ExitStatus runPackRestore(const ImportArguments& args, std::ostream& out, std::ostream& err) {
    Failure failure;
    std::vector<LevelPlace> places;
    if (!findLevels(args.places, places, failure)) return fail(err, failure);
    for (const LevelPlace& place : places) {
        // restoreLevel gets both streams, so nothing is added to its messages here. Levels
        // restored before a failing one stay restored.
        const ExitStatus status = restoreLevel(place.pidPath, place.sourcePath, out, err);
        if (status != ExitStatus::success) return status;
    }
    return ExitStatus::success;
}
