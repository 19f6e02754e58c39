"""The files a run must not destroy, and paths that aren't regular files.

The PID file is only read and the SWP file is only patched where its blocks
lie, whatever names lead to them: a TestBMP.bmp that is the PID or the SWP
file isn't written, the same file given as PID and SWP file is refused, and
an SWP path that no longer leads to the file opened is refused before the
first write. The grey copy isn't written over the bitmap just loaded, nor
through a link of any kind (which may lead to the bump file, or to nothing:
no file is made elsewhere). A folder, a FIFO or a device given as any of the four paths is
refused as that file's "can't open", at once: the run must never wait on one
(every wait here has a time limit, so a hang fails).
"""

import os
import stat

import pytest

from texloom_e2e import under_wine
from levelfiles import Block, bmp8, bump_values, bup, grey_copy, index_pixels, model_patch
from texloom_e2e import (BITMAP_LOADED, BLOCK_PROMPT, BUMP_LOADED, CANT_CREATE, CANT_OPEN_BMP, CANT_OPEN_BUMP,
                         CANT_OPEN_PID, CANT_OPEN_SWP, CONFIRM, CTRL_C, DEFAULT_PID, DEFAULT_SWP, FIFO, SWP_IS_PID,
                         SWP_REPLACED, SYMLINK_TO_A_FILE, TEST_BITMAP, TIMEOUT, assert_cancelled, assert_ended,
                         assert_swp, choose, description, dismiss_default, give_bitmap, give_bump,
                         greeting_and_pid_prompt, keep, key, line_at_once, mtime_ns, open_level, out, patch_and_finish,
                         set_old_mtime, swp_prompt, take_default, texture_count, write_level)

# How long a run may take to end by itself after its last key.
ENDING_TIMEOUT = 60 if under_wine() else TIMEOUT


def blocks_of_two_depths():
    """An 8-bit texture with one mip level, and a 16-bit block after it."""
    return [Block(16, 16, 8), Block(8, 8, 8, mip_flag=1), Block(4, 4, 16)]


def level_path_given(default, typed, message):
    """Enter takes the offered path (typed None); a typed path is given over
    the offer, and the key that wiped it, still pending, answers the error."""
    if typed is None:
        return take_default() + [out(message), key("k")]
    return dismiss_default(default, typed) + [out(message)]


# TestBMP.bmp that leads to a level file ---------------------------------------------------
def link_to_swp(play, level_dir):
    (play / TEST_BITMAP).symlink_to(level_dir / "TestScene-130.swp")


def link_to_pid(play, level_dir):
    (play / TEST_BITMAP).symlink_to(os.path.join("..", "TestScene-130.pid"))


def hard_link_to_swp(play, level_dir):
    os.link(level_dir / "TestScene-130.swp", play / TEST_BITMAP)


def fifo(play, level_dir):
    os.mkfifo(play / TEST_BITMAP)


def folder(play, level_dir):
    (play / TEST_BITMAP).mkdir()


def users_own_bitmap(play, level_dir):
    (play / TEST_BITMAP).write_bytes(bmp8(2, 2, [1, 2, 3, 4]))


@pytest.mark.parametrize("make_test_bitmap, refused", [
    pytest.param(link_to_swp, True, id="symlink-to-swp"),
    pytest.param(link_to_pid, True, id="relative-symlink-to-pid"),
    pytest.param(hard_link_to_swp, True, id="hard-link-to-swp"),
    pytest.param(fifo, True, id="fifo", marks=FIFO),
    pytest.param(folder, True, id="folder"),
    pytest.param(users_own_bitmap, False, id="users-own-bitmap-overwritten"),
])
def test_test_bitmap_that_is_a_level_file_is_not_written(session_in, level_dir, make_test_bitmap, refused):
    blocks = blocks_of_two_depths()
    level = write_level(level_dir, blocks)
    play = level_dir / "play"
    swp_path = level_dir / "TestScene-130.swp"
    pid = keep(level_dir / "TestScene-130.pid")
    old_time = set_old_mtime(swp_path)
    pixels = index_pixels(16, 16)
    (play / "tex.bmp").write_bytes(bmp8(16, 16, pixels))
    make_test_bitmap(play, level_dir)

    s = session_in(play)
    s.play(open_level(blocks, 0) + choose(blocks[0], [], ["y"]) + give_bitmap("tex.bmp")
           + [out((CANT_CREATE if refused else "") + BITMAP_LOADED)])
    # Nothing has been agreed to yet: both level files are as they were.
    assert swp_path.read_bytes() == level.swp
    pid.assert_unchanged()
    s.play(patch_and_finish())
    assert_ended(s, 0)

    assert_swp(swp_path, model_patch(level.swp, blocks, [0, 1], 16, 16, index=pixels), old_time)
    pid.assert_unchanged()
    if not refused:
        assert (play / TEST_BITMAP).read_bytes() == grey_copy(16, 16, pixels)
    elif make_test_bitmap is fifo:
        assert stat.S_ISFIFO(os.lstat(play / TEST_BITMAP).st_mode)


def test_swp_typed_as_test_bitmap_is_patched_not_overwritten(session_in, level_dir):
    # The level's SWP file lies in the working folder under the test
    # bitmap's name, and its path is typed as that name.
    blocks = blocks_of_two_depths()
    level = write_level(level_dir, blocks)
    play = level_dir / "play"
    swp_path = play / TEST_BITMAP
    (level_dir / "TestScene-130.swp").rename(swp_path)
    old_time = set_old_mtime(swp_path)
    pixels = index_pixels(16, 16)
    (play / "tex.bmp").write_bytes(bmp8(16, 16, pixels))

    s = session_in(play)
    # The key that wiped the offered path is the key before the number.
    s.play(greeting_and_pid_prompt() + take_default() + swp_prompt() + dismiss_default(DEFAULT_SWP, TEST_BITMAP)
           + texture_count(3) + [out(BLOCK_PROMPT), line_at_once("0")] + description(blocks, 0)
           + choose(blocks[0], [], ["n"]) + give_bitmap("tex.bmp") + [out(CANT_CREATE + BITMAP_LOADED)])
    assert swp_path.read_bytes() == level.swp
    s.play(patch_and_finish())
    assert_ended(s, 0)

    assert_swp(swp_path, model_patch(level.swp, blocks, [0], 16, 16, index=pixels), old_time)


# TestBMP.bmp that is the bitmap loaded, or a link ------------------------------------------
GAUDY = bytes((255 - i * (k + 1)) % 256 for i in range(256) for k in range(4))


@pytest.mark.parametrize("typed", [
    pytest.param(TEST_BITMAP, id="by-its-name"),
    pytest.param("../play/" + TEST_BITMAP, id="by-another-path"),
])
@pytest.mark.parametrize("cancelled", [
    pytest.param(True, id="cancelled"),
    pytest.param(False, id="patched"),
])
def test_bitmap_loaded_from_test_bitmap_keeps_its_colours(session_in, level_dir, typed, cancelled):
    blocks = blocks_of_two_depths()
    level = write_level(level_dir, blocks)
    play = level_dir / "play"
    swp = keep(level_dir / "TestScene-130.swp")
    pixels = index_pixels(16, 16)
    (play / TEST_BITMAP).write_bytes(bmp8(16, 16, pixels, palette=GAUDY))
    bitmap = keep(play / TEST_BITMAP)

    s = session_in(play)
    s.play(open_level(blocks, 0) + choose(blocks[0], [], ["n"]) + give_bitmap(typed)
           + [out(CANT_CREATE + BITMAP_LOADED)])
    bitmap.assert_unchanged()
    if cancelled:
        s.play([out(CONFIRM), key(CTRL_C)])
        assert_cancelled(s, swp, bitmap)
        return
    s.play(patch_and_finish())
    assert_ended(s, 0)
    assert_swp(swp.path, model_patch(level.swp, blocks, [0], 16, 16, index=pixels), swp.mtime)
    bitmap.assert_unchanged()


# Each makes TestBMP.bmp a link in play and returns a check of what it leads
# to, made after the run.
def symlink_to_bump(play, level_dir):
    (play / TEST_BITMAP).symlink_to("tex.bup")
    bump = keep(play / "tex.bup")
    return bump.assert_unchanged


def hard_link_to_bump(play, level_dir):
    bump = keep(play / "tex.bup")
    os.link(play / "tex.bup", play / TEST_BITMAP)
    return bump.assert_unchanged


def symlink_to_a_file_outside(play, level_dir):
    notes = level_dir / "notes.txt"
    notes.write_bytes(b"the user's own notes\n")
    kept = keep(notes)
    (play / TEST_BITMAP).symlink_to(notes)
    return kept.assert_unchanged


def dangling_symlink_beside(play, level_dir):
    (play / TEST_BITMAP).symlink_to("made.bmp")
    return lambda: not_made(play / "made.bmp")


def dangling_symlink_outside(play, level_dir):
    (level_dir / "elsewhere").mkdir()
    target = level_dir / "elsewhere" / "made.bmp"
    (play / TEST_BITMAP).symlink_to(target)
    return lambda: not_made(target)


def not_made(path):
    assert not os.path.lexists(path), "%s was made" % path.name


@pytest.mark.parametrize("make_link", [
    pytest.param(symlink_to_bump, id="symlink-to-the-bump-file", marks=SYMLINK_TO_A_FILE),
    pytest.param(hard_link_to_bump, id="hard-link-to-the-bump-file"),
    pytest.param(symlink_to_a_file_outside, id="symlink-to-a-file-outside", marks=SYMLINK_TO_A_FILE),
    pytest.param(dangling_symlink_beside, id="dangling-symlink-beside"),
    pytest.param(dangling_symlink_outside, id="dangling-symlink-outside"),
])
def test_test_bitmap_through_a_link_is_not_written(session_in, level_dir, make_link):
    # The 16-bit block, both images: the bump path is typed after the copy
    # is written, so a link to the bump file can only be known as a link.
    blocks = blocks_of_two_depths()
    level = write_level(level_dir, blocks)
    play = level_dir / "play"
    swp_path = level_dir / "TestScene-130.swp"
    old_time = set_old_mtime(swp_path)
    pixels = index_pixels(4, 4)
    bumps = bump_values(4, 4)
    (play / "tex.bmp").write_bytes(bmp8(4, 4, pixels))
    (play / "tex.bup").write_bytes(bup(bumps))
    check_target = make_link(play, level_dir)
    link_was_symlink = os.path.islink(play / TEST_BITMAP)

    s = session_in(play)
    s.play(open_level(blocks, 2) + choose(blocks[2], ["o"], ["n"]) + give_bitmap("tex.bmp")
           + [out(CANT_CREATE + BITMAP_LOADED)] + give_bump(offered="tex.bup") + [out(BUMP_LOADED)]
           + patch_and_finish())
    assert_ended(s, 0)

    assert_swp(swp_path, model_patch(level.swp, blocks, [2], 4, 4, index=pixels, bump=bumps), old_time)
    check_target()
    assert os.path.islink(play / TEST_BITMAP) == link_was_symlink


# The same file as PID and SWP file ---------------------------------------------------------
def swp_hard_link(level_dir):
    os.link(level_dir / "TestScene-130.pid", level_dir / "TestScene-130.swp")


def swp_symlink(level_dir):
    (level_dir / "TestScene-130.swp").symlink_to("TestScene-130.pid")


@pytest.mark.parametrize("make_swp, typed", [
    pytest.param(None, DEFAULT_PID, id="pid-path-typed-as-swp-path"),
    pytest.param(None, "../play/../TestScene-130.pid", id="pid-path-spelt-otherwise"),
    pytest.param(swp_hard_link, None, id="swp-a-hard-link-to-the-pid"),
    pytest.param(swp_symlink, None, id="swp-a-symlink-to-the-pid"),
])
def test_same_file_as_pid_and_swp_is_refused(session_in, level_dir, make_swp, typed):
    level = write_level(level_dir, blocks_of_two_depths())
    (level_dir / "TestScene-130.swp").unlink()
    if make_swp:
        make_swp(level_dir)
    pid = keep(level_dir / "TestScene-130.pid")
    assert pid.data == level.pid

    s = session_in(level_dir / "play")
    s.play(greeting_and_pid_prompt() + take_default() + swp_prompt()
           + level_path_given(DEFAULT_SWP, typed, SWP_IS_PID))
    assert_ended(s, 1, timeout=ENDING_TIMEOUT)
    pid.assert_unchanged()


# The SWP file replaced while the run waits at the confirming key -------------------------
NEW_FILE_TIME = 1_400_000_000_987_654_300  # a multiple of 100 ns, which Wine keeps


def renamed_over(swp_path, level):
    newer = swp_path.with_name("newer.swp")
    newer.write_bytes(level.swp[::-1])
    os.utime(newer, ns=(os.stat(newer).st_atime_ns, NEW_FILE_TIME))
    os.rename(newer, swp_path)
    return level.swp[::-1]


def removed(swp_path, level):
    swp_path.unlink()
    return None


@pytest.mark.parametrize("replace", [
    pytest.param(renamed_over, id="renamed-over"),
    pytest.param(removed, id="removed"),
])
def test_swp_replaced_at_the_confirming_key_is_not_patched(session_in, level_dir, replace):
    blocks = blocks_of_two_depths()
    level = write_level(level_dir, blocks)
    play = level_dir / "play"
    swp_path = level_dir / "TestScene-130.swp"
    old_time = set_old_mtime(swp_path)
    (play / "tex.bmp").write_bytes(bmp8(16, 16, index_pixels(16, 16)))

    s = session_in(play)
    s.play(open_level(blocks, 0) + choose(blocks[0], [], ["y"]) + give_bitmap("tex.bmp")
           + [out(BITMAP_LOADED + CONFIRM)])
    # Held open here, the old file stays readable once its name is gone.
    old = os.open(swp_path, os.O_RDONLY)
    try:
        new_data = replace(swp_path, level)
        s.play([key("k"), out(SWP_REPLACED), key("k")])
        assert_ended(s, 1, timeout=ENDING_TIMEOUT)

        assert os.pread(old, len(level.swp) + 1, 0) == level.swp
        assert os.fstat(old).st_mtime_ns == old_time
    finally:
        os.close(old)
    if new_data is None:
        assert not swp_path.exists()
    else:
        assert swp_path.read_bytes() == new_data
        assert mtime_ns(swp_path) == NEW_FILE_TIME


# Paths that aren't regular files --------------------------------------------------------------
# Each makes the thing at the path given and returns the path to type, or
# None when the path given is where the run looks anyway.
def make_folder(where):
    where.mkdir()


def make_fifo(where):
    os.mkfifo(where)


def dev_zero(where):
    return "/dev/zero"


def symlink_to_fifo(where):
    os.mkfifo(where.with_name("pipe"))
    where.symlink_to("pipe")


KINDS = [
    pytest.param(make_folder, id="folder"),
    pytest.param(make_fifo, id="fifo"),
    pytest.param(dev_zero, id="dev-zero"),
    pytest.param(symlink_to_fifo, id="symlink-to-fifo"),
]


def pid_path_given(blocks, typed):
    return greeting_and_pid_prompt() + level_path_given(DEFAULT_PID, typed, CANT_OPEN_PID)


def swp_path_given(blocks, typed):
    return (greeting_and_pid_prompt() + take_default() + swp_prompt()
            + level_path_given(DEFAULT_SWP, typed, CANT_OPEN_SWP))


def bitmap_path_given(blocks, typed):
    return (open_level(blocks, 0) + choose(blocks[0], [], ["n"]) + give_bitmap(typed or "thing")
            + [out(CANT_OPEN_BMP), key("k")])


def bump_path_given(blocks, typed):
    return (open_level(blocks, 2) + choose(blocks[2], ["b"], ["n"]) + give_bump(typed=typed or "thing")
            + [out(CANT_OPEN_BUMP), key("k")])


@pytest.mark.parametrize("make", KINDS)
@pytest.mark.parametrize("where, dialogue", [
    pytest.param("TestScene-130.pid", pid_path_given, id="pid"),
    pytest.param("TestScene-130.swp", swp_path_given, id="swp"),
    pytest.param("play/thing", bitmap_path_given, id="bitmap"),
    pytest.param("play/thing", bump_path_given, id="bump"),
])
def test_path_that_is_not_a_regular_file_cant_be_opened(session_in, level_dir, where, dialogue, make):
    blocks = blocks_of_two_depths()
    write_level(level_dir, blocks)
    target = level_dir / where
    if target.exists():
        target.unlink()
    typed = make(target)
    kept = [keep(level_dir / name) for name in ("TestScene-130.pid", "TestScene-130.swp")
            if (level_dir / name).is_file() and not (level_dir / name).is_symlink()]

    s = session_in(level_dir / "play")
    s.play(dialogue(blocks, typed))
    assert_ended(s, 1, timeout=ENDING_TIMEOUT)
    for k in kept:
        k.assert_unchanged()
    assert not (level_dir / "play" / TEST_BITMAP).exists()
