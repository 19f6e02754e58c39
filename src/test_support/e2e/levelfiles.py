"""Small level files for the end-to-end tests: PID directories, SWP swap
files, 8-bit BMPs and BUP bump files, a model of what a patch writes, and
readers of those files."""

import struct
from dataclasses import dataclass, field

PID_MAGIC = 304
HEADER_SIZE = 16
GAME_HEADER_SIZE = 32  # the header as the game writes it: the palette words and the paging words too
NO_PALETTE = 0xFFFFFFFF
GREY_HEADER_SIZE = 1078  # file header, info header and the 256-entry grey table
ENTRY_SIZE = 56  # as the game writes them
# Where a PID entry's words lie, from its start, that texloom reads; the 28
# bytes between depth and mip_flag hold the words it doesn't (Block's palette
# to texture_id, entry_bytes).
ENTRY_FIELDS = {"entry_size": 0, "swp_offset": 4, "width": 8, "height": 12, "pitch": 16, "depth": 20,
                "mip_flag": 52}
GREY_TABLE = b"".join(bytes((i, i, i, 0)) for i in range(256))


@dataclass
class Block:
    width: int
    height: int
    depth: int = 8
    mip_flag: int = 0
    pitch: int = 0          # 0: width * depth / 8
    entry_size: int = ENTRY_SIZE
    swp_offset: int = -1    # -1: placed after the previous block
    # The number of an earlier block whose rows this one shares, its pixels
    # right after that block's in each row (its swp_offset that block's plus
    # its row bytes, its pitch that block's): textures side by side in one
    # page, as the game packs them. -1: a block of its own rows.
    beside: int = -1
    # The words texloom doesn't read. palette None: the entry's bytes 24 to 51
    # are fill, as in texloom's own directories (unless the level has palettes).
    palette: int = None
    transparent: int = 0
    bump_map: int = 0
    texture_id: int = 0
    colour: int = None      # the constant colour; None: fill (0xA5 bytes)

    def row_bytes(self):
        return self.width * self.depth // 8


@dataclass
class Level:
    blocks: list
    pid: bytes = b""
    swp: bytes = b""
    offsets: list = field(default_factory=list)


def palette_chunk(colours, size=None, colours_used=None, hash_word=0):
    """A palette chunk as the game writes it: size 16 + 4 x colours (a spare
    slot after them), coloursUsed, the hash, the colours ((red, green, blue)
    each, stored blue, green, red, 0) and the slot. size and colours_used,
    where given, are written instead of the true words."""
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in colours)
    true_size = 12 + len(table) + 4
    return struct.pack("<III", true_size if size is None else size,
                       len(colours) if colours_used is None else colours_used, hash_word) + table + bytes(4)


def entry_bytes(b, game_layout):
    """One entry of entry_size bytes. In the game's layout (or where the block
    has a palette word) every field is written and the bytes no reader reads
    hold 0xA5 (the constant colour too, where the block has none), as
    level/'s appendEntry writes them; otherwise bytes 24 to 51 are all
    0xA5."""
    entry = struct.pack("<IIIIII", b.entry_size, b.swp_offset, b.width, b.height, b.pitch, b.depth)
    if game_layout or b.palette is not None:
        palette = NO_PALETTE if b.palette is None else b.palette
        colour = b"\xA5" * 4 if b.colour is None else struct.pack("<I", b.colour)
        entry += colour + struct.pack("<II", b.transparent, b.bump_map) + b"\xA5" * 4
        entry += struct.pack("<I", palette) + b"\xA5" * 4 + struct.pack("<II", b.texture_id, b.mip_flag)
    else:
        entry += b"\xA5" * 28 + struct.pack("<I", b.mip_flag)
    return entry + b"\x5A" * (b.entry_size - ENTRY_SIZE)


def build_level(blocks, swp_tail=16, magic=PID_MAGIC, texture_count=None, palettes=None, palette_offset=None,
                palette_count=None):
    """Lays the blocks out in a SWP file (a gap of marker bytes before each,
    padding bytes between rows, or beside an earlier block in its rows) and
    writes the matching PID directory.

    Without palettes, the directory as texloom's tests have it: a 16-byte
    header and the entries from byte 16 on (no palette words). With palettes
    (chunks, each bytes or a list of colours for palette_chunk), as the game
    writes it: the 32-byte header, the chunks from byte 32 on, then the
    entries; palette_offset and palette_count, where given, are written
    instead of the true words."""
    swp = bytearray()
    held = bytearray()  # 1 for the bytes a block holds, which no other's padding goes over
    offsets = []
    for b in blocks:
        if b.beside >= 0:
            left = blocks[b.beside]
            b.pitch = left.pitch
            b.swp_offset = left.swp_offset + left.row_bytes()
        if not b.pitch:
            b.pitch = b.row_bytes()
        if b.swp_offset < 0:
            swp += b"\xEE" * (8 + (-len(swp)) % 8)
            b.swp_offset = len(swp)
        offsets.append(b.swp_offset)
        end = b.swp_offset + b.pitch * b.height
        if len(swp) < end:
            swp += bytes(end - len(swp))
        held += bytes(len(swp) - len(held))
        # Old pixels: a pattern of their own per block (another beside a
        # block); padding: 0xEE.
        shift = 0x55 if b.beside >= 0 else 0
        for r in range(b.height):
            start = b.swp_offset + r * b.pitch
            for i in range(b.pitch):
                if i < b.row_bytes():
                    swp[start + i] = (0x30 + r * 7 + i * 3 + shift) & 0xFF
                    held[start + i] = 1
                elif not held[start + i]:
                    swp[start + i] = 0xEE
    swp += b"\xEE" * swp_tail
    pid = directory(blocks, magic, texture_count, palettes, palette_offset, palette_count)
    return Level(blocks=blocks, pid=pid, swp=bytes(swp), offsets=offsets)


def directory(blocks, magic=PID_MAGIC, texture_count=None, palettes=None, palette_offset=None,
              palette_count=None):
    """The PID directory of the blocks as they stand (swp_offset and pitch
    given): for a level whose SWP file is made otherwise, or an entry
    changed after its block was laid out. Unread words are 0xA5 (entry_bytes),
    the bytes of an entry longer than 56 past its last field 0x5A; palettes
    as build_level takes them."""
    count = len(blocks) if texture_count is None else texture_count
    if palettes is None:
        pid = bytearray(struct.pack("<IIII", magic, 0xDEADBEEF, HEADER_SIZE, count))
    else:
        chunks = b"".join(p if isinstance(p, bytes) else palette_chunk(p) for p in palettes)
        pid = bytearray(struct.pack("<8I", magic, 16, GAME_HEADER_SIZE + len(chunks), count,
                                    GAME_HEADER_SIZE if palette_offset is None else palette_offset,
                                    len(palettes) if palette_count is None else palette_count, 0, 0))
        pid += chunks
    for b in blocks:
        pid += entry_bytes(b, palettes is not None)
    return bytes(pid)


def entry_at(pid, number):
    """Where entry number of the PID file starts: the walk from the
    directory's start by each entry's size."""
    (at,) = struct.unpack_from("<I", pid, 8)
    for _ in range(number):
        at += struct.unpack_from("<I", pid, at)[0]
    return at


def set_entry(pid, number, **fields):
    """The PID file with the fields named (as in Block) of entry number set."""
    out = bytearray(pid)
    at = entry_at(pid, number)
    for name, value in fields.items():
        struct.pack_into("<I", out, at + ENTRY_FIELDS[name], value)
    return bytes(out)


def bmp_stride(width):
    """Bytes from one stored row to the next: a row of one byte a pixel,
    padded to a multiple of 4."""
    return (width + 3) // 4 * 4


def bmp_header(width, height, bits=8, palette=None):
    """The file header, info header and colour table of an uncompressed BMP
    of width x height, whose rows of one byte a pixel follow them."""
    table = palette if palette is not None else bytes(range(256)) * 4
    offset = 14 + 40 + len(table)
    size = bmp_stride(width) * height
    header = b"BM" + struct.pack("<IHHI", offset + size, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, size, 2834, 2834, 256, 256)
    return header + info + table


def bmp8(width, height, pixels, bits=8, palette=None):
    """An uncompressed BMP of the given bits per pixel; pixels holds width *
    height palette indices, first stored row first."""
    pad = bytes(bmp_stride(width) - width)
    rows = b"".join(bytes(pixels[r * width:(r + 1) * width]) + pad for r in range(height))
    return bmp_header(width, height, bits, palette) + rows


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


# Reading the files back, and what a run must make of them ----------------
def read_directory(pid):
    """The entries of a PID file as Blocks (the fields texloom reads)."""
    (count,) = struct.unpack_from("<I", pid, 12)
    blocks = []
    at = entry_at(pid, 0)
    for _ in range(count):
        blocks.append(Block(**{name: struct.unpack_from("<I", pid, at + field)[0]
                               for name, field in ENTRY_FIELDS.items()}))
        at += blocks[-1].entry_size
    return blocks


def read_bmp(data):
    """(width, height, pixels) of an 8-bit BMP, first stored row first; the
    height's magnitude (a top-down bitmap stores it negative)."""
    (start,) = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    height = abs(height)
    stride = bmp_stride(width)
    pixels = []
    for r in range(height):
        pixels += data[start + r * stride:start + r * stride + width]
    return width, height, pixels


def read_bup(data, width, height):
    return list(struct.unpack_from("<%dH" % (width * height), data))


def index_pixels(width, height):
    """Palette indices, many of them 64 and above, differing from neighbour to
    neighbour so that a wrong halving shows."""
    return [(r * 37 + c * 11 + 3) % 256 for r in range(height) for c in range(width)]


def bump_values(width, height):
    """Bump values with bits above the low 10 set, which a patch must drop."""
    return [(r * 1237 + c * 89 + 0x400) % 0x10000 for r in range(height) for c in range(width)]


def model_patch(swp, blocks, numbers, width, height, index=None, bump=None):
    """The SWP bytes after writing the images into the blocks numbered, in
    order, halving them before every block after the first."""
    out = swp
    for i, n in enumerate(numbers):
        if i:
            w, h = width, height
            if index is not None:
                index, w, h = halve(index, width, height)
            if bump is not None:
                bump, w, h = halve(bump, width, height)
            width, height = w, h
        assert (blocks[n].width, blocks[n].height) == (width, height), "the case's chain doesn't halve"
        out = patched(out, blocks[n], index, bump)
    return out


def colour_table(colours):
    """A 256-entry BMP colour table of the colours ((red, green, blue) each),
    black after them."""
    return (b"".join(bytes((b, g, r, 0)) for r, g, b in colours) + bytes(1024))[:1024]


def index_bitmap(width, height, pixels, table=GREY_TABLE, top_down=False):
    """An uncompressed 8-bit BMP of the pixels (row 0 stored first) with the
    256-entry table; top_down stores the height negative."""
    stride = bmp_stride(width)
    rows = b"".join(bytes(pixels[r * width:(r + 1) * width]) + bytes(stride - width) for r in range(height))
    header = b"BM" + struct.pack("<IIIIiiHHIIIIII", GREY_HEADER_SIZE + len(rows), 0, GREY_HEADER_SIZE, 40,
                                 width, -height if top_down else height, 1, 8, 0, len(rows), 2834, 2834, 256, 256)
    return header + table + rows


def grey_copy(width, height, pixels):
    """The test bitmap the run leaves: an 8-bit BMP with a grey table."""
    return index_bitmap(width, height, pixels)


# A 16-bit mip chain 12, 13, 14 in a directory of 16 ------------------------------
def chain_blocks():
    """Sixteen entries of mixed sizes and depths; entries 12 to 14 are a
    16-bit texture of 64, 32 and 16 pixels, and entry 15 (8 x 8, of the
    halved size) begins a texture of its own."""
    return [
        Block(16, 16, 8), Block(8, 8, 8, mip_flag=1, entry_size=60), Block(4, 4, 8, mip_flag=1),
        Block(12, 6, 8, pitch=16, entry_size=72), Block(8, 4, 16), Block(4, 2, 16, mip_flag=1),
        Block(6, 6, 8, entry_size=64), Block(10, 2, 8, pitch=12), Block(4, 4, 16), Block(2, 2, 16, mip_flag=1),
        Block(8, 8, 8), Block(4, 4, 8, mip_flag=1),
        Block(64, 64, 16, pitch=136, entry_size=60), Block(32, 32, 16, mip_flag=1, entry_size=64),
        Block(16, 16, 16, mip_flag=2, pitch=40), Block(8, 8, 16),
    ]


def block_words(swp, block):
    """The block's pixels in row order: bytes (8-bit) or words (16-bit)."""
    size = block.depth // 8
    values = []
    for r in range(block.height):
        row = block.swp_offset + r * block.pitch
        for c in range(block.width):
            at = row + c * size
            values.append(swp[at] if size == 1 else swp[at] | swp[at + 1] << 8)
    return values


def odd_blocks():
    """8- and 16-bit blocks, contiguous and padded, of odd sizes, and a
    1 x 1 block at the very end of the SWP file."""
    return [
        Block(7, 5, 8),                        # 0: 8-bit, contiguous
        Block(9, 3, 8, pitch=12, entry_size=60),  # 1: 8-bit, padded rows
        Block(5, 7, 16),                       # 2: 16-bit, contiguous
        Block(3, 5, 16, pitch=10, entry_size=64),  # 3: 16-bit, padded rows
        Block(1, 1, 16),                       # 4: the file's last two bytes
    ]


def palette_colours(count, seed):
    """count colours, each different from its neighbours and from the other
    palettes' (seed)."""
    return [((i * 3 + seed) % 256, (255 - i + seed * 5) % 256, (i * 7 + seed * 11) % 256) for i in range(count)]


# Packed swap sources ------------------------------------------------------------
# A level's swap image packed as NAME-130.spz (a size word, then one LZSS
# stream whose ring starts as zeros, writing at 4078, its top unwritten) or
# NAME-130.spp (SZDD: magic, mode, a name character, the length, then the
# stream, its ring of spaces writing at 4080). Each flag byte's bits, from bit
# 0 up, tell its items apart: 1 a literal byte, 0 a match of two bytes that
# copies (b1 & 0x0F) + 3 bytes from ring position b0 | (b1 & 0xF0) << 4.
SZDD_MAGIC = bytes((0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33))
SPZ_HEADER_SIZE = 4
SZDD_HEADER_SIZE = 14
SPZ_RING_START = 4078


def literal_stream(image):
    """The stream of the image in literals only: a flag byte 0xFF before each
    eight bytes (the last group may be shorter)."""
    out = bytearray()
    for at in range(0, len(image), 8):
        out.append(0xFF)
        out += image[at:at + 8]
    return bytes(out)


def match_item(position, length):
    """A match's two bytes: length (3 to 18) bytes from the ring position."""
    return bytes((position & 0xFF, (position >> 4) & 0xF0 | (length - 3)))


def spz_stream_with_matches(image, ring_start=SPZ_RING_START):
    """A stream with matches (a .spz's, or an SZDD's with ring_start 4080):
    greedy, each the longest of 3 to 18 bytes found among the last places its
    first three bytes were produced, within the ring's window, so that no
    match reads the ring's starting bytes or a .spz's unwritten top."""
    seen = {}
    out = bytearray()
    i, n = 0, len(image)
    while i < n:
        flag_at = len(out)
        out.append(0)
        for bit in range(8):
            if i >= n:
                break
            length, at = 0, 0
            for j in reversed(seen.get(image[i:i + 3], [])[-32:]):
                if i - j > 4096 - 18:
                    break
                k = 0
                while k < 18 and i + k < n and image[j + k] == image[i + k]:
                    k += 1
                if k > length:
                    length, at = k, j
            if length >= 3:
                out += match_item((ring_start + at) % 4096, length)
            else:
                out[flag_at] |= 1 << bit
                out.append(image[i])
                length = 1
            for k in range(i, i + length):
                seen.setdefault(image[k:k + 3], []).append(k)
            i += length
    return bytes(out)


def pack_spz(image, stream=None, size=None):
    """A .spz file: the size word (size, where given, instead of the true
    one) and the stream (literals only where none is given)."""
    return struct.pack("<I", len(image) if size is None else size) + (
        literal_stream(image) if stream is None else stream)


def pack_szdd(image, stream=None, length=None, mode=b"A"):
    """An SZDD (.spp) file: magic, mode, no name character, the length
    (length, where given, instead of the true one) and the stream (literals
    only where none is given)."""
    return SZDD_MAGIC + mode + b"\0" + struct.pack("<I", len(image) if length is None else length) + (
        literal_stream(image) if stream is None else stream)


def mscompress_szdd(image, folder):
    """The SZDD file Debian's mscompress makes of the image (with matches of
    its own finding), in folder; the tool must be installed."""
    import shutil
    import subprocess
    tool = shutil.which("mscompress")
    assert tool, "mscompress is missing: install Debian's mscompress (scripts/install-deps)"
    plain = folder / "mscompress-input"
    plain.write_bytes(image)
    subprocess.run([tool, str(plain)], check=True, stdout=subprocess.DEVNULL)
    packed = folder / "mscompress-input_"  # mscompress writes NAME_ beside NAME
    data = packed.read_bytes()
    plain.unlink()
    packed.unlink()
    return data


def stream_items(data, start):
    """(offset, is_match) for each item of the stream that begins at the
    file's offset start."""
    items = []
    i = start
    while i < len(data):
        flags = data[i]
        i += 1
        for bit in range(8):
            if i >= len(data):
                break
            match = not flags >> bit & 1
            items.append((i, match))
            i += 2 if match else 1
    return items
