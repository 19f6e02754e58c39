"""Runs of texloom that end without a complete patch: a replacement that
can't be loaded or doesn't fit the block, a chain the patch would write
outside the SWP file or in a depth it can't write, and Ctrl-C at the
confirming key, all of which end before the first write and leave the SWP
file's bytes and time as they were; and a write that fails."""

import os
import struct
import sys

import pytest

from conftest import binary, make_demo, runner
from levelfiles import Block, bmp8, bup, chain_blocks, grey_copy, index_pixels, read_directory
from texloom_e2e import (BITMAP_LOADED, BMP_SIZE, BUMP_LOADED, BUP_SIZE, CANT_OPEN_BMP, CANT_OPEN_BUMP, CONFIRM,
                         CTRL_C, CTRL_C_AS_A_KEY, NOT_8_BIT, NOT_A_BMP, TEST_BITMAP, assert_cancelled,
                         assert_ended, bad_depth, cant_write, choose, give_bitmap, give_bump, keep, key, open_level,
                         out, outside, write_level)

# Entry n of the PID files that write_level makes, with 56-byte entries.
PID_HEADER_SIZE = 16
PLAIN_ENTRY_SIZE = 56
SWP_OFFSET_IN_ENTRY = 4


# Replacements that can't be loaded -----------------------------------------------
def bmp_of(width, height, bits=8):
    return bmp8(width, height, index_pixels(width, height), bits=bits)


# Entry 0 of chain_blocks() is 8-bit 16 x 16, entry 4 16-bit 8 x 4. files: what
# lies in the working folder; bump: "offered" takes the offered path, a name is
# typed after a dropped key; copy: the size of the test bitmap left, or None.
@pytest.mark.parametrize("number, kind, files, bump, message, status, copy", [
    pytest.param(0, None, {}, None, CANT_OPEN_BMP, 1, None, id="bitmap-missing"),
    pytest.param(0, None, {"wall.bmp": b"GIF89a" + bytes(64)}, None, NOT_A_BMP + CANT_OPEN_BMP, 1, None,
                 id="bitmap-not-a-bmp"),
    pytest.param(0, None, {"wall.bmp": bmp_of(16, 16, bits=24)}, None, NOT_8_BIT + CANT_OPEN_BMP, 1, None,
                 id="bitmap-24-bit"),
    pytest.param(0, None, {"wall.bmp": bmp_of(15, 16)}, None, BMP_SIZE, 3, (15, 16), id="bitmap-width-differs"),
    pytest.param(4, "o", {"wall.bmp": bmp_of(8, 3)}, None, BMP_SIZE, 3, (8, 3), id="bitmap-height-differs"),
    # More pixels than the block: refused before it is read, so no copy.
    pytest.param(4, "o", {"wall.bmp": bmp_of(8, 5)}, None, BMP_SIZE, 3, None, id="bitmap-taller-than-the-block"),
    pytest.param(4, "b", {}, "none.bup", CANT_OPEN_BUMP, 1, None, id="bump-missing"),
    pytest.param(4, "o", {"wall.bmp": bmp_of(8, 4)}, "offered", CANT_OPEN_BUMP, 1, (8, 4),
                 id="offered-bump-missing"),
    pytest.param(4, "o", {"wall.bmp": bmp_of(8, 4), "wall.bup": bytes(8 * 4 * 2 - 1)}, "offered", BUP_SIZE, 3,
                 (8, 4), id="bump-one-byte-short"),
    pytest.param(4, "B", {"wall.bup": bytes(8 * 4 * 2 - 1)}, "wall.bup", BUP_SIZE, 3, None,
                 id="bump-only-one-byte-short"),
])
def test_load_failure(session_in, level_dir, number, kind, files, bump, message, status, copy):
    blocks = chain_blocks()
    write_level(level_dir, blocks)
    play = level_dir / "play"
    swp_path = level_dir / "TestScene-130.swp"
    for name, data in files.items():
        (play / name).write_bytes(data)
    swp = keep(swp_path)

    steps = open_level(blocks, number) + choose(blocks[number], [kind], ["n"])
    texture = kind is None or kind.upper() == "O"
    if texture:
        steps += give_bitmap("wall.bmp")
    if bump is not None:
        if texture:
            steps += [out(BITMAP_LOADED)] + give_bump(offered="wall.bup")
        else:
            steps += give_bump(typed=bump)
    s = session_in(play)
    s.play(steps + [out(message), key("k")])
    assert_ended(s, status)

    swp.assert_unchanged()
    if copy is None:
        assert not (play / TEST_BITMAP).exists()
    else:
        width, height = copy
        assert (play / TEST_BITMAP).read_bytes() == grey_copy(width, height, index_pixels(width, height))


@CTRL_C_AS_A_KEY
def test_any_key_after_an_error_ends_the_run_with_its_status(session_in, level_dir):
    # Ctrl-C after an error message is a key like any other.
    blocks = chain_blocks()
    write_level(level_dir, blocks)
    swp_path = level_dir / "TestScene-130.swp"
    swp = keep(swp_path)

    s = session_in(level_dir / "play")
    s.play(open_level(blocks, 0) + choose(blocks[0], [], ["y"]) + give_bitmap("missing.bmp")
           + [out(CANT_OPEN_BMP), key(CTRL_C)])
    assert_ended(s, 1)
    swp.assert_unchanged()


# Chains refused at the confirming key, before the first write ----------------------
def cut_swp(level, end):
    level.swp = level.swp[:end]


def row_end(block):
    """Where the last row's pixels of a block end."""
    return block.swp_offset + (block.height - 1) * block.pitch + block.row_bytes()


def set_swp_offset(level, number, offset):
    at = PID_HEADER_SIZE + number * PLAIN_ENTRY_SIZE + SWP_OFFSET_IN_ENTRY
    pid = bytearray(level.pid)
    struct.pack_into("<I", pid, at, offset)
    level.pid = bytes(pid)
    level.blocks[number].swp_offset = offset


def last_byte_cut_off(level):
    cut_swp(level, row_end(level.blocks[0]) - 1)


def third_block_outside(level):
    # The first two blocks of the chain lie wholly inside the cut file.
    cut_swp(level, level.blocks[2].swp_offset + 5)
    assert row_end(level.blocks[1]) <= len(level.swp)


def offset_wraps_32_bits(level):
    # The block's end, 16 bytes past 2^32, would look like 16 in 32 bits.
    set_swp_offset(level, 0, 0xFFFFFFF0)


def no_change(level):
    pass


# kind: the t/b/o answer for a block that isn't 8-bit; with "b" a bump file is
# typed, otherwise a bitmap is given (and with "o" the offered bump path taken).
@pytest.mark.parametrize("blocks, damage, kind, mips, message", [
    pytest.param([Block(8, 4, 8, pitch=12)], last_byte_cut_off, None, "n", outside(0),
                 id="last-row-one-byte-past-the-end"),
    pytest.param([Block(4, 4, 16)], last_byte_cut_off, "b", "n", outside(0),
                 id="last-16bit-word-half-outside"),
    pytest.param([Block(16, 16, 8), Block(8, 8, 8, mip_flag=1), Block(4, 4, 8, mip_flag=1)], third_block_outside,
                 None, "y", outside(2), id="third-block-of-chain-outside"),
    pytest.param([Block(4, 4, 8, pitch=8)], offset_wraps_32_bits, None, "n", outside(0),
                 id="offset-wraps-32-bits"),
    pytest.param([Block(8, 8, 8), Block(4, 4, 24, mip_flag=1)], no_change, None, "y", bad_depth(1, 24),
                 id="chain-entry-24-bit"),
    pytest.param([Block(8, 8, 24)], no_change, "t", "n", bad_depth(0, 24), id="chosen-block-24-bit"),
    pytest.param([Block(4, 2, 32), Block(8, 8, 16)], no_change, "o", "n", bad_depth(0, 32),
                 id="chosen-block-32-bit-both-images"),
])
def test_chain_refused_before_writing(session_in, level_dir, blocks, damage, kind, mips, message):
    level = write_level(level_dir, blocks)
    damage(level)
    (level_dir / "TestScene-130.pid").write_bytes(level.pid)
    swp_path = level_dir / "TestScene-130.swp"
    swp_path.write_bytes(level.swp)
    play = level_dir / "play"
    block = blocks[0]
    (play / "tex.bmp").write_bytes(bmp_of(block.width, block.height))
    (play / "tex.bup").write_bytes(bup(list(range(block.width * block.height))))
    swp = keep(swp_path)

    steps = open_level(blocks, 0) + choose(block, [kind], [mips])
    if kind != "b":
        steps += give_bitmap("tex.bmp") + [out(BITMAP_LOADED)]
    if kind in ("b", "o"):
        steps += give_bump(offered="tex.bup" if kind == "o" else None, typed="tex.bup" if kind == "b" else None)
        steps += [out(BUMP_LOADED)]
    s = session_in(play)
    s.play(steps + [out(CONFIRM), key("k"), out(message), key("k")])
    assert_ended(s, 2)
    swp.assert_unchanged()


# A write that fails ----------------------------------------------------------
WRITE_LIMIT = 4096  # writes at and past this offset fail (EFBIG)


def limited_command(folder):
    """A command that runs the binary (through the runner, if any) with
    writes past WRITE_LIMIT failing, instead of killing it with SIGXFSZ."""
    starter = folder / "limited-texloom"
    command = runner() + [os.path.abspath(binary())]
    starter.write_text("#!%s\n"
                       "import os, resource, signal\n"
                       "resource.setrlimit(resource.RLIMIT_FSIZE, (%d, %d))\n"
                       "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
                       "os.execv(%r, %r)\n" % (sys.executable, WRITE_LIMIT, WRITE_LIMIT, command[0], command))
    starter.chmod(0o755)
    return [str(starter)]


def write_failure_blocks():
    # Block 0 lies below the limit, its mip level block 1 above it.
    return [Block(16, 16, 8), Block(8, 8, 8, mip_flag=1, swp_offset=2 * WRITE_LIMIT)]


@pytest.mark.parametrize("number, mips", [
    pytest.param(1, "n", id="chosen-block"),
    pytest.param(0, "y", id="second-block-of-chain"),
])
def test_write_that_fails(session_in, level_dir, number, mips):
    blocks = write_failure_blocks()
    level = write_level(level_dir, blocks)
    play = level_dir / "play"
    swp_path = level_dir / "TestScene-130.swp"
    block = blocks[number]
    (play / "tex.bmp").write_bytes(bmp_of(block.width, block.height))

    s = session_in(play, limited_command(level_dir))
    s.play(open_level(blocks, number) + choose(block, [], [mips]) + give_bitmap("tex.bmp")
           + [out(BITMAP_LOADED), out(CONFIRM), key("k"), out(cant_write(1)), key("k")])
    assert_ended(s, 1)

    # What became of the blocks written before isn't fixed; no other byte changes.
    data = swp_path.read_bytes()
    assert len(data) == len(level.swp)
    written = set()
    if number == 0:
        written = {blocks[0].swp_offset + r * blocks[0].pitch + c for r in range(16) for c in range(16)}
    assert [i for i in range(len(data)) if data[i] != level.swp[i] and i not in written] == []


# Ctrl-C at the confirming key --------------------------------------------------
@pytest.mark.parametrize("demo", [
    pytest.param(True, id="demo-8bit-chain"),
    pytest.param(False, id="16bit-both-images"),
])
def test_ctrl_c_at_the_confirming_key(session_in, level_dir, demo):
    if demo:
        play = make_demo(level_dir)
        blocks = read_directory((level_dir / "TestScene-130.pid").read_bytes())
        number, kind, bitmap = 0, None, "stripes.bmp"
    else:
        blocks = chain_blocks()
        write_level(level_dir, blocks)
        play = level_dir / "play"
        number, kind, bitmap = 12, "o", "wall.bmp"
        (play / "wall.bmp").write_bytes(bmp_of(64, 64))
        (play / "wall.bup").write_bytes(bup([0x3FF] * (64 * 64)))
    swp_path = level_dir / "TestScene-130.swp"
    swp = keep(swp_path)

    steps = open_level(blocks, number) + choose(blocks[number], [kind], ["y"]) + give_bitmap(bitmap)
    steps += [out(BITMAP_LOADED)]
    if kind == "o":
        steps += give_bump(offered="wall.bup") + [out(BUMP_LOADED)]
    s = session_in(play)
    s.play(steps + [out(CONFIRM), key(CTRL_C)])
    assert_cancelled(s, swp)
