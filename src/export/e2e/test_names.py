"""texloom-export's texture names, from the level's GRF (NAME.grf beside
NAME-130.pid, plain or SZDD-packed), in --list's name column and under each
picture of the contact sheet: a name only where the CRC of its names and a
diffuse value (1.0, or one of the GRF's value table) is the texture's ID;
one note for a GRF that gives none. And the bump maps' parent entries at the
directory's end, which the game never draws, marked in both.

TEXLOOM_EXPORT names the binary. Every run checks the exit status, standard
output and standard error whole.
"""

import html
import os
import re
import struct

import pytest

from grffiles import grf, texture_id
from levelfiles import NO_PALETTE, Block
from packing import szdd
from texloom_e2e import export, joined, make_demo, write_level

PID = "../TestScene-130.pid"
SWP = "../TestScene-130.swp"
PREFIX = "texloom-export: "
GRF = "../TestScene.grf"


def list_header(swp, name):
    line = "  block      size       depth  chain             palette  transparent  bump  "
    if not swp and not name:
        return line + "id\n"
    line += "id      "
    if swp:
        line += "  swp" if name else "  swp\n"
    return line + ("  name\n" if name else "")


# The demo level: its IDs are made from these names with the diffuse 1.0.
STRIPES = "demo\\Stripes.bmp"
STRIPES_BUMP = "demo\\stripes_bump.bmp"
RING = "Demo\\RING.bmp"


def demo_rows():
    stripes = "%08x" % texture_id(STRIPES)
    bumped = "%08x" % texture_id(STRIPES, STRIPES_BUMP)
    ring = "%08x" % texture_id(RING)
    return [
        ("      0     64 x 64         8  texture                 0  -            -     " + stripes, STRIPES),
        ("      1     32 x 32         8  mip 1 of 0              0  -            -     " + stripes, STRIPES),
        ("      2     16 x 16         8  mip 2 of 0              0  -            -     " + stripes, STRIPES),
        ("      3     64 x 64        16  texture                 1  -            yes   " + bumped, STRIPES),
        ("      4     32 x 32        16  mip 1 of 3              1  -            yes   " + bumped, STRIPES),
        ("      5     16 x 16        16  mip 2 of 3              1  -            yes   " + bumped, STRIPES),
        ("      6      8 x 8         16  mip 3 of 3              1  -            yes   " + bumped, STRIPES),
        ("      7     48 x 24         8  texture                 2  yes          -     " + ring, RING),
    ]


DEMO_GRF = grf([[(STRIPES, ""), ("demo\\unused.bmp", "")], [(STRIPES, STRIPES_BUMP), (RING, "")]])


def test_list_shows_the_demo_levels_names(tmp_path):
    """The names in the GRF's spelling (the ID takes them in lower case, /
    for \\), with and without the SWP file; the columns split as before."""
    play = make_demo(tmp_path)
    (tmp_path / "TestScene.grf").write_bytes(DEMO_GRF)
    rows = demo_rows()
    expected = list_header(True, True) + "".join("%s  yes  %s\n" % row for row in rows)
    assert export(play, "--list", PID, SWP) == (0, expected, "")
    for line in expected.splitlines():
        assert len(re.split(r"  +", line.strip())) == 10
    expected = list_header(False, True) + "".join("%s  %s\n" % row for row in rows)
    assert export(play, "--list", PID) == (0, expected, "")


def test_without_a_grf_the_list_has_no_name_column(tmp_path):
    """No NAME.grf beside the PID file (another level's, or one of another
    name): the list as it always was, and nothing said."""
    play = make_demo(tmp_path)
    for other in ("Other.grf", "TestScene.grf.old", "TestScene-130.grf"):
        (tmp_path / other).write_bytes(DEMO_GRF)
    expected = list_header(True, False) + "".join(row + "  yes\n" for row, _ in demo_rows())
    assert export(play, "--list", PID, SWP) == (0, expected, "")


def named_level(level_dir, ids):
    """A level of one 8-bit block for each ID."""
    blocks = [Block(4, 2, 8, palette=NO_PALETTE, texture_id=i) for i in ids]
    write_level(level_dir, blocks)


def listed_names(stdout):
    """Each line's name, the last of its columns."""
    return [re.split(r"  +", line.strip())[-1] for line in stdout.splitlines()[1:]]


def test_names_are_checked_against_the_ids(level_dir):
    """A name is shown only where its CRC with 1.0 or one of the value
    table's diffuse values (0.8, 1.25) is the ID: with its bump map's name
    or, as for an object that loads no bump maps, without it. A diffuse the
    table doesn't hold, a name the GRF doesn't have, the names swapped: no
    name."""
    rock, bark, bump = "art\\rock.bmp", "art\\bark.bmp", "art\\bark_b.bmp"
    ids = [texture_id(rock, "", 0.8), texture_id(bark, bump, 1.25), texture_id(bark), texture_id(rock),
           texture_id(rock, "", 0.5), texture_id(bark, bump, 0.75), texture_id("art\\nothere.bmp"),
           texture_id(bump, bark), 0]
    named_level(level_dir, ids)
    (level_dir / "TestScene.grf").write_bytes(grf([[(rock, ""), (bark, bump)], [("", "")]], diffuses=(0.8, 1.25)))
    status, stdout, stderr = export(level_dir / "play", "--list", PID)
    assert (status, stderr) == (0, "")
    assert listed_names(stdout) == [rock, bark, bark, rock, "-", "-", "-", "-", "-"]


@pytest.mark.parametrize("name, packed", [
    pytest.param("TestScene.grf", True, id="packed"),
    pytest.param("TestScene.GRF", False, id="upper-case-extension"),
    pytest.param("TestScene.Grf", True, id="packed-mixed-case"),
])
def test_grf_packed_or_of_another_letter_case(level_dir, name, packed):
    ids = [texture_id("a.bmp"), texture_id("b.bmp", "", 0.5)]
    named_level(level_dir, ids)
    image = grf([[("a.bmp", ""), ("b.bmp", "")]], diffuses=(0.5,))
    (level_dir / name).write_bytes(szdd(image, matches=True) if packed else image)
    status, stdout, stderr = export(level_dir / "play", "--list", PID)
    assert (status, stderr) == (0, "")
    assert listed_names(stdout) == ["a.bmp", "b.bmp"]


def damaged_szdd():
    packed = bytearray(szdd(DEMO_GRF))
    struct.pack_into("<I", packed, 10, len(DEMO_GRF) + 1)
    return bytes(packed)


# (the GRF's bytes, what the note says of it)
DAMAGED = [
    pytest.param(b"\xBF" + DEMO_GRF[1:], "its first word isn't 0x0ACEBABE", id="magic"),
    pytest.param(DEMO_GRF[:40], "it is 40 bytes, shorter than a GRF header (48)", id="cut-in-its-header"),
    pytest.param(DEMO_GRF[:-1], "the symbol table ends inside a field", id="cut-at-its-end"),
    pytest.param(damaged_szdd(), "it is SZDD-packed, and its length says %d bytes but it unpacks to %d"
                 % (len(DEMO_GRF) + 1, len(DEMO_GRF)), id="szdd-length"),
]


def note(why):
    return PREFIX + "note: no texture names from " + GRF + ": " + why + "\n"


@pytest.mark.parametrize("data, why", DAMAGED)
def test_a_grf_that_doesnt_fit_gives_no_names_and_one_note(tmp_path, data, why):
    """The list goes on, every name "-"; the sheet is written, no name on it."""
    play = make_demo(tmp_path)
    (tmp_path / "TestScene.grf").write_bytes(data)
    expected = list_header(True, True) + "".join("%s  yes  -\n" % row for row, _ in demo_rows())
    assert export(play, "--list", PID, SWP) == (0, expected, note(why))

    assert export(play, "--sheet", "sheet", PID, SWP) == (0, joined("sheet", "index.html") + ": 3 textures\n",
                                                          note(why))
    assert 'class="name"' not in (play / "sheet" / "index.html").read_text(encoding="utf-8")


def captions(page):
    """Each figure's caption as lines of text, by its block number."""
    found = {}
    for number, caption in re.findall(r'<figure id="block-(\d+)"[^>]*>.*?<figcaption>(.*?)</figcaption>', page):
        found[int(number)] = [html.unescape(re.sub(r"<[^>]+>", "", line)) for line in caption.split("<br>")]
    return found


def test_sheet_shows_each_name_under_its_number(tmp_path):
    play = make_demo(tmp_path)
    (tmp_path / "TestScene.grf").write_bytes(DEMO_GRF)
    status, stdout, stderr = export(play, "--sheet", "sheet", PID, SWP)
    assert (status, stderr) == (0, "")
    page = captions((play / "sheet" / "index.html").read_text(encoding="utf-8"))
    assert sorted(page) == [0, 3, 7]
    assert page[0][:3] == ["block 0", STRIPES, "64 x 64, 2 mip levels"]
    assert page[3][:3] == ["block 3", STRIPES, "64 x 64, 3 mip levels"]
    assert page[7][:3] == ["block 7", RING, "48 x 24"]


# The bump maps' parent entries ---------------------------------------------------------
def parent(texture_id):
    return Block(8, 8, 16, palette=NO_PALETTE, bump_map=1, colour=0xFFFFFFFF, texture_id=texture_id)


def parent_level(level_dir):
    """0 a texture, 1 parent-like but before another texture, 2 that texture
    and its mip level 3, 4 and 5 the parent entries at the end."""
    blocks = [Block(4, 2, 8, palette=NO_PALETTE, texture_id=1), parent(2),
              Block(8, 8, 16, palette=NO_PALETTE, bump_map=1, colour=0x00FFFFFF, texture_id=3),
              Block(4, 4, 16, mip_flag=0x1004, palette=NO_PALETTE, bump_map=1, colour=0xFFFFFFFF, texture_id=3),
              parent(4), parent(5)]
    write_level(level_dir, blocks)


def test_list_marks_the_parent_entries_the_game_never_draws(level_dir):
    parent_level(level_dir)
    chains = [re.split(r"  +", line.strip())[3]
              for line in export(level_dir / "play", "--list", PID, SWP)[1].splitlines()[1:]]
    assert chains == ["texture", "texture", "texture", "mip 1 of 2", "undrawn parent", "undrawn parent"]


def test_sheet_marks_the_parent_entries_the_game_never_draws(level_dir):
    parent_level(level_dir)
    play = level_dir / "play"
    status, _, stderr = export(play, "--sheet", "sheet", PID, SWP)
    assert (status, stderr) == (0, "")
    page = captions((play / "sheet" / "index.html").read_text(encoding="utf-8"))
    undrawn = "a bump map's parent entry, which the game never draws"
    assert {n: undrawn in lines for n, lines in page.items()} == {0: False, 1: False, 2: False, 4: True, 5: True}
    assert page[4][-1] == undrawn


# The texture pack ---------------------------------------------------------------
def test_a_pack_names_its_pictures_and_leaves_the_parent_entries_out(tmp_path, level_dir):
    """A texture with a checked name carries its leaf after the ID, as
    texloom-import reads it; the parent entries at the directory's end are
    left out of the pack with a line each."""
    play = make_demo(tmp_path)
    (tmp_path / "TestScene.grf").write_bytes(DEMO_GRF)
    status, stdout, stderr = export(play, "--pack", "pack", PID)
    assert (status, stderr) == (0, "")
    stripes = "%08x" % texture_id(STRIPES)
    ring = "%08x" % texture_id(RING)
    assert stdout.startswith(joined("pack", "%s Stripes.png: 64 x 64, TestScene-130 block 0\n" % stripes))
    assert joined("pack", "%s RING.png: 48 x 24, TestScene-130 block 7\n" % ring) in stdout
    assert {"%s Stripes.png" % stripes, "%s RING.png" % ring} <= set(os.listdir(play / "pack"))

    parent_level(level_dir)
    status, stdout, stderr = export(level_dir / "play", "--pack", "pack2", PID)
    assert (status, stderr) == (0, "")
    for n in (4, 5):
        assert ("TestScene-130: block %d isn't in the pack: a bump map's parent entry, which the game never "
                "draws\n" % n) in stdout
    assert "TestScene-130: block 1 isn't in the pack" not in stdout
