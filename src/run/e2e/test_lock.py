"""One run at a time patches a level. A run holds a lock on the SWP file
from its opening to its closing; a second run on the same level is refused
before it writes anything, and may run once the first has ended, so that
neither loses the other's changes. Readers (a plain read-only open here, and
texloom-export, which under Wine is a Windows program reading with sharing)
are never kept out.
"""

import os

import pytest

from texloom_e2e import export, under_wine
from levelfiles import Block, bmp8, bump_values, bup, grey_copy, index_pixels, model_patch, read_bup
from texloom_e2e import (ALL_DONE, BITMAP_LOADED, BLOCK_PROMPT, BUMP_LOADED, CLOSED, CONFIRM, CTRL_C, SWP_IN_USE,
                         TIMEOUT, assert_ended, assert_interrupted, assert_swp, both_defaults, choose, description,
                         give_bitmap, give_bump, keep, key, line, mtime_ns, open_level, out, patch_and_finish, set_old_mtime,
                         texture_count, write_level)

# How long a refused run may take to end by itself after its last key.
ENDING_TIMEOUT = 60 if under_wine() else TIMEOUT
SWP = "../TestScene-130.swp"
BLOCK = 2  # the 16-bit block, 4 x 4


def level_blocks():
    return [Block(16, 16, 8), Block(8, 8, 8, mip_flag=1), Block(4, 4, 16)]


def texture_run(blocks):
    """Patches the block's palette indices from tex.bmp."""
    return choose(blocks[BLOCK], ["t"], ["n"]) + give_bitmap("tex.bmp") + [out(BITMAP_LOADED)]


def bump_run(blocks, path="tex.bup"):
    """Patches the block's bump values from the file at path."""
    return choose(blocks[BLOCK], ["b"], ["n"]) + give_bump(typed=path) + [out(BUMP_LOADED)]


def confirm_and_finish():
    """The rest of a run that waits at the confirming key."""
    return [key("k"), out(ALL_DONE), key("k"), out(CLOSED)]


def refused_run(session_in, play, swp):
    """A second run on the level: refused at the SWP file, nothing written."""
    s = session_in(play)
    s.play(both_defaults() + [out(SWP_IN_USE), key("k")])
    assert_ended(s, 1, timeout=ENDING_TIMEOUT)
    swp.assert_unchanged()


# Where the first run waits while the second one tries: each gives the steps
# up to there, the steps after it, and the images the run writes.
def waits_at_the_block_question(blocks, swp_bytes):
    first = both_defaults() + texture_count(len(blocks)) + [out(BLOCK_PROMPT)]
    rest = [key("z"), line(str(BLOCK))] + description(blocks, BLOCK) + texture_run(blocks) + patch_and_finish()
    return first, rest, {"index": index_pixels(4, 4)}


def waits_at_the_confirming_key(blocks, swp_bytes):
    first = open_level(blocks, BLOCK) + texture_run(blocks) + [out(CONFIRM)]
    rest = confirm_and_finish()
    return first, rest, {"index": index_pixels(4, 4)}


def waits_after_reading_the_swp_as_its_bump_file(blocks, swp_bytes):
    # The run opens and closes the SWP file by its path as the bump file: a
    # lock that went with any closed handle of the file would be gone.
    first = open_level(blocks, BLOCK) + bump_run(blocks, SWP) + [out(CONFIRM)]
    rest = confirm_and_finish()
    return first, rest, {"bump": read_bup(swp_bytes, 4, 4)}


@pytest.mark.parametrize("first_run", [
    pytest.param(waits_at_the_block_question, id="first-waits-at-the-block-question"),
    pytest.param(waits_at_the_confirming_key, id="first-waits-at-the-confirming-key"),
    pytest.param(waits_after_reading_the_swp_as_its_bump_file, id="first-read-the-swp-as-its-bump-file"),
])
def test_second_run_is_refused_until_the_first_has_ended(session_in, level_dir, first_run):
    blocks = level_blocks()
    level = write_level(level_dir, blocks)
    play = level_dir / "play"
    swp_path = level_dir / "TestScene-130.swp"
    (play / "tex.bmp").write_bytes(bmp8(4, 4, index_pixels(4, 4)))
    (play / "tex.bup").write_bytes(bup(bump_values(4, 4)))
    old_time = set_old_mtime(swp_path)
    swp = keep(swp_path)
    before, after, images = first_run(blocks, level.swp)

    first = session_in(play)
    first.play(before)
    refused_run(session_in, play, swp)
    first.play(after)
    assert_ended(first, 0)
    patched = model_patch(level.swp, blocks, [BLOCK], 4, 4, **images)
    assert_swp(swp_path, patched, old_time)

    # Once it has ended the level is free: the other half of the block,
    # written by a run of its own, joins what the first run wrote.
    other = {"bump": bump_values(4, 4)} if "index" in images else {"index": index_pixels(4, 4)}
    s = session_in(play)
    s.play(open_level(blocks, BLOCK) + (bump_run(blocks) if "bump" in other else texture_run(blocks))
           + patch_and_finish())
    assert_ended(s, 0)
    both = model_patch(level.swp, blocks, [BLOCK], 4, 4, **images, **other)
    assert_swp(swp_path, both, old_time)


def test_level_is_free_once_the_first_run_has_closed_it(session_in, level_dir):
    # The first run has written, closed the file and put its time back, and
    # waits for its last key: a second run gets past the SWP file.
    blocks = level_blocks()
    level = write_level(level_dir, blocks)
    play = level_dir / "play"
    swp_path = level_dir / "TestScene-130.swp"
    (play / "tex.bmp").write_bytes(bmp8(4, 4, index_pixels(4, 4)))
    old_time = set_old_mtime(swp_path)

    first = session_in(play)
    first.play(open_level(blocks, BLOCK) + texture_run(blocks) + [out(CONFIRM), key("k"), out(ALL_DONE)])
    # The time is put back once the file is closed, after "All done!" shows.
    first.wait_until(lambda: mtime_ns(swp_path) == old_time, "the SWP file's time to be put back", step=0.02)
    patched = model_patch(level.swp, blocks, [BLOCK], 4, 4, index=index_pixels(4, 4))
    assert_swp(swp_path, patched, old_time)
    second = session_in(play)
    second.play(both_defaults() + texture_count(len(blocks)) + [out(BLOCK_PROMPT), key(CTRL_C)])
    assert_interrupted(second)
    first.play([key("k"), out(CLOSED)])
    assert_ended(first, 0)
    assert_swp(swp_path, patched, old_time)


def export_block(cwd, folder, number):
    """Runs texloom-export for the block into folder, in the grey layout of
    texloom's test copy; its exit status."""
    export = os.environ.get("TEXLOOM_EXPORT")
    if not export:
        pytest.fail("TEXLOOM_EXPORT isn't set: these tests run from CTest")
    done = subprocess.run(runner() + [export, "--grey", "--out", folder, "../TestScene-130.pid", SWP, str(number)],
                          cwd=str(cwd), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60)
    return done.returncode, done.stderr


def test_readers_are_not_kept_out(session_in, level_dir):
    blocks = level_blocks()
    level = write_level(level_dir, blocks)
    play = level_dir / "play"
    swp_path = level_dir / "TestScene-130.swp"
    pixels = index_pixels(4, 4)
    (play / "tex.bmp").write_bytes(bmp8(4, 4, pixels))
    old_time = set_old_mtime(swp_path)
    # A reader that holds the file open from before the run to after it.
    held = os.open(swp_path, os.O_RDONLY)
    try:
        s = session_in(play)
        s.play(open_level(blocks, BLOCK) + texture_run(blocks) + [out(CONFIRM)])

        # While the run holds the lock: a read-only open reads every byte,
        # and texloom-export reads the block and writes it out.
        with open(swp_path, "rb") as reader:
            assert reader.read() == level.swp
        (play / "out").mkdir()
        status, _, errors = export(play, "--grey", "--out", "out", "../TestScene-130.pid", SWP, str(BLOCK))
        assert (status, errors) == (0, "")
        words = [level.swp[blocks[BLOCK].swp_offset + 2 * i] | level.swp[blocks[BLOCK].swp_offset + 2 * i + 1] << 8
                 for i in range(16)]
        assert (play / "out" / "2.bmp").read_bytes() == grey_copy(4, 4, [w >> 10 for w in words])

        s.play(confirm_and_finish())
        assert_ended(s, 0)
        patched = model_patch(level.swp, blocks, [BLOCK], 4, 4, index=pixels)
        assert_swp(swp_path, patched, old_time)
        assert os.pread(held, len(level.swp) + 1, 0) == patched
    finally:
        os.close(held)
