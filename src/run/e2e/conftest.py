"""Drives the real texloom binary in a pseudo-terminal, as a person types.

TEXLOOM_BIN names the binary and TEXLOOM_DEMO the demo level writer;
TEXLOOM_RUNNER, when set, is a command (words separated by '|') that runs
them, such as Wine for the Windows build.
"""

import os
import re
import shutil
import subprocess
import termios
import time

import pexpect
import pytest

from levelfiles import build_level

TIMEOUT = 20

GREETING = ("Welcome to TEXLOOM v0.22!\n"
            "The fun way to temporarily replace textures in Trespasser!\n"
            "Press Ctrl-C at any time to cancel\n")
DEFAULT_PID = "..\\TestScene-130.pid"
DEFAULT_SWP = "..\\TestScene-130.swp"
ERASE = "\b \b"

# Escape sequences a console may wrap around output (Wine's does): CSI, OSC
# and two-character ones.
_ESCAPES = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[()][0-9A-Za-z]|\x1b[=>78]")


def runner():
    words = os.environ.get("TEXLOOM_RUNNER", "")
    return [w for w in words.split("|") if w]


def under_wine():
    return bool(runner())


def pytest_sessionstart(session):
    """Without the programs to drive nothing can be tested: refuse to start
    rather than report every test skipped."""
    missing = [name for name in ("TEXLOOM_BIN", "TEXLOOM_DEMO") if not os.environ.get(name)]
    if missing:
        raise pytest.UsageError(
            "%s not set: these tests drive the built programs; run them with ctest "
            "(ctest --preset linux -R e2e), which sets TEXLOOM_BIN and TEXLOOM_DEMO, or set them "
            "to build/linux/src/run/texloom and build/linux/tools/make_demo_level"
            % " and ".join(missing))


def binary():
    path = os.environ.get("TEXLOOM_BIN")
    if not path:
        pytest.fail("TEXLOOM_BIN isn't set")
    return path


# Cursor forward: Wine's console draws a line's trailing blanks this way.
_CURSOR_FORWARD = re.compile(rb"\x1b\[([0-9]*)C")


def make_demo(folder):
    """Writes the demo level into folder (texloom then starts in folder/play)."""
    demo = os.environ.get("TEXLOOM_DEMO")
    if not demo:
        pytest.fail("TEXLOOM_DEMO isn't set")
    subprocess.run(runner() + [demo, str(folder)], check=True, stdout=subprocess.DEVNULL, timeout=60)
    return folder / "play"


def normalise(raw):
    """The text as a person reads it: cursor-forward moves as the blanks they
    stand for, other escape sequences and carriage returns dropped (the
    terminal ends lines with "\\r\\n")."""
    text = _CURSOR_FORWARD.sub(lambda m: b" " * int(m.group(1) or b"1"), raw)
    return _ESCAPES.sub(b"", text).replace(b"\r", b"").decode("latin-1")


class Session:
    """One run of texloom in a pseudo-terminal."""

    def __init__(self, cwd):
        command = runner() + [binary()]
        self.child = pexpect.spawn(command[0], command[1:], cwd=str(cwd), timeout=TIMEOUT,
                                   dimensions=(50, 400), env=dict(os.environ, TERM="dumb"))
        self.raw = b""
        self.seen = 0  # how much of the transcript the waits have passed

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

    def wait_for(self, text, timeout=TIMEOUT):
        """Waits until the transcript shows text after what was waited for
        before."""
        deadline = time.monotonic() + timeout
        while True:
            at = self.transcript().find(text, self.seen)
            if at >= 0:
                self.seen = at + len(text)
                return
            if not self._read(0.05) or time.monotonic() > deadline:
                if self.transcript().find(text, self.seen) >= 0:
                    continue
                raise AssertionError("waited for %r; transcript so far:\n%r" % (text, self.transcript()))

    # Input ------------------------------------------------------------------
    def _mode(self):
        return termios.tcgetattr(self.child.child_fd)[3]

    def _wait_mode(self, canonical):
        # The program switches the terminal for each key read; a key sent
        # before that would be echoed and translated by the line discipline.
        deadline = time.monotonic() + TIMEOUT
        while bool(self._mode() & termios.ICANON) != canonical:
            if not self.child.isalive() or time.monotonic() > deadline:
                raise AssertionError("terminal never became %s; transcript:\n%r"
                                     % ("canonical" if canonical else "raw", self.transcript()))
            self._read(0.01)

    def key(self, k):
        """Presses one key while the program waits for a key."""
        if under_wine():
            time.sleep(0.4)
        else:
            self._wait_mode(canonical=False)
        self.child.send(k)

    def line(self, text):
        """Types a line of text and Enter while the program reads standard input."""
        if under_wine():
            time.sleep(0.4)
        else:
            self._wait_mode(canonical=True)
        self.child.send(text + "\r")

    def finish(self):
        """Waits for the end of the run; returns (exit status, signal)."""
        while self._read(0.2):
            pass
        self.child.wait()
        self.terminal_after = termios.tcgetattr(self.child.child_fd) if not under_wine() else None
        self.child.close()
        return self.child.exitstatus, self.child.signalstatus

    def close(self):
        if self.child.isalive():
            self.child.terminate(force=True)


@pytest.fixture
def session_in():
    """session_in(folder) starts texloom in that working folder."""
    sessions = []

    def start(cwd):
        s = Session(cwd)
        sessions.append(s)
        return s

    yield start
    for s in sessions:
        s.close()


@pytest.fixture
def level_dir(tmp_path):
    """A folder laid out as the defaults expect: the level files go in
    tmp_path, texloom starts in tmp_path/play."""
    play = tmp_path / "play"
    play.mkdir()
    return tmp_path


def write_level(folder, blocks, name="TestScene-130", **kwargs):
    level = build_level(blocks, **kwargs)
    (folder / (name + ".pid")).write_bytes(level.pid)
    (folder / (name + ".swp")).write_bytes(level.swp)
    return level


def mtime_ns(path):
    return os.stat(path).st_mtime_ns


def set_old_mtime(path):
    """Gives the file a last-write time well in the past with a nanosecond
    part, so a run that changed it or rounded it would show."""
    t = 1_500_000_000_123_456_789 if not under_wine() else 1_500_000_000_123_456_700
    os.utime(path, ns=(os.stat(path).st_atime_ns, t))
    return t


def run_without_terminal(cwd, stdin=subprocess.DEVNULL):
    """Runs texloom with no controlling terminal at all."""
    return subprocess.run(runner() + [binary()], cwd=str(cwd), stdin=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, start_new_session=True, timeout=60)
