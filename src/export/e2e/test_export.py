"""texloom-export: a block (and its mip chain) written out as the BMP and BUP
files texloom takes in, in the block's palette and the right way up (or with
--grey in texloom's own grey layout), the round trip through texloom that
leaves the SWP file as it was, the command line, and every kind of bad input.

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
from dataclasses import dataclass

import pytest

from texloom_e2e import (PALETTES, export, export_binary, joined, make_demo, palette_level, rename_shim, runner,
                         scrambled, under_wine)
from levelfiles import (GREY_TABLE, NO_PALETTE, Block, block_words, bup, colour_table, directory, entry_at,
                        index_bitmap, odd_blocks, palette_chunk, palette_colours, set_entry)
from texloom_e2e import (BITMAP_LOADED, BUMP_LOADED, CONTROL_C_EXIT, CTRL_C, FIFO, GREETING, POSIX_SIGNALS,
                         assert_ended, choose, give_bitmap, give_bump, mtime_ns, open_level, out, patch_and_finish,
                         plain_process, set_old_mtime, wine_cant_show, write_level)

USAGE = ("usage: texloom-export [--chain] [--grey] [--out DIR] [--force] LEVEL.pid LEVEL.swp BLOCK\n"
         "       texloom-export --list LEVEL.pid [LEVEL.swp]\n"
         "       texloom-export --sheet DIR [--force] LEVEL.pid LEVEL.swp\n"
         "       texloom-export --unpack [--force] SOURCE OUT\n"
         "       texloom-export --pack DIR [--force] PLACE...\n")
PID = "../TestScene-130.pid"
SWP = "../TestScene-130.swp"
PREFIX = "texloom-export: "
INVALID_PID = PREFIX + PID + " is not a valid PID file: "


# The model: what a block holds ---------------------------------------------------
@dataclass
class Look:
    """How a block's bitmap is written: its colour table, which way up, what
    its line says of the colours, and how many indices have a colour of the
    palette (the rest are black)."""
    table: bytes
    top_down: bool
    words: str
    coloured: int = 256


def in_palette(number, colours, depth=8):
    """The block's palette, colours ((red, green, blue) each), in the table: a
    16-bit block's index reaches colours 0 to 63 only."""
    reach = 64 if depth == 16 else 256
    words = ", palette %d of %d colour%s" % (number, len(colours), "" if len(colours) == 1 else "s")
    if len(colours) > reach:
        words += " (0 to 63 reachable)"
    return Look(colour_table(colours[:reach]), True, words, min(len(colours), reach))


def grey_because(reason):
    """No usable palette: the grey table, top row first, and the reason."""
    return Look(GREY_TABLE, True, ", grey (%s)" % reason)


# --grey: texloom's own test copy, stored bottom-up; the line as it always was.
GREY_LAYOUT = Look(GREY_TABLE, False, "")

# The directories texloom's tests write have no palette words, and each
# entry's palette word is fill.
FILL_PALETTE = 0xA5A5A5A5
NO_PALETTE_WORDS = grey_because("the level has no palette %d" % FILL_PALETTE)


def expected_files(swp, number, block, folder=None, look=NO_PALETTE_WORDS):
    """{file name: bytes} and the lines printed for the block's export."""
    name = (lambda n: joined(folder, n)) if folder else (lambda n: n)
    words = block_words(swp, block)
    size = "%d x %d" % (block.width, block.height)
    index = words if block.depth == 8 else [w >> 10 for w in words]
    bitmap = index_bitmap(block.width, block.height, index, look.table, look.top_down)
    black = sum(1 for i in index if i >= look.coloured)
    colours = look.words + (", %d pixel%s past its colours (shown black)" % (black, "" if black == 1 else "s")
                            if black else "")
    if block.depth == 8:
        return ({"%d.bmp" % number: bitmap},
                ["%s: %s, palette indices%s" % (name("%d.bmp" % number), size, colours)])
    bump = [w & 0x3FF for w in words]
    return ({"%d.bmp" % number: bitmap,
             "%d.bup" % number: bup(bump)},
            ["%s: %s, palette indices (bits 15 to 10)%s" % (name("%d.bmp" % number), size, colours),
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


def odd_level(level_dir):
    return scrambled(level_dir, write_level(level_dir, odd_blocks(), swp_tail=0))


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


# What each block of palette_level looks like in its export.
PALETTE_LEVEL_LOOKS = [
    in_palette(0, PALETTES[0]),
    in_palette(1, PALETTES[1]),
    in_palette(2, PALETTES[2], depth=16),
    in_palette(1, PALETTES[1], depth=16),
    grey_because("the block has no palette"),
]

ODD_BLOCK_CASES = [
    pytest.param(0, id="8bit-contiguous-7x5"),
    pytest.param(1, id="8bit-padded-9x3-indices-past-the-palette"),
    pytest.param(2, id="16bit-contiguous-5x7-colours-0-to-63"),
    pytest.param(3, id="16bit-padded-3x5-indices-past-the-palette"),
    pytest.param(4, id="16bit-1x1-at-end-of-file-no-palette"),
]


@pytest.mark.parametrize("number", ODD_BLOCK_CASES)
def test_colour_export(level_dir, number):
    """The bitmap's colour table is the block's palette, its height negative
    (row 0 stored first, the picture's top), its indices as in the block."""
    level = palette_level(level_dir)
    play = level_dir / "play"
    files = LevelFiles(level_dir)
    block = level.blocks[number]

    status, stdout, stderr = export(play, PID, SWP, str(number))
    files.assert_untouched()
    expected, lines = expected_files(level.swp, number, block, look=PALETTE_LEVEL_LOOKS[number])
    assert (status, stdout, stderr) == (0, "".join(line + "\n" for line in lines), "")
    assert files_in(play) == expected
    bitmap = expected["%d.bmp" % number]
    assert struct.unpack_from("<i", bitmap, 22)[0] == -block.height
    # The cases of a short palette do have indices past it.
    assert (" past its colours (shown black)" in stdout) == (number in (1, 3))


@pytest.mark.parametrize("number", ODD_BLOCK_CASES)
def test_grey_is_the_test_copys_layout(level_dir, number):
    """--grey: the grey table, stored bottom-up, the line as without colours."""
    level = palette_level(level_dir)
    play = level_dir / "play"
    expected, lines = expected_files(level.swp, number, level.blocks[number], look=GREY_LAYOUT)
    assert export(play, "--grey", PID, SWP, str(number)) == (0, "".join(line + "\n" for line in lines), "")
    assert files_in(play) == expected


# Round trips through texloom: the dialogue takes the exported files for the
# same block and leaves the SWP file as it was.
ROUND_TRIP_LAYOUTS = [
    pytest.param([], id="colours"),
    pytest.param(["--grey"], id="grey"),
]


@pytest.mark.parametrize("number", ODD_BLOCK_CASES)
@pytest.mark.parametrize("layout", ROUND_TRIP_LAYOUTS)
def test_round_trip(session_in, level_dir, number, layout):
    level = palette_level(level_dir)
    play = level_dir / "play"
    files = LevelFiles(level_dir)
    block = level.blocks[number]

    assert export(play, *layout, PID, SWP, str(number))[0] == 0
    exported = (play / ("%d.bmp" % number)).read_bytes()

    feed_back(session_in, play, level.blocks, number)
    swp = level_dir / "TestScene-130.swp"
    assert swp.read_bytes() == level.swp
    assert mtime_ns(swp) == files.before[1][1]
    if layout:
        # The exported bitmap is laid out as texloom's own grey test copy.
        assert (play / "TestBMP.bmp").read_bytes() == exported
        assert exported == expected_files(level.swp, number, block, look=GREY_LAYOUT)[0]["%d.bmp" % number]


# Palettes that can't be used ---------------------------------------------------
GOOD = palette_colours(256, 4)


# palettes, palette_offset, palette_count: the level's palette region; palette:
# the entry's palette word; look: what the block's bitmap is written in.
PALETTE_REGIONS = [
    pytest.param(None, None, None, 0, grey_because("the level has no palette 0"), id="no-palette-words"),
    pytest.param([GOOD], None, None, NO_PALETTE, grey_because("the block has no palette"), id="block-has-none"),
    pytest.param([GOOD], None, None, 1, grey_because("the level has no palette 1"), id="number-past-the-count"),
    pytest.param([GOOD], 1 << 20, None, 0, grey_because("palette 0 runs past the end of the PID file"),
                 id="offset-past-the-end"),
    pytest.param([palette_chunk(GOOD, size=1 << 20)], None, None, 0,
                 grey_because("palette 0 runs past the end of the PID file"), id="size-past-the-end"),
    pytest.param([palette_chunk(GOOD[:3], size=20)], None, None, 0,
                 grey_because("palette 0 claims 20 bytes, too few for its 3 colours"), id="size-below-its-colours"),
    pytest.param([palette_chunk(GOOD[:3], size=8)], None, None, 0,
                 grey_because("palette 0 claims 8 bytes, too few for its header"), id="size-below-its-header"),
    pytest.param([palette_chunk(GOOD, colours_used=300)], None, None, 0,
                 grey_because("palette 0 claims 300 colours"), id="more-than-256-colours"),
    pytest.param([palette_chunk(GOOD, size=8), GOOD], None, None, 1,
                 grey_because("palette 1 lies behind palette 0, which claims 8 bytes, too few for its header"),
                 id="behind-a-chunk-that-cant-be-stepped-over"),
    pytest.param([palette_chunk(GOOD[:2], colours_used=300, size=12 + 8 + 4), GOOD], None, None, 1,
                 in_palette(1, GOOD), id="behind-a-refused-chunk-that-can-be-stepped-over"),
    pytest.param([GOOD[:1]], None, None, 0, in_palette(0, GOOD[:1]), id="one-colour"),
    # Row 0 of the block holds indices 48, 51, 54 and on: 51 is the first past.
    pytest.param([GOOD[:51]], None, None, 0, in_palette(0, GOOD[:51]), id="index-of-the-palettes-size-is-past-it"),
]


@pytest.mark.parametrize("palettes, palette_offset, palette_count, palette, look", PALETTE_REGIONS)
def test_palette_region(level_dir, palettes, palette_offset, palette_count, palette, look):
    level = write_level(level_dir, [Block(6, 4, 8, palette=palette)], palettes=palettes,
                        palette_offset=palette_offset, palette_count=palette_count)
    play = level_dir / "play"
    status, stdout, stderr = export(play, PID, SWP, "0")
    expected, lines = expected_files(level.swp, 0, level.blocks[0], look=look)
    assert (status, stdout, stderr) == (0, "".join(line + "\n" for line in lines), "")
    assert files_in(play) == expected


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


@pytest.mark.parametrize("layout", ROUND_TRIP_LAYOUTS)
def test_chain_round_trip(session_in, level_dir, layout):
    """Each file of an exported chain fed back to its own block."""
    level = write_level(level_dir, chain_level_blocks(), texture_count=9)
    play = level_dir / "play"
    assert export(play, *layout, "--chain", PID, SWP, "4")[0] == 0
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


def folder_name(folder):
    """A folder's name as the program takes it on the command line."""
    return folder.replace("/", "\\") if under_wine() else folder


def on_line(text):
    """Text as the program prints it, read as the tests read its lines (bytes
    as Latin-1): on Windows in the ANSI code page (Wine's is 1252), on Linux
    the command line's bytes (UTF-8)."""
    return text.encode("cp1252" if under_wine() else "utf-8").decode("latin-1")


# folder: the --out word (made below play, its parent made first where
# given); printed: the folder as the lines name it.
@pytest.mark.parametrize("parent, folder, printed", [
    pytest.param(None, "new", "new", id="folder"),
    pytest.param(None, "new/", "new/", id="trailing-separator"),
    pytest.param("there", "there/new", "there/new", id="inside-a-folder-that-is-there"),
    pytest.param(None, "€-café", "€-café", id="non-ascii-in-the-ansi-code-page"),
])
def test_out_folder_is_made(level_dir, parent, folder, printed):
    level = palette_level(level_dir)
    play = level_dir / "play"
    if parent:
        (play / parent).mkdir()
    status, stdout, stderr = export(play, "--out", folder_name(folder), PID, SWP, "3")
    expected, lines = expected_files(level.swp, 3, level.blocks[3], look=PALETTE_LEVEL_LOOKS[3])
    shown = folder_name(printed)
    if not shown.endswith(("/", "\\")):
        shown += "\\" if under_wine() else "/"
    assert (status, stdout, stderr) == (0, "".join(on_line(shown) + line + "\n" for line in lines), "")
    assert files_in(play / folder) == expected


def test_out_folder_outside_the_ansi_code_page(level_dir):
    """A folder whose name the ANSI code page can't hold (Wine's is 1252):
    on Windows it is made by its wide name and reached by its short name,
    which its lines show; on Linux its name is bytes like any other."""
    level = palette_level(level_dir)
    play = level_dir / "play"
    folder = "папка"
    status, stdout, stderr = export(play, "--out", folder, PID, SWP, "3")
    expected, lines = expected_files(level.swp, 3, level.blocks[3], look=PALETTE_LEVEL_LOOKS[3])
    assert (status, stderr) == (0, "")
    if under_wine():
        short = re.match(r"([!-~]+)\\3\.bmp: ", stdout)
        assert short, stdout
        assert stdout == "".join(short.group(1) + "\\" + line + "\n" for line in lines)
    else:
        assert stdout == "".join(on_line(folder + "/") + line + "\n" for line in lines)
    assert files_in(play / folder) == expected
    assert sorted(os.listdir(play)) == [folder]


def test_level_files_outside_the_ansi_code_page(level_dir):
    """The level's files in a folder of such a name, reached by its short name
    on Windows; one of such a name that isn't there is named with '?' for its
    letters."""
    palette_level(level_dir)
    folder = level_dir / "уровень"
    folder.mkdir()
    for name in ("TestScene-130.pid", "TestScene-130.swp"):
        os.rename(level_dir / name, folder / name)
    play = level_dir / "play"
    pid, swp = folder_name("../уровень/TestScene-130.pid"), folder_name("../уровень/TestScene-130.swp")
    status, stdout, stderr = export(play, "--list", pid, swp)
    assert (status, stderr) == (0, "")
    assert stdout.splitlines()[1] == (
        "      0      7 x 5          8  texture                 0  yes          -     00000000  yes")
    assert export(play, pid, swp, "0")[0] == 0
    assert sorted(os.listdir(play)) == ["0.bmp"]

    missing = folder_name("../нет.pid")
    shown = folder_name("../???.pid") if under_wine() else on_line(missing)
    assert export(play, "--list", missing) == (1, "", PREFIX + "can't open PID file " + shown + ": no such file\n")


# folder: the --out word; made: a file or folder made below play first;
# message: the whole of standard error.
@pytest.mark.parametrize("made, folder, message", [
    pytest.param(None, "missing/new", "can't make the folder %s: missing isn't there; only the last folder of a path "
                 "is made", id="parent-not-there"),
    pytest.param("file", "file/new", "can't make the folder %s: file isn't a folder; only the last folder of a path "
                 "is made", id="parent-is-a-file"),
    pytest.param("file", "file", "can't write to %s: it is a file, not a folder", id="folder-is-a-file"),
])
def test_out_folder_that_cant_be_made(level_dir, made, folder, message):
    palette_level(level_dir)
    play = level_dir / "play"
    if made:
        (play / made).write_bytes(b"a file")
    before = tree(play)
    word = folder_name(folder)
    assert export(play, "--out", word, PID, SWP, "3") == (1, "", PREFIX + message % word + "\n")
    assert tree(play) == before
    assert sorted(os.listdir(play)) == ([made] if made else [])


def test_made_folder_is_removed_when_the_export_fails(level_dir):
    """A block too large for a BMP file, found once the folder is made."""
    width, height = 1 << 20, 1 << 19
    pid = struct.pack("<IIII", 304, 0, 16, 1) + struct.pack("<6I", 56, 0, width, height, 2 * width, 16)
    (level_dir / "TestScene-130.pid").write_bytes(pid + bytes(32))
    with open(level_dir / "TestScene-130.swp", "wb") as f:
        f.truncate(2 * width * height)
    play = level_dir / "play"
    assert export(play, "--out", "new", PID, SWP, "0") == (
        1, "", PREFIX + "can't write %s: 1048576 x 524288 is too large for a BMP file\n" % joined("new", "0.bmp"))
    assert os.listdir(play) == []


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
    for option in ("--chain", "--grey", "--out DIR", "--force", "--list", "--help", "--version"):
        assert "\n  " + option + " " in stdout


# What is wrong, the line before the usage (none for no words at all).
@pytest.mark.parametrize("args, why", [
    pytest.param([], None, id="nothing"),
    pytest.param([PID, SWP], "wrong number of names (2)", id="two-names"),
    pytest.param([PID, SWP, "1", "2"], "wrong number of names (4)", id="four-names"),
    pytest.param([PID, SWP, "one"], "not a block number: one", id="block-not-a-number"),
    pytest.param([PID, SWP, "1x"], "not a block number: 1x", id="block-with-a-tail"),
    pytest.param([PID, SWP, ""], "BLOCK is empty", id="block-empty"),
    pytest.param([PID, SWP, "-1"], "unknown option -1", id="block-negative"),
    pytest.param([PID, SWP, "4294967296"], "block number above 4294967295: 4294967296", id="block-beyond-32-bits"),
    pytest.param(["--chian", PID, SWP, "1"], "unknown option --chian", id="unknown-option"),
    pytest.param([PID, SWP, "1", "--out"], "--out needs a folder", id="out-without-folder"),
    pytest.param(["--out", "", PID, SWP, "1"], "--out needs a folder", id="out-with-an-empty-folder"),
    pytest.param(["--list"], "wrong number of names (0)", id="list-without-names"),
    pytest.param(["--list", "--grey", PID], "--grey doesn't go with --list", id="list-with-grey"),
])
def test_wrong_arguments(level_dir, args, why):
    odd_level(level_dir)
    play = level_dir / "play"
    assert export(play, *args) == (2, "", (PREFIX + why + "\n" if why else "") + USAGE)
    assert files_in(play) == {}


# Bad input -----------------------------------------------------------------------
def patch_word(data, at, value):
    return data[:at] + struct.pack("<I", value) + data[at + 4:]


def set_pid(level_dir, change):
    path = level_dir / "TestScene-130.pid"
    path.write_bytes(change(path.read_bytes()))


def set_entry_field(n, **fields):
    return lambda pid: set_entry(pid, n, **fields)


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
    pytest.param(lambda d: set_pid(d, lambda p: p[:entry_at(p, 2) + 55]), ["2"],
                 INVALID_PID + "entry 2 is cut short", 2, id="wanted-entry-cut-short"),
    pytest.param(lambda d: set_pid(d, set_entry_field(1, entry_size=4000)), ["2"],
                 INVALID_PID + "entry 1 is cut short", 2, id="walked-entry-runs-past-the-end"),
    pytest.param(lambda d: set_pid(d, set_entry_field(0, entry_size=52)), ["1"],
                 INVALID_PID + "entry 0 has an entrySize of 52, below 56", 2, id="walked-entry-below-56"),
    pytest.param(lambda d: set_pid(d, set_entry_field(3, entry_size=55)), ["3"],
                 INVALID_PID + "entry 3 has an entrySize of 55, below 56", 2, id="wanted-entry-below-56"),
    pytest.param(lambda d: set_pid(d, lambda p: p[:entry_at(p, 2) + 30]), ["--chain", "1"],
                 INVALID_PID + "entry 2 is cut short", 2, id="chain-entry-cut-short"),
    pytest.param(lambda d: set_pid(d, set_entry_field(0, swp_offset=swp_length(d))), ["0"],
                 PREFIX + "block 0 lies outside the SWP file " + SWP, 2, id="block-starts-past-the-end"),
    pytest.param(lambda d: set_pid(d, set_entry_field(3, swp_offset=swp_length(d) - 8)), ["3"],
                 PREFIX + "block 3 lies outside the SWP file " + SWP, 2, id="last-row-one-byte-past-the-end"),
    pytest.param(lambda d: set_pid(d, set_entry_field(2, swp_offset=swp_length(d) - 7)), ["--chain", "1"],
                 PREFIX + "block 2 lies outside the SWP file " + SWP, 2, id="chain-block-outside-nothing-written"),
    pytest.param(lambda d: set_pid(d, set_entry_field(0, height=1000000, pitch=0)),
                 ["0"], PREFIX + "block 0 (4 x 1000000) is larger than the SWP file " + SWP, 2,
                 id="overlapping-rows-more-than-the-file"),
    pytest.param(lambda d: set_pid(d, set_entry_field(0, depth=24)), ["0"],
                 INVALID_PID + "block 0 has 24 bits per pixel, not 8 or 16", 2, id="depth-24"),
    pytest.param(lambda d: set_pid(d, set_entry_field(0, depth=0)), ["0"],
                 INVALID_PID + "block 0 has 0 bits per pixel, not 8 or 16", 2, id="depth-0"),
    pytest.param(lambda d: set_pid(d, set_entry_field(2, depth=32)), ["--chain", "1"],
                 INVALID_PID + "block 2 has 32 bits per pixel, not 8 or 16", 2, id="chain-depth-32"),
    pytest.param(lambda d: set_pid(d, set_entry_field(0, width=0)), ["0"],
                 INVALID_PID + "block 0 has no pixels (0 x 2)", 2, id="no-pixels"),
    pytest.param(lambda d: None, ["4"],
                 PREFIX + PID + " holds 4 textures, 0 to 3; there is no block 4", 2, id="block-beyond-directory"),
    pytest.param(lambda d: set_pid(d, lambda p: patch_word(p, 12, 0)), ["0"],
                 PREFIX + PID + " holds no textures; there is no block 0", 2, id="empty-directory"),
    pytest.param(lambda d: (d / "play" / "out").write_bytes(b""), ["--out", "out", "0"],
                 PREFIX + "can't write to out: it is a file, not a folder", 1, id="out-is-a-file"),
    pytest.param(lambda d: None, ["--out", "new", "4"],
                 PREFIX + PID + " holds 4 textures, 0 to 3; there is no block 4", 2,
                 id="out-folder-not-made-when-the-level-is-refused"),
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


@pytest.mark.parametrize("out", [
    pytest.param([], id="working-folder"),
    pytest.param(["--out", "new"], id="made-folder-removed"),
])
def test_write_fails_part_way(level_dir, out):
    """A chain whose second bitmap can't be written whole (the file size limit
    stops it): the first, already whole under its temporary name, goes too,
    and so does the folder made for them."""
    write_level(level_dir, [Block(4, 2, 8), Block(40, 40, 8, mip_flag=1)])
    play = level_dir / "play"
    files = LevelFiles(level_dir)

    def limit_file_size():
        # 0.bmp takes 1086 bytes, 1.bmp 2678. SIGXFSZ at its default action,
        # as a shell's `ulimit -f` leaves it: the program itself must make the
        # write past the limit fail rather than end the process. Under Wine
        # the signal meets Wine's process, not the program's: there it is
        # ignored, so that Wine's write fails as the program's own.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN if under_wine() else signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (2000, 2000))

    assert export(play, *out, "--chain", PID, SWP, "0", preexec_fn=limit_file_size) == (
        1, "", PREFIX + "can't write %s\n" % (joined("new", "1.bmp") if out else "1.bmp"))
    files.assert_untouched()
    assert os.listdir(play) == []


# The level's own files among the outputs ------------------------------------------
def level_path(level_dir, name):
    return level_dir / ("TestScene-130." + name)


def move_level_file(kind, to):
    """Puts the level's PID or SWP file at play/to (or, from "..", beside the
    level); gives the PID and SWP paths the run is then given."""
    def setup(level_dir):
        os.rename(level_path(level_dir, kind), level_dir / "play" / to)
        given = to.replace("../", "..\\") if under_wine() else to
        return (given, SWP) if kind == "pid" else (PID, given)
    return setup


def link_level_file(kind, name, hard=False):
    """play/name as a link to the level's PID or SWP file."""
    def setup(level_dir):
        if hard:
            os.link(level_path(level_dir, kind), level_dir / "play" / name)
        else:
            os.symlink("../TestScene-130." + kind, level_dir / "play" / name)
        return PID, SWP
    return setup


def linked_swp_named_with_a_backslash(name):
    """The SWP file under a name that holds a backslash (on POSIX a letter
    like any other), and play/name a hard link to it."""
    def setup(level_dir):
        swp = level_dir / "play" / "level\\1.swp"
        os.rename(level_path(level_dir, "swp"), swp)
        os.link(swp, level_dir / "play" / name)
        return PID, "level\\1.swp"
    return setup


BACKSLASH_IN_A_NAME = wine_cant_show("a backslash separates folders on Windows, so no name holds one")


def tree(folder):
    """Every file and link below folder: its bytes (or where it points), its
    inode and its last-write time."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            if os.path.islink(path):
                found[os.path.relpath(path, folder)] = ("link", os.readlink(path), st.st_ino)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    found[os.path.relpath(path, folder)] = (f.read(), st.st_ino, st.st_mtime_ns)
    return found


def is_level_file(path, kind):
    return PREFIX + path + " is the " + kind + " file; the level's files are only read\n"


# setup(level_dir) puts a level file at an output's name and gives the PID and
# SWP paths; args: the options and the block; the output named in the refusal.
LEVEL_FILE_AT_OUTPUT = [
    pytest.param(move_level_file("swp", "0.bmp"), ["--force", "0"], "0.bmp", "SWP", id="swp-named-as-the-bitmap"),
    pytest.param(move_level_file("swp", "1.bup"), ["--force", "1"], "1.bup", "SWP", id="swp-named-as-the-bump"),
    pytest.param(move_level_file("swp", "2.bmp"), ["--force", "--chain", "1"], "2.bmp", "SWP",
                 id="swp-named-as-a-later-entry-of-the-chain"),
    pytest.param(move_level_file("swp", "../0.bmp"), ["--force", "--out", "..", "0"], joined("..", "0.bmp"), "SWP",
                 id="swp-in-the-out-folder"),
    pytest.param(move_level_file("pid", "3.bmp"), ["--force", "3"], "3.bmp", "PID", id="pid-named-as-the-bitmap"),
    pytest.param(move_level_file("swp", "0.bmp"), ["0"], "0.bmp", "SWP", id="without-force"),
    pytest.param(link_level_file("swp", "0.bmp"), ["--force", "0"], "0.bmp", "SWP", id="symbolic-link-to-the-swp"),
    pytest.param(link_level_file("pid", "1.bup", hard=True), ["--force", "1"], "1.bup", "PID",
                 id="hard-link-to-the-pid"),
    # The command line's name is the file's: it is checked by that name, not as a typed path.
    pytest.param(linked_swp_named_with_a_backslash("0.bmp"), ["--force", "0"], "0.bmp", "SWP",
                 id="hard-link-to-an-swp-whose-name-holds-a-backslash", marks=BACKSLASH_IN_A_NAME),
]


@pytest.mark.parametrize("setup, args, output, kind", LEVEL_FILE_AT_OUTPUT)
def test_level_file_at_an_output_is_refused(level_dir, setup, args, output, kind):
    write_level(level_dir, plain_blocks())
    pid, swp = setup(level_dir)
    before = tree(level_dir)

    assert export(level_dir / "play", *args[:-1], pid, swp, args[-1]) == (1, "", is_level_file(output, kind))
    assert tree(level_dir) == before


# All or nothing --------------------------------------------------------------------
# The stand-in for rename (src/export/rename_shim.cpp) is a Linux shared
# library; a Windows program's renames never go through it.
RENAME_SHIM = wine_cant_show("the rename stand-in is a Linux shared library that Wine's renames don't go through")


def old_files(play, names):
    """Files of those names in play, each with bytes of its own."""
    for name in names:
        (play / name).write_bytes(b"old " + name.encode() * 40)
    return tree(play)


KEPT_AS = re.compile(r"texloom-export: the old (\S+) is kept as (\S+)\n")


# present: the old files; args: options and block; fails: the renames that
# fail; message: the line on standard error.
FAILING_RENAMES = [
    pytest.param([], ["1"], "1.bup.*.part", "can't write 1.bup", id="second-of-two-new-files"),
    pytest.param(["1.bmp", "1.bup"], ["--force", "1"], "1.bup.*.part", "can't write 1.bup",
                 id="force-old-files-back-in-place"),
    pytest.param(["1.bmp", "2.bmp", "2.bup"], ["--force", "--chain", "1"], "2.bmp", "can't write 2.bmp",
                 id="force-old-file-of-a-later-entry-cant-be-moved-aside"),
    pytest.param(["1.bmp", "1.bup", "2.bmp", "2.bup"], ["--force", "--chain", "1"], "2.bup.*.part",
                 "can't write 2.bup", id="force-last-new-file-of-the-chain"),
    pytest.param([], ["--out", "new", "1"], "1.bup.*.part", "can't write new/1.bup", id="made-folder-removed"),
]


@RENAME_SHIM
@pytest.mark.parametrize("present, args, fails, message", FAILING_RENAMES)
def test_failing_rename_leaves_the_files_as_they_were(level_dir, present, args, fails, message):
    write_level(level_dir, plain_blocks())
    play = level_dir / "play"
    files = LevelFiles(level_dir)
    before = old_files(play, present)

    assert export(play, *args[:-1], PID, SWP, args[-1], env=rename_shim(fails=fails)) == (
        1, "", PREFIX + message + "\n")
    files.assert_untouched()
    assert tree(play) == before  # the old files by their inodes, nothing new, no temporary file
    assert sorted(os.listdir(play)) == sorted(present)  # and no folder made


@RENAME_SHIM
def test_old_file_that_cant_be_put_back_is_named(level_dir):
    """The second new file can't be put in place and the first one's old file
    can't be renamed back: it stays under the name it was kept aside by,
    which is told; the other old file is back, nothing new is left."""
    write_level(level_dir, plain_blocks())
    play = level_dir / "play"
    before = old_files(play, ["1.bmp", "1.bup"])

    status, stdout, stderr = export(play, "--force", PID, SWP, "1", env=rename_shim(fails="1.bup.*.part:1.bmp.*.old"))
    assert (status, stdout) == (1, "")
    first, rest = stderr.split("\n", 1)
    assert first == PREFIX + "can't write 1.bup"
    kept = KEPT_AS.fullmatch(rest)
    assert kept and kept.group(1) == "1.bmp"
    assert re.fullmatch(r"1\.bmp\.[0-9]+\.old", kept.group(2))
    after = tree(play)
    assert after == {"1.bup": before["1.bup"], kept.group(2): before["1.bmp"]}


@pytest.mark.parametrize("present", [
    pytest.param([], id="new-files"),
    pytest.param(["1.bmp", "1.bup"], id="force-over-old-files"),
])
def test_closed_standard_output_doesnt_cut_the_export(level_dir, present):
    """Standard output is a pipe nobody reads any more: the lines can't be
    written, the files are."""
    level = write_level(level_dir, plain_blocks())
    play = level_dir / "play"
    old_files(play, present)
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        # subprocess puts SIGPIPE back at its default action for the program.
        done = subprocess.run(runner() + [export_binary(), "--force", PID, SWP, "1"], cwd=str(play),
                              stdin=subprocess.DEVNULL, stdout=write_end, stderr=subprocess.PIPE, timeout=60)
    finally:
        os.close(write_end)
    assert (done.returncode, done.stderr) == (0, b"")
    assert files_in(play) == expected_files(level.swp, 1, level.blocks[1])[0]


# Endings during an export -----------------------------------------------------------
# A block one pixel wide of many rows far apart in a sparse SWP file: each row
# is a read of its own, so the export takes seconds while its files stay small.
LONG_ROWS = 4_000_000
LONG_PITCH = 4096


def long_level(level_dir):
    """A PID file of one 16-bit entry of 1 x LONG_ROWS and its SWP file, all
    zeros, made without writing them out."""
    (level_dir / "TestScene-130.pid").write_bytes(directory([Block(1, LONG_ROWS, 16, pitch=LONG_PITCH, swp_offset=0)]))
    with open(level_dir / "TestScene-130.swp", "wb") as f:
        f.truncate(LONG_ROWS * LONG_PITCH)


def temporaries(play):
    """The temporary files in the folder (none while it isn't there)."""
    return [p for p in play.iterdir() if p.name.endswith(".part")] if play.is_dir() else []


def wait_for_temporary(s, play):
    """Waits until the export is writing its first file, then checks that it
    isn't done yet."""
    s.wait_until(lambda: any(p.stat().st_size > 1078 for p in temporaries(play)), "the export to write",
                 timeout=60, step=0.005)
    assert s.child.isalive(), "the export ended before it could be cut"


def export_session(session_in, play, *args):
    return session_in(play, runner() + [export_binary()] + list(args), preexec_fn=plain_where_posix())


def plain_where_posix():
    """The signals Python ignores back at their defaults for a Linux run; Wine
    keeps the signals as it sets them."""
    return None if under_wine() else plain_process()


# How soon the export stops after an ending: it looks for one between pieces
# of the block, each a fraction of a second; the whole export takes some 15 s.
CUT_WITHIN = 5


def died_as_cut(s, sig):
    """The export ended soon, as that ending ends a program: on Linux it died
    of the signal; under Wine Ctrl-C ends it with STATUS_CONTROL_C_EXIT."""
    status, died_of = s.end(timeout=CUT_WITHIN)
    if under_wine():
        assert (status, died_of) == (CONTROL_C_EXIT, None)
    else:
        assert (status, died_of) == (None, sig)


@pytest.mark.parametrize("sig", [
    pytest.param(signal.SIGINT, id="ctrl-c"),
    pytest.param(signal.SIGTERM, id="kill", marks=POSIX_SIGNALS),
    pytest.param(signal.SIGHUP, id="hang-up", marks=POSIX_SIGNALS),
    pytest.param(signal.SIGQUIT, id="quit", marks=POSIX_SIGNALS),
])
@pytest.mark.parametrize("present", [
    pytest.param([], id="new-files"),
    pytest.param(["0.bmp", "0.bup"], id="force-over-old-files"),
])
def test_ending_while_writing_leaves_the_files_as_they_were(session_in, level_dir, sig, present):
    long_level(level_dir)
    play = level_dir / "play"
    before = old_files(play, present)
    s = export_session(session_in, play, "--force", PID, SWP, "0")
    wait_for_temporary(s, play)
    if sig == signal.SIGINT:
        s.child.send(CTRL_C)  # the terminal's interrupt key
    else:
        os.kill(s.child.pid, sig)

    died_as_cut(s, sig)
    assert tree(play) == before


def test_ending_removes_the_made_folder(session_in, level_dir):
    long_level(level_dir)
    play = level_dir / "play"
    s = export_session(session_in, play, "--out", "new", PID, SWP, "0")
    wait_for_temporary(s, play / "new")
    s.child.send(CTRL_C)
    died_as_cut(s, signal.SIGINT)
    assert os.listdir(play) == []


# present: the old files; raises: the rename after which SIGTERM arrives.
@RENAME_SHIM
@pytest.mark.parametrize("present, raises", [
    pytest.param([], "1.bmp.*.part", id="first-new-file-has-its-name"),
    pytest.param([], "1.bup.*.part", id="last-new-file-has-its-name"),
    pytest.param(["1.bmp", "1.bup"], "1.bmp", id="force-first-old-file-kept-aside"),
    pytest.param(["1.bmp", "1.bup"], "1.bmp.*.part", id="force-first-new-file-has-its-name"),
    pytest.param(["1.bmp", "1.bup"], "1.bup.*.part", id="force-last-new-file-has-its-name"),
])
def test_ending_while_the_files_are_put_in_place_leaves_them_as_they_were(level_dir, present, raises):
    """Until the old files are removed, the export can be undone whole."""
    write_level(level_dir, plain_blocks())
    play = level_dir / "play"
    before = old_files(play, present)

    env = rename_shim(raises=raises)
    done = subprocess.run([export_binary(), "--force", PID, SWP, "1"], cwd=str(play), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60, env=env)
    assert (done.returncode, done.stdout, done.stderr) == (-signal.SIGTERM, b"", b"")
    assert tree(play) == before


# Large blocks ----------------------------------------------------------------------
def patterned_level(level_dir, blocks):
    level = write_level(level_dir, blocks, swp_tail=0)
    swp = bytes((i * 7 + (i >> 8) * 13 + 0x81) & 0xFF for i in range(len(level.swp)))
    (level_dir / "TestScene-130.swp").write_bytes(swp)
    level.swp = swp
    return level


@pytest.mark.parametrize("block", [
    pytest.param(Block(70001, 3, 8, pitch=70004), id="8bit-rows-longer-than-a-piece"),
    pytest.param(Block(40000, 5, 16, pitch=80008), id="16bit-pieces-end-inside-rows"),
    pytest.param(Block(301, 500, 16), id="16bit-contiguous-pieces-cross-rows"),
])
def test_large_block(level_dir, block):
    level = patterned_level(level_dir, [Block(2, 2, 8), block])
    play = level_dir / "play"
    expected, lines = expected_files(level.swp, 1, block)
    assert export(play, PID, SWP, "1") == (0, "".join(line + "\n" for line in lines), "")
    assert files_in(play) == expected


def peak_memory_of(command, cwd):
    """Runs the command; (its exit status, the most memory it held, in KiB)."""
    child = subprocess.Popen(command, cwd=str(cwd), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    return child.returncode, usage.ru_maxrss


# What the export may hold, with the sanitizers' and Wine's own share (it
# holds some 14 MiB in every build); holding the block whole takes more than
# 160 MiB.
MEMORY_BOUND_KIB = 64 * 1024


def test_memory_stays_bounded(level_dir):
    """A 16-bit block of 8192 x 4096 (64 MiB in the SWP file, a 32 MiB BMP and
    a 64 MiB BUP) goes from the SWP file to its files in pieces."""
    width, height = 8192, 4096
    (level_dir / "TestScene-130.pid").write_bytes(directory([Block(width, height, 16, pitch=2 * width, swp_offset=0)]))
    with open(level_dir / "TestScene-130.swp", "wb") as f:
        f.truncate(2 * width * height)
    play = level_dir / "play"

    status, peak = peak_memory_of(runner() + [export_binary(), PID, SWP, "0"], play)
    assert status == 0
    assert sorted(os.listdir(play)) == ["0.bmp", "0.bup"]
    assert os.path.getsize(play / "0.bmp") == 1078 + width * height
    assert (play / "0.bup").read_bytes() == bytes(2 * width * height)
    assert peak < MEMORY_BOUND_KIB, "held %d KiB" % peak




def test_block_too_large_for_a_bitmap(level_dir):
    """An entry that claims a 16-bit block of 1 TiB in a sparse SWP file of
    that size: no BMP file can hold its 512 GiB of indices."""
    width, height = 1 << 20, 1 << 19
    (level_dir / "TestScene-130.pid").write_bytes(directory([Block(width, height, 16, pitch=2 * width, swp_offset=0)]))
    with open(level_dir / "TestScene-130.swp", "wb") as f:
        f.truncate(2 * width * height)
    play = level_dir / "play"
    assert export(play, PID, SWP, "0") == (
        1, "", PREFIX + "can't write 0.bmp: 1048576 x 524288 is too large for a BMP file\n")
    assert os.listdir(play) == []


def test_read_only_old_file(level_dir):
    """--force over a chain whose last old file is read-only. Windows can
    rename such a file but not remove it: it is refused before anything is
    written, the other old files kept. On POSIX a file's own permissions
    don't keep it from being replaced: the chain is written."""
    level = write_level(level_dir, plain_blocks())
    play = level_dir / "play"
    before = old_files(play, ["1.bmp", "1.bup", "2.bmp"])
    os.chmod(play / "2.bmp", 0o444)

    status, stdout, stderr = export(play, "--force", "--chain", PID, SWP, "1")
    if under_wine():
        assert (status, stdout, stderr) == (1, "", PREFIX + "can't overwrite 2.bmp: it is read-only\n")
        assert tree(play) == before
        return
    expected, lines = {}, []
    for n in (1, 2):
        f, l = expected_files(level.swp, n, level.blocks[n])
        expected.update(f)
        lines += l
    assert (status, stdout, stderr) == (0, "".join(line + "\n" for line in lines), "")
    assert files_in(play) == expected


# --list ----------------------------------------------------------------------------
def list_header(with_swp):
    return "  block      size       depth  chain             palette  transparent  bump  id" + (
        "        swp\n" if with_swp else "\n")


def demo_id(*names):
    """The low word of a demo texture's ID: the CRC-32 of its source and bump
    names (lower case, / for \\) and its material's diffuse value (1.0)."""
    import zlib
    return "%08x" % zlib.crc32(b"".join(n.encode() for n in names) + struct.pack("<f", 1.0))


def test_list_demo_level(tmp_path):
    play = make_demo(tmp_path)
    stripes = demo_id("demo/stripes.bmp")
    bumped = demo_id("demo/stripes.bmp", "demo/stripes_bump.bmp")
    ring = demo_id("demo/ring.bmp")
    rows = [
        "      0     64 x 64         8  texture                 0  -            -     %s" % stripes,
        "      1     32 x 32         8  mip 1 of 0              0  -            -     %s" % stripes,
        "      2     16 x 16         8  mip 2 of 0              0  -            -     %s" % stripes,
        "      3     64 x 64        16  texture                 1  -            yes   %s" % bumped,
        "      4     32 x 32        16  mip 1 of 3              1  -            yes   %s" % bumped,
        "      5     16 x 16        16  mip 2 of 3              1  -            yes   %s" % bumped,
        "      6      8 x 8         16  mip 3 of 3              1  -            yes   %s" % bumped,
        "      7     48 x 24         8  texture                 2  yes          -     %s" % ring,
    ]
    files = LevelFiles(tmp_path)
    assert export(play, "--list", PID, SWP) == (0, list_header(True) + "".join(r + "  yes\n" for r in rows), "")
    assert export(play, "--list", PID) == (0, list_header(False) + "".join(r + "\n" for r in rows), "")
    files.assert_untouched()
    assert sorted(os.listdir(play)) == ["ring.bmp", "stripes.bmp", "stripes.bup"]


def test_list_columns(level_dir):
    """Every kind of value in its column: a mip level before any texture, no
    palette, an ID with leading zeros, blocks of a depth of 24 and of no
    pixels, one outside the SWP file."""
    blocks = [
        Block(4, 2, 8, mip_flag=1, palette=NO_PALETTE),
        Block(16, 8, 8, palette=3, transparent=1, texture_id=0xABCDEF),
        Block(8, 4, 8, mip_flag=0x1004008, palette=3, transparent=1, texture_id=0xABCDEF),
        Block(4, 2, 8, mip_flag=7, palette=3, texture_id=0xABCDEF),
        Block(12345, 2, 16, palette=0, bump_map=1, texture_id=0xFFFFFFFF),
        Block(3, 3, 24, palette=12345678),
        Block(0, 5, 8, palette=0),
        Block(2, 2, 8, palette=0),
    ]
    level = write_level(level_dir, blocks, palettes=[GOOD])
    # Block 7 far past the SWP file's end.
    directory = struct.unpack_from("<I", level.pid, 8)[0]
    set_pid(level_dir, lambda p: patch_word(p, directory + 7 * 56 + 4, 0xFFFFFF00))
    expected = list_header(True) + (
        "      0      4 x 2          8  mip 1 of -              -  -            -     00000000  yes\n"
        "      1     16 x 8          8  texture                 3  yes          -     00abcdef  yes\n"
        "      2      8 x 4          8  mip 1 of 1              3  yes          -     00abcdef  yes\n"
        "      3      4 x 2          8  mip 2 of 1              3  -            -     00abcdef  yes\n"
        "      4  12345 x 2         16  texture                 0  -            yes   ffffffff  yes\n"
        "      5      3 x 3         24  texture           12345678  -            -     00000000  -\n"
        "      6      0 x 5          8  texture                 0  -            -     00000000  -\n"
        "      7      2 x 2          8  texture                 0  -            -     00000000  no\n")
    assert export(level_dir / "play", "--list", PID, SWP) == (0, expected, "")
    # Every line splits into its columns at the runs of two or more blanks.
    for line in expected.splitlines():
        assert len(re.split(r"  +", line.strip())) == 9


PLAIN_LIST = [
    "      0      4 x 2          8  texture                 -  -            -     00000000",
    "      1      4 x 4         16  texture                 -  -            -     00000000",
    "      2      2 x 2         16  mip 1 of 1              -  -            -     00000000",
    "      3      3 x 3          8  texture                 -  -            -     00000000",
]


# setup(level_dir) spoils the plain level; listed: the lines written before the
# fault; message: the whole of standard error.
LIST_FAULTS = [
    pytest.param(lambda d: set_pid(d, lambda p: p[:entry_at(p, 2) + 55]), 2, INVALID_PID + "entry 2 is cut short", 2,
                 id="entry-cut-short"),
    pytest.param(lambda d: set_pid(d, set_entry_field(1, entry_size=52)), 1,
                 INVALID_PID + "entry 1 has an entrySize of 52, below 56", 2, id="entry-below-56"),
    pytest.param(lambda d: set_pid(d, set_entry_field(0, entry_size=4000)), 0, INVALID_PID + "entry 0 is cut short", 2,
                 id="first-entry-runs-past-the-end"),
    pytest.param(lambda d: set_pid(d, lambda p: patch_word(p, 0, 305)), None,
                 INVALID_PID + "its first word isn't 304", 2, id="magic-word"),
    pytest.param(lambda d: os.remove(d / "TestScene-130.pid"), None,
                 PREFIX + "can't open PID file " + PID + ": no such file", 1, id="pid-missing"),
    pytest.param(lambda d: os.remove(d / "TestScene-130.swp"), None,
                 PREFIX + "can't open SWP file " + SWP + ": no such file", 1, id="swp-missing"),
]


@pytest.mark.parametrize("setup, listed, message, status", LIST_FAULTS)
def test_list_faults(level_dir, setup, listed, message, status):
    """A bad entry ends the list after the lines that could be read."""
    blocks = plain_blocks()
    for b in blocks:
        b.palette = NO_PALETTE  # and the other words 0, not fill
    write_level(level_dir, blocks)
    setup(level_dir)
    files = LevelFiles(level_dir)
    lines = "" if listed is None else list_header(True) + "".join(r + "  yes\n" for r in PLAIN_LIST[:listed])
    assert export(level_dir / "play", "--list", PID, SWP) == (status, lines, message + "\n")
    files.assert_untouched()
    assert os.listdir(level_dir / "play") == []
