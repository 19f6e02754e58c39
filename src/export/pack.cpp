#include "export/pack.h"

#include "endings/hold.h"
#include "export/export.h"
#include "export/id_file_name.h"
#include "export/sheet.h"
#include "level/block_check.h"
#include "level/directory.h"
#include "level/parent_entries.h"
#include "level/swap_read.h"
#include "level_open/journal_file.h"
#include "level_open/level_open.h"
#include "level_open/texture_names.h"
#include "outputs/output_set.h"
#include "places/places.h"
#include "program/command_line.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

// How many pictures the encoding threads may run ahead of the one being
// written, for each thread: enough that none waits for the writes, few
// enough that the encoded files waiting take little memory.
constexpr std::size_t kAheadPerThread = 4;

std::string plural(std::uint64_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string sizeText(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string hex8(std::uint32_t word) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(word));
    return text;
}

// A level's texture that a pack file holds.
struct PackSource {
    std::string level;  // its name, NAME-130
    std::uint32_t number = 0;
    TextureEntry entry;
};

// One picture of the pack.
struct PackFile {
    std::uint32_t id = 0;
    std::string name;  // its file name
    // For a level's own picture of an ID: the ID's first file's name, and
    // what differs from it ("pixels", "colours", "size").
    std::string mainName;
    std::string differs;
    IndexedPicture picture;           // its indices dropped once it is encoded
    std::vector<PackSource> sources;  // the levels that hold it, in order
    std::string greyReason;           // as the first level shows it
    std::uint64_t blackPixels = 0;
    std::uint32_t paletteColours = 0;
};

// A level of the pack as it was read.
struct PackLevel {
    LevelPlace place;
    LevelFiles files;
    // The names of its textures by ID, for the pictures' names: none yet (the
    // level's GRF file holds them, and isn't read here).
    std::map<std::uint32_t, std::string> textureNames;
};

// All that the pack is to write, found before anything is.
struct PackPlan {
    std::vector<PackLevel> levels;
    std::vector<PackFile> files;
    std::map<std::uint32_t, std::vector<std::size_t>> byId;  // each ID's files, its first first
    std::vector<std::string> notes;  // a line each, for the textures left out or not new
    std::size_t leftOut = 0;
};

// What sets two pictures of one ID apart, in words; empty for none.
std::string difference(const IndexedPicture& a, const IndexedPicture& b) {
    if (a.width != b.width || a.height != b.height) return "size";
    const bool pixels = a.indices != b.indices;
    const bool colours = a.palette != b.palette || a.transparentZero != b.transparentZero;
    if (pixels && colours) return "pixels and colours";
    if (pixels) return "pixels";
    if (colours) return "colours";
    return {};
}

// The level's texture of this ID into the plan: into the file of the same
// picture where there is one, else a file of its own.
void addPicture(PackPlan& plan, const PackLevel& level, PackSource source, PackFile file) {
    std::vector<std::size_t>& ofId = plan.byId[file.id];
    for (const std::size_t i : ofId) {
        if (difference(plan.files[i].picture, file.picture).empty()) {
            plan.files[i].sources.push_back(std::move(source));
            return;
        }
    }
    const auto named = level.textureNames.find(file.id);
    const std::string textureName = named == level.textureNames.end() ? "" : named->second;
    if (ofId.empty()) {
        file.name = packPictureName(file.id, textureName, "");
    } else {
        const PackFile& first = plan.files[ofId.front()];
        file.name = packPictureName(file.id, textureName, level.place.name);
        file.mainName = first.name;
        file.differs = difference(first.picture, file.picture);
    }
    file.sources.push_back(std::move(source));
    ofId.push_back(plan.files.size());
    plan.files.push_back(std::move(file));
}

// Reads the level's textures into the plan: the whole directory walked and
// each texture it can show read; false, the failure named, where the level
// can't be read.
bool readLevel(const LevelPlace& place, PackPlan& plan, Failure& failure) {
    Level level;
    if (!openLevel(place.pidPath, place.sourcePath, level, failure) ||
        !checkNoCutOffRun(level, failure)) {
        return false;
    }
    const std::string& name = place.name;

    // The whole directory first: the run of parent entries at its end is
    // known only then, and the GRF's names are checked against its IDs.
    std::vector<TextureEntry> entries;
    UndrawnParents parents;
    EntryCursor cursor = entriesOf(level.pid, level.header);
    for (std::uint32_t n = 0; n < level.header.textureCount; ++n) {
        TextureEntry e;
        EntryFault fault;
        if (!nextEntry(cursor, e, fault)) {
            failure = invalidPid(level, entryFault(fault));
            return false;
        }
        takeEntry(parents, n, e);
        entries.push_back(e);
    }
    std::vector<std::uint32_t> ids;
    for (const TextureEntry& e : entries) {
        if (e.mipFlag == 0) ids.push_back(e.textureId);
    }
    const LevelNames names = levelTextureNames(place.pidPath, ids);
    if (!names.note.empty()) plan.notes.push_back(names.note);
    PackLevel packed{place, level.files, {}};
    for (std::uint32_t id : ids) {
        if (const CheckedName* checked = nameOf(names.names, id)) {
            packed.textureNames.emplace(id, checked->texture);
        }
    }
    plan.levels.push_back(std::move(packed));
    const PackLevel& packLevel = plan.levels.back();

    std::map<std::uint32_t, std::uint32_t> firstOfId;  // this level's
    std::vector<unsigned char> bytes;
    for (std::uint32_t n = 0; n < level.header.textureCount; ++n) {
        const TextureEntry& e = entries[n];
        if (e.mipFlag != 0) continue;
        const std::string block = name + ": block " + std::to_string(n);
        if (isUndrawnParent(parents, n)) {
            plan.notes.push_back(block +
                                 " isn't in the pack: a bump map's parent entry, which the game "
                                 "never draws");
            ++plan.leftOut;
            continue;
        }
        const BlockCheck check = checkBlock(level.swp, e);
        if (check == BlockCheck::ioFailed) {
            failure = cantReadSwp(level);
            return false;
        }
        std::string leftOut;
        if (check != BlockCheck::ok) {
            leftOut = blockCheckWords(check, e, "it");
        } else if (std::uint64_t{e.width} * e.height > kMaxSheetPixels ||
                   !indexedPngFits(e.width, e.height)) {
            leftOut = "it has more pixels than a pack's picture (" + std::to_string(kMaxSheetSide) +
                      " x " + std::to_string(kMaxSheetSide) + ")";
        }
        if (!leftOut.empty()) {
            plan.notes.push_back(block + " isn't in the pack: " + leftOut);
            ++plan.leftOut;
            continue;
        }
        const auto [first, added] = firstOfId.emplace(e.textureId, n);
        if (!added) {
            plan.notes.push_back(block + " has the ID " + hex8(e.textureId) + " of block " +
                                 std::to_string(first->second) + " too; only block " +
                                 std::to_string(first->second) + " is in the pack");
            continue;
        }

        const auto pixels = static_cast<std::size_t>(std::uint64_t{e.width} * e.height);
        std::vector<std::uint8_t> indices(pixels);
        if (!readPixels(level.swp, e, 0, pixels, bytes, indices.data(), nullptr)) {
            failure = cantReadBlock(level, n);
            return false;
        }
        const SheetColours colours = sheetColours(level.palettes, e);
        PackFile file;
        file.id = e.textureId;
        file.greyReason = colours.greyReason;
        file.paletteColours = static_cast<std::uint32_t>(colours.colours.size());
        file.picture = packPicture(std::move(indices), e.width, e.height, colours.colours,
                                   e.transparent != 0, file.blackPixels);
        addPicture(plan, packLevel, PackSource{name, n, e}, std::move(file));
    }
    return true;
}

// Whether the pack may write at path: never one of any level's files.
bool mayWritePack(const std::string& path, bool force, const PackPlan& plan, Failure& failure) {
    return std::all_of(plan.levels.begin(), plan.levels.end(), [&](const PackLevel& level) {
        return mayWrite(path, force, level.files, kExistsWithoutForce, failure);
    });
}

// Where the pack goes: a folder that is there, or one writeAllOrNothing makes.
bool checkFolder(const std::string& folder, Failure& failure) {
    std::error_code error;
    const fs::file_status status = fs::status(nativePath(folder), error);
    if (status.type() == fs::file_type::directory || status.type() == fs::file_type::not_found) {
        return true;
    }
    failure = {"can't write to " + folder + ": not a folder", ExitStatus::failure};
    return false;
}

// What is to be said of a file beyond its size and levels, or nothing.
std::string fileNote(const PackFile& file) {
    std::vector<std::string> notes;
    if (!file.mainName.empty()) {
        notes.push_back("its " + file.differs + (file.differs == "size" ? " differs" : " differ") +
                        " from " + file.mainName + "'s");
    }
    if (!file.greyReason.empty()) notes.push_back("grey (" + file.greyReason + ")");
    if (file.blackPixels > 0) {
        notes.push_back(plural(file.blackPixels, "pixel", "pixels") +
                        " black (indices past palette " +
                        std::to_string(file.sources.front().entry.palette) + "'s " +
                        plural(file.paletteColours, "colour", "colours") + ")");
    }
    std::string text;
    for (const std::string& note : notes) text += (text.empty() ? "" : "; ") + note;
    return text;
}

std::string fileLine(const std::string& path, const PackFile& file) {
    std::string line = path + ": " + sizeText(file.picture.width, file.picture.height);
    for (const PackSource& source : file.sources) {
        line += ", " + source.level + " block " + std::to_string(source.number);
    }
    const std::string note = fileNote(file);
    return note.empty() ? line : line + "; " + note;
}

std::string figureOf(const PackFile& file) {
    const TextureEntry& e = file.sources.front().entry;
    // An id holds no blank; a texture's name after the ID has one.
    std::string stem = file.name.substr(0, file.name.size() - 4);
    std::replace(stem.begin(), stem.end(), ' ', '_');
    SheetFigure f;
    f.id = "picture-" + stem;
    f.picture = file.name;
    f.width = file.picture.width;
    f.height = file.picture.height;
    f.alt = file.name;
    std::string& c = f.caption;
    c = "<b>" + htmlText(file.name) + "</b><br>" + sizeText(f.width, f.height) + "<br>ID " +
        hex8(file.id) + "<br>" + std::to_string(e.depth) + "-bit";
    if (e.transparent != 0) c += ", transparent";
    if (e.bumpMap != 0) c += ", bump map";
    for (const PackSource& source : file.sources) {
        c += "<br>" + htmlText(source.level) + ": block " + std::to_string(source.number);
        if (source.entry.palette != kNoPalette) {
            c += ", palette " + std::to_string(source.entry.palette);
        }
    }
    const std::string note = fileNote(file);
    if (!note.empty()) {
        c += "<br><span class=\"note\">" + htmlText(note) + "</span>";
        f.kind = "odd";
    }
    return sheetFigure(f);
}

std::string packPage(const PackPlan& plan) {
    std::string levels;
    for (std::size_t i = 0; i < plan.levels.size(); ++i) {
        levels += (i == 0                        ? ""
                   : i + 1 == plan.levels.size() ? " and "
                                                 : ", ") +
                  htmlText(plan.levels[i].place.name);
    }
    const std::string count = plural(plan.files.size(), "picture", "pictures");
    std::string figures;
    for (const PackFile& file : plan.files) figures += figureOf(file);
    return sheetPageOf(
        "texture pack: " + count, "Texture pack",
        count + " of " + plural(plan.levels.size(), "level", "levels") + " (" + levels +
            "): the top level of each texture, once for each texture ID, at its own size, under "
            "its file name, its ID (low word) and each level that holds it with its block "
            "number. A texture that differs from the first level's of its ID has a picture of "
            "its own, ID@LEVEL.png. Checks show through where a texture is transparent.",
        figures);
}

// Encoding the pictures on several threads ------------------------------------

using EncodeStep = std::function<bool(std::size_t, std::vector<unsigned char>&)>;
using TakeStep = std::function<Outcome(std::size_t, bool encoded, std::vector<unsigned char>&)>;

struct Encoded {
    bool ready = false;
    bool ok = false;
    std::vector<unsigned char> png;
};

// The pictures between the threads that encode them and the one that writes
// them, under mutex.
struct EncodeQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Encoded> slots;
    std::size_t next = 0;   // the next picture a thread takes up
    std::size_t taken = 0;  // the pictures handed on
    std::size_t ahead = 0;  // how far past taken the threads may go
    bool stop = false;
    std::exception_ptr thrown;  // what a thread threw (out of memory)
};

void encodeWorker(EncodeQueue& queue, const EncodeStep& encode) {
    for (;;) {
        std::size_t i = 0;
        {
            std::unique_lock<std::mutex> lock(queue.mutex);
            queue.changed.wait(lock, [&] {
                return queue.stop || queue.next >= queue.slots.size() ||
                       queue.next < queue.taken + queue.ahead;
            });
            if (queue.stop || queue.next >= queue.slots.size()) return;
            i = queue.next++;
        }
        Encoded result;
        try {
            result.ok = encode(i, result.png);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(queue.mutex);
            if (!queue.thrown) queue.thrown = std::current_exception();
            queue.stop = true;
            queue.changed.notify_all();
            return;
        }
        result.ready = true;
        {
            const std::lock_guard<std::mutex> lock(queue.mutex);
            queue.slots[i] = std::move(result);
        }
        queue.changed.notify_all();
    }
}

// The threads of a queue, stopped and joined however the caller is left.
struct EncodeThreads {
    EncodeQueue& queue;
    std::vector<std::thread> threads;

    ~EncodeThreads() {
        {
            const std::lock_guard<std::mutex> lock(queue.mutex);
            queue.stop = true;
        }
        queue.changed.notify_all();
        for (std::thread& thread : threads) thread.join();
    }
};

// Encodes pictures 0 to count - 1 on up to `threads` threads and hands each
// to take on this thread, in order, while take gives done; take's last
// outcome. What a thread throws is thrown here once every thread has ended.
// Where no thread can be started, the pictures are encoded here.
Outcome encodeInOrder(std::size_t count, unsigned threads, const EncodeStep& encode,
                      const TakeStep& take) {
    EncodeQueue queue;
    queue.slots.resize(count);
    queue.ahead = std::size_t{threads} * kAheadPerThread;
    Outcome outcome = Outcome::done;
    {
        EncodeThreads running{queue, {}};
        for (unsigned t = 0; t < threads && t < count; ++t) {
            try {
                running.threads.emplace_back(encodeWorker, std::ref(queue), std::cref(encode));
            } catch (const std::system_error&) {
                break;  // the threads started do the work
            }
        }
        for (std::size_t i = 0; i < count && outcome == Outcome::done; ++i) {
            Encoded picture;
            if (running.threads.empty()) {
                picture.ok = encode(i, picture.png);
            } else {
                std::unique_lock<std::mutex> lock(queue.mutex);
                queue.changed.wait(lock, [&] { return queue.slots[i].ready || queue.thrown; });
                if (queue.thrown) break;
                picture = std::move(queue.slots[i]);
                queue.taken = i + 1;
                lock.unlock();
                queue.changed.notify_all();
            }
            outcome = take(i, picture.ok, picture.png);
        }
    }
    if (queue.thrown) std::rethrow_exception(queue.thrown);
    return outcome;
}

unsigned encodingThreads(const PackTuning& tuning) {
    if (tuning.threads != 0) return tuning.threads;
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::string packPictureName(std::uint32_t id, const std::string& textureName,
                            const std::string& level) {
    return idFileName(id, textureName, ".png", level);
}

IndexedPicture packPicture(std::vector<std::uint8_t> indices, std::uint32_t width,
                           std::uint32_t height, const std::vector<Colour>& colours,
                           bool transparent, std::uint64_t& blackPixels) {
    IndexedPicture picture{width, height, std::move(indices), colours, transparent};
    blackPixels = static_cast<std::uint64_t>(
        std::count_if(picture.indices.begin(), picture.indices.end(),
                      [&](std::uint8_t index) { return index >= colours.size(); }));
    if (!picture.indices.empty()) {
        const std::size_t highest =
            *std::max_element(picture.indices.begin(), picture.indices.end());
        if (highest >= picture.palette.size()) picture.palette.resize(highest + 1, Colour{});
    }
    return picture;
}

ExitStatus runPack(const ExportArguments& args, std::ostream& out, std::ostream& err,
                   const PackTuning& tuning) {
    const FolderWord packFolder = folderWord(args.packDir);
    Failure failure;
    std::vector<LevelPlace> places;
    PackPlan plan;
    if (!findLevels(args.places, places, failure) || !checkFolder(packFolder.shown, failure)) {
        return fail(err, kExportPrefix, failure);
    }
    for (const LevelPlace& place : places) {
        if (!readLevel(place, plan, failure)) return fail(err, kExportPrefix, failure);
    }
    for (const PackFile& file : plan.files) {
        if (!mayWritePack(outputPath(packFolder.shown, file.name), args.force, plan, failure)) {
            return fail(err, kExportPrefix, failure);
        }
    }
    if (!mayWritePack(outputPath(packFolder.shown, "index.html"), args.force, plan, failure)) {
        return fail(err, kExportPrefix, failure);
    }

    // The names are the folder's as made ready: one made has a short name
    // where the command line's has letters outside the ANSI code page.
    const FileWriter writePack = [&](const std::string& folder, std::vector<OutputFile>& files,
                                     Failure& failed) {
        const EncodeStep encode = [&](std::size_t i, std::vector<unsigned char>& png) {
            IndexedPicture& picture = plan.files[i].picture;
            const bool encoded = encodeIndexedPng(picture, png, tuning.quality);
            std::vector<std::uint8_t>().swap(picture.indices);
            return encoded;
        };
        const TakeStep take = [&](std::size_t i, bool encoded, std::vector<unsigned char>& png) {
            if (interruptArrived()) return Outcome::ended;
            const PackFile& file = plan.files[i];
            const std::string path = outputPath(folder, file.name);
            if (!encoded || !writeWholeFile(files, path, reinterpret_cast<const char*>(png.data()),
                                            png.size(), fileLine(path, file))) {
                failed = {"can't write " + path, ExitStatus::failure};
                return Outcome::failed;
            }
            return Outcome::done;
        };
        const Outcome outcome =
            encodeInOrder(plan.files.size(), encodingThreads(tuning), encode, take);
        if (outcome != Outcome::done) return outcome;
        if (interruptArrived()) return Outcome::ended;

        const std::string page = outputPath(folder, "index.html");
        const std::string pageText = packPage(plan);
        std::string lines;
        for (const std::string& note : plan.notes) lines += note + "\n";
        lines += page + ": " + plural(plan.files.size(), "picture", "pictures") + " of " +
                 plural(plan.levels.size(), "level", "levels");
        if (plan.leftOut > 0) {
            lines += ", " + plural(plan.leftOut, "texture", "textures") + " left out";
        }
        if (!writeWholeFile(files, page, pageText.data(), pageText.size(), lines)) {
            failed = {"can't write " + page, ExitStatus::failure};
            return Outcome::failed;
        }
        return Outcome::done;
    };
    if (!writeAllOrNothing(writePack, packFolder, OutputLines{out, err, {}, kExportPrefix},
                           failure)) {
        return fail(err, kExportPrefix, failure);
    }
    return ExitStatus::success;
}
