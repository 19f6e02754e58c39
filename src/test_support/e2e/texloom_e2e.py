"""Everything the end-to-end tests share: the program's texts, the driver
that runs texloom in a pseudo-terminal as a person types, the pieces of the
dialogue as steps, and the checks a run ends with.

One driver serves both builds. The Linux build writes to the terminal
directly; the Windows build runs under Wine, whose console redraws what the
program wrote (the wipe of a default comes as "cursor back N, erase to end
of line" instead of "\\b \\b", writes may be merged). So the driver waits on
what a screen shows, through the small screen model below, and at the end
compares the exact output on Linux and the screen under Wine.

A dialogue is a list of steps: out(text) is output the program must show
(waited for, then part of the expected transcript), key(k) a key pressed
while it waits for a key (not echoed), answer(k) a key it echoes, line(text)
a line typed while it reads standard input (echoed by the terminal).
Session.play runs the steps and builds the expected transcript.
"""

import os
import re
import resource
import shutil
import signal
import subprocess
import termios
import time
from dataclasses import dataclass
from pathlib import Path

import pexpect
import pytest

from levelfiles import NO_PALETTE, build_level, odd_blocks, palette_colours

TIMEOUT = 20


# The programs ----------------------------------------------------------------
# TEXLOOM_BIN names texloom, TEXLOOM_DEMO the demo level writer and
# TEXLOOM_EXPORT texloom-export; TEXLOOM_RUNNER, when set, is a command (words
# separated by '|') that runs them, such as Wine for the Windows build.
def runner():
    words = os.environ.get("TEXLOOM_RUNNER", "")
    return [w for w in words.split("|") if w]


def under_wine():
    return bool(runner())


def named_by(variable):
    """The path the environment variable names; the test fails without it."""
    path = os.environ.get(variable)
    if not path:
        pytest.fail("%s isn't set: run these tests with ctest" % variable)
    return path


def binary():
    return named_by("TEXLOOM_BIN")


def export_binary():
    return named_by("TEXLOOM_EXPORT")


def make_demo(folder):
    """Writes the demo level into folder (texloom then starts in folder/play)."""
    subprocess.run(runner() + [named_by("TEXLOOM_DEMO"), str(folder)], check=True, stdout=subprocess.DEVNULL,
                   timeout=60)
    return folder / "play"


# The program's texts -------------------------------------------------------
# The version is the project's, from CMake (conftest.py checks it is set).
GREETING = ("Welcome to TEXLOOM v%s!\n"
            "The fun way to temporarily replace textures in Trespasser!\n"
            "Press Ctrl-C at any time to cancel\n" % os.environ.get("TEXLOOM_VERSION", ""))
DEFAULT_PID = "..\\TestScene-130.pid"
DEFAULT_SWP = "..\\TestScene-130.swp"
ERASE = "\b \b"
CTRL_C = "\x03"

PID_PROMPT = "Enter path to PID file: "
SWP_PROMPT = "\nEnter path to SWP file for same level: "
BLOCK_PROMPT = "\nEnter block number of texture to replace: "
EIGHT_BIT = "\nNormal 8-bit paletted texture"
SIXTEEN_BIT = "\n16-bit bumpmapped texture. Warning! Only 64 colors available!\n"
KIND_QUESTION = "\nReplace Texture, Bumpmap, or bOth? (t/b/o): "
MIP_QUESTION = "\nAuto generate and replace MIPMaps? (Y/N): "
BMP_QUESTION = "\n\nEnter the BMP file to replace with (must have same dimentions and palette)\n: "
BUP_QUESTION = "\n\nEnter the BUP file to replace with (must have same dimentions)\n: "
BITMAP_LOADED = "\nBitmap Loaded."
BUMP_LOADED = "\nBumpmap Loaded."
CONFIRM = "\n\nPress any key to Patch SWP, or press Ctrl-C to chicken out..."
ALL_DONE = "\n\nAll done!"
CLOSED = "\n\n"
TEST_BITMAP = "TestBMP.bmp"

CANT_OPEN_PID = "\n ERROR! .. can't open PID file :P\n"
INVALID_PID = "\nERROR! not a valid PID file :P\n"
CANT_OPEN_SWP = "\n ERROR! .. can't open SWP file :P\n"
NO_CONSOLE = "\nERROR! no console to read keys from :P\n"
NO_INPUT = "\nERROR! can't read an answer from standard input :P\n"
OUT_OF_MEMORY = "\nERROR! out of memory :P\n"
CANT_OPEN_BMP = "\n ERROR! .. can't open BMP file :P\n"
NOT_A_BMP = "\nERROR! not a valid BMP file :P\n"
NOT_8_BIT = "\nERROR! Not an 8-bit paletted bitmap. :P \n"
BMP_SIZE = "\nERROR! BMP height and/or width don't match! :P\n"
CANT_OPEN_BUMP = "\n ERROR! .. can't open Bump file :P\n"
BUP_SIZE = "\nERROR! BUP height and/or width don't match! :P\n"
SWP_IS_PID = "\n ERROR! .. the SWP file is the PID file :P\n"
SWP_REPLACED = "\n ERROR! .. the SWP file was moved or replaced :P\n"
SWP_IN_USE = "\n ERROR! .. the SWP file is in use by another run :P\n"
PACKED_SOURCE = "\n ERROR! .. a packed SWP source: patch it with texloom-import :P\n"
CANT_CREATE = "\nFailure opening file!"


def outside(number):
    return "\nERROR! block %d lies outside the SWP file :P\n" % number


def bad_depth(number, depth):
    return "\nERROR! block %d has %d bits per pixel, not 8 or 16 :P\n" % (number, depth)


def cant_write(number):
    return "\nERROR! can't write block %d into the SWP file :P\n" % number


# What a run whose writes failed says of the SWP file, after cant_write, and
# what it says when the file's time couldn't be put back or the file couldn't
# be flushed to the disk.
SWP_AS_BEFORE = "\nThe SWP file is as it was before the run.\n"
SWP_NOT_PUT_BACK = "\nThe SWP file couldn't be put back as it was: restore it from your copy.\n"
TIME_NOT_PUT_BACK = "\nWARNING! the SWP file's time couldn't be put back :P\n"
NOT_FLUSHED = "\nWARNING! the SWP file couldn't be flushed to the disk :P\n"


# What Wine can't show --------------------------------------------------------
def wine_cant_show(reason):
    """Skips a case under Wine, by the name it is given here, for the reason."""
    return pytest.mark.skipif(under_wine(), reason=reason)


# Wine's console takes Ctrl-C at a key read as its own interrupt: key code 3
# never reaches the program, so the waits that take Ctrl-C as a key can't be
# shown, and the exit status after Ctrl-C is Wine's, not the program's.
CTRL_C_AS_A_KEY = wine_cant_show(
    "Wine's console turns Ctrl-C at a key read into its own interrupt; key code 3 never arrives")
# Wine doesn't draw a blank at the end of a line, so an echoed blank there
# doesn't show on its screen.
BLANK_AT_LINE_END = wine_cant_show("Wine's console doesn't draw a blank at the end of a line")
# Wine's console and C runtime don't give every terminal sequence to _getch
# as its key: F1 and F5 (ESC O P, ESC [ 15 ~) and ESC alone become key events
# that Wine's _getch drops (it returns neither 0 nor 27 for them), the Linux
# console's Home (ESC [ 1 ~) one without a key code, and its F1 (ESC [ [ A)
# Alt+'[', then '[' and 'A': three keys.
KEY_WINE_DOESNT_GIVE = wine_cant_show("Wine doesn't give this terminal sequence to _getch as one key")
# A Windows program gets no POSIX signals: a hang-up, kill or quit sent to
# Wine's process ends it in Wine, not through the program.
POSIX_SIGNALS = wine_cant_show(
    "a Windows program gets no POSIX signals; Wine's process takes SIGHUP, SIGTERM, SIGQUIT")
# A limit on the size of the files a process writes (RLIMIT_FSIZE, with
# SIGXFSZ at its default) is POSIX's: the case shows how the program itself
# meets SIGXFSZ.
FILE_SIZE_LIMIT = wine_cant_show("RLIMIT_FSIZE and SIGXFSZ are POSIX's; under Wine they meet Wine, not the program")
# strace shows a Linux program's system calls; under Wine it would show Wine's.
SYSTEM_CALLS = wine_cant_show("strace would show Wine's system calls, not the program's")
# A file system made in a mount namespace around the program: Wine's server,
# which opens the files for the program, lies outside it. (The test also
# traces the program's calls, which SYSTEM_CALLS can't show either.)
MOUNT_NAMESPACE = wine_cant_show("Wine's server opens the program's files, outside the mount namespace made "
                                 "around the program")
# A shim loaded with LD_PRELOAD replaces a C library call of a Linux program;
# under Wine it would replace Wine's.
LIBC_SHIM = wine_cant_show("an LD_PRELOAD shim replaces Wine's C library calls, not the program's")
# A Windows program has no FIFOs: Wine shows a FIFO to it as no file at all,
# so the refusal of a FIFO as "not a regular file" can't be shown.
FIFO = wine_cant_show("a Windows program has no FIFOs; Wine shows one to it as no file at all")


# Wine shows a symbolic link to a file as that file (only one to a folder as
# a reparse point), so a program under Wine can't tell the link from the file.
SYMLINK_TO_A_FILE = wine_cant_show("Wine shows a symbolic link to a file as the file itself, not as a reparse point")


# The screen ------------------------------------------------------------------
# CSI sequences (parameters, final byte), OSC, and the two-character ones.
_SEQUENCE = re.compile(rb"\x1b\[([0-?]*)[ -/]*([@-~])|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[()][0-9A-Za-z]"
                       rb"|\x1b[=>78]")
_TEXT = re.compile(rb"[^\x1b\b\r\n]+")


def _count(parameter):
    return int(parameter or b"1") or 1


def screen_lines(raw):
    """The lines a screen shows after raw: a line buffer that applies
    backspace, carriage return, line feed (which also returns, as the
    terminal is set up), cursor back (CSI n D) and forward (CSI n C) and
    erase to end of line (CSI K); other sequences are dropped. A blank that
    was written stays a blank; the cells a cursor move passed over or an
    erase cleared hold nothing."""
    lines = [""]
    col = 0
    at = 0
    while at < len(raw):
        byte = raw[at:at + 1]
        line = lines[-1]
        if byte == b"\x1b":
            m = _SEQUENCE.match(raw, at)
            if not m:
                at += 1  # a lone ESC, or a sequence not complete yet
                continue
            final = m.group(2)
            if final == b"D":
                col = max(0, col - _count(m.group(1)))
            elif final == b"C":
                col += _count(m.group(1))
            elif final == b"K" and m.group(1) in (b"", b"0"):
                lines[-1] = line[:col]
            at = m.end()
        elif byte == b"\b":
            col = max(0, col - 1)
            at += 1
        elif byte == b"\r":
            col = 0
            at += 1
        elif byte == b"\n":
            lines.append("")
            col = 0
            at += 1
        else:
            m = _TEXT.match(raw, at)
            text = m.group(0).decode("latin-1")
            line = line.ljust(col)
            lines[-1] = line[:col] + text + line[col + len(text):]
            col += len(text)
            at = m.end()
    return lines


def screen_text(lines):
    """The screen as text: each line without the blanks at its end."""
    return "\n".join(line.rstrip(" ") for line in lines)


def shows_so_far(actual, expected):
    """True when the screen lines actual show all of expected: the lines
    before its last the same, and its last line, blanks written at its end
    included, at the start of the line there (which may go on)."""
    if len(actual) < len(expected):
        return False
    *whole, last = expected
    if any(a.rstrip(" ") != e.rstrip(" ") for a, e in zip(actual, whole)):
        return False
    return actual[len(whole)].ljust(len(last))[:len(last)] == last


def normalise(raw):
    """The text of the output with escape sequences and carriage returns
    dropped (the terminal ends lines with "\\r\\n"); cursor-forward moves
    count as the blanks they pass over."""
    text = re.sub(rb"\x1b\[([0-9]*)C", lambda m: b" " * int(m.group(1) or b"1"), raw)
    return _SEQUENCE.sub(b"", text).replace(b"\r", b"").decode("latin-1")


# Dialogue steps ----------------------------------------------------------------
def echoed(text):
    """Typed text as the terminal echoes it: the keys send its UTF-8 bytes,
    which the transcript reads as Latin-1 (the same for ASCII)."""
    return text.encode("utf-8").decode("latin-1")


def out(text):
    return ("out", text)


def key(k):
    return ("key", k)


def answer(k):
    """A key at a one-letter question: the program echoes it (an echoed
    Enter is a carriage return, which the transcript drops)."""
    return ("answer", k)


def line(text):
    return ("line", text)


def line_at_once(text):
    """A line typed with no key press before it: the program must already be
    reading standard input, not waiting for a key."""
    return ("line_at_once", text)


def interrupt_typing(text):
    """Types text and then Ctrl-C while the program reads standard input."""
    return ("interrupt_typing", text)


# The driver ----------------------------------------------------------------------
def _file_text(path):
    return path.read_bytes().decode("latin-1") if path.exists() else ""


class Session:
    """One run of texloom in a pseudo-terminal."""

    def __init__(self, cwd, command=None, preexec_fn=None):
        """Starts texloom in the working folder cwd, or the command given;
        preexec_fn runs in the child before it starts (see plain_process)."""
        command = command or runner() + [binary()]
        self.child = pexpect.spawn(command[0], command[1:], cwd=str(cwd), timeout=TIMEOUT,
                                   dimensions=(50, 400), env=dict(os.environ, TERM="dumb"),
                                   preexec_fn=preexec_fn)
        self.raw = b""
        self.expected = ""  # what the steps played so far must have shown
        self.written = ""  # what they must have written to an output file (see play)
        self.seen = 0  # how much of the transcript wait_for has passed
        self.terminal_after = None

    # Output -----------------------------------------------------------------
    def _read(self, timeout):
        try:
            self.raw += self.child.read_nonblocking(65536, timeout=timeout)
            return True
        except pexpect.TIMEOUT:
            return True
        except pexpect.EOF:
            return False

    def transcript(self):
        return normalise(self.raw)

    def screen(self):
        return screen_lines(self.raw)

    def wait_until(self, ready, what, timeout=TIMEOUT, step=0.05):
        """Reads the output until ready() holds; fails, naming what it waited
        for, when the run ends or the time is up first."""
        deadline = time.monotonic() + timeout
        while not ready():
            ended = not self._read(step)
            if ended or time.monotonic() > deadline:
                if ready():
                    return
                raise AssertionError("%swaited for %s; transcript so far:\n%r\nscreen:\n%s"
                                     % ("the run ended; " if ended else "", what, self.transcript(),
                                        screen_text(self.screen())))

    def wait_for(self, text, timeout=TIMEOUT):
        """Waits until the transcript shows text after what was waited for
        before."""
        def found():
            at = self.transcript().find(text, self.seen)
            if at >= 0:
                self.seen = at + len(text)
            return at >= 0
        self.wait_until(found, repr(text), timeout)

    def wait_shown(self):
        """Waits until the screen shows everything expected so far."""
        expected = screen_lines(self.expected.replace("\n", "\r\n").encode("latin-1"))
        self.wait_until(lambda: shows_so_far(self.screen(), expected), "the screen to show %r" % self.expected[-80:])

    def running(self, before):
        """Fails at once, with all the run showed, when it has already ended:
        nothing it could still show or read will come (before: what the
        step waits for)."""
        if self.child.isalive():
            return
        while self._read(0.05):
            pass  # what is left
        raise AssertionError("the run ended before %s; transcript:\n%r\nscreen:\n%s"
                             % (before, self.transcript(), screen_text(self.screen())))

    # Input ------------------------------------------------------------------
    def terminal_mode(self):
        return termios.tcgetattr(self.child.child_fd)[3]

    def wait_mode(self, canonical):
        """Waits until the program has the terminal in line mode (reading
        standard input) or in key mode. It switches the terminal for each key
        read; a key sent before that would be echoed and translated by the
        line discipline. Under Wine its console holds the keys until they are
        read, and waiting for the prompt on the screen is enough."""
        what = "it read a line" if canonical else "it read a key"
        self.running(what)
        if under_wine():
            return
        deadline = time.monotonic() + TIMEOUT
        while bool(self.terminal_mode() & termios.ICANON) != canonical:
            self.running(what)
            if time.monotonic() > deadline:
                raise AssertionError("terminal never became %s; transcript:\n%r"
                                     % ("canonical" if canonical else "raw", self.transcript()))
            self._read(0.01)

    def stays_reading_input(self, seconds=0.5):
        """The program reads standard input and doesn't go on to a key read
        (which would switch the terminal to key mode within this time)."""
        self.running("it read a line")
        if under_wine():
            return
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.running("it read a line")
            assert self.terminal_mode() & termios.ICANON, \
                "the program waits for a key; transcript:\n%r" % self.transcript()
            time.sleep(0.01)

    def stays_at_key_read(self, seconds=0.6):
        """The program goes on waiting at a key read: it shows nothing more
        and keeps the terminal in key mode."""
        shown = len(self.raw)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self._read(0.02)
            assert self.child.isalive(), "the run ended; transcript:\n%r" % self.transcript()
            if not under_wine():
                assert not self.terminal_mode() & termios.ICANON, \
                    "the program left the key read; transcript:\n%r" % self.transcript()
        assert len(self.raw) == shown, "showed %r without a key" % self.raw[shown:]

    def key(self, k):
        """Presses one key while the program waits for a key."""
        self.wait_mode(canonical=False)
        self.child.send(k)

    def line(self, text):
        """Types a line of text and Enter while the program reads standard input."""
        self.wait_mode(canonical=True)
        self.child.send(text + "\r")

    def interrupt_echo(self):
        """The terminal's own echo of the interrupt character, as it is set
        up. Wine's console reads the line itself and draws nothing for it."""
        if under_wine():
            return ""
        lflag = self.terminal_mode()
        return "^C" if lflag & termios.ECHO and lflag & termios.ECHOCTL else ""

    def play(self, steps, output=None):
        """Runs the steps; returns the transcript the run must have shown.
        output: the file the program's standard output goes to, for a
        command that sends it there. out(text) then waits for the text in
        that file and adds it to what the file must hold (self.written, as
        the steps give it); the transcript holds only the terminal's echoes."""
        for kind, text in steps:
            if kind == "out" and output is not None:
                self.written += text
                want = written_text(self.written)
                self.wait_until(lambda: _file_text(output).startswith(want), "%r in %s" % (want[-80:], output.name))
            elif kind == "out":
                self.expected += text
                self.wait_shown()
            elif kind == "key":
                self.key(text)
            elif kind == "answer":
                self.key(text)
                self.expected += text.replace("\r", "")
            elif kind == "line":
                self.line(text)
                self.expected += echoed(text) + "\n"
            elif kind == "line_at_once":
                self.stays_reading_input()
                self.child.send(text + "\r")
                self.expected += echoed(text) + "\n"
            elif kind == "interrupt_typing":
                self.wait_mode(canonical=True)
                # The text is echoed before Ctrl-C is sent: the interrupt
                # flushes echo the terminal hasn't written yet.
                self.child.send(text)
                self.expected += echoed(text)
                self.wait_shown()
                self.expected += self.interrupt_echo()
                self.child.send(CTRL_C)
            else:
                raise ValueError(kind)
        return self.expected

    # The end ----------------------------------------------------------------
    def end(self, timeout=TIMEOUT):
        """Waits for the run to end by itself; returns (exit status, signal)."""
        deadline = time.monotonic() + timeout
        while self._read(0.05):
            if not self.child.isalive():
                continue  # read what is left
            if time.monotonic() > deadline:
                raise AssertionError("the run didn't end; transcript:\n%r" % self.transcript())
        self.child.wait()
        self.terminal_after = termios.tcgetattr(self.child.child_fd) if not under_wine() else None
        self.child.close()
        return self.child.exitstatus, self.child.signalstatus

    finish = end

    def close(self):
        if self.child.isalive():
            self.child.terminate(force=True)


def assert_transcript(s, expected=None):
    """The run showed exactly the expected transcript: on Linux the output
    itself, under Wine the screen its console drew."""
    expected = s.expected if expected is None else expected
    if under_wine():
        want = screen_lines(expected.replace("\n", "\r\n").encode("latin-1"))
        assert screen_text(s.screen()) == screen_text(want)
    else:
        assert s.transcript() == expected


def assert_ended(s, status, timeout=TIMEOUT):
    """The run ended by itself (within timeout) with the status, having shown
    what was expected."""
    assert s.end(timeout) == (status, None)
    assert_transcript(s)


def assert_died_of(s, sig):
    """The run was ended by the signal (a POSIX one): the process died of it,
    the terminal back in line mode, having shown what was expected."""
    assert s.end() == (None, sig)
    assert_terminal_restored(s)
    assert_transcript(s)


def assert_interrupted(s):
    """The run was cancelled by Ctrl-C as the console's interrupt ends a
    program: on Linux the process died of SIGINT and the terminal is back in
    line mode; under Wine (whose console gives Ctrl-C to the program as its
    event, not as the key 3) it ended with STATUS_CONTROL_C_EXIT, of which a
    Unix parent sees the low byte, and the screen shows the dialogue stopped
    where Ctrl-C was pressed."""
    if not under_wine():
        assert_died_of(s, signal.SIGINT)
        return
    status, sig = s.end()
    assert (status, sig) == (CONTROL_C_EXIT, None)
    assert_transcript(s)


# STATUS_CONTROL_C_EXIT, the status of a Windows console program ended by
# Ctrl-C, as a Unix parent sees it (its low byte).
CONTROL_C_EXIT = 0xC000013A & 0xFF


def assert_cancelled(s, *kept):
    """Cancelled by Ctrl-C after the dialogue played, the files as they were."""
    assert_interrupted(s)
    for k in kept:
        k.assert_unchanged()


# Files --------------------------------------------------------------------------
def write_level(folder, blocks, name="TestScene-130", **kwargs):
    level = build_level(blocks, **kwargs)
    (folder / (name + ".pid")).write_bytes(level.pid)
    (folder / (name + ".swp")).write_bytes(level.swp)
    return level


def mtime_ns(path):
    return os.stat(path).st_mtime_ns


def set_old_mtime(path):
    """Gives the file a last-write time well in the past with a nanosecond
    part, so a run that changed it or rounded it would show (Windows keeps
    times in units of 100 ns)."""
    t = 1_500_000_000_123_456_789 if not under_wine() else 1_500_000_000_123_456_700
    os.utime(path, ns=(os.stat(path).st_atime_ns, t))
    return t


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
    """Sets an old last-write time on the file and keeps it and the bytes."""
    mtime = set_old_mtime(path)
    return KeptFile(path, path.read_bytes(), mtime)


def written_text(text):
    """Text as the program's standard output puts it into a file or pipe: the
    Windows build's C runtime ends lines with "\r\n" there."""
    return text.replace("\n", "\r\n") if under_wine() else text


def run_without_terminal(cwd, stdin=subprocess.DEVNULL):
    """Runs texloom with no controlling terminal at all."""
    return subprocess.run(runner() + [binary()], cwd=str(cwd), stdin=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, start_new_session=True, timeout=60)


def run_plain(binary, cwd, *args, env=None, preexec_fn=None):
    """Runs a program without a terminal in cwd, standard input closed;
    (status, stdout, stderr), with the Windows build's line ends made plain.
    With env (a Linux test's own environment, a stand-in library loaded, say)
    the program runs as it is, not through the runner."""
    command = (runner() if env is None else []) + [binary] + list(args)
    for start in range(3):
        done = subprocess.run(command, cwd=str(cwd), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120, env=env, preexec_fn=preexec_fn)
        # Under load Wine now and then fails to start a program at all
        # (status 1, not a byte printed): such a start is tried again. The
        # programs print a line whenever they end with a status but 0.
        if not (under_wine() and done.returncode != 0 and not done.stdout and not done.stderr):
            break
    text = [s.decode("latin-1") for s in (done.stdout, done.stderr)]
    if under_wine():
        text = [t.replace("\r\n", "\n") for t in text]
    return done.returncode, text[0], text[1]


def export(cwd, *args, env=None, preexec_fn=None):
    """Runs texloom-export in cwd (run_plain)."""
    return run_plain(export_binary(), cwd, *args, env=env, preexec_fn=preexec_fn)


def run_import(cwd, *args, env=None):
    """Runs texloom-import in cwd (run_plain)."""
    return run_plain(named_by("TEXLOOM_IMPORT"), cwd, *args, env=env)


def joined(folder, name):
    """A file below folder as the programs print it."""
    return folder + ("\\" if under_wine() else "/") + name


# Dialogue pieces ------------------------------------------------------------------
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


def ask_block(number, k="x"):
    """The block question: a key, dropped unechoed, then the typed number."""
    return [out(BLOCK_PROMPT), key(k), line(number)]


def description(blocks, number):
    b = blocks[number]
    text = "\nBlock #: %d\nSize: %d x %d\nOffset into SWP: %d" % (number, b.width, b.height, b.swp_offset)
    return [out(text + (EIGHT_BIT if b.depth == 8 else SIXTEEN_BIT))]


def open_level(blocks, number, count=None):
    """Enter at both path prompts, a key taken and dropped, then the block
    number, and the block's description."""
    count = len(blocks) if count is None else count
    return (both_defaults() + texture_count(count) + ask_block(str(number), "z")
            + description(blocks, number))


def first_question(block):
    """The first question after the selection: 16-bit blocks are asked what
    to replace, 8-bit ones go straight to the mip question."""
    return MIP_QUESTION if block.depth == 8 else KIND_QUESTION


def cancel_at_next_question(blocks, number):
    return [out(first_question(blocks[number])), key(CTRL_C)]


def choose(block, kind_keys, mip_keys):
    """Presses the keys in turn at the questions; all but the last of each
    list are refused, so the question comes again."""
    steps = []
    if block.depth != 8:
        for k in kind_keys:
            steps += [out(KIND_QUESTION), answer(k)]
    for k in mip_keys:
        steps += [out(MIP_QUESTION), answer(k)]
    return steps


def give_bitmap(path, dropped="q"):
    return [out(BMP_QUESTION), key(dropped), line(path)]


def give_bump(offered=None, typed=None, dropped="q"):
    """Takes the offered path with Enter (typed None), or types a path: over
    the offered one (a key wipes it) or after a key taken and dropped."""
    steps = [out(BUP_QUESTION + (offered or ""))]
    if offered is not None and typed is None:
        return steps + take_default()
    if offered is not None:
        return steps + dismiss_default(offered, typed, k="z")
    return steps + [key(dropped), line(typed)]


def patch_and_finish(confirm="k", final="k"):
    return [out(CONFIRM), key(confirm), out(ALL_DONE), key(final), out(CLOSED)]


def assert_swp(path, expected, old_time):
    """The SWP file holds exactly the expected bytes, and its last-write time
    is the one set before the run."""
    data = path.read_bytes()
    assert len(data) == len(expected)
    if data != expected:
        first = next(i for i in range(len(data)) if data[i] != expected[i])
        pytest.fail("SWP file differs from the model from byte %d on" % first)
    assert mtime_ns(path) == old_time


def plain_process():
    """A preexec_fn for Session: the signals that Python ignores (SIGXFSZ,
    SIGPIPE) back at their default actions, which the pseudo-terminal's fork
    would otherwise pass on; and no core files (SIGQUIT would leave one)."""
    def prepare():
        for sig in (signal.SIGXFSZ, signal.SIGPIPE):
            signal.signal(sig, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    return prepare


def limited(limit, command=None):
    """The command (texloom by default) with a limit on the size of the
    files it writes, set by prlimit on the program alone (RLIMIT_FSIZE: a
    write that would end past the limit fails). Not for Wine, which would
    meet the limit itself: such tests are marked FILE_SIZE_LIMIT."""
    assert not under_wine(), "a file-size limit applies to Wine's processes, not to the program alone"
    return ["prlimit", "--fsize=%d" % limit] + (command or [binary()])


def asan_options(option):
    """ASAN_OPTIONS as the tests run with it, and the option."""
    return ":".join(o for o in (os.environ.get("ASAN_OPTIONS"), option) if o)


# texloom with writes or file times that fail --------------------------------------
def failing_writes_command():
    """texloom whose writes into the SWP file fail after the bytes that
    TEXLOOM_WRITES_FAIL_AFTER says (see failing_writes.cpp)."""
    return runner() + [named_by("TEXLOOM_FAILING_WRITES")]


def with_shims(command, *variables):
    """The command with the Linux shims that the variables name loaded into
    it with LD_PRELOAD: TEXLOOM_TIMES_FAIL (setting a file's times fails),
    TEXLOOM_FLUSH_FAIL (the flush of a file to the disk fails)."""
    assert not under_wine(), "the shim would be loaded into Wine, not into the program"
    shims = [named_by(variable) for variable in variables]
    # A sanitizer's runtime wants to be loaded first; here the shims are.
    return (["env", "LD_PRELOAD=" + ":".join(shims),
             "ASAN_OPTIONS=" + asan_options("verify_asan_link_order=0")] + command)


# Tracing the program's system calls (Linux) ------------------------------------
def traced(log, calls, command=None):
    """The command (texloom by default) under strace, which logs the calls
    named, with the path of each file descriptor, into log (a Path). Not for
    Wine, whose calls are its own."""
    assert not under_wine(), "strace would trace Wine's calls, not the program's"
    if shutil.which("strace") is None:
        pytest.fail("strace isn't installed (scripts/install-deps installs it)")
    # LeakSanitizer can't work under ptrace: a sanitizer build traced goes without it.
    asan = asan_options("detect_leaks=0")
    return (["strace", "-f", "-qq", "-y", "-s", "64", "-o", str(log), "-e", "trace=" + ",".join(calls),
             "-E", "ASAN_OPTIONS=" + asan] + (command or [binary()]))


WRITE_CALLS = ("write", "writev", "pwrite64", "pwritev")


def traced_calls(log):
    """The calls in the log, in order: (name, the path of the first
    argument's file descriptor or None, the whole line)."""
    calls = []
    for entry in log.read_text().splitlines():
        m = re.match(r"\d+\s+(\w+)\((?:-?\d+<([^>]*)>)?", entry)
        if m:
            calls.append((m.group(1), m.group(2), entry))
    return calls


def writes_into(log, path):
    """The write calls the log shows on the file at path."""
    real = os.path.realpath(path)
    return [entry for name, fd_path, entry in traced_calls(log) if name in WRITE_CALLS and fd_path == real]


def assert_terminal_restored(s):
    """After s.finish(): the terminal is back in line mode, with echo and
    the terminal's own signal keys."""
    lflag = s.terminal_after[3]
    assert lflag & termios.ICANON and lflag & termios.ECHO and lflag & termios.ISIG, \
        "the terminal was left in key mode"


# The palettes of palette_level: a whole one, one of 40 colours (so that some
# of the blocks' indices have no colour of it) and one of 256 for a 16-bit
# block, of which it reaches 0 to 63.
PALETTES = [palette_colours(256, 1), palette_colours(40, 2), palette_colours(256, 3)]


def palette_level(level_dir):
    """odd_blocks in a directory laid out as the game writes it, each
    with a palette of its own (the last with none)."""
    blocks = odd_blocks()
    for block, palette in zip(blocks, [0, 1, 2, 1, NO_PALETTE]):
        block.palette = palette
    blocks[0].transparent = 1
    blocks[2].bump_map = 1
    return scrambled(level_dir, write_level(level_dir, blocks, swp_tail=0, palettes=PALETTES))


def scrambled(level_dir, level):
    """The level with other bytes in its SWP file: bits set in every word,
    index bits 64 and above among the 8-bit bytes, so that nothing an export
    drops or a patch adds can hide."""
    swp = bytearray(level.swp)
    for i in range(len(swp)):
        swp[i] = (swp[i] * 5 + i * 13 + 0x81) & 0xFF
    (level_dir / "TestScene-130.swp").write_bytes(bytes(swp))
    level.swp = bytes(swp)
    return level


def rename_shim(fails=None, raises=None, mkdir_puts=None):
    """The environment that loads the rename stand-in: renames whose source's
    name matches one of fails (':'-separated fnmatch patterns) fail; after one
    that matches raises the process gets SIGTERM; into each folder the
    program makes, a file named mkdir_puts is put at once."""
    shim = os.environ.get("TEXLOOM_RENAME_SHIM")
    if not shim:
        pytest.fail("TEXLOOM_RENAME_SHIM isn't set: these tests run from CTest")
    env = dict(os.environ, LD_PRELOAD=shim)
    # The sanitizers' runtime then isn't the first library loaded.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    if fails:
        env["TEXLOOM_TEST_RENAME_FAILS"] = fails
    if raises:
        env["TEXLOOM_TEST_RENAME_RAISES"] = raises
    if mkdir_puts:
        env["TEXLOOM_TEST_MKDIR_PUTS"] = mkdir_puts
    return env
