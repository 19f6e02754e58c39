"""texloom-export: a block (and its mip chain) written out as the BMP and BUP
files texloom takes in, the round trip through texloom that leaves the SWP
file as it was, the command line, and every kind of bad input.

TEXLOOM_EXPORT names the binary. Every run checks the exit status, standard
output and standard error whole, the files written (and that nothing else
is), and that the level's files kept their bytes and times.
"""

import os
import re
import resource
import signal
import struct
import subprocess

import pytest

from conftest import runner, under_wine
from levelfiles import Block, grey_copy
from texloom_e2e import (BITMAP_LOADED, BUMP_LOADED, FIFO, GREETING, assert_ended, choose, give_bitmap, give_bump,
                         mtime_ns, open_level, out, patch_and_finish, set_old_mtime, write_level)

USAGE = "usage: texloom-export [--chain] [--out DIR] [--force] LEVEL.pid LEVEL.swp BLOCK\n"
PID = "../TestScene-130.pid"
SWP = "../TestScene-130.swp"
PREFIX = "texloom-export: "
INVALID_PID = PREFIX + PID + " is not a valid PID file: "


def export_binary():
    path = os.environ.get("TEXLOOM_EXPORT")
    if not path:
        pytest.fail("TEXLOOM_EXPORT isn't set: these tests run from CTest")
    return path


def export(cwd, *args, preexec_fn=None):
    """Runs texloom-export in cwd; (status, stdout, stderr), with the Windows
    build's line ends made plain."""
    done = subprocess.run(runner() + [export_binary()] + list(args), cwd=str(cwd), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60, preexec_fn=preexec_fn)
    text = [s.decode("latin-1") for s in (done.stdout, done.stderr)]
    if under_wine():
        text = [t.replace("\r\n", "\n") for t in text]
    return done.returncode, text[0], text[1]


def joined(folder, name):
    """A file name as the program prints it below --out folder."""
    return folder + ("\\" if under_wine() else "/") + name


# The model: what a block holds ---------------------------------------------------
def block_words(swp, block):
    """The block's pixels in row order: bytes (8-bit) or words (16-bit)."""
    size = block.depth // 8
    values = []
    for r in range(block.height):
        row = block.swp_offset + r * block.pitch
        for c in range(block.width):
            at = row + c * size
            values.append(swp[at] if size == 1 else swp[at] | swp[at + 1] << 8)
    return values


def expected_files(swp, number, block, folder=None):
    """{file name: bytes} and the lines printed for the block's export."""
    name = (lambda n: joined(folder, n)) if folder else (lambda n: n)
    words = block_words(swp, block)
    size = "%d x %d" % (block.width, block.height)
    if block.depth == 8:
        return ({"%d.bmp" % number: grey_copy(block.width, block.height, words)},
                ["%s: %s, palette indices" % (name("%d.bmp" % number), size)])
    index = [w >> 10 for w in words]
    bump = [w & 0x3FF for w in words]
    return ({"%d.bmp" % number: grey_copy(block.width, block.height, index),
             "%d.bup" % number: struct.pack("<%dH" % len(bump), *bump)},
            ["%s: %s, palette indices (bits 15 to 10)" % (name("%d.bmp" % number), size),
             "%s: %s, bump values (bits 9 to 0)" % (name("%d.bup" % number), size)])


def files_in(folder):
    return {p.name: p.read_bytes() for p in folder.iterdir() if p.is_file()}


class LevelFiles:
    """The level's files as they were before a run, times set in the past."""

    def __init__(self, level_dir):
        self.paths = [level_dir / "TestScene-130.pid", level_dir / "TestScene-130.swp"]
        for p in self.paths:
            if p.is_file():
                set_old_mtime(p)
        self.before = [self._state(p) for p in self.paths]

    @staticmethod
    def _state(p):
        if not p.is_file():
            return None
        st = os.stat(p)
        return p.read_bytes(), st.st_mtime_ns, st.st_ctime_ns

    def assert_untouched(self):
        """Bytes, last-write time and change time as they were: the files
        were only read."""
        assert [self._state(p) for p in self.paths] == self.before


def odd_blocks():
    """8- and 16-bit blocks, contiguous and padded, of odd sizes, and a
    1 x 1 block at the very end of the SWP file."""
    return [
        Block(7, 5, 8),                        # 0: 8-bit, contiguous
        Block(9, 3, 8, pitch=12, entry_size=60),  # 1: 8-bit, padded rows
        Block(5, 7, 16),                       # 2: 16-bit, contiguous
        Block(3, 5, 16, pitch=10, entry_size=64),  # 3: 16-bit, padded rows
        Block(1, 1, 16),                       # 4: the file's last two bytes
    ]


def odd_level(level_dir):
    level = write_level(level_dir, odd_blocks(), swp_tail=0)
    # Bits set in every word, index bits 64 and above among the 8-bit bytes:
    # nothing the export drops or the patch adds can hide.
    swp = bytearray(level.swp)
    for i in range(len(swp)):
        swp[i] = (swp[i] * 5 + i * 13 + 0x81) & 0xFF
    (level_dir / "TestScene-130.swp").write_bytes(bytes(swp))
    level.swp = bytes(swp)
    return level


# The round trip ------------------------------------------------------------------
def feed_back(session_in, play, blocks, number):
    """texloom, for that block, given the exported files: 16-bit 'o', the
    offered bump path; no mip levels."""
    block = blocks[number]
    steps = open_level(blocks, number) + choose(block, ["o"], ["n"]) + give_bitmap("%d.bmp" % number)
    steps += [out(BITMAP_LOADED)]
    if block.depth == 16:
        steps += give_bump(offered="%d.bup" % number) + [out(BUMP_LOADED)]
    s = session_in(play)
    s.play(steps + patch_and_finish())
    assert_ended(s, 0)


@pytest.mark.parametrize("number", [
    pytest.param(0, id="8bit-contiguous-7x5"),
    pytest.param(1, id="8bit-padded-9x3"),
    pytest.param(2, id="16bit-contiguous-5x7"),
    pytest.param(3, id="16bit-padded-3x5"),
    pytest.param(4, id="16bit-1x1-at-end-of-file"),
])
def test_round_trip(session_in, level_dir, number):
    level = odd_level(level_dir)
    play = level_dir / "play"
    files = LevelFiles(level_dir)
    block = level.blocks[number]

    status, stdout, stderr = export(play, PID, SWP, str(number))
    files.assert_untouched()
    expected, lines = expected_files(level.swp, number, block)
    assert (status, stdout, stderr) == (0, "".join(line + "\n" for line in lines), "")
    assert files_in(play) == expected

    feed_back(session_in, play, level.blocks, number)
    swp = level_dir / "TestScene-130.swp"
    assert swp.read_bytes() == level.swp
    assert mtime_ns(swp) == files.before[1][1]
    # The exported bitmap is laid out as texloom's own grey test copy.
    assert (play / "TestBMP.bmp").read_bytes() == expected["%d.bmp" % number]


# Mip chains ----------------------------------------------------------------------
def chain_level_blocks():
    """0-2 an 8-bit chain, 3 begins a texture; 4-6 a 16-bit chain whose 6 is
    of a size that doesn't halve from 5, 7 an 8-bit entry continuing it; 8
    the directory's last entry, still continuing the chain, and 9, which
    lies behind the counted entries."""
    return [
        Block(16, 8, 8), Block(8, 4, 8, mip_flag=1, entry_size=64), Block(4, 2, 8, mip_flag=1, pitch=8),
        Block(8, 4, 8),
        Block(12, 6, 16, pitch=28), Block(6, 3, 16, mip_flag=1), Block(5, 3, 16, mip_flag=7, entry_size=72),
        Block(2, 1, 8, mip_flag=1),
        Block(1, 1, 16, mip_flag=1),
        Block(1, 1, 8, mip_flag=1),
    ]


@pytest.mark.parametrize("number, chain, written", [
    pytest.param(0, False, [0], id="no-chain-block-only"),
    pytest.param(0, True, [0, 1, 2], id="chain-ends-before-mipflag-0"),
    pytest.param(1, True, [1, 2], id="chain-from-its-middle"),
    pytest.param(3, True, [3], id="next-entry-begins-a-texture"),
    pytest.param(4, True, [4, 5, 6, 7, 8], id="own-sizes-mixed-depths-to-end-of-directory"),
    pytest.param(8, True, [8], id="last-entry"),
])
def test_chain(level_dir, number, chain, written):
    level = write_level(level_dir, chain_level_blocks(), texture_count=9)
    play = level_dir / "play"
    files = LevelFiles(level_dir)

    status, stdout, stderr = export(play, *(["--chain"] if chain else []), PID, SWP, str(number))
    files.assert_untouched()
    expected, lines = {}, []
    for n in written:
        f, l = expected_files(level.swp, n, level.blocks[n])
        expected.update(f)
        lines += l
    assert (status, stdout, stderr) == (0, "".join(line + "\n" for line in lines), "")
    assert files_in(play) == expected


def test_chain_round_trip(session_in, level_dir):
    """Each file of an exported chain fed back to its own block."""
    level = write_level(level_dir, chain_level_blocks(), texture_count=9)
    play = level_dir / "play"
    assert export(play, "--chain", PID, SWP, "4")[0] == 0
    counted = level.blocks[:9]
    for n in [4, 5, 6, 7, 8]:
        feed_back(session_in, play, counted, n)
    assert (level_dir / "TestScene-130.swp").read_bytes() == level.swp


# Where the files go --------------------------------------------------------------
def test_out_folder(level_dir):
    level = odd_level(level_dir)
    play = level_dir / "play"
    (play / "out").mkdir()
    status, stdout, stderr = export(play, "--out", "out", PID, SWP, "3")
    expected, lines = expected_files(level.swp, 3, level.blocks[3], folder="out")
    assert (status, stdout, stderr) == (0, "".join(line + "\n" for line in lines), "")
    assert files_in(play / "out") == expected
    assert files_in(play) == {}


# present: files in the folder before the run. force: --force given.
@pytest.mark.parametrize("present, force", [
    pytest.param(["3.bmp"], False, id="bitmap-exists"),
    pytest.param(["3.bup"], False, id="bump-exists-bitmap-not-written-either"),
    pytest.param(["3.bmp", "3.bup"], True, id="force-overwrites"),
])
def test_existing_files(level_dir, present, force):
    level = odd_level(level_dir)
    play = level_dir / "play"
    old = {name: b"old " + name.encode() for name in present}
    for name, data in old.items():
        (play / name).write_bytes(data)

    status, stdout, stderr = export(play, *(["--force"] if force else []), PID, SWP, "3")
    expected, lines = expected_files(level.swp, 3, level.blocks[3])
    if force:
        assert (status, stdout, stderr) == (0, "".join(line + "\n" for line in lines), "")
        assert files_in(play) == expected
    else:
        assert (status, stdout) == (1, "")
        assert stderr == PREFIX + present[0] + " exists; --force overwrites it\n"
        assert files_in(play) == old


# The command line ----------------------------------------------------------------
def test_version_is_the_greetings():
    version = re.match(r"Welcome to TEXLOOM (v[0-9.]+)!", GREETING).group(1)
    assert export(".", "--version") == (0, "texloom-export %s\n" % version, "")


def test_help():
    status, stdout, stderr = export(".", "--help")
    assert (status, stderr) == (0, "")
    assert stdout.startswith(USAGE + "\n")
    for option in ("--chain", "--out DIR", "--force", "--help", "--version"):
        assert "\n  " + option + " " in stdout


@pytest.mark.parametrize("args", [
    pytest.param([], id="nothing"),
    pytest.param([PID, SWP], id="two-names"),
    pytest.param([PID, SWP, "1", "2"], id="four-names"),
    pytest.param([PID, SWP, "one"], id="block-not-a-number"),
    pytest.param([PID, SWP, "-1"], id="block-negative"),
    pytest.param([PID, SWP, "4294967296"], id="block-beyond-32-bits"),
    pytest.param(["--chian", PID, SWP, "1"], id="unknown-option"),
    pytest.param([PID, SWP, "1", "--out"], id="out-without-folder"),
])
def test_wrong_arguments(level_dir, args):
    odd_level(level_dir)
    play = level_dir / "play"
    assert export(play, *args) == (2, "", USAGE)
    assert files_in(play) == {}


# Bad input -----------------------------------------------------------------------
def entry_at(n):
    """Offset of entry n in a PID file of 56-byte entries."""
    return 16 + 56 * n


def patch_word(data, at, value):
    return data[:at] + struct.pack("<I", value) + data[at + 4:]


def set_pid(level_dir, change):
    path = level_dir / "TestScene-130.pid"
    path.write_bytes(change(path.read_bytes()))


def set_entry_field(n, field, value):
    return lambda pid: patch_word(pid, entry_at(n) + field, value)


def make_fifo(path):
    if os.path.exists(path):
        os.remove(path)
    os.mkfifo(path)


def make_folder(path):
    if os.path.exists(path):
        os.remove(path)
    os.mkdir(path)


def plain_blocks():
    """56-byte entries: 0 8-bit 4 x 2, 1-2 a 16-bit chain, 3 8-bit."""
    return [Block(4, 2, 8), Block(4, 4, 16), Block(2, 2, 16, mip_flag=1), Block(3, 3, 8)]


def swp_length(level_dir):
    return os.path.getsize(level_dir / "TestScene-130.swp")


# setup(level_dir) spoils the level; args: the block and options; message: the
# whole of standard error.
BAD_INPUT = [
    pytest.param(lambda d: os.remove(d / "TestScene-130.pid"), ["0"],
                 PREFIX + "can't open PID file " + PID + ": no such file", 1, id="pid-missing"),
    pytest.param(lambda d: make_folder(d / "TestScene-130.pid"), ["0"],
                 PREFIX + "can't open PID file " + PID + ": not a regular file", 1, id="pid-is-a-folder"),
    pytest.param(lambda d: make_fifo(d / "TestScene-130.pid"), ["0"],
                 PREFIX + "can't open PID file " + PID + ": not a regular file", 1, id="pid-is-a-fifo", marks=FIFO),
    pytest.param(lambda d: os.remove(d / "TestScene-130.swp"), ["0"],
                 PREFIX + "can't open SWP file " + SWP + ": no such file", 1, id="swp-missing"),
    pytest.param(lambda d: make_folder(d / "TestScene-130.swp"), ["0"],
                 PREFIX + "can't open SWP file " + SWP + ": not a regular file", 1, id="swp-is-a-folder"),
    pytest.param(lambda d: make_fifo(d / "TestScene-130.swp"), ["0"],
                 PREFIX + "can't open SWP file " + SWP + ": not a regular file", 1, id="swp-is-a-fifo", marks=FIFO),
    pytest.param(lambda d: set_pid(d, lambda p: patch_word(p, 0, 305)), ["0"],
                 INVALID_PID + "its first word isn't 304", 2, id="magic-word"),
    pytest.param(lambda d: set_pid(d, lambda p: p[:3]), ["0"],
                 INVALID_PID + "its first word isn't 304", 2, id="too-short-for-magic-word"),
    pytest.param(lambda d: set_pid(d, lambda p: p[:15]), ["0"],
                 INVALID_PID + "the header is cut short", 2, id="header-cut-short"),
    pytest.param(lambda d: set_pid(d, lambda p: p[:entry_at(2) + 55]), ["2"],
                 INVALID_PID + "entry 2 is cut short", 2, id="wanted-entry-cut-short"),
    pytest.param(lambda d: set_pid(d, set_entry_field(1, 0, 4000)), ["2"],
                 INVALID_PID + "entry 1 is cut short", 2, id="walked-entry-runs-past-the-end"),
    pytest.param(lambda d: set_pid(d, set_entry_field(0, 0, 52)), ["1"],
                 INVALID_PID + "entry 0 has an entrySize of 52, below 56", 2, id="walked-entry-below-56"),
    pytest.param(lambda d: set_pid(d, set_entry_field(3, 0, 55)), ["3"],
                 INVALID_PID + "entry 3 has an entrySize of 55, below 56", 2, id="wanted-entry-below-56"),
    pytest.param(lambda d: set_pid(d, lambda p: p[:entry_at(2) + 30]), ["--chain", "1"],
                 INVALID_PID + "entry 2 is cut short", 2, id="chain-entry-cut-short"),
    pytest.param(lambda d: set_pid(d, set_entry_field(0, 4, swp_length(d))), ["0"],
                 PREFIX + "block 0 lies outside the SWP file " + SWP, 2, id="block-starts-past-the-end"),
    pytest.param(lambda d: set_pid(d, set_entry_field(3, 4, swp_length(d) - 8)), ["3"],
                 PREFIX + "block 3 lies outside the SWP file " + SWP, 2, id="last-row-one-byte-past-the-end"),
    pytest.param(lambda d: set_pid(d, set_entry_field(2, 4, swp_length(d) - 7)), ["--chain", "1"],
                 PREFIX + "block 2 lies outside the SWP file " + SWP, 2, id="chain-block-outside-nothing-written"),
    pytest.param(lambda d: set_pid(d, lambda p: set_entry_field(0, 12, 1000000)(set_entry_field(0, 16, 0)(p))),
                 ["0"], PREFIX + "block 0 (4 x 1000000) is larger than the SWP file " + SWP, 2,
                 id="overlapping-rows-more-than-the-file"),
    pytest.param(lambda d: set_pid(d, set_entry_field(0, 20, 24)), ["0"],
                 INVALID_PID + "block 0 has 24 bits per pixel, not 8 or 16", 2, id="depth-24"),
    pytest.param(lambda d: set_pid(d, set_entry_field(0, 20, 0)), ["0"],
                 INVALID_PID + "block 0 has 0 bits per pixel, not 8 or 16", 2, id="depth-0"),
    pytest.param(lambda d: set_pid(d, set_entry_field(2, 20, 32)), ["--chain", "1"],
                 INVALID_PID + "block 2 has 32 bits per pixel, not 8 or 16", 2, id="chain-depth-32"),
    pytest.param(lambda d: set_pid(d, set_entry_field(0, 8, 0)), ["0"],
                 INVALID_PID + "block 0 has no pixels (0 x 2)", 2, id="no-pixels"),
    pytest.param(lambda d: None, ["4"],
                 PREFIX + PID + " holds 4 textures, 0 to 3; there is no block 4", 2, id="block-beyond-directory"),
    pytest.param(lambda d: set_pid(d, lambda p: patch_word(p, 12, 0)), ["0"],
                 PREFIX + PID + " holds no textures; there is no block 0", 2, id="empty-directory"),
    pytest.param(lambda d: (d / "play" / "out").write_bytes(b""), ["--out", "out", "0"],
                 PREFIX + "can't write to out: not a folder", 1, id="out-is-a-file"),
    pytest.param(lambda d: os.mkdir(d / "play" / "0.bmp"), ["--force", "0"],
                 PREFIX + "can't overwrite 0.bmp: not a regular file", 1, id="target-is-a-folder"),
]


@pytest.mark.parametrize("setup, args, message, status", BAD_INPUT)
def test_bad_input(level_dir, setup, args, message, status):
    write_level(level_dir, plain_blocks())
    setup(level_dir)
    play = level_dir / "play"
    files = LevelFiles(level_dir)
    before = sorted(os.listdir(play))

    assert export(play, *args[:-1], PID, SWP, args[-1]) == (status, "", message + "\n")
    files.assert_untouched()
    assert sorted(os.listdir(play)) == before  # nothing written, no temporary file left


def test_write_fails_part_way(level_dir):
    """A chain whose second bitmap can't be written whole (the file size limit
    stops it): the first, already whole under its temporary name, goes too."""
    write_level(level_dir, [Block(4, 2, 8), Block(40, 40, 8, mip_flag=1)])
    play = level_dir / "play"
    files = LevelFiles(level_dir)

    def limit_file_size():
        # 0.bmp takes 1086 bytes, 1.bmp 2678; a write past the limit fails
        # (with SIGXFSZ ignored) rather than ending the process.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (2000, 2000))

    assert export(play, "--chain", PID, SWP, "0", preexec_fn=limit_file_size) == (
        1, "", PREFIX + "can't write 1.bmp\n")
    files.assert_untouched()
    assert os.listdir(play) == []
