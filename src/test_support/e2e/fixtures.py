"""The fixtures of the end-to-end tests, and the check that the programs to
drive are named (TEXLOOM_BIN, TEXLOOM_DEMO, TEXLOOM_VERSION: see "The
programs" in texloom_e2e.py). Everything else the tests share, the driver,
the program's texts and the checks, is in texloom_e2e.py.
"""

import os

import pexpect
import pytest

from texloom_e2e import Session, runner, under_wine


def pytest_sessionstart(session):
    """Without the programs to drive, or the version they greet with, nothing
    can be tested: refuse to start rather than report every test skipped or
    failed."""
    missing = [name for name in ("TEXLOOM_BIN", "TEXLOOM_DEMO", "TEXLOOM_VERSION") if not os.environ.get(name)]
    if missing:
        raise pytest.UsageError(
            "%s not set: these tests drive the built programs; run them with ctest "
            "(ctest --preset linux -R e2e), which sets TEXLOOM_BIN, TEXLOOM_DEMO and TEXLOOM_VERSION, "
            "or set them to build/linux/src/run/texloom, build/linux/tools/make_demo_level and the "
            "version in CMakeLists.txt's project()"
            % " and ".join(missing))


@pytest.fixture
def session_in():
    """session_in(folder) starts texloom in that working folder
    (session_in(folder, command): the command given)."""
    sessions = []

    def start(cwd, command=None, **options):
        s = Session(cwd, command, **options)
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


@pytest.fixture(scope="session", autouse=True)
def wine_console():
    """Under Wine, one cmd.exe in a terminal of its own for the whole
    session. Wine's console starts its desktop process at a program's first
    key, and that start waits for a service until it times out (3 to 10 s a
    program); while one console program keeps the desktop up, a key takes a
    tenth of a second."""
    if not under_wine():
        yield None
        return
    command = runner() + ["cmd.exe"]
    shell = pexpect.spawn(command[0], command[1:], timeout=60, dimensions=(50, 400), env=dict(os.environ, TERM="dumb"))
    shell.expect(">")
    shell.send("\r")  # its first key starts the desktop
    shell.expect(">")
    yield shell
    shell.send("exit\r")
    shell.expect(pexpect.EOF)
    shell.close()
