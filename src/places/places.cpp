/*
 * Turns the words of a command line into levels, each a PID file paired with its swap source.
 * findLevels takes the words in order: lookAt resolves one to a path and a file type, a folder
 * goes to walkFolder, and a PID file takes its source from the next word or else from findSource.
 * Names are compared only once all words are done, so a clash between two words is caught too. The
 * first refusal ends the work with the failure filled in, and levels may then still hold what was
 * found before it.
 */
#include "places/places.h"

#include "program/command_line.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// A folder's levels are named as the game names its own; a PID file named on
// the command line may be named otherwise.
const std::string kLevelPidEnding = "-130.pid";
const std::string kPidExtension = ".pid";

// Folds A to Z only, whatever the locale: bytes outside ASCII pass unchanged, so names that differ
// in the case of an accented letter stay different.
std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Only the text is folded, so the ending must be given in lower case. "a-130.PID" with "-130.pid":
// the last 8 characters fold to the ending and match.
bool endsWithNoCase(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() &&
           lowerAscii(text.substr(text.size() - ending.size())) == ending;
}

bool isSourceName(const std::string& name) {
    return std::any_of(std::begin(kSourceExtensions), std::end(kSourceExtensions),
                       [&](const char* extension) { return endsWithNoCase(name, extension); });
}

// The path of a file found in a folder, as the file functions take it: on
// Windows through its short name where its name has letters outside the
// ANSI code page.
bool hostPathOf(const fs::path& found, std::string& path, Failure& failure) {
    // The path is used in the message below as well, so it is read even where commandPath returns
    // false.
    if (commandPath(found.u8string(), path)) return true;
    failure = {"can't open " + path +
                   ": its name has letters outside the ANSI code page, and it has no short name",
               ExitStatus::failure};
    return false;
}

// The source beside the PID file at pidPath: the first of the game's forms
// that is there, its name matched in any letter case.
bool findSource(const std::string& pidPath, std::string& sourcePath, Failure& failure) {
    const fs::path pid = nativePath(pidPath);
    const fs::path folder = pid.parent_path();
    const std::string stem = narrowPath(pid.stem());
    std::error_code error;
    std::vector<fs::path> names;
    // A bare "x.pid" has an empty parent path, which stands for the current folder. A failed open
    // or step sets error and ends the loop, so error is looked at once, after it.
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end;
         !error && it != end; it.increment(error)) {
        // An entry whose type can't be read is passed over and doesn't end the search, hence an
        // error code of its own.
        std::error_code ignored;
        if (it->is_regular_file(ignored)) names.push_back(it->path().filename());
    }
    // Half a listing isn't used: with the .spz unseen, the .spp would be picked wrongly.
    if (error) {
        failure = {"can't read the folder of " + pidPath + " to find its swap source",
                   ExitStatus::failure};
        return false;
    }
    // A folder is listed in no set order; sorted, the two paths of the refusal below come out the
    // same on each run.
    std::sort(names.begin(), names.end());
    // The first form with a match decides, and later ones aren't looked at: two .swp files that
    // differ in case do no harm where a .spz is there.
    for (const char* extension : kSourceExtensions) {
        const std::string wanted = lowerAscii(stem + extension);
        std::vector<fs::path> matching;
        for (const fs::path& name : names) {
            if (lowerAscii(narrowPath(name)) == wanted) matching.push_back(name);
        }
        if (matching.empty()) continue;
        std::vector<std::string> paths;
        for (const fs::path& name : matching) {
            paths.emplace_back();
            if (!hostPathOf(folder / name, paths.back(), failure)) return false;
        }
        if (paths.size() > 1) {
            failure = {pidPath + " has two swap sources of one form, " + paths[0] + " and " +
                           paths[1] + ": which is the level's can't be told",
                       ExitStatus::failure};
            return false;
        }
        sourcePath = paths.front();
        return true;
    }
    failure = {"no swap source beside " + pidPath + " (" + stem + ".spz, " + stem + ".spp or " +
                   stem + ".swp)",
               ExitStatus::failure};
    return false;
}

// Leaves sourcePath empty for the caller to fill. Only the last extension is dropped, and the name
// keeps its letter case: "b/Beta-130.pid" gives "Beta-130".
LevelPlace placeOf(const std::string& pidPath) {
    return LevelPlace{pidPath, {}, narrowPath(nativePath(pidPath).stem())};
}

// Every level in the folder and below, sorted by path.
bool walkFolder(const std::string& folderPath, std::vector<LevelPlace>& levels, Failure& failure) {
    std::vector<fs::path> found;
    std::error_code error;
    // With the default options a folder that may not be read is an error, not skipped, so one such
    // folder anywhere below fails the whole walk.
    for (fs::recursive_directory_iterator it(nativePath(folderPath), error), end;
         !error && it != end; it.increment(error)) {
        std::error_code ignored;
        // The type is asked as well as the name, so that a folder called "x-130.pid" isn't taken
        // for a level.
        if (it->is_regular_file(ignored) &&
            endsWithNoCase(narrowPath(it->path().filename()), kLevelPidEnding)) {
            found.push_back(it->path());
        }
    }
    if (error) {
        failure = {"can't read the folder " + folderPath + " and every folder in it",
                   ExitStatus::failure};
        return false;
    }
    if (found.empty()) {
        failure = {
            folderPath + " holds no level (no file named *" + kLevelPidEnding + " in it or below)",
            ExitStatus::invalidLevel};
        return false;
    }
    // Paths compare by component: "a/x" comes before "a-b/x", since "a" sorts before "a-b", though
    // as plain text '-' comes before '/'.
    std::sort(found.begin(), found.end());
    for (const fs::path& pid : found) {
        std::string pidPath;
        if (!hostPathOf(pid, pidPath, failure)) return false;
        LevelPlace place = placeOf(pidPath);
        if (!findSource(pidPath, place.sourcePath, failure)) return false;
        levels.push_back(std::move(place));
    }
    return true;
}

// The path a word names, as the file functions take it, and what is there.
bool lookAt(const std::string& word, std::string& path, fs::file_type& type, Failure& failure) {
    std::error_code error;
    if (!commandPath(word, path)) {
        // The word is tried again through wordPath only to choose the message: a file that is
        // there but has no usable name, or nothing there.
        failure = {"can't open " + path + ": " +
                       (fs::exists(wordPath(word), error)
                            ? "its name has letters outside the ANSI code page, and it has no "
                              "short name"
                            : "no such file or folder"),
                   ExitStatus::failure};
        return false;
    }
    type = fs::status(nativePath(path), error).type();
    // status gives none where it fails with an error, which is reported like a missing file.
    if (type == fs::file_type::not_found || type == fs::file_type::none) {
        failure = {"can't open " + path + ": no such file or folder", ExitStatus::failure};
        return false;
    }
    return true;
}

}  // namespace

bool findLevels(const std::vector<std::string>& placeWords, std::vector<LevelPlace>& levels,
                Failure& failure) {
    levels.clear();
    if (placeWords.empty()) {
        failure = {"no level given", ExitStatus::invalidLevel};
        return false;
    }
    for (std::size_t i = 0; i < placeWords.size(); ++i) {
        std::string path;
        fs::file_type type = fs::file_type::none;
        if (!lookAt(placeWords[i], path, type, failure)) return false;
        // Asked before the extension, so a folder whose name ends .pid is walked as a folder.
        if (type == fs::file_type::directory) {
            if (!walkFolder(path, levels, failure)) return false;
            continue;
        }
        if (!endsWithNoCase(path, kPidExtension)) {
            failure = {isSourceName(path)
                           ? path + " is a swap source without its PID file before it"
                           : path + " is neither a folder nor a PID file",
                       ExitStatus::invalidLevel};
            return false;
        }
        LevelPlace place = placeOf(path);
        // The next word is judged by its name alone. Once taken it must exist: a missing one is
        // refused, with no falling back on the source beside the PID file.
        if (i + 1 < placeWords.size() && isSourceName(placeWords[i + 1])) {
            fs::file_type sourceType = fs::file_type::none;
            // The index moves on here, so the loop doesn't meet the source word again and refuse
            // it as one without its PID file.
            if (!lookAt(placeWords[++i], place.sourcePath, sourceType, failure)) return false;
        } else if (!findSource(path, place.sourcePath, failure)) {
            return false;
        }
        levels.push_back(std::move(place));
    }

    std::map<std::string, std::size_t> byName;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // emplace leaves an entry that is there untouched, so at->second is the first level of
        // that name. "x-130" then "X-130" share the key "x-130", and the message gives the first
        // one's spelling.
        const auto [at, added] = byName.emplace(lowerAscii(levels[i].name), i);
        if (!added) {
            failure = {"two levels are named " + levels[at->second].name + ": " +
                           levels[at->second].pidPath + " and " + levels[i].pidPath,
                       ExitStatus::invalidLevel};
            return false;
        }
    }
    return true;
}
