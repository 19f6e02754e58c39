"""The first half of a run, end to end: the greeting, the level's two files,
the block number and its description, and how the console takes keys, typed
answers and Ctrl-C on the way there.

Each dialogue is a list of steps (texloom_e2e.py); the whole transcript is
compared exactly at the end, and the SWP file must be byte for byte and to
the nanosecond of its last-write time what it was before: none of these runs
gets to the patch.
"""

import struct
import time

import pytest

from levelfiles import Block, build_level
from texloom_e2e import (BLOCK_PROMPT, CANT_OPEN_PID, CANT_OPEN_SWP, CTRL_C, CTRL_C_AS_A_KEY, DEFAULT_PID,
                         DEFAULT_SWP, ERASE, GREETING, INVALID_PID, NO_CONSOLE, PID_PROMPT,
                         assert_cancelled, assert_ended, assert_interrupted, assert_transcript,
                         ask_block, both_defaults, cancel_at_next_question, description, dismiss_default,
                         greeting_and_pid_prompt, keep, key, line_at_once, interrupt_typing, out,
                         run_without_terminal, swp_prompt, take_default, texture_count, write_level, written_text)


# Level files ------------------------------------------------------------------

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
    s.play(greeting_and_pid_prompt())
    s.wait_mode(canonical=False)
    assert_transcript(s)
    s.key(CTRL_C)
    assert_interrupted(s)


@pytest.mark.parametrize("pid_key, swp_key", [
    pytest.param("\r", "\r", id="enter-enter"),
    pytest.param("\n", "\r", id="ctrl-j-enter"),
    pytest.param("\r", "\n", id="enter-ctrl-j"),
])
def test_defaults_taken_open_the_level_beside_the_working_folder(session_in, level_dir, pid_key, swp_key):
    level = write_level(level_dir, four_blocks())
    swp = keep(level_dir / "TestScene-130.swp")
    s = session_in(level_dir / "play")
    s.play(greeting_and_pid_prompt() + take_default(pid_key) + swp_prompt() + take_default(swp_key)
           + texture_count(4) + ask_block("2") + description(level.blocks, 2)
           + cancel_at_next_question(level.blocks, 2))
    assert_cancelled(s, swp)


# Typed paths -----------------------------------------------------------------------

def test_dismissed_pid_default_key_is_drained_by_the_swp_prompt(session_in, level_dir):
    # The key that dismissed the PID default is pending; the SWP prompt's
    # drain takes it, so the SWP default waits for a key of its own (Enter).
    level = build_level(four_blocks())
    swp = keep(write_pid_swp(level_dir / "play" / "lvl" / "Scene.pid", level))
    s = session_in(level_dir / "play")
    s.play(greeting_and_pid_prompt() + dismiss_default(DEFAULT_PID, "lvl/Scene.pid", k="q")
           + swp_prompt("lvl/Scene.swp") + take_default() + texture_count(4) + ask_block("1")
           + description(level.blocks, 1) + cancel_at_next_question(level.blocks, 1))
    assert_cancelled(s, swp)


def test_dismissed_swp_default_key_is_the_key_before_the_block_number(session_in, level_dir):
    # Only the typed SWP file exists, so the default can't have been opened;
    # the dismissing key is then taken by the key read before the number,
    # which returns at once: the number is typed without another key press.
    level = write_level(level_dir, four_blocks())
    (level_dir / "TestScene-130.swp").rename(level_dir / "Other.swp")
    swp = keep(level_dir / "Other.swp")
    s = session_in(level_dir / "play")
    s.play(greeting_and_pid_prompt() + take_default() + swp_prompt()
           + dismiss_default(DEFAULT_SWP, "../Other.swp", k="7") + texture_count(4)
           + [out(BLOCK_PROMPT), line_at_once("3")] + description(level.blocks, 3)
           + cancel_at_next_question(level.blocks, 3))
    assert_cancelled(s, swp)


@pytest.mark.parametrize("typed, pid_file, swp_default", [
    pytest.param("sub\\Other.pid", "play/sub/Other.pid", "sub\\Other.swp", id="backslashes"),
    pytest.param("sub\\Other", "play/sub/Other", "sub\\Other.swp", id="no-dot"),  # ".swp" appended
    pytest.param("lvl.v2\\scene", "play/lvl.v2/scene", "lvl.swp", id="dot-in-folder"),  # cut at the folder's '.'
    pytest.param("..\\lvl\\Other", "lvl/Other", "..swp", id="dot-of-parent-folder"),  # the last '.' is in ".."
])
def test_typed_pid_path_with_backslashes_and_its_swp_default(session_in, level_dir, typed, pid_file, swp_default):
    level = build_level(four_blocks())
    pid_path = level_dir / pid_file
    pid_path.parent.mkdir(parents=True)
    pid_path.write_bytes(level.pid)
    swp_path = level_dir / "play" / swp_default.replace("\\", "/")
    swp_path.write_bytes(level.swp)
    swp = keep(swp_path)
    s = session_in(level_dir / "play")
    s.play(greeting_and_pid_prompt() + dismiss_default(DEFAULT_PID, typed) + swp_prompt(swp_default)
           + take_default() + texture_count(4) + ask_block("0") + description(level.blocks, 0)
           + cancel_at_next_question(level.blocks, 0))
    assert_cancelled(s, swp)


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


# pid: the PID file (None: missing); swp_there: whether the SWP file is there;
# before: the dialogue before the message; answer: the key that answers the
# error's wait.
@pytest.mark.parametrize("pid, swp_there, message, status, before, answer", [
    pytest.param(None, True, CANT_OPEN_PID, 1, [], "k", id="missing-pid"),
    pytest.param(None, True, CANT_OPEN_PID, 1, [], CTRL_C, id="missing-pid-ctrl-c", marks=CTRL_C_AS_A_KEY),
    pytest.param("magic 305", True, INVALID_PID, 2, [], " ", id="magic-305"),
    pytest.param("3 bytes", True, INVALID_PID, 2, [], "\r", id="pid-of-3-bytes"),
    pytest.param("empty", True, INVALID_PID, 2, [], "k", id="empty-pid"),
    pytest.param("magic only", True, INVALID_PID, 2, swp_prompt() + take_default(), "k",
                 id="header-after-magic-missing"),
    pytest.param("header cut at 15", True, INVALID_PID, 2, swp_prompt() + take_default(), CTRL_C,
                 id="header-cut-short", marks=CTRL_C_AS_A_KEY),
    pytest.param("valid", False, CANT_OPEN_SWP, 1, swp_prompt() + take_default(), "k", id="missing-swp"),
    pytest.param("valid", False, CANT_OPEN_SWP, 1, swp_prompt() + take_default(), CTRL_C,
                 id="missing-swp-ctrl-c", marks=CTRL_C_AS_A_KEY),
])
def test_open_error_waits_for_a_key_then_ends_with_its_status(session_in, level_dir, pid, swp_there, message,
                                                              status, before, answer):
    if pid is not None:
        (level_dir / "TestScene-130.pid").write_bytes(pid_bytes(pid))
    swp = None
    if swp_there:
        (level_dir / "TestScene-130.swp").write_bytes(build_level(four_blocks()).swp)
        swp = keep(level_dir / "TestScene-130.swp")
    s = session_in(level_dir / "play")
    s.play(greeting_and_pid_prompt() + take_default() + before + [out(message)])
    # After the message the run waits for its key; every key, Ctrl-C too, ends
    # it with the error's status.
    s.key(answer)
    assert_ended(s, status)
    if swp:
        swp.assert_unchanged()


def test_missing_pid_file(session_in, level_dir):
    s = session_in(level_dir / "play")
    s.play(greeting_and_pid_prompt() + take_default() + [out(CANT_OPEN_PID), key("k")])
    assert_ended(s, 1)


@pytest.mark.parametrize("files, dialogue, message, status", [
    pytest.param({}, dismiss_default(DEFAULT_PID, "nothere.pid"), CANT_OPEN_PID, 1, id="missing-pid"),
    pytest.param({"play/bad.pid": "magic 305"}, dismiss_default(DEFAULT_PID, "bad.pid"), INVALID_PID, 2,
                 id="invalid-pid"),
    pytest.param({"TestScene-130.pid": "valid"},
                 take_default() + swp_prompt() + dismiss_default(DEFAULT_SWP, "nothere.swp"), CANT_OPEN_SWP, 1,
                 id="missing-swp"),
])
def test_open_error_after_a_dismissed_default_takes_the_pending_key(session_in, level_dir, files, dialogue, message,
                                                                    status):
    # The key that dismissed the default is still pending, so the error's
    # wait returns at once and the run ends without another key press.
    for name, kind in files.items():
        (level_dir / name).write_bytes(pid_bytes(kind))
    (level_dir / "TestScene-130.swp").write_bytes(build_level(four_blocks()).swp)
    swp = keep(level_dir / "TestScene-130.swp")
    s = session_in(level_dir / "play")
    s.play(greeting_and_pid_prompt() + dialogue + [out(message)])
    assert_ended(s, status)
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


# blocks: makes the blocks; change_blocks, change_pid: what is changed in the
# blocks before the level is written, and in the PID bytes after; count: the
# texture count (None: the number of blocks); answer: the block number typed.
@pytest.mark.parametrize("blocks, change_blocks, change_pid, count, answer", [
    pytest.param(four_blocks, None, lambda level: level.pid[:-10], None, "3", id="wanted-entry-cut"),
    pytest.param(four_blocks, None, cut_pid(16 + 56 + 20), None, "2", id="walked-entry-cut"),
    pytest.param(four_blocks, None, None, 10, "6", id="fewer-entries-than-count"),
    pytest.param(four_blocks, entry_size(0, 0), None, None, "1", id="walked-entry-size-0"),
    pytest.param(four_blocks, entry_size(0, 55), None, None, "1", id="walked-entry-size-55"),
    pytest.param(four_blocks, entry_size(1, 0), None, None, "1", id="wanted-entry-size-0"),
    pytest.param(four_blocks, entry_size(1, 55), None, None, "1", id="wanted-entry-size-55"),
    pytest.param(list, None, None, 0, "7", id="no-entries-count-0"),  # every number accepted
])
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
    s.play(both_defaults() + texture_count(len(chosen) if count is None else count)
           + ask_block(answer) + [out(INVALID_PID), key("k")])
    assert_ended(s, 2)
    swp.assert_unchanged()


# Block numbers --------------------------------------------------------------------------

@pytest.mark.parametrize("last_depth, dropped_key, answers, chosen", [
    # one past the last, and far past it
    pytest.param(8, "x", ["10", "4294967295", "9"], 9, id="past-the-end-8-bit"),
    pytest.param(16, "x", ["10", "4294967295", "9"], 9, id="past-the-end-16-bit"),
    pytest.param(8, "x", ["-1", "8"], 8, id="minus-one"),  # -1 is 4294967295
    pytest.param(8, " ", ["+5"], 5, id="plus-sign"),
    pytest.param(8, "\r", ["4294967296"], 0, id="wraps"),  # counted modulo 2^32
    pytest.param(8, "x", ["abc", "3"], 3, id="not-a-number"),  # its line is dropped, asked again
    pytest.param(8, "x", ["abc 7", "x9", "4"], 4, id="not-a-number-twice"),
    pytest.param(8, "1", ["2"], 2, id="dropped-key"),  # the key before the number isn't part of it
])
def test_block_number_is_asked_until_valid(session_in, level_dir, last_depth, dropped_key, answers, chosen):
    level = write_level(level_dir, ten_blocks(last_depth))
    swp = keep(level_dir / "TestScene-130.swp")
    s = session_in(level_dir / "play")
    steps = both_defaults() + texture_count(10)
    for number in answers:
        steps += ask_block(number, dropped_key)
    steps += description(level.blocks, chosen) + cancel_at_next_question(level.blocks, chosen)
    s.play(steps)
    assert_cancelled(s, swp)


# Ctrl-C ------------------------------------------------------------------------------------

@pytest.mark.parametrize("dialogue", [
    pytest.param([], id="pid-default-key"),
    pytest.param(take_default() + swp_prompt(), id="swp-default-key"),
    pytest.param(take_default() + swp_prompt() + take_default() + texture_count(4) + [out(BLOCK_PROMPT)],
                 id="key-before-block-number"),
    pytest.param(take_default() + swp_prompt() + take_default() + texture_count(4) + ask_block("4")
                 + [out(BLOCK_PROMPT)], id="key-after-refused-number"),
])
def test_ctrl_c_at_a_key_wait_cancels_at_once(session_in, level_dir, dialogue):
    write_level(level_dir, four_blocks())
    swp = keep(level_dir / "TestScene-130.swp")
    s = session_in(level_dir / "play")
    s.play(greeting_and_pid_prompt() + dialogue + [key(CTRL_C)])
    assert_cancelled(s, swp)


@pytest.mark.parametrize("number", [
    pytest.param(2, id="what-to-replace-16-bit"),
    pytest.param(0, id="mip-question-8-bit"),
])
def test_ctrl_c_at_the_first_question_after_the_selection(session_in, level_dir, number):
    level = write_level(level_dir, four_blocks())
    swp = keep(level_dir / "TestScene-130.swp")
    s = session_in(level_dir / "play")
    s.play(both_defaults() + texture_count(4) + ask_block(str(number)) + description(level.blocks, number)
           + cancel_at_next_question(level.blocks, number))
    assert_cancelled(s, swp)


@pytest.mark.parametrize("dialogue, typed", [
    pytest.param([key("x"), out(ERASE * len(DEFAULT_PID))], "lvl\\Sce", id="pid-path"),
    pytest.param(take_default() + swp_prompt() + [key("x"), out(ERASE * len(DEFAULT_SWP))], "", id="swp-path"),
    pytest.param(take_default() + swp_prompt() + take_default() + texture_count(4) + [out(BLOCK_PROMPT), key("x")],
                 "1", id="block-number"),
])
def test_ctrl_c_while_an_answer_is_typed_is_the_terminals_interrupt(session_in, level_dir, dialogue, typed):
    write_level(level_dir, four_blocks())
    swp = keep(level_dir / "TestScene-130.swp")
    s = session_in(level_dir / "play")
    s.play(greeting_and_pid_prompt() + dialogue + [interrupt_typing(typed)])
    assert_cancelled(s, swp)


# No console ------------------------------------------------------------------------------------

@pytest.mark.parametrize("typed_ahead", [
    pytest.param(None, id="stdin-empty"),
    pytest.param("\n\n1\n", id="stdin-with-answers"),
])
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
    assert result.stdout.decode("latin-1") == written_text(GREETING + PID_PROMPT + DEFAULT_PID + NO_CONSOLE)
    assert took < 10, "took %.1f s" % took
    swp.assert_unchanged()
