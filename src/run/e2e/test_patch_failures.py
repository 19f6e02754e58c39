"""Runs of texloom that end without a complete patch: a replacement that
can't be loaded or doesn't fit the block, a chain the patch would write
outside the SWP file or in a depth it can't write, and Ctrl-C at the
confirming key, all of which end before the first write and leave the SWP
file's bytes and time as they were; writes that can be seen not to fit (a
file-size limit, a full disk) refused before the first; and a write that
fails all the same, after which the blocks written are put back."""

import os

import pytest

from texloom_e2e import make_demo
from levelfiles import (Block, bmp8, build_level, bup, chain_blocks, grey_copy, index_pixels, model_patch,
                        read_directory, set_entry)
from texloom_e2e import (ALL_DONE, BITMAP_LOADED, BMP_SIZE, BUMP_LOADED, BUP_SIZE, CANT_OPEN_BMP, CANT_OPEN_BUMP,
                         CLOSED, CONFIRM, CTRL_C, CTRL_C_AS_A_KEY, FILE_SIZE_LIMIT, MOUNT_NAMESPACE, NOT_8_BIT,
                         NOT_A_BMP, SWP_AS_BEFORE, SWP_NOT_PUT_BACK, SYSTEM_CALLS, TEST_BITMAP, WRITE_CALLS,
                         assert_cancelled, assert_ended, assert_swp, bad_depth, cant_write, choose, failing_writes_command,
                         give_bitmap,
                         give_bump, keep, key, limited, mtime_ns, open_level, out, outside, plain_process, traced,
                         write_level, writes_into)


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
    level.pid = set_entry(level.pid, number, swp_offset=offset)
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


# Writes that can be seen not to fit before the first -----------------------
SIZE_LIMIT = 64 * 1024  # a write that would end past this offset fails (EFBIG)


def two_blocks_past_the_limit():
    # Block 0 lies below the limit, its mip level block 1 beyond it.
    return [Block(16, 16, 8), Block(8, 8, 8, mip_flag=1, swp_offset=2 * SIZE_LIMIT)]


# refused: the block the run refuses to write, or None when it fits.
@FILE_SIZE_LIMIT
@SYSTEM_CALLS
@pytest.mark.parametrize("blocks, number, mips, refused", [
    # 32 of its 64 rows below the limit.
    pytest.param([Block(64, 64, 8, swp_offset=SIZE_LIMIT - 32 * 64)], 0, "n", 0, id="block-across-the-limit"),
    pytest.param(two_blocks_past_the_limit(), 1, "n", 1, id="chosen-block-past-the-limit"),
    pytest.param(two_blocks_past_the_limit(), 0, "y", 1, id="second-block-of-chain-past-the-limit"),
    pytest.param([Block(64, 64, 8, swp_offset=SIZE_LIMIT - 64 * 64)], 0, "n", None, id="block-ending-at-the-limit"),
])
def test_file_size_limit_is_checked_before_the_first_write(session_in, level_dir, blocks, number, mips, refused):
    level = write_level(level_dir, blocks)
    assert len(level.swp) > SIZE_LIMIT
    play = level_dir / "play"
    block = blocks[number]
    pixels = index_pixels(block.width, block.height)
    (play / "tex.bmp").write_bytes(bmp8(block.width, block.height, pixels))
    swp = keep(level_dir / "TestScene-130.swp")

    log = level_dir / "calls.log"
    s = session_in(play, traced(log, WRITE_CALLS, limited(SIZE_LIMIT)), preexec_fn=plain_process())
    steps = (open_level(blocks, number) + choose(block, [], [mips]) + give_bitmap("tex.bmp")
             + [out(BITMAP_LOADED), out(CONFIRM), key("k")])
    if refused is None:
        s.play(steps + [out(ALL_DONE), key("k"), out(CLOSED)])
        assert_ended(s, 0)
        assert_swp(swp.path, model_patch(level.swp, blocks, [number], block.width, block.height, index=pixels),
                   swp.mtime)
    else:
        # Not a byte written, not even into the blocks of the chain that would fit.
        s.play(steps + [out(cant_write(refused) + SWP_AS_BEFORE), key("k")])
        assert_ended(s, 1)
        swp.assert_unchanged()
        assert writes_into(log, swp.path) == []


# A sparse SWP file on a full disk: a file system of its own, made for the run
# in a mount namespace (a tmpfs of a few pages), holds the SWP file, which the
# level's path leads to through a link. Its second half is a hole, and a
# filler takes the rest of the disk: the block's first 128 rows lie over
# bytes on the disk, its last 128 in the hole.
FULL_DISK_SCRIPT = r"""
set -e
disk=$1 stage=$2 keep=$3
shift 3
# In a chroot the root isn't a mount point and can't be made private: the
# namespace then keeps the host's propagation, and the disk is unmounted at
# the end so that nothing of it is left behind on the host.
mount --make-rprivate / 2>/dev/null || true
mount -t tmpfs -o size=256k texloom-test "$disk"
trap 'umount "$disk"' EXIT
cp --sparse=always "$stage/TestScene-130.swp" "$disk/"
touch -m -d @1500000000.123456789 "$disk/TestScene-130.swp"
dd if=/dev/zero of="$disk/filler" bs=4096 2>/dev/null || true
status=0
"$@" || status=$?
cp -p "$disk/TestScene-130.swp" "$keep"
exit $status
"""
FULL_DISK_TIME = 1_500_000_000_123_456_789


@MOUNT_NAMESPACE
def test_sparse_swp_on_a_full_disk_is_refused_before_the_first_write(session_in, level_dir):
    width, rows = 256, 256
    data = 64 * 1024  # the bytes on the disk; a hole after them
    block = Block(width, rows, 8, swp_offset=data - 128 * width)
    level = build_level([block])
    swp = bytearray(b"\xEE" * data + bytes(64 * 1024))
    # No zeros among the old pixels on the disk, which the copy would make a hole of.
    swp[block.swp_offset:data] = bytes((r * 7 + c * 3) % 255 + 1 for r in range(128) for c in range(width))
    stage = level_dir / "stage"
    stage.mkdir()
    (stage / "TestScene-130.swp").write_bytes(bytes(swp))
    (level_dir / "TestScene-130.pid").write_bytes(level.pid)
    (level_dir / "disk").mkdir()
    os.symlink(os.path.join("disk", "TestScene-130.swp"), level_dir / "TestScene-130.swp")
    play = level_dir / "play"
    (play / "tex.bmp").write_bytes(bmp_of(width, rows))
    after = level_dir / "after.swp"

    log = level_dir / "calls.log"
    # As root a mount namespace will do (a user namespace can't be made in a
    # chroot, where CI runs, nor the chroot's root made private); otherwise
    # one inside a user namespace.
    namespace = (["--mount", "--propagation", "unchanged"] if os.geteuid() == 0
                 else ["--user", "--map-root-user", "--mount"])
    command = (["unshare"] + namespace + ["sh", "-c", FULL_DISK_SCRIPT, "full-disk",
                str(level_dir / "disk"), str(stage), str(after)] + traced(log, WRITE_CALLS))
    s = session_in(play, command, preexec_fn=plain_process())
    s.play(open_level([block], 0) + choose(block, [], ["n"]) + give_bitmap("tex.bmp")
           + [out(BITMAP_LOADED), out(CONFIRM), key("k"), out(cant_write(0) + SWP_AS_BEFORE), key("k")])
    assert_ended(s, 1)
    assert after.read_bytes() == bytes(swp)
    assert mtime_ns(after) == FULL_DISK_TIME
    # Refused for want of room before the first write.
    assert writes_into(log, level_dir / "disk" / "TestScene-130.swp") == []


# A write that fails after every check ----------------------------------------
def padded_chain():
    # Rows with bytes between them: each row is a write of its own.
    return [Block(16, 16, 8, pitch=20), Block(8, 8, 8, mip_flag=1, pitch=12), Block(4, 4, 8, mip_flag=1)]


# fail_after: the bytes written before the write that fails; kind: the t/b/o
# answer (16-bit blocks); failed: the block whose write fails.
@pytest.mark.parametrize("blocks, kind, mips, fail_after, failed", [
    pytest.param([Block(16, 16, 8)], None, "n", 128, 0, id="chosen-block-half-written"),
    pytest.param(padded_chain(), None, "y", 16 * 16 + 3 * 8 + 5, 1, id="second-block-of-chain"),
    pytest.param(padded_chain(), None, "y", 16 * 16 + 8 * 8, 2, id="last-block-of-chain-not-begun"),
    # The words are read, merged and written back.
    pytest.param([Block(16, 16, 16, pitch=40)], "t", "n", 9 * 32 + 7, 0, id="16bit-index-only"),
])
def test_write_that_fails_puts_the_written_blocks_back(session_in, level_dir, monkeypatch, blocks, kind, mips,
                                                        fail_after, failed):
    write_level(level_dir, blocks)
    play = level_dir / "play"
    (play / "tex.bmp").write_bytes(bmp_of(blocks[0].width, blocks[0].height))
    swp = keep(level_dir / "TestScene-130.swp")

    monkeypatch.setenv("TEXLOOM_WRITES_FAIL_AFTER", str(fail_after))
    s = session_in(play, failing_writes_command())
    s.play(open_level(blocks, 0) + choose(blocks[0], [kind], [mips]) + give_bitmap("tex.bmp")
           + [out(BITMAP_LOADED), out(CONFIRM), key("k"), out(cant_write(failed) + SWP_AS_BEFORE), key("k")])
    assert_ended(s, 1)
    swp.assert_unchanged()


def test_write_that_fails_where_the_blocks_cant_be_written_back_says_so(session_in, level_dir, monkeypatch):
    blocks = [Block(16, 16, 8)]
    level = write_level(level_dir, blocks)
    play = level_dir / "play"
    pixels = index_pixels(16, 16)
    (play / "tex.bmp").write_bytes(bmp8(16, 16, pixels))
    swp = keep(level_dir / "TestScene-130.swp")

    monkeypatch.setenv("TEXLOOM_WRITES_FAIL_AFTER", "100")
    monkeypatch.setenv("TEXLOOM_WRITES_STAY_FAILED", "1")
    s = session_in(play, failing_writes_command())
    s.play(open_level(blocks, 0) + choose(blocks[0], [], ["n"]) + give_bitmap("tex.bmp")
           + [out(BITMAP_LOADED), out(CONFIRM), key("k"), out(cant_write(0) + SWP_NOT_PUT_BACK), key("k")])
    assert_ended(s, 1)
    # The first 100 bytes of the block are the new ones; the time is put back all the same.
    at = blocks[0].swp_offset
    whole = model_patch(level.swp, blocks, [0], 16, 16, index=pixels)
    assert_swp(swp.path, level.swp[:at] + whole[at:at + 100] + level.swp[at + 100:], swp.mtime)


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
