"""texloom-import and the names texloom-export gives: a folder's files named
by texture ID may carry the level (@NAME-130) and, after a blank, the
texture's name, which isn't read; a file for another level is passed over
with a line. And the warning of a write into a bump map's parent entry,
which the game never draws.

TEXLOOM_IMPORT names the binary. Every run checks the exit status and what
it printed, and the SWP file's bytes afterwards.
"""

import pytest

from levelfiles import NO_PALETTE, Block, bup, index_bitmap, patched
from texloom_e2e import joined, run_import, write_level

PID = "../TestScene-130.pid"
SWP = "../TestScene-130.swp"
PREFIX = "texloom-import: "


def id_level(level_dir):
    """Three 8-bit textures of 4 x 2, IDs 0x0a0b0c01 to 03, no palettes."""
    blocks = [Block(4, 2, 8, palette=NO_PALETTE, texture_id=0x0A0B0C01 + n) for n in range(3)]
    return write_level(level_dir, blocks)


def values(seed):
    return [(seed * 16 + i) % 256 for i in range(8)]


def test_folder_files_named_by_id_level_and_name(level_dir):
    """An ID with the texture's name after a blank, with this level's part
    (in another letter case) and a name: both go in; a file for another
    level is passed over with a line."""
    level = id_level(level_dir)
    play = level_dir / "play"
    folder = play / "f"
    folder.mkdir()
    (folder / "0a0b0c01 Rock_01.bmp").write_bytes(index_bitmap(4, 2, values(1), top_down=True))
    (folder / "0A0B0C03@testscene-130 my bark.bmp").write_bytes(index_bitmap(4, 2, values(3), top_down=True))
    (folder / "0a0b0c02@Other-130 Rock_01.bmp").write_bytes(index_bitmap(4, 2, values(2), top_down=True))
    status, stdout, stderr = run_import(play, PID, SWP, "f")
    assert (status, stderr) == (0, "")
    assert stdout.splitlines() == [
        joined("f", "0a0b0c02@Other-130 Rock_01.bmp") + ": passed over (a file for the level Other-130)",
        "block 0, 4 x 2: " + joined("f", "0a0b0c01 Rock_01.bmp") + ", grey bitmap: values as they are",
        "block 2, 4 x 2: " + joined("f", "0A0B0C03@testscene-130 my bark.bmp") + ", grey bitmap: values as they are",
    ]
    want = patched(patched(level.swp, level.blocks[0], index=values(1)), level.blocks[2], index=values(3))
    assert (level_dir / "TestScene-130.swp").read_bytes() == want


@pytest.mark.parametrize("name, why", [
    pytest.param("0a0b0c01@Other.bmp", "its level part after the ID isn't @NAME-130", id="level-without-130"),
    pytest.param("0a0b0c01x Rock.bmp", "its name isn't a block number or a texture ID (8 hex digits)",
                 id="id-run-on"),
    pytest.param("1 Rock.bmp", "its name isn't a block number or a texture ID (8 hex digits)",
                 id="block-number-and-name"),
])
def test_folder_file_of_a_misnamed_form_is_refused(level_dir, name, why):
    level = id_level(level_dir)
    play = level_dir / "play"
    (play / "f").mkdir()
    (play / "f" / name).write_bytes(index_bitmap(4, 2, values(1), top_down=True))
    assert run_import(play, PID, SWP, "f") == (
        2, "", PREFIX + joined("f", name) + ": " + why + "; nothing was written\n")
    assert (level_dir / "TestScene-130.swp").read_bytes() == level.swp


# The bump maps' parent entries ---------------------------------------------------------
def parent(texture_id):
    return Block(4, 4, 16, palette=NO_PALETTE, bump_map=1, colour=0xFFFFFFFF, texture_id=texture_id)


def parent_level(level_dir):
    """0 a texture, 1 parent-like but before another texture, 2 that
    texture, 3 and 4 the parent entries at the directory's end."""
    blocks = [Block(4, 2, 8, palette=NO_PALETTE, texture_id=1), parent(2),
              Block(4, 4, 16, palette=NO_PALETTE, bump_map=1, colour=0x00FFFFFF, texture_id=3), parent(4),
              parent(5)]
    return write_level(level_dir, blocks)


def warning(number):
    return PREFIX + "warning: block %d is a bump map's parent entry, which the game never draws\n" % number


BUMP = [(i * 37) % 1024 for i in range(16)]


@pytest.mark.parametrize("number, warned", [
    pytest.param(3, True, id="parent-entry"),
    pytest.param(4, True, id="last-parent-entry"),
    pytest.param(1, False, id="parent-like-before-a-texture"),
    pytest.param(2, False, id="texture"),
])
def test_a_write_into_a_parent_entry_is_warned_of(level_dir, number, warned):
    """The write is made all the same, and a dry run warns as well."""
    level = parent_level(level_dir)
    play = level_dir / "play"
    (play / "b.bup").write_bytes(bup(BUMP))
    status, stdout, stderr = run_import(play, "--dry-run", "--bump-only", PID, SWP, str(number), "b.bup")
    assert (status, stderr) == (0, warning(number) if warned else "")
    assert (level_dir / "TestScene-130.swp").read_bytes() == level.swp
    status, stdout, stderr = run_import(play, "--bump-only", PID, SWP, str(number), "b.bup")
    assert (status, stderr) == (0, warning(number) if warned else "")
    assert stdout == "block %d, 4 x 4: b.bup, bump values; palette indices kept\n" % number
    assert (level_dir / "TestScene-130.swp").read_bytes() == patched(level.swp, level.blocks[number], bump=BUMP)


def test_each_parent_entry_of_a_folder_is_warned_of_once(level_dir):
    level = parent_level(level_dir)
    play = level_dir / "play"
    (play / "f").mkdir()
    for number in (0, 3, 4):
        (play / "f" / ("%d.bup" % number if number else "0.bmp")).write_bytes(
            bup(BUMP) if number else index_bitmap(4, 2, values(1), top_down=True))
    status, stdout, stderr = run_import(play, PID, SWP, "f")
    assert (status, stderr) == (0, warning(3) + warning(4))
    assert len(stdout.splitlines()) == 3
    assert (level_dir / "TestScene-130.swp").read_bytes() != level.swp
