"""The first half of a run, end to end: the greeting, the level's two files,
the block number and its description, and how the console takes keys, typed
answers and Ctrl-C on the way there.

Each dialogue is written as a list of steps: output the program must show
(waited for, then part of the expected transcript), keys pressed while it
waits for a key (not echoed), and lines typed while it reads standard input
(echoed by the terminal). The whole transcript is compared exactly at the
end, and the SWP file must be byte for byte and to the nanosecond of its
last-write time what it was before: none of these runs gets to the patch.
"""

import signal
import struct
import termios
import time
from dataclasses import dataclass
from pathlib import Path

import pytest

from conftest import (DEFAULT_PID, DEFAULT_SWP, ERASE, GREETING, TIMEOUT, mtime_ns, run_without_terminal,
                      set_old_mtime, under_wine, write_level)
from levelfiles import Block, build_level

CTRL_C = "\x03"

PID_PROMPT = "Enter path to PID file: "
SWP_PROMPT = "\nEnter path to SWP file for same level: "
BLOCK_PROMPT = "\nEnter block number of texture to replace: "
EIGHT_BIT = "\nNormal 8-bit paletted texture"
SIXTEEN_BIT = "\n16-bit bumpmapped texture. Warning! Only 64 colors available!\n"
# The first question after the selection: 16-bit blocks are asked what to
# replace, 8-bit ones go straight to the mip question.
WHAT_QUESTION = "\nReplace Texture, Bumpmap, or bOth? (t/b/o): "
MIPS_QUESTION = "\nAuto generate and replace MIPMaps? (Y/N): "

CANT_OPEN_PID = "\n ERROR! .. can't open PID file :P\n"
INVALID_PID = "\nERROR! not a valid PID file :P\n"
CANT_OPEN_SWP = "\n ERROR! .. can't open SWP file :P\n"
NO_CONSOLE = "\nERROR! no console to read keys from :P\n"


# Dialogue steps ---------------------------------------------------------------

def out(text):
    return ("out", text)


def key(k):
    return ("key", k)


def line(text):
    return ("line", text)


def line_at_once(text):
    """A line typed with no key press before it: the program must already be
    reading standard input, not waiting for a key."""
    return ("line_at_once", text)


def interrupt_typing(text):
    """Types text and then Ctrl-C while the program reads standard input."""
    return ("interrupt_typing", text)


def stays_reading_input(s, seconds=0.5):
    # A key read would switch the terminal to raw mode within this time.
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        lflag = termios.tcgetattr(s.child.child_fd)[3]
        assert lflag & termios.ICANON, "the program waits for a key; transcript:\n%r" % s.transcript()
        time.sleep(0.01)


def wait_for_mode(s, canonical):
    deadline = time.monotonic() + TIMEOUT
    while bool(termios.tcgetattr(s.child.child_fd)[3] & termios.ICANON) != canonical:
        assert time.monotonic() < deadline, "terminal mode unchanged; transcript:\n%r" % s.transcript()
        time.sleep(0.01)


def wait_until_key_read(s):
    wait_for_mode(s, canonical=False)


def wait_until_reading_input(s):
    wait_for_mode(s, canonical=True)


def interrupt_echo(s):
    # The terminal's own echo of the interrupt character, as it is set up.
    lflag = termios.tcgetattr(s.child.child_fd)[3]
    return "^C" if lflag & termios.ECHO and lflag & termios.ECHOCTL else ""


def play(s, steps):
    """Runs the steps in the session; returns the transcript they make."""
    expected = ""
    for kind, text in steps:
        if kind == "out":
            s.wait_for(text)
            expected += text
        elif kind == "key":
            s.key(text)
        elif kind == "line":
            s.line(text)
            expected += text + "\n"
        elif kind == "line_at_once":
            stays_reading_input(s)
            s.child.send(text + "\r")
            expected += text + "\n"
        elif kind == "interrupt_typing":
            wait_until_reading_input(s)
            # The text is echoed before Ctrl-C is sent: the interrupt flushes
            # echo the terminal hasn't written yet.
            s.child.send(text)
            s.wait_for(text)
            expected += text + interrupt_echo(s)
            s.child.send(CTRL_C)
        else:
            raise ValueError(kind)
    return expected


def end_of(s, timeout=TIMEOUT):
    """Waits for the run to end by itself; returns (exit status, signal)."""
    deadline = time.monotonic() + timeout
    while s.child.isalive():
        if time.monotonic() > deadline:
            raise AssertionError("the run didn't end; transcript:\n%r" % s.transcript())
        time.sleep(0.02)
    return s.finish()


def assert_interrupted(s, ended):
    status, sig = ended
    assert (status, sig) == (None, signal.SIGINT)
    lflag = s.terminal_after[3]
    assert lflag & termios.ICANON and lflag & termios.ECHO and lflag & termios.ISIG, \
        "terminal left in key mode"


# Dialogue pieces ----------------------------------------------------------------

def greeting_and_pid_prompt():
    return [out(GREETING + PID_PROMPT + DEFAULT_PID)]


def take_default(k="\r"):
    return [key(k), out("\n")]


def dismiss_default(default, typed, k="x"):
    """Dismisses the offered default with a key and types the answer: the
    offered text is wiped character by character, the key itself isn't shown."""
    return [key(k), out(ERASE * len(default)), line(typed)]


def swp_prompt(default=DEFAULT_SWP):
    return [out(SWP_PROMPT + default)]


def both_defaults():
    return greeting_and_pid_prompt() + take_default() + swp_prompt() + take_default()


def texture_count(count):
    return [out("\nFile contains %d textures. Valid numbers are between 0 and %d"
                % (count, (count - 1) % 2**32))]


def ask_block(answer, k="x"):
    """The block question: a key, dropped unechoed, then the typed number."""
    return [out(BLOCK_PROMPT), key(k), line(answer)]


def description(level, number):
    b = level.blocks[number]
    text = "\nBlock #: %d\nSize: %d x %d\nOffset into SWP: %d" % (number, b.width, b.height, b.swp_offset)
    return [out(text + (EIGHT_BIT if b.depth == 8 else SIXTEEN_BIT))]


def cancel_at_next_question(level, number):
    question = MIPS_QUESTION if level.blocks[number].depth == 8 else WHAT_QUESTION
    return [out(question), key(CTRL_C)]


# Level files ------------------------------------------------------------------

@dataclass
class KeptFile:
    """A file's bytes and (old, nanosecond-exact) last-write time before a run."""
    path: Path
    data: bytes
    mtime: int

    def assert_unchanged(self):
        assert self.path.read_bytes() == self.data, "%s was changed" % self.path.name
        assert mtime_ns(self.path) == self.mtime, "%s got a new last-write time" % self.path.name


def keep(path):
    mtime = set_old_mtime(path)
    return KeptFile(path, path.read_bytes(), mtime)


def four_blocks():
    # Both depths, a padded pitch and an entry longer than 56 bytes.
    return [Block(8, 4), Block(4, 2, mip_flag=1, entry_size=60), Block(6, 3, depth=16, pitch=16),
            Block(5, 5, pitch=8)]


def ten_blocks(last_depth):
    return [Block(4 + n, 2 + n % 3) for n in range(9)] + [Block(12, 7, depth=last_depth, pitch=28)]


def write_pid_swp(pid_path, level):
    pid_path.parent.mkdir(parents=True, exist_ok=True)
    pid_path.write_bytes(level.pid)
    swp_path = pid_path.with_suffix(".swp")
    swp_path.write_bytes(level.swp)
    return swp_path


# The greeting and the defaults -------------------------------------------------

def test_greeting_then_the_pid_prompt_offers_the_default(session_in, level_dir):
    write_level(level_dir, four_blocks())
    s = session_in(level_dir / "play")
    s.wait_for(GREETING + PID_PROMPT + DEFAULT_PID)
    wait_until_key_read(s)
    assert s.transcript() == GREETING + PID_PROMPT + DEFAULT_PID
    s.key(CTRL_C)
    assert_interrupted(s, end_of(s))


@pytest.mark.parametrize("pid_key, swp_key", [("\r", "\r"), ("\n", "\r"), ("\r", "\n")],
                         ids=["enter-enter", "ctrl-j-enter", "enter-ctrl-j"])
def test_defaults_taken_open_the_level_beside_the_working_folder(session_in, level_dir, pid_key, swp_key):
    level = write_level(level_dir, four_blocks())
    swp = keep(level_dir / "TestScene-130.swp")
    s = session_in(level_dir / "play")
    expected = play(s, greeting_and_pid_prompt() + take_default(pid_key) + swp_prompt() + take_default(swp_key)
                    + texture_count(4) + ask_block("2") + description(level, 2) + cancel_at_next_question(level, 2))
    assert_interrupted(s, end_of(s))
    assert s.transcript() == expected
    swp.assert_unchanged()


# Typed paths -----------------------------------------------------------------------

def test_dismissed_pid_default_key_is_drained_by_the_swp_prompt(session_in, level_dir):
    # The key that dismissed the PID default is pending; the SWP prompt's
    # drain takes it, so the SWP default waits for a key of its own (Enter).
    level = build_level(four_blocks())
    swp = keep(write_pid_swp(level_dir / "play" / "lvl" / "Scene.pid", level))
    s = session_in(level_dir / "play")
    expected = play(s, greeting_and_pid_prompt() + dismiss_default(DEFAULT_PID, "lvl/Scene.pid", k="q")
                    + swp_prompt("lvl/Scene.swp") + take_default() + texture_count(4) + ask_block("1")
                    + description(level, 1) + cancel_at_next_question(level, 1))
    assert_interrupted(s, end_of(s))
    assert s.transcript() == expected
    swp.assert_unchanged()


def test_dismissed_swp_default_key_is_the_key_before_the_block_number(session_in, level_dir):
    # Only the typed SWP file exists, so the default can't have been opened;
    # the dismissing key is then taken by the key read before the number,
    # which returns at once: the number is typed without another key press.
    level = write_level(level_dir, four_blocks())
    (level_dir / "TestScene-130.swp").rename(level_dir / "Other.swp")
    swp = keep(level_dir / "Other.swp")
    s = session_in(level_dir / "play")
    expected = play(s, greeting_and_pid_prompt() + take_default() + swp_prompt()
                    + dismiss_default(DEFAULT_SWP, "../Other.swp", k="7") + texture_count(4)
                    + [out(BLOCK_PROMPT), line_at_once("3")] + description(level, 3)
                    + cancel_at_next_question(level, 3))
    assert_interrupted(s, end_of(s))
    assert s.transcript() == expected
    swp.assert_unchanged()


@pytest.mark.parametrize("typed, pid_file, swp_default", [
    ("sub\\Other.pid", "play/sub/Other.pid", "sub\\Other.swp"),
    ("sub\\Other", "play/sub/Other", "sub\\Other.swp"),             # no '.': ".swp" appended
    ("lvl.v2\\scene", "play/lvl.v2/scene", "lvl.swp"),               # cut at the folder's '.'
    ("..\\lvl\\Other", "lvl/Other", "..swp"),                        # the last '.' is in ".."
], ids=["backslashes", "no-dot", "dot-in-folder", "dot-of-parent-folder"])
def test_typed_pid_path_with_backslashes_and_its_swp_default(session_in, level_dir, typed, pid_file, swp_default):
    level = build_level(four_blocks())
    pid_path = level_dir / pid_file
    pid_path.parent.mkdir(parents=True)
    pid_path.write_bytes(level.pid)
    swp_path = level_dir / "play" / swp_default.replace("\\", "/")
    swp_path.write_bytes(level.swp)
    swp = keep(swp_path)
    s = session_in(level_dir / "play")
    expected = play(s, greeting_and_pid_prompt() + dismiss_default(DEFAULT_PID, typed) + swp_prompt(swp_default)
                    + take_default() + texture_count(4) + ask_block("0") + description(level, 0)
                    + cancel_at_next_question(level, 0))
    assert_interrupted(s, end_of(s))
    assert s.transcript() == expected
    swp.assert_unchanged()


# Errors while the level is opened ------------------------------------------------

def pid_bytes(kind):
    if kind == "magic 305":
        return build_level(four_blocks(), magic=305).pid
    if kind == "3 bytes":
        return struct.pack("<I", 304)[:3]
    if kind == "empty":
        return b""
    if kind == "magic only":
        return struct.pack("<I", 304)
    if kind == "header cut at 15":
        return build_level(four_blocks()).pid[:15]
    return build_level(four_blocks()).pid


OPEN_ERRORS = [
    # name, PID file (None: missing), SWP file there, message, status, dialogue
    # before the message, the key that answers the error's wait
    ("missing-pid", None, True, CANT_OPEN_PID, 1, [], "k"),
    ("missing-pid-ctrl-c", None, True, CANT_OPEN_PID, 1, [], CTRL_C),
    ("magic-305", "magic 305", True, INVALID_PID, 2, [], " "),
    ("pid-of-3-bytes", "3 bytes", True, INVALID_PID, 2, [], "\r"),
    ("empty-pid", "empty", True, INVALID_PID, 2, [], "k"),
    ("header-after-magic-missing", "magic only", True, INVALID_PID, 2, swp_prompt() + take_default(), "k"),
    ("header-cut-short", "header cut at 15", True, INVALID_PID, 2, swp_prompt() + take_default(), CTRL_C),
    ("missing-swp", "valid", False, CANT_OPEN_SWP, 1, swp_prompt() + take_default(), "k"),
    ("missing-swp-ctrl-c", "valid", False, CANT_OPEN_SWP, 1, swp_prompt() + take_default(), CTRL_C),
]


@pytest.mark.parametrize("pid, swp_there, message, status, before, answer",
                         [row[1:] for row in OPEN_ERRORS], ids=[row[0] for row in OPEN_ERRORS])
def test_open_error_waits_for_a_key_then_ends_with_its_status(session_in, level_dir, pid, swp_there, message,
                                                              status, before, answer):
    if pid is not None:
        (level_dir / "TestScene-130.pid").write_bytes(pid_bytes(pid))
    swp = None
    if swp_there:
        (level_dir / "TestScene-130.swp").write_bytes(build_level(four_blocks()).swp)
        swp = keep(level_dir / "TestScene-130.swp")
    s = session_in(level_dir / "play")
    expected = play(s, greeting_and_pid_prompt() + take_default() + before + [out(message)])
    # After the message the run waits for its key; every key, Ctrl-C too, ends
    # it with the error's status.
    s.key(answer)
    assert end_of(s) == (status, None)
    assert s.transcript() == expected
    if swp:
        swp.assert_unchanged()


@pytest.mark.wine
def test_missing_pid_file(session_in, level_dir):
    s = session_in(level_dir / "play")
    expected = play(s, greeting_and_pid_prompt() + take_default() + [out(CANT_OPEN_PID), key("k")])
    status, _ = end_of(s, timeout=60 if under_wine() else TIMEOUT)
    assert status == 1
    assert s.transcript() == expected


@pytest.mark.parametrize("files, dialogue, message, status", [
    ({}, dismiss_default(DEFAULT_PID, "nothere.pid"), CANT_OPEN_PID, 1),
    ({"play/bad.pid": "magic 305"}, dismiss_default(DEFAULT_PID, "bad.pid"), INVALID_PID, 2),
    ({"TestScene-130.pid": "valid"}, take_default() + swp_prompt() + dismiss_default(DEFAULT_SWP, "nothere.swp"),
     CANT_OPEN_SWP, 1),
], ids=["missing-pid", "invalid-pid", "missing-swp"])
def test_open_error_after_a_dismissed_default_takes_the_pending_key(session_in, level_dir, files, dialogue, message,
                                                                    status):
    # The key that dismissed the default is still pending, so the error's
    # wait returns at once and the run ends without another key press.
    for name, kind in files.items():
        (level_dir / name).write_bytes(pid_bytes(kind))
    (level_dir / "TestScene-130.swp").write_bytes(build_level(four_blocks()).swp)
    swp = keep(level_dir / "TestScene-130.swp")
    s = session_in(level_dir / "play")
    expected = play(s, greeting_and_pid_prompt() + dialogue + [out(message)])
    assert end_of(s) == (status, None)
    assert s.transcript() == expected
    swp.assert_unchanged()


# Invalid directory entries ----------------------------------------------------------

def cut_pid(keep_bytes):
    def change(level):
        return level.pid[:keep_bytes]
    return change


def entry_size(number, size):
    def change(blocks):
        blocks[number].entry_size = size
    return change


ENTRY_ERRORS = [
    # name, blocks, change to the blocks, change to the PID bytes, texture count, answer
    ("wanted-entry-cut", four_blocks, None, lambda level: level.pid[:-10], None, "3"),
    ("walked-entry-cut", four_blocks, None, cut_pid(16 + 56 + 20), None, "2"),
    ("fewer-entries-than-count", four_blocks, None, None, 10, "6"),
    ("walked-entry-size-0", four_blocks, entry_size(0, 0), None, None, "1"),
    ("walked-entry-size-55", four_blocks, entry_size(0, 55), None, None, "1"),
    ("wanted-entry-size-0", four_blocks, entry_size(1, 0), None, None, "1"),
    ("wanted-entry-size-55", four_blocks, entry_size(1, 55), None, None, "1"),
    ("no-entries-count-0", list, None, None, 0, "7"),  # every number accepted
]


@pytest.mark.parametrize("blocks, change_blocks, change_pid, count, answer",
                         [row[1:] for row in ENTRY_ERRORS], ids=[row[0] for row in ENTRY_ERRORS])
def test_invalid_entry_ends_the_run_after_the_block_number(session_in, level_dir, blocks, change_blocks, change_pid,
                                                           count, answer):
    chosen = blocks()
    if change_blocks:
        change_blocks(chosen)
    level = write_level(level_dir, chosen, texture_count=count)
    if change_pid:
        (level_dir / "TestScene-130.pid").write_bytes(change_pid(level))
    swp = keep(level_dir / "TestScene-130.swp")
    s = session_in(level_dir / "play")
    expected = play(s, both_defaults() + texture_count(len(chosen) if count is None else count)
                    + ask_block(answer) + [out(INVALID_PID), key("k")])
    assert end_of(s) == (2, None)
    assert s.transcript() == expected
    swp.assert_unchanged()


# Block numbers --------------------------------------------------------------------------

@pytest.mark.parametrize("last_depth, dropped_key, answers, chosen", [
    (8, "x", ["10", "4294967295", "9"], 9),     # one past the last, and far past it
    (16, "x", ["10", "4294967295", "9"], 9),
    (8, "x", ["-1", "8"], 8),                   # -1 is 4294967295
    (8, " ", ["+5"], 5),
    (8, "\r", ["4294967296"], 0),               # counted modulo 2^32
    (8, "x", ["abc", "3"], 3),                  # not a number: its line is dropped, asked again
    (8, "x", ["abc 7", "x9", "4"], 4),
    (8, "1", ["2"], 2),                         # the key before the number isn't part of it
], ids=["past-the-end-8-bit", "past-the-end-16-bit", "minus-one", "plus-sign", "wraps", "not-a-number",
        "not-a-number-twice", "dropped-key"])
def test_block_number_is_asked_until_valid(session_in, level_dir, last_depth, dropped_key, answers, chosen):
    level = write_level(level_dir, ten_blocks(last_depth))
    swp = keep(level_dir / "TestScene-130.swp")
    s = session_in(level_dir / "play")
    steps = both_defaults() + texture_count(10)
    for answer in answers:
        steps += ask_block(answer, dropped_key)
    steps += description(level, chosen) + cancel_at_next_question(level, chosen)
    expected = play(s, steps)
    assert_interrupted(s, end_of(s))
    assert s.transcript() == expected
    swp.assert_unchanged()


# Ctrl-C ------------------------------------------------------------------------------------

KEY_WAITS = [
    ("pid-default-key", []),
    ("swp-default-key", take_default() + swp_prompt()),
    ("key-before-block-number", take_default() + swp_prompt() + take_default() + texture_count(4) + [out(BLOCK_PROMPT)]),
    ("key-after-refused-number", take_default() + swp_prompt() + take_default() + texture_count(4)
     + ask_block("4") + [out(BLOCK_PROMPT)]),
]


@pytest.mark.parametrize("dialogue", [row[1] for row in KEY_WAITS], ids=[row[0] for row in KEY_WAITS])
def test_ctrl_c_at_a_key_wait_cancels_at_once(session_in, level_dir, dialogue):
    write_level(level_dir, four_blocks())
    swp = keep(level_dir / "TestScene-130.swp")
    s = session_in(level_dir / "play")
    expected = play(s, greeting_and_pid_prompt() + dialogue + [key(CTRL_C)])
    assert_interrupted(s, end_of(s))
    assert s.transcript() == expected
    swp.assert_unchanged()


@pytest.mark.parametrize("number", [2, 0], ids=["what-to-replace-16-bit", "mip-question-8-bit"])
def test_ctrl_c_at_the_first_question_after_the_selection(session_in, level_dir, number):
    level = write_level(level_dir, four_blocks())
    swp = keep(level_dir / "TestScene-130.swp")
    s = session_in(level_dir / "play")
    expected = play(s, both_defaults() + texture_count(4) + ask_block(str(number)) + description(level, number)
                    + cancel_at_next_question(level, number))
    assert_interrupted(s, end_of(s))
    assert s.transcript() == expected
    swp.assert_unchanged()


@pytest.mark.parametrize("dialogue, typed", [
    ([key("x"), out(ERASE * len(DEFAULT_PID))], "lvl\\Sce"),
    (take_default() + swp_prompt() + [key("x"), out(ERASE * len(DEFAULT_SWP))], ""),
    (take_default() + swp_prompt() + take_default() + texture_count(4) + [out(BLOCK_PROMPT), key("x")], "1"),
], ids=["pid-path", "swp-path", "block-number"])
def test_ctrl_c_while_an_answer_is_typed_is_the_terminals_interrupt(session_in, level_dir, dialogue, typed):
    write_level(level_dir, four_blocks())
    swp = keep(level_dir / "TestScene-130.swp")
    s = session_in(level_dir / "play")
    expected = play(s, greeting_and_pid_prompt() + dialogue + [interrupt_typing(typed)])
    assert_interrupted(s, end_of(s))
    assert s.transcript() == expected
    swp.assert_unchanged()


# No console ------------------------------------------------------------------------------------

@pytest.mark.parametrize("typed_ahead", [None, "\n\n1\n"], ids=["stdin-empty", "stdin-with-answers"])
def test_without_a_terminal_the_run_ends_at_the_first_key_read(level_dir, tmp_path, typed_ahead):
    # Keys come from the console only: answers waiting on standard input
    # don't stand in for them.
    write_level(level_dir, four_blocks())
    swp = keep(level_dir / "TestScene-130.swp")
    stdin_path = tmp_path / "typed-ahead.txt"
    stdin_path.write_text(typed_ahead or "")
    started = time.monotonic()
    with open(stdin_path, "rb") as stdin:
        result = run_without_terminal(level_dir / "play", stdin=stdin)
    took = time.monotonic() - started
    assert result.returncode == 1
    assert result.stdout.decode("latin-1") == GREETING + PID_PROMPT + DEFAULT_PID + NO_CONSOLE
    assert took < 10, "took %.1f s" % took
    swp.assert_unchanged()
