"""Keys without a character of their own (cursor keys, Home, Delete, function
keys), end to end: each is one key press wherever the dialogue waits for a
key, and nothing of it reaches a typed answer, the screen or a later key
read. Also: keys typed ahead while a line is read, where the echo of a
one-letter answer goes, and typed paths with letters outside ASCII.

A terminal sends such a key as one escape sequence, in one write, and so do
these tests.
"""

import shutil
import time
import termios

import pytest

from conftest import (DEFAULT_PID, DEFAULT_SWP, ERASE, GREETING, TIMEOUT, binary, make_demo,
                      set_old_mtime, under_wine, write_level)
from levelfiles import Block, bmp8, bup
from test_patch_run import (ALL_DONE, BITMAP_LOADED, BMP_QUESTION, BUMP_LOADED, BUP_QUESTION, CLOSED, CONFIRM,
                            KIND_QUESTION, MIP_QUESTION, Dialogue, assert_swp, bump_values, chain_blocks, describe,
                            index_pixels, model_patch, open_level, read_bmp, read_directory)

PID_PROMPT = "Enter path to PID file: "
SWP_PROMPT = "\n\nEnter path to SWP file for same level: "
BLOCK_PROMPT = "\nEnter block number of texture to replace: "

# One key press each, as xterm-compatible terminals and the Linux console
# send them (terminfo's kcub1, khome, kdch1, kf1, ...).
KEYS = [
    pytest.param("\x1b[D", id="left-csi"),
    pytest.param("\x1bOD", id="left-ss3"),        # keypad in application mode
    pytest.param("\x1b[H", id="home"),
    pytest.param("\x1b[1~", id="home-linux-console"),
    pytest.param("\x1b[3~", id="delete"),
    pytest.param("\x1bOP", id="f1-ss3"),
    pytest.param("\x1b[[A", id="f1-linux-console"),
    pytest.param("\x1b[1;5D", id="ctrl-left"),
    pytest.param("\x1b[15~", id="f5"),
    pytest.param("\x1b", id="esc-alone"),
]


def stays_waiting_for_a_key(s, seconds=0.6):
    """The program goes on waiting at a key read: the terminal stays in key
    mode and nothing more is printed."""
    shown = len(s.raw)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        s._read(0.02)
        assert s.child.isalive(), "the run ended; transcript:\n%r" % s.transcript()
        if not under_wine():
            assert not termios.tcgetattr(s.child.child_fd)[3] & termios.ICANON, \
                "the program left the key read; transcript:\n%r" % s.transcript()
    assert len(s.raw) == shown, "printed %r without a key" % s.raw[shown:]


def wiped(d, offered):
    """The offered answer wiped off the screen. Wine's console draws the wipe
    as a cursor move and an erase, which leave nothing in the transcript."""
    if not under_wine():
        d.shows(ERASE * len(offered))


def screen(text):
    """Text as the transcript holds it: UTF-8 from the terminal, read as
    Latin-1 bytes."""
    return text.encode("utf-8").decode("latin-1")


def shown_by_program(text):
    """The program's own output of text as the user typed it. On Linux the
    bytes go through as they came. Under Wine they are the console's code
    page 437, which Wine's C runtime writes to the console as if each byte
    were the letter of that number (0x82 as U+0082, not as an e-acute)."""
    if not under_wine():
        return screen(text)
    return screen(text.encode("cp437").decode("latin-1"))


@pytest.mark.parametrize("k", KEYS)
def test_a_cursor_or_function_key_is_one_key_press_at_every_key_wait(session_in, level_dir, k):
    blocks = chain_blocks()
    lvl = level_dir / "play" / "lvl"
    lvl.mkdir()
    level = write_level(lvl, blocks, name="Scene")
    swp_path = lvl / "Scene.swp"
    play = level_dir / "play"
    block = blocks[12]
    pixels = index_pixels(block.width, block.height)
    values = bump_values(block.width, block.height)
    (play / "wall.bmp").write_bytes(bmp8(block.width, block.height, pixels))
    # The offered bump file is the wrong one: the typed path must be opened.
    (play / "wall.bup").write_bytes(bup([0x155] * (block.width * block.height)))
    (play / "other.bup").write_bytes(bup(values))
    old_time = set_old_mtime(swp_path)

    s = session_in(play)
    d = Dialogue(s)
    # Dismisses the offered PID path; the typed path is all of the answer.
    d.shows(GREETING + PID_PROMPT + DEFAULT_PID)
    d.key(k)
    d.shows(ERASE * len(DEFAULT_PID))
    d.line("lvl/Scene.pid")
    # The SWP prompt's default waits for a key of its own: the key that
    # dismissed the PID path is gone.
    d.shows(SWP_PROMPT.replace("\n\n", "\n") + "lvl/Scene.swp")
    stays_waiting_for_a_key(s)
    d.key("\r")
    d.shows("\n\nFile contains 16 textures. Valid numbers are between 0 and 15" + BLOCK_PROMPT)
    # The one key taken and dropped before the number.
    d.key(k)
    d.line("12")
    d.shows(describe(12, block))
    # At a one-letter question it is no answer, unechoed: asked again once.
    d.shows(KIND_QUESTION)
    d.key(k)
    d.shows(KIND_QUESTION)
    d.key("o", echoed=True)
    d.shows(MIP_QUESTION)
    d.key(k)
    d.shows(MIP_QUESTION)
    d.key("n", echoed=True)
    # Dropped before the bitmap path, and dismissing the offered bump path.
    d.shows(BMP_QUESTION)
    d.key(k)
    d.line("wall.bmp")
    d.shows(BITMAP_LOADED + BUP_QUESTION + "wall.bup")
    d.key(k)
    d.shows(ERASE * len("wall.bup"))
    d.line("other.bup")
    d.shows(BUMP_LOADED + CONFIRM)
    # Nothing of the keys before confirms the patch ...
    stays_waiting_for_a_key(s)
    assert swp_path.read_bytes() == level.swp
    # ... but the key itself does.
    d.key(k)
    d.shows(ALL_DONE)
    d.key("\r")
    d.shows(CLOSED)
    assert s.finish() == (0, None)
    assert s.transcript() == d.expected
    # The program wrote no control sequence of its own (TERM is dumb).
    assert b"\x1b" not in s.raw
    assert_swp(swp_path, model_patch(level.swp, blocks, [12], 64, 64, index=pixels, bump=values), old_time)


@pytest.mark.parametrize("ahead, echo", [
    pytest.param("z", "z", id="letter"),
    pytest.param("\x1b[D", "^[[D", id="cursor-key"),
])
def test_keys_typed_ahead_with_the_bitmap_path_are_drained_before_the_bump_default(session_in, level_dir, ahead,
                                                                                   echo):
    blocks = chain_blocks()
    level = write_level(level_dir, blocks)
    play = level_dir / "play"
    swp_path = level_dir / "TestScene-130.swp"
    pixels = index_pixels(64, 64)
    values = bump_values(64, 64)
    (play / "wall.bmp").write_bytes(bmp8(64, 64, pixels))
    (play / "wall.bup").write_bytes(bup(values))
    old_time = set_old_mtime(swp_path)

    s = session_in(play)
    d = Dialogue(s)
    open_level(d, blocks, 12)
    d.shows(KIND_QUESTION)
    d.key("o", echoed=True)
    d.shows(MIP_QUESTION)
    d.key("n", echoed=True)
    d.shows(BMP_QUESTION)
    d.key("q")
    # The path, Enter and one more key in one write, while the line is read:
    # the terminal echoes the key too.
    s._wait_mode(canonical=True)
    s.child.send("wall.bmp\r" + ahead)
    d.expected += "wall.bmp\n"
    lflag = termios.tcgetattr(s.child.child_fd)[3]
    d.expected += echo if lflag & termios.ECHOCTL else ahead
    # The typed-ahead key doesn't count: the offer stays and Enter takes it.
    d.shows(BITMAP_LOADED + BUP_QUESTION + "wall.bup")
    stays_waiting_for_a_key(s)
    d.key("\r")
    d.shows("\n" + BUMP_LOADED + CONFIRM)
    d.key("k")
    d.shows(ALL_DONE)
    d.key("k")
    d.shows(CLOSED)
    assert s.finish() == (0, None)
    assert s.transcript() == d.expected
    assert_swp(swp_path, model_patch(level.swp, blocks, [12], 64, 64, index=pixels, bump=values), old_time)


def wait_for_file_text(s, path, text):
    deadline = time.monotonic() + TIMEOUT
    while text not in (path.read_bytes().decode("latin-1") if path.exists() else ""):
        assert time.monotonic() < deadline, "waited for %r in %s; it holds %r" % (
            text, path.name, path.read_bytes() if path.exists() else b"")
        s._read(0.02)


def test_echo_of_a_one_letter_answer_goes_to_the_terminal_not_to_standard_output(request, level_dir, tmp_path):
    # Standard output to a file, keys from the terminal.
    blocks = [Block(8, 4), Block(4, 2, mip_flag=1)]
    level = write_level(level_dir, blocks)
    play = level_dir / "play"
    pixels = index_pixels(8, 4)
    (play / "tile.bmp").write_bytes(bmp8(8, 4, pixels))
    swp_path = level_dir / "TestScene-130.swp"
    old_time = set_old_mtime(swp_path)
    out = tmp_path / "stdout.txt"
    shim = tmp_path / "redirect.sh"
    shim.write_text('#!/bin/sh\nexec "$@" > "%s"\n' % out)
    shim.chmod(0o755)

    s = Session(play, [str(shim), binary()])
    request.addfinalizer(s.close)
    steps = [
        (GREETING + PID_PROMPT + DEFAULT_PID, "\r"),
        ("\n" + "\nEnter path to SWP file for same level: " + DEFAULT_SWP, "\r"),
        ("\n\nFile contains 2 textures. Valid numbers are between 0 and 1" + BLOCK_PROMPT, "z"),
    ]
    for text, k in steps:
        wait_for_file_text(s, out, text)
        s.key(k)
    s.line("0")
    expected = "".join(text for text, _ in steps) + describe(0, blocks[0])
    for k in ["x", "y"]:  # refused, then taken
        expected += MIP_QUESTION
        wait_for_file_text(s, out, expected)
        s.key(k)
    expected += BMP_QUESTION
    wait_for_file_text(s, out, expected)
    s.key("q")
    s.line("tile.bmp")
    for text, k in [(BITMAP_LOADED + CONFIRM, "k"), (ALL_DONE, "k")]:
        expected += text
        wait_for_file_text(s, out, expected)
        s.key(k)
    assert s.finish() == (0, None)
    expected += CLOSED
    assert out.read_bytes().decode("latin-1") == expected
    # The terminal shows the echoed answers and the typed lines, nothing else.
    assert s.transcript() == "0\nxytile.bmp\n"
    assert_swp(swp_path, model_patch(level.swp, blocks, [0, 1], 8, 4, index=pixels), old_time)


# Paths with letters outside ASCII ----------------------------------------------------
# On Windows standard input gives a typed answer in the console's input code
# page (437 under the Wine used here, whose ANSI code page is 1252), and the
# file is opened through the ANSI code page. The terminal sends UTF-8, which
# Wine's console turns into code page 437, and the program's output comes
# back as UTF-8.

@pytest.mark.wine
def test_typed_paths_with_accented_letters_open_the_files(session_in, tmp_path):
    play = make_demo(tmp_path)
    for kind in ("pid", "swp"):
        (tmp_path / ("TestScene-130." + kind)).rename(tmp_path / ("café." + kind))
    shutil.copy(play / "ring.bmp", play / "ríng.bmp")
    (play / "ring.bmp").unlink()
    swp_path = tmp_path / "café.swp"
    blocks = read_directory((tmp_path / "café.pid").read_bytes())
    width, height, pixels = read_bmp((play / "ríng.bmp").read_bytes())
    before = swp_path.read_bytes()
    old_time = set_old_mtime(swp_path)

    s = session_in(play)
    d = Dialogue(s)
    d.shows(GREETING + PID_PROMPT + DEFAULT_PID)
    d.key("x")
    wiped(d, DEFAULT_PID)
    s.line("..\\café.pid")
    d.expected += screen("..\\café.pid") + "\n"
    # The default is made of the answer as typed, and Enter opens it.
    d.shows("\nEnter path to SWP file for same level: " + shown_by_program("..\\café.swp"))
    d.key("\r")
    d.shows("\n\nFile contains %d textures. Valid numbers are between 0 and %d" % (len(blocks), len(blocks) - 1)
            + BLOCK_PROMPT)
    d.key("z")
    d.line("7")
    d.shows(describe(7, blocks[7]))
    d.shows(MIP_QUESTION)
    d.key("n", echoed=True)
    d.shows(BMP_QUESTION)
    d.key("q")
    s.line("ríng.bmp")
    d.expected += screen("ríng.bmp") + "\n"
    d.shows(BITMAP_LOADED + CONFIRM)
    d.key("k")
    d.shows(ALL_DONE)
    d.key("k")
    d.shows(CLOSED)
    assert s.finish()[0] == 0
    assert s.transcript() == d.expected
    # The time stamp put back proves the file-time calls found the file too.
    assert_swp(swp_path, model_patch(before, blocks, [7], width, height, index=pixels), old_time)


@pytest.mark.wine
def test_a_cursor_key_before_the_bitmap_path_does_not_confirm_the_patch(session_in, tmp_path):
    # Wine's console gives Left (ESC [ D from the terminal) as 224 and 75.
    play = make_demo(tmp_path)
    swp_path = tmp_path / "TestScene-130.swp"
    blocks = read_directory((tmp_path / "TestScene-130.pid").read_bytes())
    width, height, pixels = read_bmp((play / "ring.bmp").read_bytes())
    before = swp_path.read_bytes()
    old_time = set_old_mtime(swp_path)

    s = session_in(play)
    d = Dialogue(s)
    open_level(d, blocks, 7)
    # No answer, not echoed (75 would be a 'K'): asked again once.
    d.shows(MIP_QUESTION)
    d.key("\x1b[D")
    d.shows(MIP_QUESTION)
    d.key("n", echoed=True)
    d.shows(BMP_QUESTION)
    d.key("\x1b[D")
    d.line("ring.bmp")
    d.shows(BITMAP_LOADED + CONFIRM)
    stays_waiting_for_a_key(s, seconds=2)
    assert swp_path.read_bytes() == before
    d.key("k")
    d.shows(ALL_DONE)
    d.key("k")
    d.shows(CLOSED)
    assert s.finish()[0] == 0
    assert s.transcript() == d.expected
    assert_swp(swp_path, model_patch(before, blocks, [7], width, height, index=pixels), old_time)
