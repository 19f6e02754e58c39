"""How a run ends, however it ends: an ending signal (Ctrl-C, hang-up, kill,
quit) while a chain is written waits for the whole chain, the files closed and
the time put back; a write past the file-size limit is a failed write; at the
last wait everything is already in place; and a signal at a key wait sets the
terminal back before the process dies of it."""

import os
import resource
import signal
import sys
import termios
import time
from pathlib import Path

import pytest

from texloom_e2e import binary, runner, under_wine
from levelfiles import (Block, Level, bmp8, bmp_header, bmp_stride, bump_values, bup, directory, index_pixels,
                        model_patch, set_entry)
from texloom_e2e import (ALL_DONE, BITMAP_LOADED, BLOCK_PROMPT, BUMP_LOADED, CANT_OPEN_BMP, CLOSED, CONFIRM, CTRL_C,
                         DEFAULT_PID, ERASE, FILE_SIZE_LIMIT, LIBC_SHIM, NO_INPUT, OUT_OF_MEMORY, POSIX_SIGNALS,
                         SWP_AS_BEFORE, SWP_REPLACED, SYSTEM_CALLS, TEST_BITMAP, TIME_NOT_PUT_BACK, WRITE_CALLS, assert_died_of,
                         assert_ended, assert_interrupted, assert_swp, both_defaults, cant_write, choose, description,
                         failing_writes_command, give_bitmap, give_bump, greeting_and_pid_prompt, keep, key, limited,
                         line, open_level, out, plain_process, mtime_ns, set_old_mtime, texture_count,
                         traced, traced_calls, wine_cant_show, write_level, written_text)
from texloom_e2e import NOT_FLUSHED, with_shims



# A chain that takes seconds to write ---------------------------------------------
# One-pixel rows far apart: the patcher writes each row by itself. A block one
# pixel wide stays as it is when halved, so every entry of the chain is of the
# same size and the whole chain is written.
LONG_ROWS = 300_000
LONG_PITCH = 64
LONG_BLOCKS = 4


def long_chain(count=LONG_BLOCKS, rows=LONG_ROWS, pitch=LONG_PITCH):
    """A level of count 16-bit entries of 1 x rows, all one mip chain, laid
    out as build_level lays blocks out (old pixels a pattern of their own per
    block, padding 0xEE), built by whole runs of rows."""
    blocks = [Block(1, rows, 16, mip_flag=int(k > 0), pitch=pitch) for k in range(count)]
    swp = bytearray()
    for k, b in enumerate(blocks):
        swp += b"\xEE" * 8
        b.swp_offset = len(swp)
        # The pattern repeats every 256 rows.
        period = b"".join(bytes(((0x30 + r * 7 + k * 5) & 0xFF, (0x33 + r * 7 + k * 5) & 0xFF))
                          + b"\xEE" * (pitch - 2) for r in range(256))
        swp += (period * (rows // 256 + 1))[:(rows - 1) * pitch + 2]
    swp += b"\xEE" * 16
    return Level(blocks=blocks, pid=directory(blocks), swp=bytes(swp), offsets=[b.swp_offset for b in blocks])


@pytest.fixture
def long_level(level_dir):
    """The long chain in level_dir, its images in play/long.bmp and long.bup;
    gives (level, swp path, old time, the SWP bytes a complete patch leaves)."""
    level = long_chain()
    (level_dir / "TestScene-130.pid").write_bytes(level.pid)
    swp_path = level_dir / "TestScene-130.swp"
    swp_path.write_bytes(level.swp)
    index = index_pixels(1, LONG_ROWS)
    bump = bump_values(1, LONG_ROWS)
    (level_dir / "play" / "long.bmp").write_bytes(bmp8(1, LONG_ROWS, index))
    (level_dir / "play" / "long.bup").write_bytes(bup(bump))
    expected = model_patch(level.swp, level.blocks, range(LONG_BLOCKS), 1, LONG_ROWS, index=index, bump=bump)
    return level, swp_path, set_old_mtime(swp_path), expected


def confirm_long_patch(level):
    return (open_level(level.blocks, 0) + choose(level.blocks[0], ["o"], ["y"]) + give_bitmap("long.bmp")
            + [out(BITMAP_LOADED)] + give_bump(offered="long.bup") + [out(BUMP_LOADED), out(CONFIRM), key("k")])


def wait_for_writing(s, swp_path, level):
    """Waits until the first row of the chain has reached the file, then
    checks that the last row is still the old one: the chain is being
    written."""
    first = level.blocks[0]
    last = level.blocks[-1]
    last_row = last.swp_offset + (last.height - 1) * last.pitch
    fd = os.open(swp_path, os.O_RDONLY)
    try:
        s.wait_until(lambda: os.pread(fd, 2, first.swp_offset) != level.swp[first.swp_offset:first.swp_offset + 2],
                     "the chain to be written", step=0.001)
        assert os.pread(fd, 2, last_row) == level.swp[last_row:last_row + 2], "the chain was written too fast"
    finally:
        os.close(fd)


def plain_where_posix():
    """plain_process for a Linux run; Wine keeps the signals as it sets them."""
    return None if under_wine() else plain_process()


def send_ctrl_c(s):
    """The terminal is in line mode: Ctrl-C is its interrupt key, which it
    echoes as it is set up to; gives that echo."""
    echo = s.interrupt_echo()
    s.child.send(CTRL_C)
    return echo


def send(sig):
    def kill(s):
        os.kill(s.child.pid, sig)
        return ""
    return kill


@pytest.mark.parametrize("end, sig", [
    pytest.param(send_ctrl_c, signal.SIGINT, id="ctrl-c"),
    pytest.param(send(signal.SIGHUP), signal.SIGHUP, id="hang-up", marks=POSIX_SIGNALS),
    pytest.param(send(signal.SIGTERM), signal.SIGTERM, id="kill", marks=POSIX_SIGNALS),
    pytest.param(send(signal.SIGQUIT), signal.SIGQUIT, id="quit", marks=POSIX_SIGNALS),
])
def test_ending_while_the_chain_is_written_waits_for_the_whole_chain(session_in, level_dir, long_level, end, sig):
    level, swp_path, old_time, expected = long_level
    s = session_in(level_dir / "play", preexec_fn=plain_where_posix())
    s.play(confirm_long_patch(level))
    wait_for_writing(s, swp_path, level)
    s.expected += end(s)

    # Ended by the signal, once the work was done, before "All done!". Under
    # Wine Ctrl-C is held by the control handler, then the console's interrupt.
    if sig == signal.SIGINT:
        assert_interrupted(s)
    else:
        assert_died_of(s, sig)
    assert_swp(swp_path, expected, old_time)


def test_swp_moved_while_the_chain_is_written_is_rolled_back_and_said(session_in, level_dir, long_level):
    """The file being patched is renamed and another put at its path during
    the writes: the run can't report a patch of a file that isn't at the
    path, so the patch is rolled back in the file that was open and the run
    fails; the new file keeps its bytes and time."""
    level, swp_path, old_time, expected = long_level
    moved = level_dir / "moved.swp"
    s = session_in(level_dir / "play", preexec_fn=plain_where_posix())
    s.play(confirm_long_patch(level))
    wait_for_writing(s, swp_path, level)
    os.rename(swp_path, moved)
    swp_path.write_bytes(b"another level's swap file")
    newcomer = keep(swp_path)
    # A time of its own, unlike the one the patched file had.
    os.utime(swp_path, ns=(newcomer.mtime, newcomer.mtime - 86_400 * 10**9))
    newcomer.mtime = mtime_ns(swp_path)

    s.play([out(SWP_REPLACED), key("k")])
    assert_ended(s, 1)
    assert moved.read_bytes() == level.swp
    assert expected != level.swp
    newcomer.assert_unchanged()
    assert not os.path.exists(str(swp_path) + ".journal")


# A file-size limit ---------------------------------------------------------------
SIZE_LIMIT = 64 * 1024


@FILE_SIZE_LIMIT
def test_write_past_the_file_size_limit_fails_as_a_write(session_in, level_dir):
    # The SWP file is larger than the limit already; the block lies beyond it.
    blocks = [Block(16, 16, 8, swp_offset=2 * SIZE_LIMIT)]
    level = write_level(level_dir, blocks)
    swp_path = level_dir / "TestScene-130.swp"
    (level_dir / "play" / "tex.bmp").write_bytes(bmp8(16, 16, index_pixels(16, 16)))
    assert len(level.swp) > SIZE_LIMIT

    s = session_in(level_dir / "play", limited(SIZE_LIMIT), preexec_fn=plain_process())
    s.play(open_level(blocks, 0) + choose(blocks[0], [], ["n"]) + give_bitmap("tex.bmp")
           + [out(BITMAP_LOADED), out(CONFIRM), key("k"), out(cant_write(0) + SWP_AS_BEFORE), key("k")])
    assert_ended(s, 1)
    assert swp_path.read_bytes() == level.swp


# The last wait ---------------------------------------------------------------------
def small_chain():
    return [Block(8, 8, 8, pitch=12), Block(4, 4, 8, mip_flag=1, pitch=8), Block(2, 2, 8)]


def at_all_done(session_in, level_dir):
    """A run of a small chain up to the last wait; at that wait the SWP file
    is already patched and its time put back."""
    blocks = small_chain()
    level = write_level(level_dir, blocks)
    swp_path = level_dir / "TestScene-130.swp"
    pixels = index_pixels(8, 8)
    (level_dir / "play" / "tex.bmp").write_bytes(bmp8(8, 8, pixels))
    old_time = set_old_mtime(swp_path)
    expected = model_patch(level.swp, blocks, [0, 1], 8, 8, index=pixels)

    s = session_in(level_dir / "play", preexec_fn=plain_where_posix())
    s.play(open_level(blocks, 0) + choose(blocks[0], [], ["y"]) + give_bitmap("tex.bmp")
           + [out(BITMAP_LOADED), out(CONFIRM), key("k"), out(ALL_DONE)])
    if under_wine():
        time.sleep(1)  # no terminal mode to show the key read
    else:
        s.wait_mode(canonical=False)
    assert_swp(swp_path, expected, old_time)
    return s, swp_path, expected, old_time


@pytest.mark.parametrize("final", [
    pytest.param("k", id="key"),
    # Under Wine Ctrl-C at this wait is the console's event, taken as the key.
    pytest.param(CTRL_C, id="ctrl-c"),
])
def test_every_key_at_the_last_wait_ends_the_run_with_status_0(session_in, level_dir, final):
    s, swp_path, expected, old_time = at_all_done(session_in, level_dir)
    s.play([key(final), out(CLOSED)])
    assert_ended(s, 0)
    assert_swp(swp_path, expected, old_time)


@POSIX_SIGNALS
@pytest.mark.parametrize("sig", [
    pytest.param(signal.SIGHUP, id="hang-up"),
    pytest.param(signal.SIGTERM, id="kill"),
    pytest.param(signal.SIGQUIT, id="quit"),
])
def test_signal_at_the_last_wait_finds_everything_done(session_in, level_dir, sig):
    s, swp_path, expected, old_time = at_all_done(session_in, level_dir)
    os.kill(s.child.pid, sig)
    assert_died_of(s, sig)
    assert_swp(swp_path, expected, old_time)


@SYSTEM_CALLS
def test_swp_is_flushed_with_its_time_put_back_before_all_done(session_in, level_dir):
    """What is said at "All done!" holds by then: the blocks written, the
    file's time put back and the file flushed to the disk, in that order,
    all before "All done!" is written."""
    blocks = small_chain()
    write_level(level_dir, blocks)
    swp = level_dir / "TestScene-130.swp"
    (level_dir / "play" / "tex.bmp").write_bytes(bmp8(8, 8, index_pixels(8, 8)))
    log = level_dir / "calls.log"
    s = session_in(level_dir / "play", traced(log, WRITE_CALLS + ("utimensat", "fsync", "fdatasync")),
                   preexec_fn=plain_process())
    s.play(open_level(blocks, 0) + choose(blocks[0], [], ["y"]) + give_bitmap("tex.bmp")
           + [out(BITMAP_LOADED), out(CONFIRM), key("k")] + patch_end())
    assert_ended(s, 0)

    real = os.path.realpath(swp)
    calls = traced_calls(log)

    def first(found, what):
        at = next((i for i, call in enumerate(calls) if found(*call)), None)
        assert at is not None, "no %s among the calls:\n%s" % (what, log.read_text())
        return at

    last_write = max(i for i, (name, path, _) in enumerate(calls) if name in WRITE_CALLS and path == real)
    time_back = first(lambda name, path, entry: name == "utimensat" and "TestScene-130.swp" in entry,
                      "utimensat of the SWP file")
    flushed = first(lambda name, path, entry: name in ("fsync", "fdatasync") and path == real, "fsync of the SWP file")
    all_done = first(lambda name, path, entry: name in WRITE_CALLS and '"\\n\\nAll done!"' in entry,
                     'write of "All done!"')
    assert last_write < time_back < flushed < all_done, log.read_text()


def patch_end():
    return [out(ALL_DONE), key("k"), out(CLOSED)]


# failing: the run's write into the SWP file fails (and is put back); shims:
# what fails after the writes, by the Linux shims loaded into the program
# (TEXLOOM_TIMES_FAIL: setting the file's time, TEXLOOM_FLUSH_FAIL: the flush).
TIMES = "TEXLOOM_TIMES_FAIL"
FLUSH = "TEXLOOM_FLUSH_FAIL"


@LIBC_SHIM
@pytest.mark.parametrize("failing, shims", [
    pytest.param(False, [TIMES], id="time-patched"),
    pytest.param(True, [TIMES], id="time-write-failed"),
    pytest.param(False, [FLUSH], id="flush-patched"),
    pytest.param(True, [FLUSH], id="flush-write-failed"),
    pytest.param(False, [TIMES, FLUSH], id="time-and-flush-patched"),
])
def test_time_or_flush_that_fails_is_said(session_in, level_dir, monkeypatch, failing, shims):
    blocks = small_chain()
    level = write_level(level_dir, blocks)
    swp = level_dir / "TestScene-130.swp"
    pixels = index_pixels(8, 8)
    (level_dir / "play" / "tex.bmp").write_bytes(bmp8(8, 8, pixels))
    old_time = set_old_mtime(swp)

    if failing:
        monkeypatch.setenv("TEXLOOM_WRITES_FAIL_AFTER", "20")
    command = with_shims(failing_writes_command() if failing else [binary()], *shims)
    s = session_in(level_dir / "play", command, preexec_fn=plain_process())
    steps = (open_level(blocks, 0) + choose(blocks[0], [], ["y"]) + give_bitmap("tex.bmp")
             + [out(BITMAP_LOADED), out(CONFIRM), key("k")])
    # In the order of what they are about: the time is put back before the flush.
    warnings = (TIME_NOT_PUT_BACK if TIMES in shims else "") + (NOT_FLUSHED if FLUSH in shims else "")
    if failing:
        s.play(steps + [out(cant_write(0) + SWP_AS_BEFORE + warnings), key("k")])
        assert_ended(s, 1)
        assert swp.read_bytes() == level.swp
    else:
        s.play(steps + [out(warnings + ALL_DONE), key("k"), out(CLOSED)])
        assert_ended(s, 0)
        assert swp.read_bytes() == model_patch(level.swp, blocks, [0, 1], 8, 8, index=pixels)
    # A flush that fails leaves the time put back before it as it is.
    assert (mtime_ns(swp) == old_time) == (TIMES not in shims)


# The reader of the pipe that the program's output goes into: it passes the
# output on to the terminal and goes as soon as it has passed the confirming
# prompt, as `tee` would if it were ended there.
READER_GONE_AT_CONFIRM = """
import os, sys
seen = b""
while sys.argv[1].encode() not in seen:
    chunk = os.read(0, 4096)
    if not chunk:
        break
    os.write(1, chunk)
    seen += chunk
"""


def test_output_pipe_closed_before_the_confirming_key_lets_the_run_end_as_it_would(session_in, level_dir):
    """texloom | tee log, tee gone before the confirming key: the writes to
    the pipe fail and nothing else; the patch is written, the file's time put
    back and the run ends with status 0 at the last key."""
    blocks = small_chain()
    level = write_level(level_dir, blocks)
    swp = level_dir / "TestScene-130.swp"
    pixels = index_pixels(8, 8)
    (level_dir / "play" / "tex.bmp").write_bytes(bmp8(8, 8, pixels))
    old_time = set_old_mtime(swp)
    expected = model_patch(level.swp, blocks, [0, 1], 8, 8, index=pixels)

    command = ["bash", "-c", 'set -o pipefail; reader=$1 text=$2; shift 2; "$@" | "$0" -c "$reader" "$text"',
               sys.executable, READER_GONE_AT_CONFIRM, written_text(CONFIRM)] + runner() + [binary()]
    s = session_in(level_dir / "play", command, preexec_fn=plain_process())
    s.play(open_level(blocks, 0) + choose(blocks[0], [], ["y"]) + give_bitmap("tex.bmp")
           + [out(BITMAP_LOADED), out(CONFIRM), key("k")])
    # Nothing shows the rest: the last wait is found by the file, then the
    # terminal in key mode.
    s.wait_until(lambda: swp.read_bytes() == expected and mtime_ns(swp) == old_time, "the patch to be written")
    s.wait_mode(canonical=False)
    s.child.send("k")
    assert_ended(s, 0)
    assert_swp(swp, expected, old_time)


# Signals at the other key waits ------------------------------------------------------
@POSIX_SIGNALS
@pytest.mark.parametrize("sig", [
    pytest.param(signal.SIGTERM, id="kill"),
    pytest.param(signal.SIGHUP, id="hang-up"),
    pytest.param(signal.SIGQUIT, id="quit"),
    pytest.param(signal.SIGINT, id="interrupt-by-kill"),
])
@pytest.mark.parametrize("wait", [
    pytest.param("block-number-key", id="block-number-key"),
    pytest.param("confirming-key", id="confirming-key"),
])
def test_signal_at_a_key_wait_sets_the_terminal_back(session_in, level_dir, sig, wait):
    blocks = small_chain()
    write_level(level_dir, blocks)
    swp = keep(level_dir / "TestScene-130.swp")
    (level_dir / "play" / "tex.bmp").write_bytes(bmp8(8, 8, index_pixels(8, 8)))

    s = session_in(level_dir / "play", preexec_fn=plain_process())
    if wait == "block-number-key":
        s.play(both_defaults() + texture_count(len(blocks)) + [out(BLOCK_PROMPT)])
    else:
        s.play(open_level(blocks, 0) + choose(blocks[0], [], ["y"]) + give_bitmap("tex.bmp")
               + [out(BITMAP_LOADED), out(CONFIRM)])
    s.wait_mode(canonical=False)
    os.kill(s.child.pid, sig)
    assert_died_of(s, sig)
    swp.assert_unchanged()


# The terminal's quit and suspend keys ---------------------------------------------
# A key read takes the terminal out of line mode, signal keys and all; where
# Ctrl-C cancels, the terminal's quit key (VQUIT) still ends the run as SIGQUIT
# and its suspend key (VSUSP) still stops it, as they do while a line is read.
# At the waits where every key ends the run they are keys.
QUIT = "\x1c"  # Ctrl-\\, the terminal's quit key as it is set up
SUSPEND = "\x1a"  # Ctrl-Z
CTRL_X = "\x18"

# A Windows console has neither: Wine's console reads them as keys of its own.
TERMINAL_SIGNAL_KEYS = wine_cant_show("a terminal's quit and suspend keys are POSIX's; a Windows console has none")

JOB_SHELL = Path(__file__).with_name("job_shell.py")


def terminal_set_up(*changes):
    """A preexec_fn: plain_process, then each change applied to the
    terminal's mode (the list termios gives) or to the process, before
    texloom starts."""
    plain = plain_process()

    def prepare():
        plain()
        mode = termios.tcgetattr(0)
        for change in changes:
            change(mode)
        termios.tcsetattr(0, termios.TCSANOW, mode)
    return prepare


def character(which, code):
    def change(mode):
        mode[6][which] = bytes([code])
    return change


def disabled(which):
    def change(mode):
        mode[6][which] = bytes([os.fpathconf(0, "PC_VDISABLE")])
    return change


def no_signal_keys(mode):
    mode[3] &= ~termios.ISIG


def ignoring(sig):
    def change(mode):
        signal.signal(sig, signal.SIG_IGN)
    return change


def to_key_wait(s, blocks, wait):
    """Plays the dialogue up to the wait named and waits there in key mode."""
    if wait == "block-number-key":
        s.play(both_defaults() + texture_count(len(blocks)) + [out(BLOCK_PROMPT)])
    elif wait == "confirming-key":
        s.play(open_level(blocks, 0) + choose(blocks[0], [], ["y"]) + give_bitmap("tex.bmp")
               + [out(BITMAP_LOADED), out(CONFIRM)])
    elif wait == "error-wait":
        s.play(open_level(blocks, 0) + choose(blocks[0], [], ["y"]) + give_bitmap("missing.bmp")
               + [out(CANT_OPEN_BMP)])
    elif wait == "last-wait":
        s.play(open_level(blocks, 0) + choose(blocks[0], [], ["y"]) + give_bitmap("tex.bmp")
               + [out(BITMAP_LOADED), out(CONFIRM), key("k"), out(ALL_DONE)])
    else:
        raise ValueError(wait)
    s.wait_mode(canonical=False)


@pytest.fixture
def small_level(level_dir):
    """The small chain and its bitmap; gives (blocks, the kept SWP file, the
    SWP bytes the patch leaves)."""
    blocks = small_chain()
    level = write_level(level_dir, blocks)
    pixels = index_pixels(8, 8)
    (level_dir / "play" / "tex.bmp").write_bytes(bmp8(8, 8, pixels))
    swp = keep(level_dir / "TestScene-130.swp")
    return blocks, swp, model_patch(level.swp, blocks, [0, 1], 8, 8, index=pixels)


@TERMINAL_SIGNAL_KEYS
@pytest.mark.parametrize("wait", ["block-number-key", "confirming-key"])
@pytest.mark.parametrize("set_up, k", [
    pytest.param((), QUIT, id="ctrl-backslash"),
    pytest.param((character(termios.VQUIT, 0x18),), CTRL_X, id="quit-set-to-ctrl-x"),
])
def test_quit_key_at_a_key_wait_ends_the_run_as_sigquit(session_in, level_dir, small_level, wait, set_up, k):
    blocks, swp, _ = small_level
    s = session_in(level_dir / "play", preexec_fn=terminal_set_up(*set_up))
    to_key_wait(s, blocks, wait)
    s.key(k)
    assert_died_of(s, signal.SIGQUIT)
    swp.assert_unchanged()


@TERMINAL_SIGNAL_KEYS
@pytest.mark.parametrize("set_up, k, taken", [
    # The key itself confirms.
    pytest.param((character(termios.VQUIT, 0x18),), QUIT, True, id="ctrl-backslash-when-quit-is-ctrl-x"),
    pytest.param((disabled(termios.VQUIT),), QUIT, True, id="ctrl-backslash-when-quit-is-disabled"),
    pytest.param((disabled(termios.VQUIT), disabled(termios.VSUSP)), "\x00", True,
                 id="nul-when-quit-and-suspend-are-disabled"),
    pytest.param((disabled(termios.VSUSP),), SUSPEND, True, id="ctrl-z-when-suspend-is-disabled"),
    pytest.param((no_signal_keys,), QUIT, True, id="ctrl-backslash-without-signal-keys"),
    pytest.param((no_signal_keys,), SUSPEND, True, id="ctrl-z-without-signal-keys"),
    # No key: the wait goes on, as the terminal's own key does nothing then.
    pytest.param((ignoring(signal.SIGQUIT),), QUIT, False, id="ctrl-backslash-when-sigquit-is-ignored"),
    pytest.param((ignoring(signal.SIGTSTP),), SUSPEND, False, id="ctrl-z-when-sigtstp-is-ignored"),
    # Started straight in the terminal, the run is a process group of its
    # own with no parent in its session: the kernel drops stop signals there.
    pytest.param((), SUSPEND, False, id="ctrl-z-without-job-control"),
])
def test_a_signal_key_the_terminal_would_not_act_on_does_not_end_the_run(session_in, level_dir, small_level, set_up,
                                                                         k, taken):
    blocks, swp, expected = small_level
    s = session_in(level_dir / "play", preexec_fn=terminal_set_up(*set_up))
    to_key_wait(s, blocks, "confirming-key")
    s.key(k)
    if not taken:
        s.stays_at_key_read()
        swp.assert_unchanged()
        s.key("k")
    s.play([out(ALL_DONE), key("k"), out(CLOSED)])
    assert_ended(s, 0)
    assert_swp(swp.path, expected, swp.mtime)


@TERMINAL_SIGNAL_KEYS
@pytest.mark.parametrize("wait, status", [
    pytest.param("error-wait", 1, id="after-an-error"),
    pytest.param("last-wait", 0, id="after-all-done"),
])
@pytest.mark.parametrize("k", [pytest.param(QUIT, id="quit-key"), pytest.param(SUSPEND, id="suspend-key")])
def test_signal_keys_are_keys_where_every_key_ends_the_run(session_in, level_dir, small_level, wait, status, k):
    blocks, swp, expected = small_level
    # Under a job-control shell the suspend key could stop the run.
    s = session_in(level_dir / "play", [sys.executable, str(JOB_SHELL), str(level_dir / "events"), binary()],
                   preexec_fn=plain_process())
    to_key_wait(s, blocks, wait)
    s.key(k)
    if wait == "last-wait":
        s.play([out(CLOSED)])
    assert_ended(s, status)
    if wait == "last-wait":
        assert_swp(swp.path, expected, swp.mtime)
    else:
        swp.assert_unchanged()


def job_events(path):
    return path.read_text().splitlines() if path.exists() else []


def wait_event(s, path, event):
    """Waits until the job shell has written the event; gives its line."""
    found = []

    def written():
        found[:] = [e for e in job_events(path) if e.startswith(event)]
        return bool(found)
    s.wait_until(written, "the job shell to write %r (it wrote %r)" % (event, job_events(path)))
    return found[0]


def process_state(pid):
    """The state letter of /proc/PID/stat: T when stopped."""
    stat = Path("/proc/%d/stat" % pid).read_text()
    return stat[stat.rindex(")") + 2]


@TERMINAL_SIGNAL_KEYS
@pytest.mark.parametrize("wait", ["block-number-key", "confirming-key"])
def test_suspend_key_at_a_key_wait_stops_the_run_until_it_is_continued(session_in, level_dir, small_level, wait):
    blocks, swp, expected = small_level
    events = level_dir / "events"
    s = session_in(level_dir / "play", [sys.executable, str(JOB_SHELL), str(events), binary()],
                   preexec_fn=plain_process())
    to_key_wait(s, blocks, wait)
    job = int(wait_event(s, events, "started").split()[1])
    s.key(SUSPEND)
    wait_event(s, events, "stopped %d" % signal.SIGTSTP)
    assert process_state(job) == "T"
    # Stopped with the terminal back in line mode, as a shell wants it.
    lflag = s.terminal_mode()
    assert lflag & termios.ICANON and lflag & termios.ECHO and lflag & termios.ISIG, "stopped in key mode"
    swp.assert_unchanged()

    os.kill(job, signal.SIGCONT)
    wait_event(s, events, "continued")
    # The same wait again, in key mode, and nothing shown meanwhile.
    s.wait_mode(canonical=False)
    s.stays_at_key_read()
    swp.assert_unchanged()
    if wait == "block-number-key":
        s.play([key("x"), line("0")] + description(blocks, 0) + choose(blocks[0], [], ["y"])
               + give_bitmap("tex.bmp") + [out(BITMAP_LOADED), out(CONFIRM)])
    s.play([key("k"), out(ALL_DONE), key("k"), out(CLOSED)])
    assert_ended(s, 0)
    assert_swp(swp.path, expected, swp.mtime)


# Standard input that gives no answer -------------------------------------------------
def fed_by(shell_words):
    """The command that runs texloom with standard input as the shell words
    (where "$@" is texloom) set it up."""
    return ["/bin/sh", "-c", shell_words, "sh"] + runner() + [binary()]


AT_BLOCK_NUMBER = [out(BLOCK_PROMPT), key("x"), out(NO_INPUT), key("k")]

# Wine's console takes the terminal's keys through the standard input it was
# started with: with that redirected, no key reaches the program.
KEYS_WITH_STANDARD_INPUT_REDIRECTED = wine_cant_show(
    "Wine's console reads the terminal's keys through standard input; redirected, no key reaches the program")


@KEYS_WITH_STANDARD_INPUT_REDIRECTED
@pytest.mark.parametrize("stdin, dialogue", [
    # NULs without end: no digit, no line end to drop the answer's line at.
    pytest.param('exec "$@" < /dev/zero', AT_BLOCK_NUMBER, id="nuls-at-the-block-number"),
    # Blank lines without end: no answer after them.
    pytest.param('yes "" | exec "$@"', AT_BLOCK_NUMBER, id="blank-lines-at-the-block-number"),
    # A folder: every read fails, and the question would come at every key.
    pytest.param('exec "$@" < .', AT_BLOCK_NUMBER, id="read-error-at-the-block-number"),
    # A word without end, which would grow until memory runs out. The key
    # that dismissed the default is still pending and answers the error's
    # wait.
    pytest.param('exec "$@" < /dev/zero', [key("x"), out(ERASE * len(DEFAULT_PID) + NO_INPUT)],
                 id="nuls-at-a-typed-path"),
])
def test_standard_input_that_gives_no_answer_ends_the_run(session_in, level_dir, stdin, dialogue):
    blocks = small_chain()
    write_level(level_dir, blocks)
    swp = keep(level_dir / "TestScene-130.swp")
    s = session_in(level_dir / "play", fed_by(stdin), preexec_fn=plain_where_posix())
    steps = greeting_and_pid_prompt()
    if dialogue is AT_BLOCK_NUMBER:
        steps = both_defaults() + texture_count(len(blocks))
    s.play(steps + dialogue)
    assert_ended(s, 1)
    swp.assert_unchanged()


# Out of memory -----------------------------------------------------------------------
def built_with_address_sanitizer():
    return b"__asan_init" in Path(binary()).read_bytes()


# RLIMIT_AS is POSIX's, and Wine itself doesn't start within a small one.
MEMORY_LIMIT = wine_cant_show("RLIMIT_AS is POSIX's; Wine itself can't start within a small address space")
# AddressSanitizer's allocator ends the process itself when memory runs out:
# operator new never throws there.
SANITIZER_ALLOCATOR = pytest.mark.skipif(built_with_address_sanitizer(),
                                         reason="AddressSanitizer's operator new ends the process instead of "
                                                "throwing std::bad_alloc")
ADDRESS_SPACE = 128 << 20


def sparse_bitmap(path, width, height):
    """An 8-bit bitmap of width x height whose pixels the file system keeps
    as a hole: all 0, and next to no room on disk."""
    head = bmp_header(width, height)
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(len(head) + bmp_stride(width) * height)


@MEMORY_LIMIT
@SANITIZER_ALLOCATOR
def test_out_of_memory_ends_the_run_with_a_message(session_in, level_dir):
    blocks = small_chain()
    write_level(level_dir, blocks)
    # Block 0 claims twice the address space the run gets, for its pixels
    # alone, and the bitmap has its size: a bitmap larger than its block is
    # refused before it is read, this one has to be loaded. (The block lies
    # outside the SWP file, which is checked only at the confirming key.)
    huge = Block(16384, 2 * ADDRESS_SPACE // 16384, 8, pitch=16384, swp_offset=blocks[0].swp_offset)
    pid = level_dir / "TestScene-130.pid"
    pid.write_bytes(set_entry(pid.read_bytes(), 0, width=huge.width, height=huge.height, pitch=huge.pitch))
    blocks[0] = huge
    swp = keep(level_dir / "TestScene-130.swp")
    sparse_bitmap(level_dir / "play" / "huge.bmp", huge.width, huge.height)
    plain = plain_process()

    def limited():
        plain()
        resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))

    s = session_in(level_dir / "play", preexec_fn=limited)
    s.play(open_level(blocks, 0) + choose(blocks[0], [], ["n"]) + give_bitmap("huge.bmp")
           + [out(OUT_OF_MEMORY), key("k")])
    assert_ended(s, 1)
    swp.assert_unchanged()
    assert not (level_dir / "play" / TEST_BITMAP).exists()
