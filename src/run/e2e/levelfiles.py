"""Small level files for the end-to-end tests: PID directories, SWP swap
files, 8-bit BMPs and BUP bump files, and a model of what a patch writes."""

import struct
from dataclasses import dataclass, field

PID_MAGIC = 304
HEADER_SIZE = 16


@dataclass
class Block:
    width: int
    height: int
    depth: int = 8
    mip_flag: int = 0
    pitch: int = 0          # 0: width * depth / 8
    entry_size: int = 56
    swp_offset: int = -1    # -1: placed after the previous block

    def row_bytes(self):
        return self.width * self.depth // 8


@dataclass
class Level:
    blocks: list
    pid: bytes = b""
    swp: bytes = b""
    offsets: list = field(default_factory=list)


def build_level(blocks, swp_tail=16, magic=PID_MAGIC, texture_count=None):
    """Lays the blocks out in a SWP file (a gap of marker bytes before each,
    padding bytes between rows) and writes the matching PID directory."""
    swp = bytearray()
    offsets = []
    for b in blocks:
        if not b.pitch:
            b.pitch = b.row_bytes()
        if b.swp_offset < 0:
            swp += b"\xEE" * (8 + (-len(swp)) % 8)
            b.swp_offset = len(swp)
        offsets.append(b.swp_offset)
        end = b.swp_offset + b.pitch * b.height
        if len(swp) < end:
            swp += bytes(end - len(swp))
        for r in range(b.height):
            start = b.swp_offset + r * b.pitch
            for i in range(b.pitch):
                # Old pixels: a pattern of their own per block; padding: 0xEE.
                swp[start + i] = (0x30 + r * 7 + i * 3) & 0xFF if i < b.row_bytes() else 0xEE
    swp += b"\xEE" * swp_tail
    count = len(blocks) if texture_count is None else texture_count
    pid = bytearray(struct.pack("<IIII", magic, 0xDEADBEEF, HEADER_SIZE, count))
    for b in blocks:
        entry = struct.pack("<IIIIII", b.entry_size, b.swp_offset, b.width, b.height, b.pitch, b.depth)
        entry += b"\xA5" * 28 + struct.pack("<I", b.mip_flag)
        entry += b"\x5A" * (b.entry_size - 56)
        pid += entry
    return Level(blocks=blocks, pid=bytes(pid), swp=bytes(swp), offsets=offsets)


def bmp8(width, height, pixels, bits=8, palette=None):
    """An uncompressed BMP of the given bits per pixel; pixels holds width *
    height palette indices, first stored row first."""
    stride = (width + 3) // 4 * 4
    table = palette if palette is not None else bytes(range(256)) * 4
    offset = 14 + 40 + len(table)
    rows = b"".join(bytes(pixels[r * width:(r + 1) * width]) + bytes(stride - width) for r in range(height))
    header = b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(rows), 2834, 2834, 256, 256)
    return header + info + table + rows


def bup(values):
    return struct.pack("<%dH" % len(values), *values)


def halve(pixels, width, height):
    """The next mip level: the pixel at (2r, 2c); an image whose halving would
    reach 0 in either direction stays as it is."""
    w, h = width // 2, height // 2
    if w == 0 or h == 0:
        return pixels, width, height
    return [pixels[2 * r * width + 2 * c] for r in range(h) for c in range(w)], w, h


def patched(swp, block, index=None, bump=None):
    """The SWP bytes after writing the images (lists of width * height values,
    or None) into the block."""
    out = bytearray(swp)
    for r in range(block.height):
        row = block.swp_offset + r * block.pitch
        for c in range(block.width):
            i = r * block.width + c
            if block.depth == 8:
                out[row + c] = index[i]
                continue
            at = row + 2 * c
            v = out[at] | out[at + 1] << 8
            if index is not None and bump is not None:
                v = (index[i] << 10) | (bump[i] & 0x3FF)
            elif index is not None:
                v = (index[i] << 10) | (v & 0x3FF)
            else:
                v = (v & 0xFC00) | (bump[i] & 0x3FF)
            v &= 0xFFFF
            out[at] = v & 0xFF
            out[at + 1] = v >> 8
    return bytes(out)
