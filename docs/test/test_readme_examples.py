"""The README's shell examples, run as a reader runs them.

A fenced block that follows the line "<!-- tested -->" (or
"<!-- tested: NAME -->") runs in the demo level's play folder, written afresh,
with texloom, texloom-export, texloom-import and make_demo_level on the PATH
under those names and Debian's python3 (with Pillow) as python3. Where the block's lines
begin with "$ ", each such line is a command run with bash -e and the lines
up to the next one are the output it must print, exactly; otherwise the whole
block is one bash -e script. Every command must end with status 0. NAME picks
an entry of EXAMPLES below: a set-up made before the block (a patch by
texloom's dialogue, or an old time given to the SWP file) and a check of the
files it leaves.
"""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest
from PIL import Image

from levelfiles import read_directory
from texloom_e2e import (BITMAP_LOADED, Session, assert_ended, binary, choose, export_binary, give_bitmap, make_demo,
                         mtime_ns, named_by, open_level, out, patch_and_finish, set_old_mtime)

MARKED = re.compile(r"^<!-- tested(?:: ([\w-]+))? -->\n```(?:sh|bash|console)?\n(.*?)^```$", re.M | re.S)


def readme_examples():
    text = Path(named_by("TEXLOOM_README")).read_text(encoding="utf-8")
    examples = []
    for match in MARKED.finditer(text):
        line = text.count("\n", 0, match.start()) + 2
        examples.append(pytest.param(match.group(1), match.group(2), id="line-%d%s" % (
            line, "-" + match.group(1) if match.group(1) else "")))
    return examples


def commands(body):
    """(command, output or None) pairs: one script without "$ " lines."""
    lines = body.splitlines()
    if not any(l.startswith("$ ") for l in lines):
        return [(body, None)]
    assert lines[0].startswith("$ "), "output before the first command: %r" % lines[0]
    steps = []
    for l in lines:
        if l.startswith("$ "):
            steps.append([l[2:], ""])
        else:
            steps[-1][1] += l + "\n"
    return steps


# The pictures as texloom reads them ----------------------------------------------
def bmp_header(path):
    data = path.read_bytes()
    assert data[:2] == b"BM", path
    return {"height": int.from_bytes(data[22:26], "little", signed=True),
            "bits": int.from_bytes(data[28:30], "little"),
            "compression": int.from_bytes(data[30:34], "little")}


def stored_rows(path):
    """The pixel values, first stored row first (the order the dialogue takes
    them in: row 0 first), as Pillow decodes them (RLE8 included)."""
    image = Image.open(path)
    rows = [image.tobytes()[y * image.width:(y + 1) * image.width] for y in range(image.height)]
    return rows[::-1] if bmp_header(path)["height"] > 0 else rows


def colour_table(path):
    image = Image.open(path)
    assert image.mode in ("P", "L"), (path, image.mode)
    return image.getpalette() if image.mode == "P" else None


# Set-ups and checks by name ----------------------------------------------------------
def patch_block_7_with_ring(play):
    """The dialogue: block 7, no mip levels, ring.bmp, patched."""
    blocks = read_directory((play.parent / "TestScene-130.pid").read_bytes())
    s = Session(play)
    try:
        s.play(open_level(blocks, 7) + choose(blocks[7], [], ["n"]) + give_bitmap("ring.bmp") + [out(BITMAP_LOADED)]
               + patch_and_finish())
        assert_ended(s, 0)
    finally:
        s.close()


def flipped(image):
    assert image.tobytes() != image.transpose(Image.Transpose.FLIP_TOP_BOTTOM).tobytes(), \
        "the example's block looks the same either way up: the check can't see a flip"
    return image.transpose(Image.Transpose.FLIP_TOP_BOTTOM).tobytes()


def check_imagemagick(play):
    export = Image.open(play / "0.bmp")
    # -flip alone: 8 bits, the same table and values, shown upside down and
    # stored bottom row first.
    header = bmp_header(play / "upright.bmp")
    assert (header["bits"], header["height"] > 0) == (8, True)
    assert colour_table(play / "upright.bmp") == colour_table(play / "0.bmp")
    assert Image.open(play / "upright.bmp").tobytes() == flipped(export)
    # An edit: 32 bits a pixel, no palette at all.
    assert bmp_header(play / "drawn.bmp")["bits"] == 32
    # An edit with -type Palette: 1 or 4 bits, a palette of its own, so that
    # the values of the pixels left alone (all but the top-left one drawn)
    # aren't the block's indices.
    assert bmp_header(play / "palette.bmp")["bits"] in (1, 4)
    assert Image.open(play / "palette.bmp").tobytes()[1:] != export.tobytes()[1:]


def check_pillow(play):
    # Re-saved: 8 bits, the same table, shown the same; stored bottom-up.
    for name in ("resaved.bmp", "upright.bmp"):
        header = bmp_header(play / name)
        assert (header["bits"], header["compression"]) == (8, 0), name
        assert header["height"] > 0, name
        assert colour_table(play / name) == colour_table(play / "0.bmp"), name
    assert Image.open(play / "resaved.bmp").tobytes() == Image.open(play / "0.bmp").tobytes()
    shown = Image.open(play / "0.bmp")
    assert Image.open(play / "upright.bmp").tobytes() == flipped(shown)


def check_sheet(play):
    # What the screenshot beside the example shows: blue and yellow stripes,
    # red and white rings.
    def colours(name):
        with Image.open(play / "sheet" / name) as image:
            return set(image.convert("RGB").getdata())
    assert colours("sheet-0.png") == colours("sheet-3.png") == {(0, 80, 255), (255, 220, 0)}
    assert colours("sheet-7.png") == {(230, 0, 0), (255, 255, 255)}


def give_the_swp_file_an_old_time(play):
    set_old_mtime(play.parent / "TestScene-130.swp")
    return mtime_ns(play.parent / "TestScene-130.swp")


def block_rows(play, number):
    """The block's pixel bytes in the SWP file, row 0 first, without padding."""
    block = read_directory((play.parent / "TestScene-130.pid").read_bytes())[number]
    swp = (play.parent / "TestScene-130.swp").read_bytes()
    return b"".join(swp[block.swp_offset + r * block.pitch:block.swp_offset + r * block.pitch + block.row_bytes()]
                    for r in range(block.height))


def check_import_mirrored(play, old_time):
    # Block 0 holds the export's indices mirrored, row 0 the picture's top.
    export = Image.open(play / "0.bmp")
    mirrored = export.transpose(Image.Transpose.FLIP_LEFT_RIGHT).tobytes()
    assert mirrored != export.tobytes(), "the demo's block 0 looks the same mirrored: the check can't see the patch"
    assert block_rows(play, 0) == mirrored
    assert mtime_ns(play.parent / "TestScene-130.swp") == old_time


def check_import_undo(play, old_time):
    # Every byte of the SWP file as the demo level writer wrote it, its time
    # as it was before the patch.
    fresh = make_demo(play.parent.parent / "fresh")
    assert (play.parent / "TestScene-130.swp").read_bytes() == (fresh.parent / "TestScene-130.swp").read_bytes()
    assert mtime_ns(play.parent / "TestScene-130.swp") == old_time


EXAMPLES = {
    "patched-7-ring": (patch_block_7_with_ring, None),
    "imagemagick": (None, check_imagemagick),
    "pillow": (None, check_pillow),
    "sheet": (None, check_sheet),
    "import-mirrored": (give_the_swp_file_an_old_time, check_import_mirrored),
    "import-undo": (give_the_swp_file_an_old_time, check_import_undo),
}


def test_readme_has_its_examples_and_every_named_one_is_used():
    examples = readme_examples()
    assert len(examples) >= 5, "the README's marked examples weren't found: %d" % len(examples)
    used = {p.values[0] for p in examples}
    assert set(EXAMPLES) <= used, "named in EXAMPLES, not in the README: %s" % (set(EXAMPLES) - used)
    assert used - {None} <= set(EXAMPLES), "named in the README, not in EXAMPLES: %s" % (used - set(EXAMPLES))


@pytest.mark.parametrize("name, body", readme_examples())
def test_readme_example(tmp_path, name, body):
    play = make_demo(tmp_path / "demo")
    programs = tmp_path / "bin"
    programs.mkdir()
    for readme_name, path in [("texloom", binary()), ("texloom-export", export_binary()),
                              ("texloom-import", named_by("TEXLOOM_IMPORT")),
                              ("make_demo_level", named_by("TEXLOOM_DEMO")), ("python3", sys.executable)]:
        (programs / readme_name).symlink_to(path)
    env = dict(os.environ, PATH="%s:%s" % (programs, os.environ.get("PATH", "/usr/bin:/bin")))
    set_up, check = EXAMPLES[name] if name else (None, None)
    made = set_up(play) if set_up else None
    for command, shown in commands(body):
        result = subprocess.run(["bash", "-e", "-c", command], cwd=play, env=env, capture_output=True, text=True,
                                timeout=60)
        assert result.returncode == 0, "%s\nended with status %d:\n%s%s" % (command, result.returncode,
                                                                            result.stdout, result.stderr)
        if shown is not None:
            assert result.stdout == shown, command
    if check:
        # A check is given what its set-up returned, where it returned anything.
        if made is None:
            check(play)
        else:
            check(play, made)
