// The classic binary-tree LZSS encoder over the ring of 4096 bytes, matches
// of 3 to 18 bytes, greedy: the reference that level/packed_source.h's
// packer is measured against (its output must be at most a few per cent
// larger). The stream alone, without a header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace test_support {
namespace classic_lzss_detail {

constexpr std::uint32_t kRingSize = 4096;
constexpr std::uint32_t kRingMask = kRingSize - 1;
constexpr std::uint32_t kMinMatch = 3;
constexpr std::uint32_t kMaxMatch = 18;
constexpr unsigned kItemsPerFlag = 8;

// Every string of up to 18 bytes that starts in the window is a node of a
// binary search tree, one tree for each first byte; inserting the current
// string walks down its tree and finds the longest match on the way.
//
// It works on the text in one run, filler then image: kFiller bytes of the
// ring's fill, which stand for the ring bytes just before its start (as the
// classic encoder, only those strings of the ring's first contents are
// nodes), then the image, then kMaxMatch zeros so that a key can always be
// read whole (no match is ever taken past the image's end).

constexpr std::size_t kFiller = kMaxMatch;
// How far back a match may start: the classic encoder's window, the ring
// less the bytes ahead of the write position.
constexpr std::size_t kWindow = kRingSize - kMaxMatch;
constexpr std::uint32_t kNil = kRingSize;
// Node numbers: 0..4095 the strings, by text position modulo 4096 (the
// window holds fewer); kNil none; kRoot + c the tree of first byte c.
constexpr std::uint32_t kRoot = kNil + 1;
constexpr std::uint32_t kNodes = kRoot + 256;

struct Tree {
    const unsigned char* text = nullptr;
    std::vector<std::uint32_t> smaller = std::vector<std::uint32_t>(kNodes, kNil);
    std::vector<std::uint32_t> larger = std::vector<std::uint32_t>(kNodes, kNil);
    std::vector<std::uint32_t> parent = std::vector<std::uint32_t>(kNodes, kNil);
    std::vector<std::size_t> position = std::vector<std::size_t>(kNodes, 0);
    std::uint32_t matchLength = 0;  // of the last string inserted
    std::size_t matchAt = 0;        // its text position
};

inline std::uint32_t nodeOf(std::size_t position) {
    return static_cast<std::uint32_t>(position & kRingMask);
}

// Puts new in old's place in the tree; old leaves it.
inline void replaceNode(Tree& tree, std::uint32_t old, std::uint32_t now) {
    tree.parent[now] = tree.parent[old];
    tree.smaller[now] = tree.smaller[old];
    tree.larger[now] = tree.larger[old];
    tree.parent[tree.smaller[old]] = now;
    tree.parent[tree.larger[old]] = now;
    const std::uint32_t up = tree.parent[old];
    if (tree.larger[up] == old) {
        tree.larger[up] = now;
    } else {
        tree.smaller[up] = now;
    }
    tree.parent[old] = kNil;
}

// Inserts the string at text position at and finds its longest match among
// the strings in the tree; a string equal to it in all 18 bytes is replaced
// by it, so that the nearer one is found from then on.
inline void insertString(Tree& tree, std::size_t at) {
    const unsigned char* key = tree.text + at;
    const std::uint32_t node = nodeOf(at);
    tree.position[node] = at;
    tree.smaller[node] = kNil;
    tree.larger[node] = kNil;
    tree.matchLength = 0;
    std::uint32_t p = kRoot + key[0];
    int cmp = 1;
    for (;;) {
        std::uint32_t& next = cmp >= 0 ? tree.larger[p] : tree.smaller[p];
        if (next == kNil) {
            next = node;
            tree.parent[node] = p;
            return;
        }
        p = next;
        const unsigned char* other = tree.text + tree.position[p];
        std::uint32_t i = 1;
        for (; i < kMaxMatch; ++i) {
            cmp = key[i] - other[i];
            if (cmp != 0) break;
        }
        if (i > tree.matchLength) {
            tree.matchAt = tree.position[p];
            tree.matchLength = i;
            if (i >= kMaxMatch) break;
        }
    }
    replaceNode(tree, p, node);
}

// Takes the string of node out of the tree, if it is in it.
inline void removeString(Tree& tree, std::uint32_t node) {
    if (tree.parent[node] == kNil) return;
    std::uint32_t q;
    if (tree.larger[node] == kNil) {
        q = tree.smaller[node];
    } else if (tree.smaller[node] == kNil) {
        q = tree.larger[node];
    } else {
        // The largest of the smaller ones takes its place.
        q = tree.smaller[node];
        if (tree.larger[q] != kNil) {
            do q = tree.larger[q];
            while (tree.larger[q] != kNil);
            tree.larger[tree.parent[q]] = tree.smaller[q];
            tree.parent[tree.smaller[q]] = tree.parent[q];
            tree.smaller[q] = tree.smaller[node];
            tree.parent[tree.smaller[node]] = q;
        }
        tree.larger[q] = tree.larger[node];
        tree.parent[tree.larger[node]] = q;
    }
    tree.parent[q] = tree.parent[node];
    const std::uint32_t up = tree.parent[node];
    if (tree.larger[up] == node) {
        tree.larger[up] = q;
    } else {
        tree.smaller[up] = q;
    }
    tree.parent[node] = kNil;
}

// Groups of items behind their flag bytes.
struct StreamWriter {
    std::vector<unsigned char>& out;
    std::size_t flagAt = 0;
    unsigned items = kItemsPerFlag;

    void startItem(bool literal) {
        if (items == kItemsPerFlag) {
            flagAt = out.size();
            out.push_back(0);
            items = 0;
        }
        if (literal) out[flagAt] = static_cast<unsigned char>(out[flagAt] | (1u << items));
        ++items;
    }
};

}  // namespace classic_lzss_detail

// The stream of image[0..size) over a ring that starts filled with fill,
// writing at start.
inline std::vector<unsigned char> classicLzss(const unsigned char* image, std::size_t size,
                                              unsigned char fill, std::uint32_t start) {
    using namespace classic_lzss_detail;
    std::vector<unsigned char> out;
    if (size == 0) return out;
    std::vector<unsigned char> text(kFiller + size + kMaxMatch, 0);
    std::memset(text.data(), fill, kFiller);
    std::memcpy(text.data() + kFiller, image, size);
    const std::size_t end = kFiller + size;
    // The ring position of text position t: the image starts at start.
    const auto ringOf = [&](std::size_t t) {
        return static_cast<std::uint32_t>((start - kFiller + t) & kRingMask);
    };

    Tree tree;
    tree.text = text.data();
    for (std::size_t back = 1; back <= kFiller; ++back) insertString(tree, kFiller - back);
    insertString(tree, kFiller);

    StreamWriter writer{out};
    std::size_t at = kFiller;
    while (at < end) {
        std::size_t length = std::min<std::size_t>(tree.matchLength, end - at);
        if (length < kMinMatch) {
            length = 1;
            writer.startItem(true);
            out.push_back(text[at]);
        } else {
            const std::uint32_t from = ringOf(tree.matchAt);
            writer.startItem(false);
            out.push_back(static_cast<unsigned char>(from & 0xFF));
            out.push_back(static_cast<unsigned char>(((from >> 4) & 0xF0) | (length - kMinMatch)));
        }
        for (std::size_t k = 0; k < length; ++k) {
            ++at;
            if (at > kWindow) removeString(tree, nodeOf(at - kWindow - 1));
            if (at < end) insertString(tree, at);
        }
    }
    return out;
}

}  // namespace test_support
