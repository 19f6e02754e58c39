"""Bitmaps as they come to the tool: an RLE8 file written by ImageMagick
patches the level like any other, a small bitmap followed by a huge hole
loads at once, reading only what its header describes, and a header that
claims more pixels than the block is refused before room is made for them.

ImageMagick and Pillow come from Debian's packages (scripts/install-deps);
when they are missing the tests fail rather than skip.
"""

import os
import resource
import shutil
import struct
import subprocess
import time

import pytest

from texloom_e2e import under_wine
from levelfiles import Block, bmp8, grey_copy, model_patch
from texloom_e2e import (BITMAP_LOADED, BMP_SIZE, CANT_OPEN_BMP, TEST_BITMAP, assert_ended, assert_swp, choose,
                         give_bitmap, keep, key, open_level, out, patch_and_finish, set_old_mtime, write_level)


def pillow():
    try:
        from PIL import Image
    except ImportError:
        pytest.fail("Pillow isn't installed (Debian package python3-pil; run scripts/install-deps)")
    return Image


def convert():
    path = shutil.which("convert", path="/usr/bin")  # Debian's imagemagick
    if path is None:
        pytest.fail("ImageMagick's convert isn't installed (Debian package imagemagick; run scripts/install-deps)")
    return path


def imagemagick_rle8(folder, width, height):
    """A paletted picture saved by ImageMagick with its defaults (RLE8), and
    its indices in the file's row order as Pillow reads them."""
    Image = pillow()
    im = Image.new("P", (width, height))
    im.putpalette([v for i in range(256) for v in (i, (i * 7) % 256, 255 - i)])
    # Runs and single pixels, with more than 16 colours so the file is 8-bit.
    im.putdata([(r * 23 + (c // 4) * 5 + (c % 3 == 0)) % 256 for r in range(height) for c in range(width)])
    png = folder / "picture.png"
    im.save(png)
    bmp = folder / "picture.bmp"
    subprocess.run([convert(), str(png), "-type", "Palette", "BMP3:%s" % bmp], check=True, timeout=60)
    assert struct.unpack_from("<HI", bmp.read_bytes(), 28) == (8, 1), "ImageMagick didn't write RLE8"
    with Image.open(bmp) as read:
        values = list(read.getdata())
    # Pillow's rows are top-down; the file's, and the tool's, bottom-up.
    rows = [values[r * width:(r + 1) * width] for r in range(height)][::-1]
    return bmp, [v for row in rows for v in row]


@pytest.mark.parametrize("width, height, mips, written", [
    pytest.param(64, 48, "y", [1, 2], id="64x48-with-its-mip"),
    pytest.param(13, 7, "n", [1], id="odd-width-13x7"),
])
def test_imagemagick_rle8_bitmap_patches_the_level(session_in, level_dir, width, height, mips, written):
    blocks = [Block(16, 16), Block(width, height), Block(width // 2, height // 2, mip_flag=1), Block(8, 8)]
    level = write_level(level_dir, blocks)
    play = level_dir / "play"
    swp_path = level_dir / "TestScene-130.swp"
    bmp, pixels = imagemagick_rle8(play, width, height)
    old_time = set_old_mtime(swp_path)

    s = session_in(play)
    s.play(open_level(blocks, 1) + choose(blocks[1], [], [mips]) + give_bitmap(bmp.name) + [out(BITMAP_LOADED)]
           + patch_and_finish())
    assert_ended(s, 0)

    assert_swp(swp_path, model_patch(level.swp, blocks, written, width, height, index=pixels), old_time)
    assert (play / TEST_BITMAP).read_bytes() == grey_copy(width, height, pixels)


def test_small_bitmap_before_a_huge_hole_loads_at_once(session_in, level_dir):
    blocks = [Block(4, 4), Block(8, 8)]
    level = write_level(level_dir, blocks)
    play = level_dir / "play"
    swp_path = level_dir / "TestScene-130.swp"
    pixels = [(i * 29 + 7) % 256 for i in range(16)]
    holey = play / "holey.bmp"
    holey.write_bytes(bmp8(4, 4, pixels))
    os.truncate(holey, holey.stat().st_size + (3 << 30))  # sparse: 3 GiB of zeros, no disk
    old_time = set_old_mtime(swp_path)

    s = session_in(play)
    s.play(open_level(blocks, 0) + choose(blocks[0], [], ["n"]) + give_bitmap(holey.name))
    typed = time.monotonic()
    s.play([out(BITMAP_LOADED)])
    took = time.monotonic() - typed
    s.play(patch_and_finish())
    assert_ended(s, 0)

    # Reading the whole file took 14 s and 4 GiB of memory.
    assert took < (5 if under_wine() else 2)
    # The largest of this process's children so far, texloom among them (in KiB).
    assert resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss < 256 * 1024
    assert_swp(swp_path, model_patch(level.swp, blocks, [0], 4, 4, index=pixels), old_time)
    assert (play / TEST_BITMAP).read_bytes() == grey_copy(4, 4, pixels)


def test_bitmap_claiming_a_terabyte_is_a_size_mismatch(session_in, level_dir):
    # 2^20 x 2^20 pixels, and a sparse file of 1 TiB that holds all its rows.
    blocks = [Block(16, 16), Block(8, 8)]
    write_level(level_dir, blocks)
    play = level_dir / "play"
    swp = keep(level_dir / "TestScene-130.swp")
    huge = play / "huge.bmp"
    side = 1 << 20
    head = bytearray(bmp8(4, 4, list(range(16))))
    struct.pack_into("<ii", head, 18, side, side)
    huge.write_bytes(bytes(head))
    os.truncate(huge, len(head) + side * side)

    try:
        s = session_in(play)
        s.play(open_level(blocks, 0) + choose(blocks[0], [], ["n"]) + give_bitmap(huge.name)
               + [out(BMP_SIZE), key("k")])
        assert_ended(s, 3)
    finally:
        huge.unlink()  # pytest keeps its last temporary folders: no terabyte file is left there

    swp.assert_unchanged()
    assert not (play / TEST_BITMAP).exists()
    assert resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss < 256 * 1024


def top_down(bitmap):
    """The same BMP with its height negated: its rows, as stored, are then
    its top row first."""
    data = bytearray(bitmap)
    (height,) = struct.unpack_from("<i", data, 22)
    struct.pack_into("<i", data, 22, -height)
    return bytes(data)


def test_top_down_bitmap_patches_the_level_and_its_copy_is_top_down(session_in, level_dir):
    # Row 0 is the first row stored, as for any bitmap; the test copy stores
    # the same rows in the same order, top-down too.
    blocks = [Block(16, 16), Block(6, 2, pitch=8), Block(8, 8)]
    level = write_level(level_dir, blocks)
    play = level_dir / "play"
    swp_path = level_dir / "TestScene-130.swp"
    pixels = [(i * 37 + 5) % 256 for i in range(12)]
    bitmap = top_down(bmp8(6, 2, pixels))
    (play / "upright.bmp").write_bytes(bitmap)
    old_time = set_old_mtime(swp_path)

    s = session_in(play)
    s.play(open_level(blocks, 1) + choose(blocks[1], [], ["n"]) + give_bitmap("upright.bmp") + [out(BITMAP_LOADED)]
           + patch_and_finish())
    assert_ended(s, 0)

    assert_swp(swp_path, model_patch(level.swp, blocks, [1], 6, 2, index=pixels), old_time)
    copy = (play / TEST_BITMAP).read_bytes()
    assert copy == top_down(grey_copy(6, 2, pixels))
    # Another reader shows the copy as it shows the bitmap: the same indices, the same way up.
    Image = pillow()
    with Image.open(play / "upright.bmp") as given, Image.open(play / TEST_BITMAP) as written:
        assert written.size == given.size == (6, 2)
        assert list(written.getdata()) == list(given.getdata()) == pixels


# Bitmaps that aren't usable 8-bit BMPs: each is named by its problem, then
# "can't open BMP file", status 1, with no test copy and the SWP file as it was.
def rle8(width, height, stream):
    """An RLE8-compressed BMP of the given compressed bytes."""
    head = bytearray(bmp8(width, 1, [0] * width)[:GREY_TABLE_END])
    struct.pack_into("<i", head, 22, height)
    struct.pack_into("<I", head, 2, len(head) + len(stream))
    struct.pack_into("<II", head, 30, 1, len(stream))
    return bytes(head) + bytes(stream)


def with_u32(data, at, value):
    data = bytearray(data)
    struct.pack_into("<I", data, at, value)
    return bytes(data)


GREY_TABLE_END = 14 + 40 + 1024
GOOD = bmp8(16, 16, list(range(256)))


@pytest.mark.parametrize("bitmap, problem", [
    pytest.param(b"BM" + bytes(10), "\nERROR! BMP file is too short :P\n", id="too-short"),
    pytest.param(with_u32(GOOD, 30, 3), "\nERROR! BMP compression 3 isn't supported, only none or RLE8 :P\n",
                 id="bitfields"),
    pytest.param(with_u32(GOOD, 30, 0xFFFFFFFF),
                 "\nERROR! BMP compression 4294967295 isn't supported, only none or RLE8 :P\n",
                 id="compression-all-ones"),
    pytest.param(with_u32(GOOD, 18, 0), "\nERROR! BMP width and height must be above 0 :P\n", id="width-zero"),
    pytest.param(with_u32(GOOD, 10, len(GOOD) + 1), "\nERROR! BMP pixel data starts past the end of the file :P\n",
                 id="pixels-past-the-end"),
    pytest.param(GOOD[:-1], "\nERROR! BMP pixel data is cut short :P\n", id="rows-cut-short"),
    pytest.param(rle8(64, 33, [0, 1]),
                 "\nERROR! BMP width and height are too large for its compressed pixel data :P\n",
                 id="rle8-too-large-for-its-data"),
    pytest.param(rle8(16, 16, [16, 7, 0, 0]), "\nERROR! BMP compressed pixel data is cut short :P\n",
                 id="rle8-without-its-end"),
    pytest.param(rle8(1, 1, [0] * 20 + [0, 1]), "\nERROR! BMP compressed pixel data runs on past the image :P\n",
                 id="rle8-runs-on"),
    # RLE8 is stored bottom row first only: a top-down one is refused as before.
    pytest.param(rle8(16, -16, [16, 7, 0, 0] * 16 + [0, 1]), "\nERROR! BMP width and height must be above 0 :P\n",
                 id="rle8-top-down"),
])
def test_bitmap_problem_is_named_before_it_cant_be_opened(session_in, level_dir, bitmap, problem):
    blocks = [Block(16, 16), Block(8, 8)]
    write_level(level_dir, blocks)
    play = level_dir / "play"
    (play / "wall.bmp").write_bytes(bitmap)
    swp = keep(level_dir / "TestScene-130.swp")

    s = session_in(play)
    s.play(open_level(blocks, 0) + choose(blocks[0], [], ["n"]) + give_bitmap("wall.bmp")
           + [out(problem + CANT_OPEN_BMP), key("k")])
    assert_ended(s, 1)

    swp.assert_unchanged()
    assert not (play / TEST_BITMAP).exists()
