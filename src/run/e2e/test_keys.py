"""Keys without a character of their own (cursor keys, Home, Delete, function
keys), end to end: each is one key press wherever the dialogue waits for a
key, and nothing of it reaches a typed answer, the screen or a later key
read. Also: keys typed ahead while a line is read, where the echo of a
one-letter answer goes, and typed paths with letters outside ASCII.

A terminal sends such a key as one escape sequence, in one write, and so do
these tests.
"""

import shutil
import termios

import pytest

from texloom_e2e import binary, make_demo, runner, under_wine
from levelfiles import Block, bmp8, bump_values, bup, chain_blocks, index_pixels, model_patch, read_bmp, read_directory
from texloom_e2e import (ALL_DONE, BITMAP_LOADED, BMP_QUESTION, BUMP_LOADED, BUP_QUESTION, CLOSED, CONFIRM,
                         DEFAULT_PID, KEY_WINE_DOESNT_GIVE, KIND_QUESTION, MIP_QUESTION,
                         answer, ask_block, assert_ended, assert_swp, assert_transcript, choose, description,
                         dismiss_default, give_bitmap, greeting_and_pid_prompt, key, open_level, out,
                         patch_and_finish, set_old_mtime, swp_prompt, take_default, texture_count, write_level,
                         written_text)

# One key press each, as xterm-compatible terminals and the Linux console
# send them (terminfo's kcub1, khome, kdch1, kf1, ...).
KEYS = [
    pytest.param("\x1b[D", id="left-csi"),
    pytest.param("\x1bOD", id="left-ss3"),        # keypad in application mode
    pytest.param("\x1b[H", id="home"),
    pytest.param("\x1b[1~", id="home-linux-console", marks=KEY_WINE_DOESNT_GIVE),
    pytest.param("\x1b[3~", id="delete"),
    pytest.param("\x1bOP", id="f1-ss3", marks=KEY_WINE_DOESNT_GIVE),
    pytest.param("\x1b[[A", id="f1-linux-console", marks=KEY_WINE_DOESNT_GIVE),
    pytest.param("\x1b[1;5D", id="ctrl-left"),
    pytest.param("\x1b[15~", id="f5", marks=KEY_WINE_DOESNT_GIVE),
    pytest.param("\x1b", id="esc-alone", marks=KEY_WINE_DOESNT_GIVE),
]


def confirmed(k="k", final="k"):
    """The confirming key pressed at the prompt already shown, then the end."""
    return [key(k), out(ALL_DONE), key(final), out(CLOSED)]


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
    # Dismisses the offered PID path; the typed path is all of the answer.
    s.play(greeting_and_pid_prompt() + dismiss_default(DEFAULT_PID, "lvl/Scene.pid", k=k)
           + swp_prompt("lvl/Scene.swp"))
    # The SWP prompt's default waits for a key of its own: the key that
    # dismissed the PID path is gone.
    s.stays_at_key_read()
    s.play(take_default() + texture_count(16)
           # The one key taken and dropped before the number.
           + ask_block("12", k) + description(blocks, 12)
           # At a one-letter question it is no answer, unechoed: asked again once.
           + [out(KIND_QUESTION), key(k), out(KIND_QUESTION), answer("o"),
              out(MIP_QUESTION), key(k), out(MIP_QUESTION), answer("n")]
           # Dropped before the bitmap path, and dismissing the offered bump path.
           + give_bitmap("wall.bmp", dropped=k) + [out(BITMAP_LOADED), out(BUP_QUESTION + "wall.bup")]
           + dismiss_default("wall.bup", "other.bup", k=k) + [out(BUMP_LOADED), out(CONFIRM)])
    # Nothing of the keys before confirms the patch ...
    s.stays_at_key_read()
    assert swp_path.read_bytes() == level.swp
    # ... but the key itself does.
    s.play(confirmed(k, "\r"))
    assert_ended(s, 0)
    if not under_wine():
        # The program wrote no control sequence of its own (TERM is dumb).
        # Wine's console draws its screen with control sequences of its own.
        assert b"\x1b" not in s.raw
    assert_swp(swp_path, model_patch(level.swp, blocks, [12], 64, 64, index=pixels, bump=values), old_time)


def typed_ahead_echo(s, ahead, echo):
    """The terminal's echo of a key typed while a line is read: echo where
    it shows control characters as ^X, else the key itself. Wine's console
    reads the line itself and echoes nothing of the keys behind it."""
    if under_wine():
        return ""
    return echo if s.terminal_mode() & termios.ECHOCTL else ahead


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
    s.play(open_level(blocks, 12) + choose(blocks[12], ["o"], ["n"]) + [out(BMP_QUESTION), key("q")])
    # The path, Enter and one more key in one write, while the line is read:
    # the terminal echoes the key too.
    s.wait_mode(canonical=True)
    s.child.send("wall.bmp\r" + ahead)
    s.expected += "wall.bmp\n" + typed_ahead_echo(s, ahead, echo)
    # The typed-ahead key doesn't count: the offer stays and Enter takes it.
    s.play([out(BITMAP_LOADED + BUP_QUESTION + "wall.bup")])
    s.stays_at_key_read()
    s.play(take_default() + [out(BUMP_LOADED)] + patch_and_finish())
    assert_ended(s, 0)
    assert_swp(swp_path, model_patch(level.swp, blocks, [12], 64, 64, index=pixels, bump=values), old_time)


def test_echo_of_a_one_letter_answer_goes_to_the_terminal_not_to_standard_output(session_in, level_dir, tmp_path):
    # Standard output to a file, keys from the terminal.
    blocks = [Block(8, 4), Block(4, 2, mip_flag=1)]
    level = write_level(level_dir, blocks)
    play = level_dir / "play"
    pixels = index_pixels(8, 4)
    (play / "tile.bmp").write_bytes(bmp8(8, 4, pixels))
    swp_path = level_dir / "TestScene-130.swp"
    old_time = set_old_mtime(swp_path)
    stdout = tmp_path / "stdout.txt"
    shim = tmp_path / "redirect.sh"
    shim.write_text('#!/bin/sh\nexec "$@" > "%s"\n' % stdout)
    shim.chmod(0o755)

    s = session_in(play, [str(shim)] + runner() + [binary()])
    # "x" is refused, "y" taken.
    s.play(open_level(blocks, 0) + choose(blocks[0], [], ["x", "y"]) + give_bitmap("tile.bmp")
           + [out(BITMAP_LOADED)] + patch_and_finish(), output=stdout)
    assert s.end() == (0, None)
    assert stdout.read_bytes().decode("latin-1") == written_text(s.written)
    # The terminal shows the echoed answers and the typed lines, nothing else.
    assert_transcript(s, "0\nxytile.bmp\n")
    assert_swp(swp_path, model_patch(level.swp, blocks, [0, 1], 8, 4, index=pixels), old_time)


# Paths with letters outside ASCII ----------------------------------------------------
# On Windows standard input gives a typed answer in the console's input code
# page (437 under the Wine used here, whose ANSI code page is 1252), and the
# file is opened through the ANSI code page. The terminal sends UTF-8, which
# Wine's console turns into code page 437, and the program's output comes
# back as UTF-8.

def shown_by_program(text):
    """The program's own output of text as the user typed it. On Linux the
    bytes go through as they came. Under Wine they are the console's code
    page 437, which Wine's C runtime writes to the console as if each byte
    were the letter of that number (0x82 as U+0082, not as an e-acute)."""
    if not under_wine():
        return text.encode("utf-8").decode("latin-1")
    return text.encode("cp437").decode("latin-1").encode("utf-8").decode("latin-1")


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
    # The default is made of the answer as typed, and Enter opens it.
    s.play(greeting_and_pid_prompt() + dismiss_default(DEFAULT_PID, "..\\café.pid")
           + swp_prompt(shown_by_program("..\\café.swp")) + take_default() + texture_count(len(blocks))
           + ask_block("7", "z") + description(blocks, 7) + choose(blocks[7], [], ["n"])
           + give_bitmap("ríng.bmp") + [out(BITMAP_LOADED)] + patch_and_finish())
    assert_ended(s, 0)
    # The time stamp put back proves the file-time calls found the file too,
    # and the transcript without a flush warning that the flush did.
    assert_swp(swp_path, model_patch(before, blocks, [7], width, height, index=pixels), old_time)


def test_a_cursor_key_before_the_bitmap_path_does_not_confirm_the_patch(session_in, tmp_path):
    # Wine's console gives Left (ESC [ D from the terminal) as 224 and 75.
    play = make_demo(tmp_path)
    swp_path = tmp_path / "TestScene-130.swp"
    blocks = read_directory((tmp_path / "TestScene-130.pid").read_bytes())
    width, height, pixels = read_bmp((play / "ring.bmp").read_bytes())
    before = swp_path.read_bytes()
    old_time = set_old_mtime(swp_path)

    s = session_in(play)
    # No answer, not echoed (75 would be a 'K'): asked again once.
    s.play(open_level(blocks, 7) + [out(MIP_QUESTION), key("\x1b[D"), out(MIP_QUESTION), answer("n")]
           + give_bitmap("ring.bmp", dropped="\x1b[D") + [out(BITMAP_LOADED), out(CONFIRM)])
    s.stays_at_key_read(seconds=2)
    assert swp_path.read_bytes() == before
    s.play(confirmed())
    assert_ended(s, 0)
    assert_swp(swp_path, model_patch(before, blocks, [7], width, height, index=pixels), old_time)


@pytest.mark.parametrize("sequence", [
    pytest.param("\x1b[D", id="left-csi"),
    pytest.param("\x1b[1;5D", id="ctrl-left"),
    # SS3 takes no intermediate bytes: the blank ends it as a stray byte.
    pytest.param("\x1bO ", id="ss3-then-blank", marks=KEY_WINE_DOESNT_GIVE),
])
def test_a_key_in_the_same_write_after_a_whole_sequence_answers_the_question(session_in, tmp_path, sequence):
    # The sequence and the letter come in one write, so within the wait for
    # the rest of a sequence: the letter is a key of its own all the same.
    play = make_demo(tmp_path)
    swp_path = tmp_path / "TestScene-130.swp"
    blocks = read_directory((tmp_path / "TestScene-130.pid").read_bytes())
    width, height, pixels = read_bmp((play / "ring.bmp").read_bytes())
    before = swp_path.read_bytes()
    old_time = set_old_mtime(swp_path)

    s = session_in(play)
    s.play(open_level(blocks, 7) + [out(MIP_QUESTION)])
    s.wait_mode(canonical=False)
    s.child.send(sequence + "n")
    # No answer, unechoed, then 'n': asked again once, no mip levels.
    s.play([out(MIP_QUESTION + "n")] + give_bitmap("ring.bmp") + [out(BITMAP_LOADED)] + patch_and_finish())
    assert_ended(s, 0)
    assert_swp(swp_path, model_patch(before, blocks, [7], width, height, index=pixels), old_time)
