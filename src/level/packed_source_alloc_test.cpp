// What the unpackers allocate for a size word or length that the stream
// can't fill: this test program's own operator new keeps the largest
// single request made while it watches.
#include "level/packed_source.h"

#include "io/little_endian.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

bool watching = false;
std::size_t largest = 0;

}  // namespace

void* operator new(std::size_t size) {
    if (watching && size > largest) largest = size;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using Bytes = std::vector<unsigned char>;

// The largest allocation made while the file is unpacked.
template <class Unpack>
std::size_t largestWhile(Unpack unpack, const Bytes& file) {
    largest = 0;
    watching = true;
    const Unpacked result = unpack(file.data(), file.size());
    watching = false;
    EXPECT_NE(result.fault, UnpackFault::none);
    return largest;
}

// 1 GiB said, a stream of 3 bytes: 18 at most.
TEST(UnpackAllocation, NoMoreThanTheStreamCanFill) {
    Bytes spz(4);
    put32le(spz.data(), static_cast<std::uint32_t>(kMaxUnpackedSize));
    spz.insert(spz.end(), {0x00, 0x00, 0x0F});
    EXPECT_LE(largestWhile(unpackSpz, spz), 64u);

    Bytes szdd(kSzddMagic, kSzddMagic + sizeof kSzddMagic);
    szdd.insert(szdd.end(), {'A', 0, 0, 0, 0, 0, 0x00, 0x00, 0x0F});
    put32le(szdd.data() + 10, static_cast<std::uint32_t>(kMaxUnpackedSize));
    EXPECT_LE(largestWhile(unpackSzdd, szdd), 64u);
}

// Above the limit nothing is allocated for the image at all, whatever the
// stream's length.
TEST(UnpackAllocation, NoneAboveTheLimit) {
    Bytes spz(4 + 100000, 0);
    put32le(spz.data(), 0xFFFFFFFFu);
    EXPECT_LT(largestWhile(unpackSpz, spz), 1000u);
}

}  // namespace
