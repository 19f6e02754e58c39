"""A level's packed swap sources for the end-to-end tests: .spz (a size
word and an LZSS stream) and .spp (SZDD), written here with literals and
with simple matches, read back by a decoder of our own that checks what the
format allows."""

import struct

SZDD_MAGIC = b"SZDD\x88\xf0\x27\x33"


def _stream(image, ring_start, fill, matches):
    """An LZSS stream of image: literals only, or greedy matches (3 to 18
    bytes) against what the stream wrote, where matches is set."""
    out = bytearray()
    ring = bytearray([fill]) * 4096
    written = [False] * 4096
    if fill == 0x20:
        written = [True] * 4096
    else:
        for i in range(4078):
            written[i] = True
    r = ring_start
    i = 0
    while i < len(image):
        flags_at = len(out)
        out.append(0)
        flags = 0
        for bit in range(8):
            if i >= len(image):
                break
            best_len, best_pos = 0, 0
            if matches:
                # Positions that hold the next bytes, searched backwards from r.
                for back in range(1, 4096 - 18):
                    p = (r - back) % 4096
                    n = 0
                    while n < 18 and i + n < len(image):
                        q = (p + n) % 4096
                        # a byte the match itself writes first counts as written
                        if not (written[q] or (q - r) % 4096 < n):
                            break
                        value = ring[q] if (q - r) % 4096 >= n else image[i + (q - r) % 4096]
                        if value != image[i + n]:
                            break
                        n += 1
                    if n > best_len:
                        best_len, best_pos = n, p
                        if n == 18:
                            break
            if best_len >= 3:
                out += bytes((best_pos & 0xFF, ((best_pos >> 4) & 0xF0) | (best_len - 3)))
                count = best_len
            else:
                flags |= 1 << bit
                out.append(image[i])
                count = 1
            for k in range(count):
                ring[r] = image[i + k]
                written[r] = True
                r = (r + 1) % 4096
            i += count
        out[flags_at] = flags
    return bytes(out)


def spz(image, matches=False):
    return struct.pack("<I", len(image)) + _stream(image, 4078, 0, matches)


def szdd(image, missing=b"\0", matches=False):
    return SZDD_MAGIC + b"A" + missing + struct.pack("<I", len(image)) + _stream(image, 4080, 0x20, matches)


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
