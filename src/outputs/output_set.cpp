/*
 * Puts a group of new files in place together, or brings the earlier state back as far as the file
 * system lets it. writeAllOrNothing drives this: it holds endings, readies the folder, lets the
 * caller's writer fill the list through startFile or writeWholeFile, flushes the files if asked,
 * then has placeFiles rename them. The temporary, aside and placed fields of each entry record how
 * far that file got, and rollBack relies on them to undo it. checkOutput and mayWrite are separate
 * questions for a caller to ask first, since placeFiles itself moves aside whatever it finds at a
 * path.
 */
#include "outputs/output_set.h"

#include "endings/hold.h"
#include "files/file_identity.h"
#include "files/file_writes.h"
#include "files/paths.h"
#include "level_open/read_file.h"
#include "outputs/output_platform.h"
#include "program/command_line.h"

#include <random>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// A name beside path that no file has, ending in suffix.
std::string unusedName(const std::string& path, const std::string& suffix) {
    static std::mt19937_64 random{std::random_device{}()};
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string candidate = path + "." + std::to_string(random() % 1000000000) + suffix;
        std::error_code error;
        // The link itself is looked at, so a dangling link counts as a name in use. A status that
        // can't be read isn't not_found either, so such a candidate is passed over; after 100 of
        // them the result is empty, which callers must check.
        if (fs::symlink_status(nativePath(candidate), error).type() == fs::file_type::not_found) {
            return candidate;
        }
    }
    return {};
}

bool renamed(const std::string& from, const std::string& to) {
    // std::filesystem::rename replaces a file of that name where the
    // platform's own rename would refuse (Windows).
    std::error_code error;
    fs::rename(nativePath(from), nativePath(to), error);
    return !error;
}

// False also when nothing was there, since fs::remove reports that without an error.
bool removed(const std::string& path) {
    std::error_code error;
    return fs::remove(nativePath(path), error) && !error;
}

Failure cantWrite(const std::string& path) {
    return {"can't write " + path, ExitStatus::failure};
}

// Gives every new file its name, the old file of that name kept aside first.
Outcome placeFiles(std::vector<OutputFile>& files, Failure& failure) {
    // Each entry is updated right after the rename it describes, so a return from the middle of
    // the loop leaves a list that rollBack can undo. With an old 3.bmp, the steps are 3.bmp to
    // 3.bmp.42.old, then 3.bmp.17.part to 3.bmp.
    for (OutputFile& file : files) {
        if (interruptArrived()) return Outcome::ended;
        std::error_code error;
        if (fs::symlink_status(nativePath(file.path), error).type() != fs::file_type::not_found) {
            const std::string aside = unusedName(file.path, ".old");
            if (aside.empty() || !renamed(file.path, aside)) {
                failure = cantWrite(file.path);
                return Outcome::failed;
            }
            // Set only once the old file has moved: rollBack would otherwise try to rename a file
            // that isn't there and report it as kept.
            file.aside = aside;
        }
        if (!renamed(file.temporary, file.path)) {
            failure = cantWrite(file.path);
            return Outcome::failed;
        }
        // The temporary name no longer exists, so from here on undoing concerns path, through
        // placed, and not temporary.
        file.temporary.clear();
        file.placed = true;
    }
    // Until the old files go, the set can still be undone.
    return interruptArrived() ? Outcome::ended : Outcome::done;
}

std::string keptAs(const OutputFile& file) {
    return "the old " + file.path + " is kept as " + file.aside;
}

// Undoes the set: the new files go, the old ones get their names back. An
// old file that can't is named in notes, with the name it is kept by.
void rollBack(std::vector<OutputFile>& files, std::vector<std::string>& notes) {
    // Last to first, which matters if two entries share a path: the second one's aside is then the
    // first one's new file. Undone backwards, that file returns first and the real old file then
    // replaces it; forwards, the new file would be left.
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        if (!file->temporary.empty()) removed(file->temporary);
        if (!file->aside.empty()) {
            // Over the new file, where it has its name already.
            if (renamed(file->aside, file->path)) continue;
            notes.push_back(keptAs(*file));
        }
        // Reached where there was no old file, or where it couldn't get its name back; in the
        // second case path is left empty and the note says where the old file is.
        if (file->placed) removed(file->path);
    }
}

// Removes the folder made for the set, once the set is undone: it is empty
// then, unless another program has put a file in it meanwhile, and it then
// stays.
void removeMadeFolder(const OutFolder& folder) {
    if (folder.made.empty()) return;
    std::error_code error;
    fs::remove(folder.made, error);
}

// Each new file's bytes reach the disk before it gets its name.
bool flushFiles(const std::vector<OutputFile>& files, Failure& failure) {
    for (const OutputFile& file : files) {
        // Leaves failure unset; the caller asks interruptArrived again to tell this false from a
        // failed flush.
        if (interruptArrived()) return false;
        if (!flushToDisk(hostPathAsIs(file.temporary))) {
            failure = {"can't write " + file.path + ": it can't be flushed to the disk",
                       ExitStatus::failure};
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::size_t> startFile(std::vector<OutputFile>& files, const std::string& path,
                                     std::ofstream& out) {
    const std::string temporary = unusedName(path, ".part");
    if (temporary.empty()) return std::nullopt;
    out.open(temporary, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open()) return std::nullopt;
    // Listed only once the file is open, so a failed start leaves no entry. An index is returned
    // because a later push_back may move the entries, which would break a reference.
    files.push_back(OutputFile{path, temporary, {}, false, {}});
    return files.size() - 1;
}

bool hasSize(const std::string& path, std::uint64_t size) {
    std::error_code error;
    const std::uintmax_t actual = fs::file_size(nativePath(path), error);
    return !error && actual == size;
}

// After a failed write the entry stays in files with its temporary name set, and that is how
// rollBack finds the partial file to remove.
bool writeWholeFile(std::vector<OutputFile>& files, const std::string& path, const char* bytes,
                    std::size_t size, std::string line) {
    std::ofstream out;
    const std::optional<std::size_t> file = startFile(files, path, out);
    if (!file) return false;
    out.write(bytes, static_cast<std::streamsize>(size));
    // Closed before the stream is tested, because buffered bytes may be written only now and a
    // full disk may show only here.
    out.close();
    if (!out || !hasSize(files[*file].temporary, size)) return false;
    files[*file].line = std::move(line);
    return true;
}

std::string outputPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return narrowPath(nativePath(folder) / name);
}

OutputCheck checkOutput(const std::string& path, bool replace, const LevelFiles& level) {
    // Identity is compared before anything else, so a level file is reported as such whatever
    // replace says. Where the level has no identity for one of its files, that comparison is
    // skipped.
    const std::optional<FileIdentity> identity = fileIdentity(hostPathAsIs(path));
    if (identity && level.pid && *identity == *level.pid) return OutputCheck::pidFile;
    if (identity && level.swp && *identity == *level.swp) return OutputCheck::swpFile;
    std::error_code error;
    // Not following links makes a link to a regular file notRegular when replace is set. A status
    // that can't be read counts as something there: exists without replace, notRegular with it.
    const fs::file_status status = fs::symlink_status(nativePath(path), error);
    if (status.type() == fs::file_type::not_found) return OutputCheck::free;
    if (!replace) return OutputCheck::exists;
    if (status.type() != fs::file_type::regular) return OutputCheck::notRegular;
    // On Windows a read-only file can be renamed but not removed.
    if (isReadOnly(path)) return OutputCheck::readOnly;
    return OutputCheck::free;
}

bool mayWrite(const std::string& path, bool replace, const LevelFiles& level,
              const std::string& whyExists, Failure& failure) {
    const auto refused = [&](const std::string& words) {
        failure = {words, ExitStatus::failure};
        return false;
    };
    switch (checkOutput(path, replace, level)) {
        case OutputCheck::free:
            break;
        case OutputCheck::pidFile:
            return refused(path + " is the PID file; the level's files are only read");
        case OutputCheck::swpFile:
            return refused(path + " is the SWP file; the level's files are only read");
        case OutputCheck::exists:
            return refused(path + " exists; " + whyExists);
        case OutputCheck::notRegular:
            return refused("can't overwrite " + path + ": not a regular file");
        case OutputCheck::readOnly:
            return refused("can't overwrite " + path + ": it is read-only");
    }
    return true;
}

FolderWord folderWord(const std::string& word) {
    FolderWord folder{word, {}, true};
    // shown is filled even where the result is false, so messages can still name the folder. An
    // empty word skips this and stays whole with nothing shown.
    if (!word.empty()) folder.whole = commandPath(word, folder.shown);
    return folder;
}

bool prepareFolder(const FolderWord& word, OutFolder& folder, Failure& failure, bool make) {
    const std::string& shown = word.shown;
    const auto cannot = [&](const std::string& what, const std::string& why) {
        failure = {what + shown + ": " + why, ExitStatus::failure};
        return false;
    };
    // The checks use the word itself and not shown, which may hold '?' for lost letters and so
    // name another path.
    fs::path named = wordPath(word.word);
    // "out/" has an empty last component and becomes "out"; the root "/" has no relative part and
    // is left alone, as it has no parent to fall back to.
    if (!named.has_filename() && named.has_relative_path()) named = named.parent_path();  // "out/"
    std::error_code error;
    const fs::file_type type = fs::status(named, error).type();
    if (type == fs::file_type::directory) {
        if (!word.whole) return cannot("can't write to ", kOutsideCodePage);
        folder.path = shown;
        // made stays empty for a folder that was already there, so undoing the set doesn't remove
        // it.
        return true;
    }
    if (type == fs::file_type::regular) {
        return cannot("can't write to ", "it is a file, not a folder");
    }
    if (type != fs::file_type::not_found) return cannot("can't write to ", "it isn't a folder");

    const fs::path parent = named.parent_path();
    // "out" alone has an empty parent, meaning the working folder, and needs no check; for "a/b"
    // the parent "a" must be a folder.
    if (!parent.empty()) {
        const fs::file_type above = fs::status(parent, error).type();
        if (above != fs::file_type::directory) {
            const std::string parentShown = narrowPath(nativePath(shown).parent_path());
            return cannot(
                "can't make the folder ",
                parentShown +
                    (above == fs::file_type::not_found ? " isn't there" : " isn't a folder") +
                    "; only the last folder of a path is made");
        }
    }
    if (!make) return true;
    // create_directory returns false without an error if the folder has appeared since the check.
    // That is refused too, so made names only a folder created here.
    if (!fs::create_directory(named, error) || error) {
        failure = {"can't make the folder " + shown, ExitStatus::failure};
        return false;
    }
    // Recorded before the name is converted: if that is refused, the caller's undo still removes
    // the new folder.
    folder.made = named;
    // Made, a folder has a short name where the file system gives one.
    if (!commandPath(word.word, folder.path)) return cannot("can't write to ", kOutsideCodePage);
    return true;
}

bool writeAllOrNothing(const FileWriter& write, const FolderWord& folderWord,
                       const OutputLines& lines, Failure& failure, bool flush) {
    std::vector<OutputFile> files;
    std::vector<std::string> notes;
    OutFolder folder;
    Outcome outcome = Outcome::done;
    // The files go first; the folder (left where something in it couldn't
    // be taken away) after them.
    const auto undo = [&] {
        rollBack(files, notes);
        removeMadeFolder(folder);
    };
    const auto printNotes = [&] {
        for (const std::string& note : notes) lines.err << lines.notePrefix << note << '\n';
        lines.err.flush();
    };
    // Held before the folder is made, so that an ending can't leave it or temporary files behind.
    holdInterrupts();
    try {
        if (!folderWord.word.empty() && !prepareFolder(folderWord, folder, failure)) {
            outcome = Outcome::failed;
        } else {
            outcome = write(folder.path, files, failure);
            if (outcome == Outcome::done && flush && !flushFiles(files, failure)) {
                outcome = interruptArrived() ? Outcome::ended : Outcome::failed;
            }
            if (outcome == Outcome::done) outcome = placeFiles(files, failure);
            // Flushed files are of little use under names that may not be.
            if (outcome == Outcome::done && flush &&
                !flushFolderToDisk(hostPathAsIs(folder.path.empty() ? "." : folder.path))) {
                failure = {"can't write into " + folderWord.shown +
                               ": its files' names can't be flushed to the disk",
                           ExitStatus::failure};
                // The files have their new names by now, but the old ones are still kept aside, so
                // the undo below can restore them.
                outcome = Outcome::failed;
            }
        }
    } catch (...) {
        // An exception carries no failure message, so the notes go to err before it is passed on.
        undo();
        printNotes();
        releaseInterrupts();
        throw;
    }

    if (outcome == Outcome::done) {
        // The lines are out before the first old file is removed; from that removal on the set
        // can't be undone.
        for (const OutputFile& file : files) {
            if (!file.line.empty()) lines.out << lines.linePrefix << file.line << '\n';
        }
        lines.out.flush();
        for (const OutputFile& file : files) {
            // An old file that can't be removed doesn't fail the set, as the new files are in
            // place; it only adds a note.
            if (!file.aside.empty() && !removed(file.aside)) notes.push_back(keptAs(file));
        }
    } else {
        undo();
    }
    // Only a failure hands its message to the caller, so the notes travel with it; after success
    // or an ending they are printed here, before releaseInterrupts can end the program.
    if (outcome == Outcome::failed) {
        for (const std::string& note : notes) failure.message += "\n" + note;
    } else {
        printNotes();
    }
    // An ending that arrived ends the program here, as it would have.
    releaseInterrupts();
    return outcome == Outcome::done;
}
