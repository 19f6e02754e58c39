// Runs a fuzz target over saved inputs without libFuzzer, so that the seeds
// and every kept finding are replayed as an ordinary test:
//   replay_<target> FILE_OR_FOLDER...
// Each file is passed whole to LLVMFuzzerTestOneInput; a target that finds a
// fault aborts, which fails the test. A folder stands for the files in it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Runs the target on one file; false when it can't be read.
bool replay(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    if (in.bad()) return false;
    std::printf("replay %s (%zu bytes)\n", file.string().c_str(), bytes.size());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(arg, error)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg)) {
                if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') {
                    continue;
                }
                if (!replay(entry.path())) {
                    std::fprintf(stderr, "can't read %s\n", entry.path().string().c_str());
                    return 1;
                }
                ++replayed;
            }
        } else if (!replay(arg)) {
            std::fprintf(stderr, "can't read %s\n", argv[i]);
            return 1;
        } else {
            ++replayed;
        }
    }
    // A replay of nothing would pass without testing anything.
    if (replayed == 0) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    std::printf("%zu inputs replayed\n", replayed);
    return 0;
}
