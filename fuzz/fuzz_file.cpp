/*
 * Keeps one path per process, fixed by the first call's target, and refills that file on each
 * write.
 */
#include "fuzz_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

std::string& scratchPath() {
    static std::string path;
    return path;
}

void removeScratch() {
    std::error_code ignored;
    // The error code keeps a failed removal from throwing during exit.
    std::filesystem::remove(scratchPath(), ignored);
}

}  // namespace

const std::string& fuzzFilePath(const char* target) {
    std::string& path = scratchPath();
    if (path.empty()) {
        path = (std::filesystem::temp_directory_path() /
                (std::string("texloom_") + target + "_" + std::to_string(getpid())))
                   .string();
        // Registered after the static string is constructed, so it runs before that string is
        // destroyed.
        std::atexit(removeScratch);
    }
    return path;
}

void writeFuzzFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes the buffer, so the check below also catches late write failures.
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write the scratch file %s\n", path.c_str());
        std::abort();
    }
}
