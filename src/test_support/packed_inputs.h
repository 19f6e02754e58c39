// Inputs for the tests and benchmarks of the packed sources' LZSS: bytes
// with no repeats, runs, text and a swap image of textures such as a level
// holds, each the same for the same arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace test_support {

// Bytes with no repeats worth a match.
inline std::vector<unsigned char> randomBytes(std::size_t size, std::uint32_t seed = 1) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(size);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random() & 0xFF);
    return bytes;
}

// Stretches of random bytes between runs of one byte, each of a random length.
inline std::vector<unsigned char> randomWithRuns(std::size_t size, std::uint32_t seed = 2) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        const std::size_t noise = 50 + random() % 450;
        for (std::size_t i = 0; i < noise && bytes.size() < size; ++i)
            bytes.push_back(static_cast<unsigned char>(random() & 0xFF));
        const std::size_t run = 20 + random() % 2000;
        const auto value = static_cast<unsigned char>(random() % 3 == 0 ? 0 : random() & 0xFF);
        for (std::size_t i = 0; i < run && bytes.size() < size; ++i) bytes.push_back(value);
    }
    return bytes;
}

// Sentences of common words, in lines.
inline std::vector<unsigned char> textBytes(std::size_t size, std::uint32_t seed = 3) {
    static const char* const kWords[] = {
        "the",     "level",   "texture", "of",      "a",       "swap",  "file",   "and",
        "palette", "block",   "mip",     "chain",   "is",      "to",    "in",     "game",
        "loads",   "each",    "bump",    "map",     "its",     "pixel", "from",   "with",
        "which",   "packed",  "source",  "written", "rebuild", "local", "copy",   "size",
        "word",    "ring",    "match",   "literal", "byte",    "that",  "only",   "when",
        "folder",  "install", "time",    "quota",   "deleted", "name",  "bitmap", "dinosaur",
    };
    constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];
    std::mt19937 random(seed);
    std::string text;
    std::size_t line = 0;
    while (text.size() < size) {
        std::string sentence = kWords[random() % kWordCount];
        sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
        const std::size_t words = 4 + random() % 12;
        for (std::size_t i = 0; i < words; ++i)
            sentence += std::string(" ") + kWords[random() % kWordCount];
        sentence += random() % 5 == 0 ? ", " : ". ";
        text += sentence;
        line += sentence.size();
        if (line > 70) {
            text += "\n";
            line = 0;
        }
    }
    text.resize(size);
    return std::vector<unsigned char>(text.begin(), text.end());
}

// A swap image of 8-bit textures with their mip levels, about size bytes:
// stripes, rings and shaded bands of palette indices with a little grain,
// each level half the one before, the textures one after another.
inline std::vector<unsigned char> textureSwapImage(std::size_t size, std::uint32_t seed = 4) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes;
    bytes.reserve(size);
    for (std::uint32_t texture = 0; bytes.size() < size; ++texture) {
        const std::uint32_t side = 32u << (random() % 4);
        const std::uint32_t kind = texture % 3;
        const std::uint32_t base = random() % 200;
        for (std::uint32_t level = side; level >= 8 && bytes.size() < size; level /= 2) {
            const std::uint32_t scale = side / level;
            for (std::uint32_t y = 0; y < level; ++y) {
                for (std::uint32_t x = 0; x < level && bytes.size() < size; ++x) {
                    const std::uint32_t u = x * scale;
                    const std::uint32_t v = y * scale;
                    std::uint32_t value = 0;
                    if (kind == 0) {
                        value = ((u + v) / 8) % 2 * 24;
                    } else if (kind == 1) {
                        const std::int32_t du = static_cast<std::int32_t>(u) - side / 2;
                        const std::int32_t dv = static_cast<std::int32_t>(v) - side / 2;
                        value = static_cast<std::uint32_t>(du * du + dv * dv) / (side * 2) % 3 * 16;
                    } else {
                        value = v * 32 / side;
                    }
                    const std::uint32_t grain = random() % 8 == 0 ? random() % 3 : 0;
                    bytes.push_back(static_cast<unsigned char>(base + value + grain));
                }
            }
        }
    }
    return bytes;
}

}  // namespace test_support
