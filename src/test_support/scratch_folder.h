// A temporary folder of a test's own, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

// "texloom-<tag>-<random>" under the system's temporary folder. It is made on
// first use rather than on construction, so that a death test's child, which
// exits without running destructors, leaves nothing behind unless it used it.
struct ScratchFolder {
    // Characters of the tag other than letters, digits, '-', '_' and '.' become '_'.
    explicit ScratchFolder(std::string tag);
    // A folder for the running test: its tag is the prefix and the test's
    // name. For a fixture's member, made as the test starts.
    static ScratchFolder forCurrentTest(const std::string& prefix);
    // Removes the folder if it was made; errors are ignored.
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder itself, made if it isn't yet; throws when it can't be made.
    const std::filesystem::path& root();
    // Where the named file inside the folder lives; makes the folder, not the file.
    std::filesystem::path path(const std::string& name);
    // Writes the bytes as the named file, replacing any; returns its path.
    // Throws std::runtime_error when the file can't be written.
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes);
    std::string write(const std::string& name, std::string_view bytes);

    std::string tag;
    std::filesystem::path folder;  // empty until made
};

inline ScratchFolder::ScratchFolder(std::string tagText) : tag(std::move(tagText)) {
    for (char& c : tag) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!plain) c = '_';
    }
}

inline ScratchFolder ScratchFolder::forCurrentTest(const std::string& prefix) {
    return ScratchFolder(prefix + testing::UnitTest::GetInstance()->current_test_info()->name());
}

inline ScratchFolder::~ScratchFolder() {
    if (folder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

inline const std::filesystem::path& ScratchFolder::root() {
    if (!folder.empty()) return folder;
    // create_directory refuses a name that exists, so two runs at once (or a
    // random source that repeats itself) each end up with a folder of their own.
    constexpr int kAttempts = 100;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::uint64_t number = (std::uint64_t{random()} << 32) ^ random();
        const std::filesystem::path candidate =
            base / ("texloom-" + tag + "-" + std::to_string(number));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            folder = candidate;
            return folder;
        }
        if (error)
            throw std::filesystem::filesystem_error("cannot make a scratch folder", candidate,
                                                    error);
    }
    throw std::runtime_error("no free scratch folder name for tag " + tag);
}

inline std::filesystem::path ScratchFolder::path(const std::string& name) {
    return root() / name;
}

inline std::string ScratchFolder::write(const std::string& name,
                                        const std::vector<std::uint8_t>& bytes) {
    return write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

inline std::string ScratchFolder::write(const std::string& name, std::string_view bytes) {
    const std::filesystem::path file = path(name);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file.string();
}
