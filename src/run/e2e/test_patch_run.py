"""Complete runs of texloom that patch a level: what to replace, the images,
the confirming key, the chosen block and its mip chain, the end of the run.

Every run is checked whole: the exit status, the exact transcript (the
program's text and the echoes), the SWP file's bytes against the patch model
and its last-write time to the nanosecond, and the grey test copy of the
loaded bitmap.
"""

import pytest

from texloom_e2e import make_demo
from levelfiles import (Block, bmp8, bump_values, bup, chain_blocks, grey_copy, index_pixels, model_patch, read_bmp,
                        read_directory)
from texloom_e2e import (BITMAP_LOADED, BUMP_LOADED, CONFIRM, CTRL_C_AS_A_KEY, TEST_BITMAP, assert_ended, assert_swp,
                         choose, give_bitmap, give_bump, key, open_level, out, patch_and_finish, set_old_mtime,
                         write_level)


# The demo level: 8-bit runs ------------------------------------------------------
@pytest.mark.parametrize("number, mip_keys, bitmap, confirm, final, written", [
    pytest.param(7, ["n"], "ring.bmp", "k", "k", [7], id="padded-rows-no-mips"),
    pytest.param(0, ["y"], "stripes.bmp", "\r", " ", [0, 1, 2], id="chain-of-three"),
    pytest.param(2, ["Y"], "small.bmp", "x", "\r", [2], id="chain-end-next-entry-begins-a-texture"),
    # The last wait takes Ctrl-C as any key: the run still closes and restores the time.
    pytest.param(0, ["N"], "stripes.bmp", " ", "\x03", [0], id="ctrl-c-as-final-key", marks=CTRL_C_AS_A_KEY),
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
    s.play(open_level(blocks, number) + choose(block, [], mip_keys) + give_bitmap(bitmap) + [out(BITMAP_LOADED)]
           + patch_and_finish(confirm, final))
    assert_ended(s, 0)

    assert_swp(swp_path, model_patch(before, blocks, written, width, height, index=pixels), old_time)
    assert (play / TEST_BITMAP).read_bytes() == grey_copy(width, height, pixels)


# The 16-bit mip chain 12, 13, 14 of chain_blocks() -------------------------------
# kind and mip: the keys pressed in turn (all but the last refused); bump: None
# takes the offered path with Enter, a name is typed.
@pytest.mark.parametrize("number, kind_keys, mip_keys, bump, written", [
    pytest.param(12, ["o"], ["y"], None, [12, 13, 14], id="both-chain"),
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

    steps = open_level(blocks, number) + choose(block, kind_keys, mip_keys)
    if texture:
        steps += give_bitmap("wall.bmp") + [out(BITMAP_LOADED)]
    if bumps:
        steps += give_bump(offered="wall.bup" if texture else None, typed=bump) + [out(BUMP_LOADED)]
    s = session_in(play)
    s.play(steps + patch_and_finish())
    assert_ended(s, 0)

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


def wrong_height():
    # Of the halved width but not of the halved height.
    return [Block(16, 16, 8), Block(8, 8, 8, mip_flag=1), Block(4, 5, 8, mip_flag=1), Block(2, 2, 8, mip_flag=1)]


def halving_stops():
    # 2 x 1 can't be halved: it stays as it is, matches the next 2 x 1 entry,
    # and the 1 x 1 entry after it is not of that size.
    return [Block(4, 2, 8), Block(2, 1, 8, mip_flag=1), Block(2, 1, 8, mip_flag=1), Block(1, 1, 8, mip_flag=1)]


@pytest.mark.parametrize("make_blocks, count, kind, written", [
    pytest.param(past_directory, 3, None, [0, 1, 2], id="last-directory-entry-continues-chain"),
    pytest.param(eight_bit_in_16bit_chain, None, "b", [0], id="8bit-entry-with-bump-image-only"),
    pytest.param(eight_bit_in_16bit_chain, None, "o", [0, 1, 2], id="8bit-entry-with-both-images"),
    pytest.param(not_halved, None, None, [0, 1], id="entry-not-of-halved-size"),
    pytest.param(wrong_height, None, None, [0, 1], id="entry-of-halved-width-wrong-height"),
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

    steps = open_level(blocks, 0, count) + choose(block, [kind], ["y"])
    if texture:
        steps += give_bitmap("tex.bmp") + [out(BITMAP_LOADED)]
    if bumps:
        steps += give_bump(offered="tex.bup" if texture else None, typed=None if texture else "tex.bup")
        steps += [out(BUMP_LOADED)]
    s = session_in(play)
    s.play(steps + patch_and_finish())
    assert_ended(s, 0)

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
    s.play(open_level(blocks, 1) + choose(blocks[1], [], ["n"]) + give_bitmap("end.bmp") + [out(BITMAP_LOADED)]
           + patch_and_finish())
    assert_ended(s, 0)

    assert_swp(swp_path, model_patch(swp, blocks, [1], 8, 4, index=pixels), old_time)


def test_chain_of_levels_over_the_same_bytes_is_refused_before_its_images_are_made(session_in, level_dir):
    # A texture of 64 x 1 and 30 levels "continuing" it (halving a side of 1
    # keeps the size) over the same 64 bytes: 1,920 bytes of mip levels in a
    # file of under 100, which would all be made in memory first.
    blocks = [Block(64, 1, 8)] + [Block(64, 1, 8, mip_flag=1, swp_offset=8) for _ in range(30)]
    level = write_level(level_dir, blocks)
    assert len(level.swp) < 100
    swp_path = level_dir / "TestScene-130.swp"
    (level_dir / "play" / "tex.bmp").write_bytes(bmp8(64, 1, index_pixels(64, 1)))
    old_time = set_old_mtime(swp_path)
    s = session_in(level_dir / "play")
    s.play(open_level(blocks, 0) + choose(blocks[0], [], ["y"]) + give_bitmap("tex.bmp") + [out(BITMAP_LOADED)]
           + [out(CONFIRM), key("k"),
              out("\nERROR! the mip chain of block 0 claims more pixels than the SWP file holds :P\n"), key("k")])
    assert_ended(s, 2)
    assert_swp(swp_path, level.swp, old_time)


def test_block_whose_rows_overlap_is_written_row_after_row(session_in, level_dir):
    # 40 rows of 4 pixels, one byte apart: 160 pixels in a file of 64 bytes.
    # The exporter refuses to read such a block, but the run writes it as it
    # lies, each row over the one before.
    blocks = [Block(4, 40, 8, pitch=1)]
    level = write_level(level_dir, blocks)
    assert len(level.swp) < 4 * 40
    swp_path = level_dir / "TestScene-130.swp"
    play = level_dir / "play"
    pixels = index_pixels(4, 40)
    (play / "tex.bmp").write_bytes(bmp8(4, 40, pixels))
    old_time = set_old_mtime(swp_path)

    s = session_in(play)
    s.play(open_level(blocks, 0) + choose(blocks[0], [], ["n"]) + give_bitmap("tex.bmp") + [out(BITMAP_LOADED)]
           + patch_and_finish())
    assert_ended(s, 0)

    assert_swp(swp_path, model_patch(level.swp, blocks, [0], 4, 40, index=pixels), old_time)
