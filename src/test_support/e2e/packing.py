"""A level's packed swap sources for the end-to-end tests: .spz (a size
word and an LZSS stream) and .spp (SZDD), written by levelfiles' packers
with literals or with matches, and read back by a decoder of our own that
checks what the format allows."""

import struct

from levelfiles import SZDD_MAGIC, pack_spz, pack_szdd, spz_stream_with_matches

SZDD_RING_START = 4080


def spz(image, matches=False):
    """A .spz file of the image: literals only, or with matches."""
    return pack_spz(image, spz_stream_with_matches(image) if matches else None)


def szdd(image, matches=False):
    """An SZDD (.spp) file of the image: literals only, or with matches."""
    return pack_szdd(image, spz_stream_with_matches(image, SZDD_RING_START) if matches else None)


def unpack_stream(data, ring_start, fill):
    """The bytes the stream unpacks to; raises ValueError where it ends
    inside a match or (a .spz's ring) reads a byte never written."""
    ring = bytearray([fill]) * 4096
    written = [fill == 0x20 or i < 4078 for i in range(4096)]
    r = ring_start
    out = bytearray()
    i = 0
    while i < len(data):
        flags = data[i]
        i += 1
        for bit in range(8):
            if i >= len(data):
                break
            if flags >> bit & 1:
                values = [data[i]]
                i += 1
            else:
                if i + 1 >= len(data):
                    raise ValueError("ends inside a match")
                p = data[i] | (data[i + 1] & 0xF0) << 4
                n = (data[i + 1] & 0x0F) + 3
                i += 2
                values = []
                for k in range(n):
                    q = (p + k) % 4096
                    if not written[q]:
                        raise ValueError("reads a ring byte never written")
                    values.append(ring[q])
                    ring[r] = ring[q]
                    written[r] = True
                    r = (r + 1) % 4096
                out += bytes(values)
                continue
            for v in values:
                out.append(v)
                ring[r] = v
                written[r] = True
                r = (r + 1) % 4096
    return bytes(out)


def unspz(data):
    size = struct.unpack("<I", data[:4])[0]
    image = unpack_stream(data[4:], 4078, 0)
    assert len(image) == size, "its size word says %d, it unpacks to %d" % (size, len(image))
    return image


def unszdd(data):
    assert data[:8] == SZDD_MAGIC and data[8:9] == b"A"
    size = struct.unpack("<I", data[10:14])[0]
    image = unpack_stream(data[14:], 4080, 0x20)
    assert len(image) == size, "its length says %d, it unpacks to %d" % (size, len(image))
    return image


def unpacked(name, data):
    """The image of a packed source, by its name's ending."""
    return unspz(data) if name.lower().endswith(".spz") else unszdd(data)
