"""Complete runs of texloom that patch a level: what to replace, the images,
the confirming key, the chosen block and its mip chain, the end of the run.

Every run is checked whole: the exit status, the exact transcript (the
program's text and the echoes), the SWP file's bytes against the patch model
and its last-write time to the nanosecond, and the grey test copy of the
loaded bitmap. test_patch_failures.py reuses the dialogue helpers below.
"""

import struct

import pytest

from conftest import DEFAULT_PID, DEFAULT_SWP, ERASE, GREETING, make_demo, mtime_ns, set_old_mtime, write_level
from levelfiles import Block, bmp8, bup, halve, patched

# The program's texts ---------------------------------------------------------
KIND_QUESTION = "\nReplace Texture, Bumpmap, or bOth? (t/b/o): "
MIP_QUESTION = "\nAuto generate and replace MIPMaps? (Y/N): "
BMP_QUESTION = "\n\nEnter the BMP file to replace with (must have same dimentions and palette)\n: "
BUP_QUESTION = "\n\nEnter the BUP file to replace with (must have same dimentions)\n: "
BITMAP_LOADED = "\nBitmap Loaded."
BUMP_LOADED = "\nBumpmap Loaded."
CONFIRM = "\n\nPress any key to Patch SWP, or press Ctrl-C to chicken out..."
ALL_DONE = "\n\nAll done!"
CLOSED = "\n\n"
EIGHT_BIT = "\nNormal 8-bit paletted texture"
SIXTEEN_BIT = "\n16-bit bumpmapped texture. Warning! Only 64 colors available!\n"

TEST_BITMAP = "TestBMP.bmp"
GREY_HEADER_SIZE = 1078  # file header, info header and the 256-entry grey table


# Driving the dialogue ----------------------------------------------------------
class Dialogue:
    """Drives a session and builds the transcript it must end with: what the
    program prints, the echo of typed lines and of the echoed answers."""

    def __init__(self, session):
        self.session = session
        self.expected = ""

    def shows(self, text):
        self.expected += text
        self.session.wait_for(text)

    def key(self, k, echoed=False):
        self.session.key(k)
        if echoed:
            # An echoed Enter is a carriage return, which the transcript drops.
            self.expected += k.replace("\r", "")

    def line(self, text):
        self.session.line(text)
        self.expected += text + "\n"


def describe(number, block):
    kind = EIGHT_BIT if block.depth == 8 else SIXTEEN_BIT
    return ("\nBlock #: %d\nSize: %d x %d\nOffset into SWP: %d" % (number, block.width, block.height, block.swp_offset)
            + kind)


def open_level(d, blocks, number, count=None):
    """Enter at both path prompts, a key taken and dropped, then the block number."""
    count = len(blocks) if count is None else count
    d.shows(GREETING + "Enter path to PID file: " + DEFAULT_PID)
    d.key("\r")
    d.shows("\n\nEnter path to SWP file for same level: " + DEFAULT_SWP)
    d.key("\r")
    d.shows("\n\nFile contains %d textures. Valid numbers are between 0 and %d" % (count, count - 1)
            + "\nEnter block number of texture to replace: ")
    d.key("z")
    d.line(str(number))
    d.shows(describe(number, blocks[number]))


def choose(d, block, kind_keys, mip_keys):
    """Presses the keys in turn at the questions; all but the last of each
    list are refused, so the question comes again."""
    if block.depth != 8:
        for k in kind_keys:
            d.shows(KIND_QUESTION)
            d.key(k, echoed=True)
    for k in mip_keys:
        d.shows(MIP_QUESTION)
        d.key(k, echoed=True)


def give_bitmap(d, path, dropped="q"):
    d.shows(BMP_QUESTION)
    d.key(dropped)
    d.line(path)


def give_bump(d, offered=None, typed=None, dropped="q"):
    """Takes the offered path with Enter (typed None), or types a path: over
    the offered one (a key wipes it) or after a key taken and dropped."""
    d.shows(BUP_QUESTION + (offered or ""))
    if offered is not None and typed is None:
        d.key("\r")
        d.shows("\n")
    elif offered is not None:
        d.key("z")
        d.shows(ERASE * len(offered))
        d.line(typed)
    else:
        d.key(dropped)
        d.line(typed)


def patch_and_finish(d, confirm="k", final="k"):
    d.shows(CONFIRM)
    d.key(confirm)
    d.shows(ALL_DONE)
    d.key(final)
    d.shows(CLOSED)


def finish_ok(s, d):
    assert s.finish() == (0, None)
    assert s.transcript() == d.expected


# The files' model ---------------------------------------------------------------
def read_directory(pid):
    """The entries of a PID file as Blocks."""
    _, _, offset, count = struct.unpack_from("<IIII", pid)
    blocks = []
    for _ in range(count):
        size, swp_offset, width, height, pitch, depth = struct.unpack_from("<6I", pid, offset)
        (mip_flag,) = struct.unpack_from("<I", pid, offset + 52)
        blocks.append(Block(width, height, depth, mip_flag, pitch, size, swp_offset))
        offset += size
    return blocks


def read_bmp(data):
    """(width, height, pixels) of an 8-bit BMP, first stored row first."""
    (start,) = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width + 3) // 4 * 4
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


def grey_copy(width, height, pixels):
    """The test bitmap the run leaves: an 8-bit BMP with a grey table."""
    stride = (width + 3) // 4 * 4
    rows = b"".join(bytes(pixels[r * width:(r + 1) * width]) + bytes(stride - width) for r in range(height))
    header = b"BM" + struct.pack("<IIIIiiHHIIIIII", GREY_HEADER_SIZE + len(rows), 0, GREY_HEADER_SIZE, 40,
                                 width, height, 1, 8, 0, len(rows), 2834, 2834, 256, 256)
    table = b"".join(bytes((i, i, i, 0)) for i in range(256))
    return header + table + rows


def assert_swp(path, expected, old_time):
    """The SWP file holds exactly the expected bytes, and its last-write time
    is the one set before the run."""
    data = path.read_bytes()
    assert len(data) == len(expected)
    if data != expected:
        first = next(i for i in range(len(data)) if data[i] != expected[i])
        pytest.fail("SWP file differs from the model from byte %d on" % first)
    assert mtime_ns(path) == old_time


# The demo level: 8-bit runs ------------------------------------------------------
@pytest.mark.parametrize("number, mip_keys, bitmap, confirm, final, written", [
    pytest.param(7, ["n"], "ring.bmp", "k", "k", [7], id="padded-rows-no-mips", marks=pytest.mark.wine),
    pytest.param(0, ["y"], "stripes.bmp", "\r", " ", [0, 1, 2], id="chain-of-three", marks=pytest.mark.wine),
    pytest.param(2, ["Y"], "small.bmp", "x", "\r", [2], id="chain-end-next-entry-begins-a-texture"),
    # The last wait takes Ctrl-C as any key: the run still closes and restores the time.
    pytest.param(0, ["N"], "stripes.bmp", " ", "\x03", [0], id="ctrl-c-as-final-key"),
])
def test_demo_8bit_run(session_in, tmp_path, number, mip_keys, bitmap, confirm, final, written):
    play = make_demo(tmp_path)
    swp_path = tmp_path / "TestScene-130.swp"
    blocks = read_directory((tmp_path / "TestScene-130.pid").read_bytes())
    block = blocks[number]
    if not (play / bitmap).exists():
        (play / bitmap).write_bytes(bmp8(block.width, block.height, index_pixels(block.width, block.height)))
    width, height, pixels = read_bmp((play / bitmap).read_bytes())
    before = swp_path.read_bytes()
    old_time = set_old_mtime(swp_path)

    s = session_in(play)
    d = Dialogue(s)
    open_level(d, blocks, number)
    choose(d, block, [], mip_keys)
    give_bitmap(d, bitmap)
    d.shows(BITMAP_LOADED)
    patch_and_finish(d, confirm, final)
    finish_ok(s, d)

    assert_swp(swp_path, model_patch(before, blocks, written, width, height, index=pixels), old_time)
    assert (play / TEST_BITMAP).read_bytes() == grey_copy(width, height, pixels)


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


# kind and mip: the keys pressed in turn (all but the last refused); bump: None
# takes the offered path with Enter, a name is typed.
@pytest.mark.parametrize("number, kind_keys, mip_keys, bump, written", [
    pytest.param(12, ["o"], ["y"], None, [12, 13, 14], id="both-chain", marks=pytest.mark.wine),
    pytest.param(12, ["x", "\r", "O"], ["\r", "q", "Y"], None, [12, 13, 14], id="both-asked-again"),
    pytest.param(12, ["o"], ["n"], None, [12], id="both-no-mips"),
    pytest.param(12, ["o"], ["N"], "other.bup", [12], id="both-bump-path-typed-over-offer"),
    pytest.param(12, ["t"], ["y"], None, [12, 13, 14], id="texture-only-chain"),
    pytest.param(12, ["T"], ["n"], None, [12], id="texture-only-upper"),
    pytest.param(12, ["b"], ["Y"], "bumps.bup", [12, 13, 14], id="bump-only-chain"),
    pytest.param(12, ["B"], ["n"], "bumps.bup", [12], id="bump-only-upper"),
    pytest.param(13, ["o"], ["y"], None, [13, 14], id="chosen-in-middle-of-chain"),
    pytest.param(14, ["o"], ["y"], None, [14], id="next-entry-begins-a-texture"),
])
def test_16bit_run(session_in, level_dir, number, kind_keys, mip_keys, bump, written):
    blocks = chain_blocks()
    level = write_level(level_dir, blocks)
    play = level_dir / "play"
    swp_path = level_dir / "TestScene-130.swp"
    block = blocks[number]
    answer = kind_keys[-1].upper()
    texture, bumps = answer in "TO", answer in "BO"
    pixels = index_pixels(block.width, block.height) if texture else None
    values = bump_values(block.width, block.height) if bumps else None
    (play / "wall.bmp").write_bytes(bmp8(block.width, block.height, index_pixels(block.width, block.height)))
    for name in ("wall.bup", "other.bup", "bumps.bup"):
        # Only the file the run should read holds the right values.
        right = name == (bump or "wall.bup")
        (play / name).write_bytes(bup(bump_values(block.width, block.height) if right
                                      else [0x155] * (block.width * block.height)))
    old_time = set_old_mtime(swp_path)

    s = session_in(play)
    d = Dialogue(s)
    open_level(d, blocks, number)
    choose(d, block, kind_keys, mip_keys)
    if texture:
        give_bitmap(d, "wall.bmp")
        d.shows(BITMAP_LOADED)
    if bumps:
        give_bump(d, offered="wall.bup" if texture else None, typed=bump)
        d.shows(BUMP_LOADED)
    patch_and_finish(d)
    finish_ok(s, d)

    expected = model_patch(level.swp, blocks, written, block.width, block.height, index=pixels, bump=values)
    assert_swp(swp_path, expected, old_time)
    if texture:
        assert (play / TEST_BITMAP).read_bytes() == grey_copy(block.width, block.height, pixels)
    else:
        assert not (play / TEST_BITMAP).exists()


# Where a chain ends early --------------------------------------------------------
def past_directory():
    # Only three entries are counted; a fourth that would continue the chain
    # lies behind them in the PID file and must never be read.
    return [Block(16, 16, 8), Block(8, 8, 8, mip_flag=1), Block(4, 4, 8, mip_flag=1), Block(2, 2, 8, mip_flag=1)]


def eight_bit_in_16bit_chain():
    return [Block(8, 8, 16), Block(4, 4, 8, mip_flag=1), Block(2, 2, 16, mip_flag=1), Block(4, 4, 8)]


def not_halved():
    return [Block(16, 16, 8), Block(8, 8, 8, mip_flag=1), Block(5, 4, 8, mip_flag=1), Block(2, 2, 8, mip_flag=1)]


def halving_stops():
    # 2 x 1 can't be halved: it stays as it is, matches the next 2 x 1 entry,
    # and the 1 x 1 entry after it is not of that size.
    return [Block(4, 2, 8), Block(2, 1, 8, mip_flag=1), Block(2, 1, 8, mip_flag=1), Block(1, 1, 8, mip_flag=1)]


@pytest.mark.parametrize("make_blocks, count, kind, written", [
    pytest.param(past_directory, 3, None, [0, 1, 2], id="last-directory-entry-continues-chain"),
    pytest.param(eight_bit_in_16bit_chain, None, "b", [0], id="8bit-entry-with-bump-image-only"),
    pytest.param(eight_bit_in_16bit_chain, None, "o", [0, 1, 2], id="8bit-entry-with-both-images"),
    pytest.param(not_halved, None, None, [0, 1], id="entry-not-of-halved-size"),
    pytest.param(halving_stops, None, None, [0, 1, 2], id="image-too-small-to-halve"),
])
def test_chain_end(session_in, level_dir, make_blocks, count, kind, written):
    blocks = make_blocks()
    level = write_level(level_dir, blocks, texture_count=count)
    play = level_dir / "play"
    swp_path = level_dir / "TestScene-130.swp"
    block = blocks[0]
    texture, bumps = kind in (None, "t", "o"), kind in ("b", "o")
    pixels = index_pixels(block.width, block.height) if texture else None
    values = bump_values(block.width, block.height) if bumps else None
    (play / "tex.bmp").write_bytes(bmp8(block.width, block.height, index_pixels(block.width, block.height)))
    (play / "tex.bup").write_bytes(bup(bump_values(block.width, block.height)))
    old_time = set_old_mtime(swp_path)

    s = session_in(play)
    d = Dialogue(s)
    open_level(d, blocks, 0, count)
    choose(d, block, [kind], ["y"])
    if texture:
        give_bitmap(d, "tex.bmp")
        d.shows(BITMAP_LOADED)
    if bumps:
        give_bump(d, offered="tex.bup" if texture else None, typed=None if texture else "tex.bup")
        d.shows(BUMP_LOADED)
    patch_and_finish(d)
    finish_ok(s, d)

    expected = model_patch(level.swp, blocks, written, block.width, block.height, index=pixels, bump=values)
    assert_swp(swp_path, expected, old_time)


def test_block_ending_at_the_end_of_the_file(session_in, level_dir):
    # The last row's pixels end with the file; the padding after them (pitch
    # above width) isn't part of the image and needn't be there.
    blocks = [Block(4, 4, 8), Block(8, 4, 8, pitch=12)]
    level = write_level(level_dir, blocks, swp_tail=0)
    swp = level.swp[:blocks[1].swp_offset + 3 * 12 + 8]
    swp_path = level_dir / "TestScene-130.swp"
    swp_path.write_bytes(swp)
    play = level_dir / "play"
    pixels = index_pixels(8, 4)
    (play / "end.bmp").write_bytes(bmp8(8, 4, pixels))
    old_time = set_old_mtime(swp_path)

    s = session_in(play)
    d = Dialogue(s)
    open_level(d, blocks, 1)
    choose(d, blocks[1], [], ["n"])
    give_bitmap(d, "end.bmp")
    d.shows(BITMAP_LOADED)
    patch_and_finish(d)
    finish_ok(s, d)

    assert_swp(swp_path, model_patch(swp, blocks, [1], 8, 4, index=pixels), old_time)
