"""texloom-import: pictures and bump files into a level's blocks, one block
from the command line or a folder of them; the round trips through
texloom-export that put the blocks back byte for byte, the colour mapping
end to end, the mip levels, every refusal before a write, the dry run, the
backup, and endings during the writes.

TEXLOOM_IMPORT names the binary. Every run checks the exit status and what it
printed, and the SWP file's bytes and last-write time afterwards.
"""

import io
import os
import random
import shutil
import signal
import struct
import subprocess

import pytest
from PIL import Image, ImageOps

from levelfiles import (GREY_TABLE, NO_PALETTE, Block, block_words, bump_values, bup, chain_blocks, colour_table,
                        directory, index_bitmap, index_pixels, entry_at, patched, read_directory, set_entry)
from texloom_e2e import (CTRL_C, FILE_SIZE_LIMIT, PALETTES, POSIX_SIGNALS, SYSTEM_CALLS, WRITE_CALLS, export, joined,
                         limited, make_demo, mtime_ns, named_by, palette_level, plain_process, rename_shim, run_import,
                         runner, set_old_mtime, traced, traced_calls, under_wine, wine_cant_show, write_level)

PID = "../TestScene-130.pid"
SWP = "../TestScene-130.swp"
PREFIX = "texloom-import: "
USAGE = ("usage: texloom-import [options] LEVEL.pid LEVEL.swp BLOCK IMAGE [BUMP.bup]\n"
         "       texloom-import [options] LEVEL.pid LEVEL.swp FOLDER\n"
         "       texloom-import [options] --bump-only LEVEL.pid LEVEL.swp BLOCK BUMP.bup\n"
         "       texloom-import [options] --pack DIR PLACE...\n"
         "       texloom-import --recover LEVEL.pid LEVEL.swp\n"
         "       texloom-import --restore LEVEL.pid SOURCE\n"
         "       texloom-import --restore PLACE...\n")


class Swp:
    """The level's SWP file with an old last-write time, and its bytes."""

    def __init__(self, level_dir):
        self.path = level_dir / "TestScene-130.swp"
        self.mtime = set_old_mtime(self.path)
        self.data = self.path.read_bytes()

    def assert_holds(self, data):
        now = self.path.read_bytes()
        assert len(now) == len(data)
        if now != data:
            first = next(i for i in range(len(now)) if now[i] != data[i])
            pytest.fail("the SWP file differs from the model from byte %d on" % first)
        assert mtime_ns(self.path) == self.mtime, "the SWP file's time wasn't put back"

    def assert_untouched(self):
        self.assert_holds(self.data)


def spoil(level_dir, blocks, numbers):
    """Writes other pixels over the blocks: what the import must undo."""
    path = level_dir / "TestScene-130.swp"
    swp = bytearray(path.read_bytes())
    rng = random.Random(17)
    for n in numbers:
        b = blocks[n]
        for r in range(b.height):
            at = b.swp_offset + r * b.pitch
            for i in range(b.row_bytes()):
                swp[at + i] = rng.randrange(256)
    path.write_bytes(bytes(swp))


def palette_rgb(colours, indices):
    """The colours of the indices, as Pillow's RGB bytes."""
    return b"".join(bytes(colours[i]) for i in indices)


def png(width, height, rgb=None, rgba=None):
    image = Image.frombytes("RGBA" if rgba else "RGB", (width, height), rgba or rgb)
    out = io.BytesIO()
    image.save(out, "PNG")
    return out.getvalue()


# Round trips: export, spoil, import ----------------------------------------------
@pytest.mark.parametrize("number", [
    pytest.param(0, id="8bit-contiguous-transparent"),
    pytest.param(1, id="8bit-padded-indices-past-the-palette"),
    pytest.param(2, id="16bit-contiguous"),
    pytest.param(3, id="16bit-padded"),
    pytest.param(4, id="16bit-at-end-of-file-no-palette"),
])
@pytest.mark.parametrize("layout", [pytest.param([], id="colours"), pytest.param(["--grey"], id="grey")])
def test_round_trip(level_dir, number, layout):
    level = palette_level(level_dir)
    play = level_dir / "play"
    assert export(play, *layout, PID, SWP, str(number))[0] == 0
    spoil(level_dir, level.blocks, [number])
    swp = Swp(level_dir)
    block = level.blocks[number]
    files = ["%d.bmp" % number] + (["%d.bup" % number] if block.depth == 16 else [])

    status, stdout, stderr = run_import(play, PID, SWP, str(number), *files)
    assert (status, stderr) == (0, ""), stderr
    swp.assert_holds(level.swp)
    # Block 4 has no palette: its grey table's values go in as they are.
    rule = "grey bitmap: values as they are" if number == 4 else \
        "grey bitmap: values and rows as texloom reads them" if layout else "palette values as they are"
    assert stdout.startswith("block %d, %d x %d: %d.bmp, %s" % (number, block.width, block.height, number, rule))
    assert stdout.count("\n") == 1


@pytest.mark.skipif(under_wine(), reason="a backslash separates folders on Windows, so no name holds one")
def test_level_files_whose_names_hold_a_backslash(level_dir):
    """The command line's names are the files': a backslash in a POSIX name is
    a letter like any other, for the SWP file's opening and its identity."""
    level = palette_level(level_dir)
    play = level_dir / "play"
    assert export(play, PID, SWP, "0")[0] == 0
    spoil(level_dir, level.blocks, [0])
    for kind in ("pid", "swp"):
        os.rename(level_dir / ("TestScene-130." + kind), level_dir / ("level\\1." + kind))
    os.link(level_dir / "level\\1.swp", play / "linked.bmp")

    assert run_import(play, "../level\\1.pid", "../level\\1.swp", "0", "linked.bmp") == (
        1, "", PREFIX + "linked.bmp is the SWP file; it can't be imported into itself\n")
    status, stdout, stderr = run_import(play, "../level\\1.pid", "../level\\1.swp", "0", "0.bmp")
    assert (status, stderr) == (0, "")
    assert (level_dir / "level\\1.swp").read_bytes() == level.swp


def test_paths_outside_the_ansi_code_page(level_dir):
    """The command line's words are read whole: the level's files in a folder
    whose name the ANSI code page can't hold (on Windows reached by its short
    name), the picture under a name it can (Wine's is 1252)."""
    level = palette_level(level_dir)
    play = level_dir / "play"
    assert export(play, PID, SWP, "0")[0] == 0
    os.rename(play / "0.bmp", play / "€-café.bmp")
    spoil(level_dir, level.blocks, [0])
    folder = level_dir / "уровень"
    folder.mkdir()
    for kind in ("pid", "swp"):
        os.rename(level_dir / ("TestScene-130." + kind), folder / ("TestScene-130." + kind))
    swp_path = folder / "TestScene-130.swp"
    mtime = set_old_mtime(swp_path)
    pid, swp = ["../уровень/TestScene-130." + kind for kind in ("pid", "swp")]
    if under_wine():
        pid, swp = pid.replace("/", "\\"), swp.replace("/", "\\")

    status, stdout, stderr = run_import(play, pid, swp, "0", "€-café.bmp")
    assert (status, stderr) == (0, "")
    assert stdout.startswith("block 0, 7 x 5: "), stdout
    assert swp_path.read_bytes() == level.swp
    assert mtime_ns(swp_path) == mtime


def test_folder_round_trip_of_chains(level_dir):
    """`texloom-export --chain --out saved` of two chains, the blocks spoilt,
    then `texloom-import saved`: every block as it was, its time kept."""
    blocks = chain_blocks()
    level = write_level(level_dir, blocks)
    play = level_dir / "play"
    for first in (0, 3, 4, 12):
        assert export(play, "--chain", "--out", "saved", PID, SWP, str(first))[0] == 0
    written = [0, 1, 2, 3, 4, 5, 12, 13, 14]
    spoil(level_dir, blocks, written)
    swp = Swp(level_dir)

    status, stdout, stderr = run_import(play, PID, SWP, "saved")
    assert (status, stderr) == (0, "")
    swp.assert_holds(level.swp)
    assert [line.split(",")[0] for line in stdout.splitlines()] == ["block %d" % n for n in written]


def test_demo_level_round_trip_by_texture_id(tmp_path):
    """The demo level's textures saved with their chains, the top levels
    renamed by their texture IDs, then put back."""
    play = make_demo(tmp_path)
    pid = (tmp_path / "TestScene-130.pid").read_bytes()
    original = (tmp_path / "TestScene-130.swp").read_bytes()
    for first in (0, 3, 7):
        assert export(play, "--chain", "--out", "saved", PID, SWP, str(first))[0] == 0
    # Block 7's texture ID (its entry's low ID word).
    (id7,) = struct.unpack_from("<I", pid, entry_at(pid, 7) + 48)
    os.rename(play / "saved" / "7.bmp", play / "saved" / ("%08X.bmp" % id7))
    spoil(tmp_path, read_directory(pid), range(8))
    swp_path = tmp_path / "TestScene-130.swp"
    assert swp_path.read_bytes() != original
    os.utime(swp_path, ns=(1_500_000_000_000_000_000, 1_500_000_000_000_000_000))

    status, stdout, stderr = run_import(play, PID, SWP, "saved")
    assert (status, stderr) == (0, ""), stderr
    assert swp_path.read_bytes() == original
    assert mtime_ns(swp_path) == 1_500_000_000_000_000_000
    assert len(stdout.splitlines()) == 8


# Colours to indices --------------------------------------------------------------
# Greys in the colours a 16-bit block reaches, pure red past them.
REACH_PALETTE = [(i * 4, i * 4, i * 4) for i in range(64)] + [(255, 0, 0)] * 192


def mapping_level(level_dir):
    """An 8-bit block of palette 0 (256 colours), a transparent one of the
    same palette, a 16-bit one of REACH_PALETTE and an 8-bit one of black
    and white."""
    blocks = [Block(8, 6, 8, palette=0), Block(8, 6, 8, palette=0, transparent=1), Block(8, 6, 16, palette=3),
              Block(8, 6, 8, palette=4)]
    return write_level(level_dir, blocks, palettes=PALETTES + [REACH_PALETTE, [(0, 0, 0), (255, 255, 255)]])


def indices_of(swp, block):
    words = block_words(swp, block)
    return words if block.depth == 8 else [w >> 10 for w in words]


def test_picture_of_the_palettes_colours_maps_to_exactly_those_indices(level_dir):
    level = mapping_level(level_dir)
    play = level_dir / "play"
    want = [(i * 37 + 11) % 256 for i in range(48)]
    (play / "p.png").write_bytes(png(8, 6, palette_rgb(PALETTES[0], want)))
    swp = Swp(level_dir)
    status, stdout, stderr = run_import(play, PID, SWP, "0", "p.png")
    assert (status, stdout, stderr) == (0, "block 0, 8 x 6: p.png, mapped to palette 0 by CIEDE2000\n", "")
    swp.assert_holds(patched(swp.data, level.blocks[0], index=want))


def saved(image, format, **options):
    out = io.BytesIO()
    image.save(out, format, **options)
    return out.getvalue()


# Pictures of the palette's own colours as paint programs save them: each
# maps to exactly those indices, its top row into the block's row 0.
PICTURE_FORMATS = [
    pytest.param(lambda image: saved(image, "PNG"), id="png"),
    pytest.param(lambda image: saved(image.convert("RGBA"), "PNG"), id="png-with-alpha"),
    pytest.param(lambda image: saved(image, "TGA"), id="tga"),
    pytest.param(lambda image: saved(image, "BMP"), id="24bit-bmp"),
    pytest.param(lambda image: saved(image.convert("RGBA"), "BMP"), id="32bit-bmp"),
]


@pytest.mark.parametrize("make", PICTURE_FORMATS)
def test_picture_formats_map_exactly(level_dir, make):
    level = mapping_level(level_dir)
    play = level_dir / "play"
    want = [(i * 91 + 5) % 256 for i in range(48)]
    (play / "p").write_bytes(make(Image.frombytes("RGB", (8, 6), palette_rgb(PALETTES[0], want))))
    swp = Swp(level_dir)
    status, stdout, stderr = run_import(play, PID, SWP, "0", "p")
    assert (status, stdout, stderr) == (0, "block 0, 8 x 6: p, mapped to palette 0 by CIEDE2000\n", "")
    swp.assert_holds(patched(swp.data, level.blocks[0], index=want))


def exif_tagged(image, format, orientation, **options):
    exif = Image.Exif()
    exif[0x0112] = orientation
    return saved(image, format, exif=exif.tobytes(), **options)


def as_shown(data, mode):
    """The picture's pixels as Pillow shows it, by its EXIF orientation."""
    return list(ImageOps.exif_transpose(Image.open(io.BytesIO(data))).convert(mode).getdata())


def stored_size(orientation, width, height):
    return (height, width) if orientation >= 5 else (width, height)


# A JPEG tagged with each orientation goes in as it shows: a flat white
# corner of 3 x 2 stored pixels lands in a corner of its own each time, the
# stored picture of 6 x 8 pixels where the turn makes it 8 x 6.
@pytest.mark.parametrize("orientation", range(1, 9))
def test_jpeg_goes_in_as_its_exif_orientation_shows_it(level_dir, orientation):
    level = mapping_level(level_dir)
    play = level_dir / "play"
    width, height = stored_size(orientation, 8, 6)
    stored = Image.new("L", (width, height), 0)
    stored.paste(255, (0, 0, 3, 2))
    data = exif_tagged(stored, "JPEG", orientation, quality=100, subsampling=0)
    (play / "p.jpg").write_bytes(data)
    want = [1 if v >= 128 else 0 for v in as_shown(data, "L")]
    corner = {1: 0, 2: 5, 3: 47, 4: 40, 5: 0, 6: 7, 7: 47, 8: 40}[orientation]
    assert want[corner] == 1 and sum(want) == 6, "Pillow shows the corner elsewhere"
    swp = Swp(level_dir)
    status, stdout, stderr = run_import(play, PID, SWP, "3", "p.jpg")
    assert (status, stdout, stderr) == (0, "block 3, 8 x 6: p.jpg, mapped to palette 4 by CIEDE2000\n", "")
    swp.assert_holds(patched(swp.data, level.blocks[3], index=want))


# A PNG's eXIf chunk, as Pillow writes it: the palette's own colours turned,
# each to exactly its index.
@pytest.mark.parametrize("orientation", [3, 6, 7])
def test_png_goes_in_as_its_exif_chunk_shows_it(level_dir, orientation):
    level = mapping_level(level_dir)
    play = level_dir / "play"
    size = stored_size(orientation, 8, 6)
    values = [(i * 91 + 5) % 256 for i in range(48)]
    data = exif_tagged(Image.frombytes("RGB", size, palette_rgb(PALETTES[0], values)), "PNG", orientation)
    assert b"eXIf" in data
    (play / "p.png").write_bytes(data)
    want = as_shown(saved(Image.frombytes("L", size, bytes(values)), "PNG", exif=Image.open(io.BytesIO(data)).getexif()),
                    "L")
    swp = Swp(level_dir)
    status, stdout, stderr = run_import(play, PID, SWP, "0", "p.png")
    assert (status, stdout, stderr) == (0, "block 0, 8 x 6: p.png, mapped to palette 0 by CIEDE2000\n", "")
    swp.assert_holds(patched(swp.data, level.blocks[0], index=want))


def test_picture_whose_shown_size_isnt_the_blocks_is_refused_by_it(level_dir):
    mapping_level(level_dir)
    play = level_dir / "play"
    (play / "p.jpg").write_bytes(exif_tagged(Image.new("RGB", (8, 6), (200, 10, 10)), "JPEG", 6))
    swp = Swp(level_dir)
    status, stdout, stderr = run_import(play, PID, SWP, "0", "p.jpg")
    assert (status, stdout, stderr) == (3, "", PREFIX + "p.jpg is 6 x 8, block 0 is 8 x 6\n")
    swp.assert_untouched()


# An 8-bit BMP's values and rows by its colour table and the options: the
# values stored, and the indices the block gets (upright: the picture's top
# row is the last stored of a bottom-up file).
VALUES = [(i * 29 + 3) % 256 for i in range(48)]  # 255 among them
FLIPPED = [VALUES[(5 - r) * 8 + c] for r in range(6) for c in range(8)]
SHUFFLE = list(reversed(range(256)))


@pytest.mark.parametrize("options, table, top_down, got, rule", [
    pytest.param([], colour_table(PALETTES[0]), False, FLIPPED, "palette values as they are",
                 id="palette-table-bottom-up"),
    pytest.param([], colour_table(PALETTES[0]), True, VALUES, "palette values as they are", id="palette-table-top-down"),
    pytest.param([], GREY_TABLE, False, VALUES, "grey bitmap: values and rows as texloom reads them",
                 id="grey-table-rows-as-stored"),
    pytest.param(["--map"], colour_table([(i, i, i) for i in range(256)]), False, None, "mapped to palette 0 by CIEDE2000",
                 id="map-takes-a-grey-bitmap-as-a-picture"),
    pytest.param(["--indices"], colour_table([PALETTES[0][v] for v in SHUFFLE]), False, FLIPPED,
                 "indices as they are (--indices)", id="indices-whatever-the-table"),
    pytest.param([], colour_table([PALETTES[0][v] for v in SHUFFLE]), False, [SHUFFLE[v] for v in FLIPPED],
                 "mapped to palette 0 by CIEDE2000", id="shuffled-table-mapped-upright"),
    # The palette but for its last colour, made colour 3's: mapped, the
    # values of 255 going to 3.
    pytest.param([], colour_table(PALETTES[0][:255] + [PALETTES[0][3]]), False,
                 [3 if v == 255 else v for v in FLIPPED], "mapped to palette 0 by CIEDE2000",
                 id="palette-table-but-its-last-colour-mapped"),
])
def test_8bit_bitmaps(level_dir, options, table, top_down, got, rule):
    level = mapping_level(level_dir)
    play = level_dir / "play"
    (play / "v.bmp").write_bytes(index_bitmap(8, 6, VALUES, table, top_down=top_down))
    swp = Swp(level_dir)
    status, stdout, stderr = run_import(play, *options, PID, SWP, "0", "v.bmp")
    assert (status, stdout, stderr) == (0, "block 0, 8 x 6: v.bmp, %s\n" % rule, "")
    if got is None:
        # Each grey goes to the palette's nearest colour: not the value.
        got = indices_of(swp.path.read_bytes(), level.blocks[0])
        assert got != FLIPPED and got != VALUES
    swp.assert_holds(patched(swp.data, level.blocks[0], index=got))


# 1-, 2- and 4-bit BMPs, as paint programs write them for 16 colours or fewer.
TWELVE = [(255, 0, 0), (0, 160, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255), (128, 64, 0),
          (0, 0, 0), (255, 255, 255), (90, 90, 90), (200, 120, 160), (40, 200, 120)]


def convert_tool():
    # convert runs on the host, for the Windows build under Wine too.
    path = shutil.which("convert", path="/usr/bin")
    if path is None:
        pytest.fail("ImageMagick's convert isn't installed (Debian package imagemagick; run scripts/install-deps)")
    return path


def bits_of(path):
    return struct.unpack_from("<H", path.read_bytes(), 28)[0]


def test_imagemagicks_palette_file_of_a_12_colour_block_goes_back(level_dir):
    """A picture in a block's 12 colours saved by ImageMagick with -type
    Palette: a 4-bit BMP (V5 header) with a table of its own order, mapped
    back to the block's indices exactly, its top row at the top."""
    want = [(i * 5 + i // 8) % 12 for i in range(48)]
    level = write_level(level_dir, [Block(8, 6, 8, palette=0)], palettes=[TWELVE])
    play = level_dir / "play"
    (play / "p.png").write_bytes(png(8, 6, palette_rgb(TWELVE, want)))
    subprocess.run([convert_tool(), str(play / "p.png"), "-type", "Palette", str(play / "im.bmp")], check=True,
                   timeout=60)
    assert bits_of(play / "im.bmp") == 4
    swp = Swp(level_dir)
    status, stdout, stderr = run_import(play, PID, SWP, "0", "im.bmp")
    assert (status, stdout, stderr) == (0, "block 0, 8 x 6: im.bmp, mapped to palette 0 by CIEDE2000\n", "")
    swp.assert_holds(patched(swp.data, level.blocks[0], index=want))


def test_pillows_1_bit_bmp_maps_as_the_same_picture_as_png(level_dir):
    level = mapping_level(level_dir)
    play = level_dir / "play"
    white = [(x * 3 + y * 2) % 5 < 2 for y in range(6) for x in range(8)]
    picture = Image.frombytes("L", (8, 6), bytes(255 * w for w in white)).convert("1")
    picture.save(play / "b.bmp")
    picture.save(play / "b.png")
    assert bits_of(play / "b.bmp") == 1
    swp = Swp(level_dir)
    results = {}
    for name in ("b.png", "b.bmp"):
        swp.path.write_bytes(swp.data)
        status, stdout, stderr = run_import(play, PID, SWP, "0", name)
        assert (status, stdout, stderr) == (0, "block 0, 8 x 6: %s, mapped to palette 0 by CIEDE2000\n" % name, "")
        results[name] = indices_of(swp.path.read_bytes(), level.blocks[0])
    assert results["b.bmp"] == results["b.png"]
    # Black and white went to two indices, where the picture has them.
    got = results["b.bmp"]
    black, light = got[white.index(False)], got[white.index(True)]
    assert black != light
    assert got == [light if w else black for w in white]


# A grey-table BMP by the block's palette: stored order (texloom's reading)
# only on a block of a colour palette; on a grey-palette block or one without
# a palette, the right way up, by the sign of its height.
GREY_PALETTE = [(i, i, i) for i in range(256)]


@pytest.mark.parametrize("number, options, top_down, got, rule", [
    pytest.param(0, [], False, VALUES, "grey bitmap: values and rows as texloom reads them",
                 id="colour-palette-rows-as-stored"),
    pytest.param(0, ["--indices"], False, VALUES, "indices as they are (--indices)",
                 id="colour-palette-indices-rows-as-stored"),
    pytest.param(1, [], False, FLIPPED, "palette values as they are", id="grey-palette-bottom-up"),
    pytest.param(1, ["--indices"], False, FLIPPED, "indices as they are (--indices)",
                 id="grey-palette-indices-bottom-up"),
    pytest.param(2, [], False, FLIPPED, "grey bitmap: values as they are", id="no-palette-bottom-up"),
    pytest.param(2, [], True, VALUES, "grey bitmap: values as they are", id="no-palette-top-down"),
    pytest.param(2, ["--indices"], False, FLIPPED, "indices as they are (--indices)",
                 id="no-palette-indices-bottom-up"),
])
def test_grey_bitmaps_by_the_blocks_palette(level_dir, number, options, top_down, got, rule):
    blocks = [Block(8, 6, 8, palette=0), Block(8, 6, 8, palette=1), Block(8, 6, 8, palette=NO_PALETTE)]
    level = write_level(level_dir, blocks, palettes=[PALETTES[0], GREY_PALETTE])
    play = level_dir / "play"
    (play / "g.bmp").write_bytes(index_bitmap(8, 6, VALUES, GREY_TABLE, top_down=top_down))
    swp = Swp(level_dir)
    status, stdout, stderr = run_import(play, *options, PID, SWP, str(number), "g.bmp")
    assert (status, stdout, stderr) == (0, "block %d, 8 x 6: g.bmp, %s\n" % (number, rule), "")
    swp.assert_holds(patched(swp.data, level.blocks[number], index=got))


# Block 3's palette has 2 colours: values 2 and 3 are past them.
PAST = [i % 4 for i in range(48)]


@pytest.mark.parametrize("table, status, out, err", [
    pytest.param(colour_table([(0, 0, 0), (255, 255, 255)]), 0,
                 "block 3, 8 x 6: v.bmp, palette values as they are, 24 pixels past its colours\n", "",
                 id="black-past-the-colours-as-texloom-export-writes-it"),
    pytest.param(colour_table([(0, 0, 0), (255, 255, 255)] + [(9, 9, 9)] * 254), 2, "",
                 PREFIX + "v.bmp has 24 pixels past the 2 colours of palette 4 (block 3's)\n",
                 id="colours-past-the-colours-refused"),
])
def test_values_past_the_palettes_colours(level_dir, table, status, out, err):
    level = mapping_level(level_dir)
    play = level_dir / "play"
    (play / "v.bmp").write_bytes(index_bitmap(8, 6, PAST, table))
    swp = Swp(level_dir)
    assert run_import(play, PID, SWP, "3", "v.bmp") == (status, out, err)
    swp.assert_holds(patched(swp.data, level.blocks[3], index=PAST) if status == 0 else swp.data)


def test_dither_keeps_a_palette_colour_and_mixes_a_grey(level_dir):
    """Black and white only: a flat white area stays white, a flat grey one
    becomes a mix of both, where the plain mapping gives one of them."""
    level = mapping_level(level_dir)
    play = level_dir / "play"
    (play / "d.png").write_bytes(png(8, 6, bytes((255, 255, 255)) * 16 + bytes((128, 128, 128)) * 32))
    swp = Swp(level_dir)
    status, stdout, stderr = run_import(play, "--dither", PID, SWP, "3", "d.png")
    assert (status, stdout, stderr) == (0, "block 3, 8 x 6: d.png, dithered to palette 4 in linear RGB\n", "")
    got = indices_of(swp.path.read_bytes(), level.blocks[3])
    assert got[:16] == [1] * 16
    assert 4 <= got[16:].count(1) <= 28, got
    assert mtime_ns(swp.path) == swp.mtime
    assert run_import(play, PID, SWP, "3", "d.png")[0] == 0
    assert len(set(indices_of(swp.path.read_bytes(), level.blocks[3])[16:])) == 1


def test_shuffled_colour_table_is_mapped(level_dir):
    """An 8-bit BMP whose table a paint program re-ordered: each value's
    colour goes to the palette's index of that colour."""
    level = mapping_level(level_dir)
    play = level_dir / "play"
    order = list(range(256))
    random.Random(5).shuffle(order)
    table = colour_table([PALETTES[0][order[v]] for v in range(256)])
    values = [(i * 53 + 7) % 256 for i in range(48)]
    # Stored bottom-up, as paint programs write: the last stored row is the top.
    stored = [values[(5 - r) * 8 + c] for r in range(6) for c in range(8)]
    (play / "s.bmp").write_bytes(index_bitmap(8, 6, stored, table))
    swp = Swp(level_dir)
    status, stdout, stderr = run_import(play, PID, SWP, "0", "s.bmp")
    assert (status, stdout, stderr) == (0, "block 0, 8 x 6: s.bmp, mapped to palette 0 by CIEDE2000\n", "")
    swp.assert_holds(patched(swp.data, level.blocks[0], index=[order[v] for v in values]))


def test_transparency_and_the_16bit_reach(level_dir):
    level = mapping_level(level_dir)
    play = level_dir / "play"
    want = [1 + (i * 7) % 60 for i in range(48)]
    rgba = b"".join(bytes(PALETTES[0][i]) + bytes([0 if n % 5 == 0 else 200]) for n, i in enumerate(want))
    (play / "t.png").write_bytes(png(8, 6, rgba=rgba))
    expected_t = [0 if n % 5 == 0 else i for n, i in enumerate(want)]
    # Red is past the 16-bit block's reach: it goes to the nearest grey,
    # never to colour 64 (which the block's bits would make 0).
    (play / "w.png").write_bytes(png(8, 6, bytes((255, 0, 0)) * 48))
    swp = Swp(level_dir)

    status, stdout, stderr = run_import(play, PID, SWP, "1", "t.png")
    assert (status, stdout, stderr) == (
        0, "block 1, 8 x 6: t.png, mapped to palette 0 by CIEDE2000, 10 pixels transparent\n", "")
    assert indices_of(swp.path.read_bytes(), level.blocks[1]) == expected_t
    status, stdout, stderr = run_import(play, PID, SWP, "2", "w.png")
    assert (status, stderr) == (0, "")
    assert "bump values kept" in stdout
    got = indices_of(swp.path.read_bytes(), level.blocks[2])
    assert len(set(got)) == 1 and got[0] > 0
    # The bump bits are the block's own.
    assert [w & 0x3FF for w in block_words(swp.path.read_bytes(), level.blocks[2])] == \
        [w & 0x3FF for w in block_words(swp.data, level.blocks[2])]
    assert mtime_ns(swp.path) == swp.mtime


def test_bump_only_keeps_the_indices(level_dir):
    level = mapping_level(level_dir)
    play = level_dir / "play"
    values = [(i * 977 + 0x400) % 0x10000 for i in range(48)]
    (play / "b.bup").write_bytes(bup(values))
    swp = Swp(level_dir)
    status, stdout, stderr = run_import(play, "--bump-only", PID, SWP, "2", "b.bup")
    assert (status, stdout, stderr) == (0, "block 2, 8 x 6: b.bup, bump values; palette indices kept\n", "")
    swp.assert_holds(patched(swp.data, level.blocks[2], bump=values))


# Mip levels ----------------------------------------------------------------------
def game_match(palette, mean):
    """The game's colour match for a mean colour (level-format's rule)."""
    best, best_d = 0, None
    for i, c in enumerate(palette):
        dr, dg, db = (c[k] - mean[k] for k in range(3))
        d = int(dr * dr + dg * dg + db * db + (0.299 * dr + 0.587 * dg + 0.114 * db) ** 2)
        if d == 0 and i > 0:
            return i
        if best_d is None or d < best_d:
            best, best_d = i, d
    return best


def averaged(top, width, height, palette, transparent, k, w, h):
    """Level k of the top level by the game's rule, computed here."""
    side = 1 << k
    out = []
    for r in range(h):
        for c in range(w):
            sums, n, zeros = [0, 0, 0], 0, 0
            for y in range(r * side, min(height, (r + 1) * side)):
                for x in range(c * side, min(width, (c + 1) * side)):
                    v = top[y * width + x]
                    if v == 0:
                        zeros += 1
                        continue
                    for j in range(3):
                        sums[j] += palette[v][j]
                    n += 1
            if n == 0 or (transparent and zeros > n):
                out.append(0)
            else:
                out.append(game_match(palette, [s // n for s in sums]))
    return out


def pixels(n):
    return "%d pixel%s" % (n, "" if n == 1 else "s")


def halved(pixels, width, height):
    return [pixels[2 * r * width + 2 * c] for r in range(height // 2) for c in range(width // 2)]


def mip_level(level_dir):
    """A transparent 8-bit texture of 16 x 12 with mip levels 8 x 6 and 4 x 3,
    then a texture of its own."""
    blocks = [Block(16, 12, 8, palette=1, transparent=1), Block(8, 6, 8, mip_flag=1, palette=1, transparent=1),
              Block(4, 3, 8, mip_flag=2, palette=1, transparent=1), Block(4, 3, 8, palette=1)]
    return write_level(level_dir, blocks, palettes=PALETTES)


@pytest.mark.parametrize("rule", ["halve", "average"])
def test_mips(level_dir, rule):
    level = mip_level(level_dir)
    play = level_dir / "play"
    top = [0 if (r + c) % 7 == 0 else 1 + (r * 3 + c * 5) % 39 for r in range(12) for c in range(16)]
    table = colour_table(PALETTES[1])
    (play / "m.bmp").write_bytes(index_bitmap(16, 12, top, table, top_down=True))
    swp = Swp(level_dir)
    status, stdout, stderr = run_import(play, "--mips", rule, PID, SWP, "0", "m.bmp")
    assert (status, stderr) == (0, "")
    if rule == "halve":
        one = halved(top, 16, 12)
        two = halved(one, 8, 6)
    else:
        one = averaged(top, 16, 12, PALETTES[1], True, 1, 8, 6)
        two = averaged(top, 16, 12, PALETTES[1], True, 2, 4, 3)
    expected = patched(patched(patched(swp.data, level.blocks[0], index=top), level.blocks[1], index=one),
                       level.blocks[2], index=two)
    swp.assert_holds(expected)
    words = "halved" if rule == "halve" else "averaged"
    assert stdout.splitlines()[1:] == [
        "block 1, 8 x 6: mip 1 of 0, %s, %s transparent" % (words, pixels(one.count(0))),
        "block 2, 4 x 3: mip 2 of 0, %s, %s transparent" % (words, pixels(two.count(0)))]


# Blocks side by side in one page, and blocks over the same bytes -------------------
def page_level(level_dir):
    """Textures side by side in one page, rows 512 bytes apart, as the game
    packs them: an 8-bit texture of 16 x 8, its mip level of 8 x 4 beside
    it, a 16-bit texture of 8 x 8 beside that; then a block of its own."""
    blocks = [Block(16, 8, 8, pitch=512), Block(8, 4, 8, mip_flag=1, beside=0), Block(8, 8, 16, beside=1),
              Block(4, 4, 8)]
    return write_level(level_dir, blocks)


def page_folder(play, pictures=True):
    """The folder f of pictures for blocks 0, 2 and 3 and bump values for
    block 2, or of files that are no pictures at all; their images. The
    blocks have no palette, so the grey bitmaps go in the way up they show:
    stored top row first, their images' row 0 is their first stored."""
    images = {0: index_pixels(16, 8), 2: [v % 64 for v in index_pixels(8, 8)], 3: index_pixels(4, 4)}
    sizes = {0: (16, 8), 2: (8, 8), 3: (4, 4)}
    (play / "f").mkdir()
    for n, image in images.items():
        data = index_bitmap(*sizes[n], image, top_down=True) if pictures else b"not a picture"
        (play / "f" / ("%d.bmp" % n)).write_bytes(data)
    (play / "f" / "2.bup").write_bytes(bup(bump_values(8, 8)))
    return images


def test_blocks_side_by_side_in_a_page_are_written_each_its_own(level_dir):
    """Interleaved rows share no byte: the folder with --mips writes all four
    blocks, each into its own bytes, the padding after the last untouched."""
    level = page_level(level_dir)
    play = level_dir / "play"
    images = page_folder(play)
    swp = Swp(level_dir)
    status, stdout, stderr = run_import(play, "--mips", "halve", PID, SWP, "f")
    assert (status, stderr) == (0, "")
    assert [line.split(",")[0] for line in stdout.splitlines()] == ["block %d" % n for n in range(4)]
    b = level.blocks
    expected = patched(swp.data, b[0], index=images[0])
    expected = patched(expected, b[1], index=halved(images[0], 16, 8))
    expected = patched(expected, b[2], index=images[2], bump=bump_values(8, 8))
    swp.assert_holds(patched(expected, b[3], index=images[3]))


def moved(number, where):
    """Entry number's block moved to the byte where(offsets) of the SWP file."""
    def move(level_dir, level):
        path = level_dir / "TestScene-130.pid"
        path.write_bytes(set_entry(path.read_bytes(), number, swp_offset=where(level.offsets)))
    return move


@pytest.mark.parametrize("spoil_level, args, blocks, where", [
    pytest.param(moved(2, lambda o: o[1] + 7), ["--mips", "halve", PID, SWP, "f"], (1, 2), lambda o: o[1] + 7,
                 id="beside-a-mip-level-one-byte-over"),
    pytest.param(moved(3, lambda o: o[0] + 3 * 512 + 15), [PID, SWP, "f"], (0, 3), lambda o: o[0] + 3 * 512 + 15,
                 id="over-a-later-row-of-another-texture"),
    pytest.param(moved(1, lambda o: o[0] + 512 + 8), ["--mips", "halve", PID, SWP, "0", "f/0.bmp"], (0, 1),
                 lambda o: o[0] + 512 + 8, id="a-chain-over-its-own-top-level"),
])
def test_blocks_that_share_a_byte_are_refused_before_any_picture_is_read(level_dir, spoil_level, args, blocks,
                                                                          where):
    """Two planned blocks over one byte of the SWP file: a damaged directory,
    refused before a picture is read (these are no pictures at all)."""
    level = page_level(level_dir)
    spoil_level(level_dir, level)
    play = level_dir / "play"
    page_folder(play, pictures=False)
    swp = Swp(level_dir)
    message = PREFIX + PID + " is not a valid PID file: blocks %d and %d both hold byte %d of the SWP file\n" % (
        blocks + (where(level.offsets),))
    assert run_import(play, *args) == (2, "", message)
    assert run_import(play, "--dry-run", *args) == (2, "", message)
    swp.assert_untouched()


def test_a_block_over_one_not_written_is_no_matter(level_dir):
    """Block 2 moved over block 1, which is written only with --mips."""
    level = page_level(level_dir)
    moved(2, lambda o: o[1] + 7)(level_dir, level)
    play = level_dir / "play"
    page_folder(play)
    status, stdout, stderr = run_import(play, PID, SWP, "f")
    assert (status, stderr) == (0, "")
    assert [line.split(",")[0] for line in stdout.splitlines()] == ["block 0", "block 2", "block 3"]


# A chain of one texture of 65,536 x 1 and 8,192 entries continuing it, all
# over the same bytes (halving keeps a side of 1): planned, its levels would
# take 512 MiB.
WIDE = 65536
CHAIN_ENTRIES = 8192


def run_measured(cwd, *args):
    """Runs texloom-import as run_import does; (status, stdout, stderr, the
    process's peak resident memory in bytes, as wait4 reports it: at least
    this process's own when it was started, which the child's count starts
    from)."""
    with open(cwd / "out.txt", "w+b") as out, open(cwd / "err.txt", "w+b") as err:
        child = subprocess.Popen([named_by("TEXLOOM_IMPORT")] + list(args), cwd=str(cwd), stdin=subprocess.DEVNULL,
                                 stdout=out, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return child.returncode, out.read().decode(), err.read().decode(), usage.ru_maxrss * 1024


@wine_cant_show("wait4's peak memory would be Wine's own")
def test_a_chain_over_the_same_bytes_is_refused_before_its_levels_are_made(level_dir):
    blocks = [Block(WIDE, 1, 8, pitch=WIDE, swp_offset=8)]
    blocks += [Block(WIDE, 1, 8, pitch=WIDE, swp_offset=8, mip_flag=1) for _ in range(CHAIN_ENTRIES)]
    (level_dir / "TestScene-130.pid").write_bytes(directory(blocks))
    (level_dir / "TestScene-130.swp").write_bytes(b"\xEE" * 8 + bytes(WIDE) + b"\xEE" * 16)
    play = level_dir / "play"
    (play / "wide.bmp").write_bytes(index_bitmap(WIDE, 1, [i % 256 for i in range(WIDE)]))
    swp = Swp(level_dir)
    floor = run_measured(play, "--version")[3]
    status, stdout, stderr, peak = run_measured(play, "--dry-run", "--mips", "halve", PID, SWP, "0", "wide.bmp")
    assert (status, stdout, stderr) == (
        2, "", PREFIX + PID + " is not a valid PID file: blocks 0 and 1 both hold byte 8 of the SWP file\n")
    assert peak - floor < 32 << 20, "the run took %d MiB more than --version" % ((peak - floor) >> 20)
    swp.assert_untouched()


@wine_cant_show("wait4's peak memory would be Wine's own")
def test_a_chain_of_blocks_apart_whose_rows_overlap_is_refused_before_its_levels_are_made(level_dir):
    """Each level 1 x 4096 of 16 bits, its rows a byte apart (4,097 bytes a
    block, none shared with another block, each inside the file), 5,000
    levels: 41 MB of pixels planned from a file of 20 MB."""
    rows, count = 4096, 5000
    blocks = [Block(1, rows, 16, pitch=1, mip_flag=int(k > 0)) for k in range(count)]
    for k, b in enumerate(blocks):
        b.swp_offset = 8 + k * (rows + 1)
    length = 8 + count * (rows + 1) + 16
    (level_dir / "TestScene-130.pid").write_bytes(directory(blocks))
    (level_dir / "TestScene-130.swp").write_bytes(b"\xEE" * length)
    play = level_dir / "play"
    (play / "tall.bup").write_bytes(bup([7] * rows))
    swp = Swp(level_dir)
    floor = run_measured(play, "--version")[3]
    status, stdout, stderr, peak = run_measured(play, "--dry-run", "--mips", "halve", "--bump-only", PID, SWP, "0",
                                                "tall.bup")
    assert (status, stdout, stderr) == (
        2, "", PREFIX + PID + " is not a valid PID file: the blocks to write claim %d bytes of pixels, more than "
        "the SWP file's %d\n" % (count * rows * 2, length))
    assert peak - floor < 32 << 20, "the run took %d MiB more than --version" % ((peak - floor) >> 20)
    swp.assert_untouched()


# Refusals before any write -----------------------------------------------------------
def refusal_level(level_dir):
    """The mip level, a 16-bit block 4 and a block 5 without a palette; the
    pictures the cases take."""
    blocks = [Block(16, 12, 8, palette=1, transparent=1, texture_id=0xAB),
              Block(8, 6, 8, mip_flag=1, palette=1, transparent=1, texture_id=0xAB),
              Block(4, 3, 8, mip_flag=2, palette=1, transparent=1, texture_id=0xAB),
              Block(4, 3, 8, palette=1, texture_id=0xCD), Block(4, 3, 16, palette=2, texture_id=0xCD),
              Block(4, 3, 8, palette=NO_PALETTE)]
    level = write_level(level_dir, blocks, palettes=PALETTES)
    play = level_dir / "play"
    (play / "big.png").write_bytes(png(16, 12, bytes(16 * 12 * 3)))
    (play / "small.png").write_bytes(png(4, 3, bytes(4 * 3 * 3)))
    (play / "small.bmp").write_bytes(index_bitmap(4, 3, [1] * 12, colour_table([(9, 9, 9)] * 256)))
    (play / "high.bmp").write_bytes(index_bitmap(4, 3, [70] * 12, GREY_TABLE))
    (play / "64.bmp").write_bytes(index_bitmap(4, 3, [63] * 11 + [64], GREY_TABLE))
    (play / "short.bup").write_bytes(bup([1] * 11))
    (play / "long.bup").write_bytes(bup([1] * 13))
    return level


def earlier_backup(name):
    """The folder old holding a file of an earlier backup."""
    def make(play):
        (play / "old").mkdir()
        (play / "old" / name).write_bytes(b"an earlier backup")
        return "old"
    return make


def damaged_jpeg(play):
    """A 4 x 3 JPEG whose frame's first component has another ID than its
    scan's, which stb's JPEG decoder refuses with no word of its own."""
    out = io.BytesIO()
    Image.new("RGB", (4, 3), (200, 10, 10)).save(out, "JPEG")
    data = bytearray(out.getvalue())
    data[data.index(b"\xff\xc0") + 10] = 0
    (play / "damaged.jpg").write_bytes(bytes(data))
    return "damaged.jpg"


def folder_of(*names):
    def make(play):
        (play / "f").mkdir()
        for name in names:
            shutil.copy(play / ("big.png" if name.startswith(("0", "0000")) else "small.png"), play / "f" / name)
        return "f"
    return make


REFUSALS = [
    pytest.param([PID, SWP, "0", "small.png"], 3, PREFIX + "small.png is 4 x 3, block 0 is 16 x 12",
                 id="wrong-size"),
    pytest.param([PID, SWP, "9", "small.png"], 2, PREFIX + PID + " holds 6 textures, 0 to 5; there is no block 9",
                 id="unknown-block"),
    pytest.param([PID, SWP, "3", "missing.png"], 1, PREFIX + "can't open missing.png: no such file",
                 id="missing-picture"),
    pytest.param([PID, SWP, "5", "small.png"], 2,
                 PREFIX + "block 5 has no palette to map small.png to (the block has no palette); --indices takes "
                 "an 8-bit BMP's values as they are", id="no-palette-without-indices"),
    pytest.param([PID, SWP, "4", "high.bmp"], 2,
                 PREFIX + "high.bmp has values of 64 and above, which the 16-bit block 4 can't hold",
                 id="values-past-the-16bit-reach"),
    pytest.param([PID, SWP, "4", "64.bmp"], 2,
                 PREFIX + "64.bmp has values of 64 and above, which the 16-bit block 4 can't hold",
                 id="value-64-in-a-16bit-block"),
    pytest.param([PID, SWP, "4", "small.png", "short.bup"], 3,
                 PREFIX + "short.bup holds 22 bytes, block 4 (4 x 3) takes 24", id="bump-file-too-short"),
    pytest.param([PID, SWP, "4", "small.png", "long.bup"], 3,
                 PREFIX + "long.bup holds 26 bytes, block 4 (4 x 3) takes 24", id="bump-file-too-long"),
    pytest.param([PID, SWP, "3", "small.png", "short.bup"], 2,
                 PREFIX + "short.bup: block 3 is an 8-bit block; it has no bump values", id="bump-for-an-8bit-block"),
    pytest.param(["--indices", PID, SWP, "3", "small.png"], 2,
                 PREFIX + "--indices takes an 8-bit BMP's values; small.png is a PNG", id="indices-of-a-png"),
    pytest.param([PID, SWP, "3", damaged_jpeg], 1, PREFIX + "can't read damaged.jpg: its JPEG data is damaged",
                 id="damaged-jpeg"),
    pytest.param([PID, SWP, "3", SWP], 1, PREFIX + SWP + " is the SWP file; it can't be imported into itself",
                 id="picture-is-the-swp-file"),
    pytest.param([PID, PID, "3", "small.png"], 1, PREFIX + "the SWP file " + PID + " is the PID file " + PID,
                 id="swp-is-the-pid-file"),
    pytest.param([PID, SWP, folder_of("3.png", "junk.txt")], 2,
                 PREFIX + joined("f", "junk.txt") + ": its extension isn't .bmp, .png, .tga, .jpg, .jpeg or .bup; "
                 "nothing was written", id="bad-name-in-folder"),
    pytest.param([PID, SWP, folder_of("3.png", "3.bmp")], 2,
                 PREFIX + joined("f", "3.bmp") + " and " + joined("f", "3.png") + " are both for block 3's picture; "
                 "nothing was written", id="duplicate-part"),
    pytest.param([PID, SWP, folder_of("0.png", "000000ab.png")], 2,
                 PREFIX + joined("f", "0.png") + " and " + joined("f", "000000ab.png")
                 + " are both for block 0's picture; nothing was written", id="block-and-its-id"),
    pytest.param([PID, SWP, folder_of("000000ef.png")], 2,
                 PREFIX + joined("f", "000000ef.png") + ": no texture of " + PID + " has the ID 000000ef; "
                 "nothing was written", id="id-of-no-texture"),
    pytest.param([PID, SWP, folder_of("000000cd.png")], 2,
                 PREFIX + joined("f", "000000cd.png") + ": 2 textures of " + PID + " have the ID 000000cd; "
                 "nothing was written", id="id-of-two-textures"),
    pytest.param(["--mips", "halve", PID, SWP, folder_of("0.png", "1.png")], 2,
                 PREFIX + "block 1 is a mip level of block 0, which --mips makes; a file for it as well is refused",
                 id="mip-file-with-mips"),
    pytest.param([PID, SWP, "f"], 1, PREFIX + "can't open the folder f: no such folder", id="no-folder"),
    pytest.param(["--backup", earlier_backup("3.bmp"), PID, SWP, "3", "small.png"], 1,
                 PREFIX + joined("old", "3.bmp") + " exists; a backup never replaces a file (old may hold an earlier "
                 "backup)", id="backup-file-exists"),
    pytest.param(["--backup", earlier_backup("4.bup"), PID, SWP, "4", "small.png"], 1,
                 PREFIX + joined("old", "4.bup") + " exists; a backup never replaces a file (old may hold an earlier "
                 "backup)", id="backup-bump-file-exists"),
    pytest.param(["--dry-run", "--backup", PID, PID, SWP, "3", "small.png"], 1,
                 PREFIX + "can't write to " + PID + ": it is a file, not a folder", id="dry-run-backup-is-a-file"),
    pytest.param(["--dry-run", "--backup", "nowhere/old", PID, SWP, "3", "small.png"], 1,
                 PREFIX + "can't make the folder nowhere/old: nowhere isn't there; only the last folder of a path "
                 "is made", id="dry-run-backup-without-its-parent"),
]


def cut_before_the_end_of_block_5(level_dir, level):
    b = level.blocks[5]
    path = level_dir / "TestScene-130.swp"
    path.write_bytes(path.read_bytes()[:b.swp_offset + b.pitch * b.height - 1])


def block_3_of_24_bits(level_dir, level):
    path = level_dir / "TestScene-130.pid"
    path.write_bytes(set_entry(path.read_bytes(), 3, depth=24))


@pytest.mark.parametrize("spoil_level, args, message", [
    pytest.param(cut_before_the_end_of_block_5, ["--indices", PID, SWP, "5", "small.bmp"],
                 PREFIX + "block 5 lies outside the SWP file " + SWP, id="block-outside-the-swp-file"),
    pytest.param(block_3_of_24_bits, [PID, SWP, "3", "small.png"],
                 PREFIX + PID + " is not a valid PID file: block 3 has 24 bits per pixel, not 8 or 16", id="depth-24"),
])
def test_block_that_cant_be_written_whole_is_refused(level_dir, spoil_level, args, message):
    spoil_level(level_dir, refusal_level(level_dir))
    swp = Swp(level_dir)
    assert run_import(level_dir / "play", *args) == (2, "", message + "\n")
    swp.assert_untouched()


@FILE_SIZE_LIMIT
def test_block_past_the_file_size_limit_is_refused_before_a_write(level_dir):
    """The guarded write's own checks before the first write: a block whose
    pixels end past the process's file-size limit."""
    level = refusal_level(level_dir)
    swp = Swp(level_dir)
    b = level.blocks[5]
    limit = b.swp_offset + b.pitch * b.height - 1
    done = subprocess.run(limited(limit, [named_by("TEXLOOM_IMPORT")]) + ["--indices", PID, SWP, "5", "small.bmp"],
                          cwd=str(level_dir / "play"), stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    assert (done.returncode, done.stdout, done.stderr.decode()) == (
        1, b"", PREFIX + "can't write block 5 into the SWP file " + SWP + "; the SWP file is as it was\n")
    swp.assert_untouched()


@pytest.mark.parametrize("args, status, message", REFUSALS)
def test_refusal_leaves_the_swp_file_untouched(level_dir, args, status, message):
    refusal_level(level_dir)
    play = level_dir / "play"
    args = [a(play) if callable(a) else a for a in args]
    old = play / "old"
    backup = {p.name: p.read_bytes() for p in old.iterdir()} if old.is_dir() else None
    swp = Swp(level_dir)
    assert run_import(play, *args) == (status, "", message + "\n")
    swp.assert_untouched()
    if backup is not None:
        assert {p.name: p.read_bytes() for p in old.iterdir()} == backup


# What is wrong, the line before the usage (none for no words at all).
@pytest.mark.parametrize("args, why", [
    pytest.param([], None, id="nothing"),
    pytest.param([PID, SWP], "wrong number of names (2)", id="two-names"),
    pytest.param([PID, SWP, "3", "small.png", "a.bup", "b.bup"], "wrong number of names (6)", id="six-names"),
    pytest.param(["--bogus", PID, SWP, "3", "small.png"], "unknown option --bogus", id="unknown-option"),
    pytest.param(["--map", "--indices", PID, SWP, "f"], "--map doesn't go with --indices", id="map-and-indices"),
    pytest.param(["--bump-only", "--dither", PID, SWP, "4", "short.bup"], "--dither doesn't go with --bump-only",
                 id="bump-only-and-dither"),
    pytest.param(["--bump-only", PID, SWP, "f"], "--bump-only doesn't go with FOLDER", id="bump-only-and-a-folder"),
    pytest.param(["--mips", "twice", PID, SWP, "f"], "--mips takes none, halve or average, not twice",
                 id="unknown-mip-rule"),
    pytest.param([PID, SWP, "f", "--mips"], "--mips takes none, halve or average", id="mips-without-a-rule"),
    pytest.param([PID, SWP, "f", "--backup"], "--backup needs a folder", id="backup-without-a-folder"),
    pytest.param([PID, SWP, "x", "small.png"], "not a block number: x", id="block-not-a-number"),
    pytest.param([PID, SWP, "1x", "small.png"], "not a block number: 1x", id="block-with-a-tail"),
    pytest.param([PID, SWP, "99999999999", "small.png"], "block number above 4294967295: 99999999999",
                 id="block-beyond-32-bits"),
    pytest.param(["--dry-run", PID, SWP, "3", ""], "IMAGE is empty", id="empty-picture"),
    pytest.param(["--backup", "old", PID, SWP, "4", "small.png", ""], "BUMP.bup is empty", id="empty-bump-file"),
    pytest.param([PID, SWP, ""], "FOLDER is empty", id="empty-folder"),
    pytest.param(["--recover", "--dry-run", PID, SWP], "--recover takes no other option", id="recover-and-dry-run"),
    pytest.param(["--recover", PID, SWP, "f"], "--recover takes LEVEL.pid and LEVEL.swp only",
                 id="recover-and-a-folder"),
])
def test_wrong_arguments(level_dir, args, why):
    refusal_level(level_dir)
    swp = Swp(level_dir)
    assert run_import(level_dir / "play", *args) == (2, "", (PREFIX + why + "\n" if why else "") + USAGE)
    swp.assert_untouched()


def test_help_and_version():
    status, stdout, stderr = run_import(".", "--help")
    assert (status, stderr) == (0, "")
    assert stdout.startswith(USAGE + "\n")
    for option in ("--map", "--dither", "--indices", "--mips", "--bump-only", "--dry-run", "--backup", "--pack"):
        assert "  " + option in stdout
    assert run_import(".", "--version") == (0, "texloom-import v%s\n" % os.environ["TEXLOOM_VERSION"], "")


def test_passed_over_names_get_a_note(level_dir):
    level = refusal_level(level_dir)
    play = level_dir / "play"
    (play / "f").mkdir()
    shutil.copy(play / "small.png", play / "f" / "3.png")
    for name in (".hidden.png", "Thumbs.db", "desktop.ini", "index.html", "5.bmp.123.part"):
        (play / "f" / name).write_bytes(b"x")
    status, stdout, stderr = run_import(play, PID, SWP, "f")
    assert (status, stderr) == (0, "")
    lines = stdout.splitlines()
    assert lines[:5] == [joined("f", ".hidden.png") + ": passed over (a hidden file)",
                         joined("f", "5.bmp.123.part") + ": passed over (a file not yet whole)",
                         joined("f", "Thumbs.db") + ": passed over (a file of Windows' own)",
                         joined("f", "desktop.ini") + ": passed over (a file of Windows' own)",
                         joined("f", "index.html") + ": passed over (a web page)"]
    assert lines[5:] == ["block 3, 4 x 3: " + joined("f", "3.png") + ", mapped to palette 1 by CIEDE2000"]
    assert indices_of((level_dir / "TestScene-130.swp").read_bytes(), level.blocks[3]) != \
        indices_of(level.swp, level.blocks[3])


# The dry run and the backup --------------------------------------------------------
def picture_of_block_0(play, level):
    """A picture of 8-bit block 0; the pixels whose index it changes."""
    want = list(range(48))
    (play / "p.png").write_bytes(png(8, 6, palette_rgb(PALETTES[0], want)))
    return sum(1 for a, b in zip(indices_of(level.swp, level.blocks[0]), want) if a != b)


def bump_of_block_2(play, level):
    """Bump values of 16-bit block 2: one pixel in five changed, the pixel
    after each changed only above the 10 bits a block keeps (never
    written); the pixels whose bump value it changes."""
    now = [w & 0x3FF for w in block_words(level.swp, level.blocks[2])]
    values = [v ^ 0x155 if i % 5 == 0 else v | 0xFC00 if i % 5 == 1 else v for i, v in enumerate(now)]
    (play / "b.bup").write_bytes(bup(values))
    return len(range(0, 48, 5))


@pytest.mark.parametrize("make, args, line", [
    pytest.param(picture_of_block_0, [PID, SWP, "0", "p.png"], "block 0, 8 x 6: p.png, mapped to palette 0 by CIEDE2000",
                 id="8bit-picture"),
    pytest.param(bump_of_block_2, ["--bump-only", PID, SWP, "2", "b.bup"],
                 "block 2, 8 x 6: b.bup, bump values; palette indices kept", id="16bit-bump-only"),
])
def test_dry_run_counts_and_writes_nothing(level_dir, make, args, line):
    level = mapping_level(level_dir)
    play = level_dir / "play"
    changes = make(play, level)
    assert changes > 0
    swp = Swp(level_dir)
    pid = (level_dir / "TestScene-130.pid")
    pid_before = (pid.read_bytes(), mtime_ns(pid))

    line += ", %d pixels would change\n"
    assert run_import(play, "--dry-run", *args) == (0, line % changes + "nothing was written (--dry-run)\n", "")
    swp.assert_untouched()
    assert (pid.read_bytes(), mtime_ns(pid)) == pid_before
    assert run_import(play, *args)[0] == 0
    assert run_import(play, "--dry-run", *args) == (0, line % 0 + "nothing was written (--dry-run)\n", "")


def test_dry_run_whose_lines_cant_be_written_fails(level_dir):
    """Its lines are what a dry run is for: where standard output takes
    none, it doesn't end as though it had said them."""
    mapping_level(level_dir)
    play = level_dir / "play"
    (play / "p.png").write_bytes(png(8, 6, palette_rgb(PALETTES[0], range(48))))
    swp = Swp(level_dir)
    with open("/dev/full", "wb") as full:
        done = subprocess.run(runner() + [named_by("TEXLOOM_IMPORT"), "--dry-run", PID, SWP, "0", "p.png"],
                              cwd=str(play), stdin=subprocess.DEVNULL, stdout=full, stderr=subprocess.PIPE,
                              timeout=120)
    assert (done.returncode, done.stderr.decode().strip()) == (1, PREFIX + "can't write the dry run's lines")
    swp.assert_untouched()


def test_backup_then_importing_it_undoes_the_run(level_dir):
    mip_level(level_dir)
    play = level_dir / "play"
    (play / "m.png").write_bytes(png(16, 12, bytes(range(192)) * 3))
    swp = Swp(level_dir)
    status, stdout, stderr = run_import(play, "--backup", "old", "--mips", "average", PID, SWP, "0", "m.png")
    assert (status, stderr) == (0, "")
    assert sorted(os.listdir(play / "old")) == ["0.bmp", "1.bmp", "2.bmp"]
    assert [line.split(":")[0] for line in stdout.splitlines()[:3]] == ["backup"] * 3
    assert swp.path.read_bytes() != swp.data
    assert mtime_ns(swp.path) == swp.mtime

    assert run_import(play, PID, SWP, "old")[0] == 0
    swp.assert_untouched()
    # A second backup into the same folder is refused, the files kept.
    before = {n: (play / "old" / n).read_bytes() for n in os.listdir(play / "old")}
    status, stdout, stderr = run_import(play, "--backup", "old", PID, SWP, "0", "m.png")
    assert status == 1 and "exists; a backup never replaces a file" in stderr
    assert {n: (play / "old" / n).read_bytes() for n in os.listdir(play / "old")} == before
    swp.assert_untouched()


def link_to_f(play):
    os.symlink("f", play / "link")
    return "link"


@pytest.mark.parametrize("backup", [
    pytest.param(lambda play: "f", id="same-name"),
    pytest.param(lambda play: "./f/", id="another-spelling"),
    pytest.param(link_to_f, id="a-link-to-it",
                 marks=wine_cant_show("a Unix symbolic link is no Windows link: the Windows build makes none")),
])
@pytest.mark.parametrize("dry_run", [pytest.param([], id="run"), pytest.param(["--dry-run"], id="dry-run")])
def test_backup_into_the_folder_imported_is_refused(level_dir, backup, dry_run):
    """Its files would then be neither the patch nor the undo: the backup's
    3.bmp beside the picture 3.png, two files for one block's picture."""
    refusal_level(level_dir)
    play = level_dir / "play"
    folder_of("3.png")(play)
    before = {n: (play / "f" / n).read_bytes() for n in os.listdir(play / "f")}
    swp = Swp(level_dir)
    named = backup(play)
    assert run_import(play, *dry_run, "--backup", named, PID, SWP, "f") == (
        1, "", PREFIX + "the backup folder " + named + " is the folder imported, f; a backup needs a folder of its "
        "own\n")
    assert {n: (play / "f" / n).read_bytes() for n in os.listdir(play / "f")} == before
    swp.assert_untouched()


def test_backup_into_another_folder_of_the_folder_imported_is_taken(level_dir):
    """Only the folder itself is refused: one inside it, or beside it under
    a name that begins alike, is a folder of its own."""
    refusal_level(level_dir)
    play = level_dir / "play"
    folder_of("3.png")(play)
    for backup in ("f2", joined("f", "old")):
        status, stdout, stderr = run_import(play, "--dry-run", "--backup", backup, PID, SWP, "f")
        assert (status, stderr) == (0, "")


@wine_cant_show("the stand-in for mkdir is a Linux shared library that Wine's calls don't go through")
def test_backup_file_made_meanwhile_is_refused_in_the_imports_words(level_dir):
    """Another run's backup file appears in the folder after the check before
    the run and before the backup is written (here: as the folder is made)."""
    refusal_level(level_dir)
    play = level_dir / "play"
    swp = Swp(level_dir)
    status, stdout, stderr = run_import(play, "--backup", "old", PID, SWP, "3", "small.png",
                                        env=rename_shim(mkdir_puts="3.bmp"))
    assert (status, stdout) == (1, "")
    assert stderr == (PREFIX + joined("old", "3.bmp") + " exists; a backup never replaces a file (old may hold an "
                      "earlier backup)\n")
    assert os.listdir(play / "old") == ["3.bmp"]
    assert (play / "old" / "3.bmp").read_bytes() == b"another run's file"
    swp.assert_untouched()


@SYSTEM_CALLS
def test_backup_reaches_the_disk_before_the_first_write(level_dir):
    """Each backup file flushed, then its folder (the names the renames gave),
    all before the first write into the SWP file."""
    mip_level(level_dir)
    play = level_dir / "play"
    (play / "m.png").write_bytes(png(16, 12, bytes(range(192)) * 3))
    log = level_dir / "calls.log"
    command = traced(log, ("fsync", "fdatasync", "rename", "renameat", "renameat2") + WRITE_CALLS,
                     [named_by("TEXLOOM_IMPORT")])
    done = subprocess.run(command + ["--backup", "old", "--mips", "average", PID, SWP, "0", "m.png"], cwd=str(play),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr
    calls = traced_calls(log)
    folder = os.path.realpath(play / "old")
    swp = os.path.realpath(level_dir / "TestScene-130.swp")
    renames = [i for i, (name, _, entry) in enumerate(calls) if name.startswith("rename") and '"old/' in entry]
    folder_flush = [i for i, (name, path, _) in enumerate(calls) if name in ("fsync", "fdatasync") and path == folder]
    swp_writes = [i for i, (name, path, _) in enumerate(calls) if name in WRITE_CALLS and path == swp]
    assert len(renames) == 3 and folder_flush and swp_writes, log.read_text()
    assert max(renames) < folder_flush[-1] < swp_writes[0], log.read_text()


# Endings during the writes ---------------------------------------------------------
# Blocks one pixel wide of many rows far apart, given bump values only: the
# patcher reads and writes each row by itself, so the writes take seconds.
LONG_ROWS = 300_000
LONG_PITCH = 64
LONG_BLOCKS = 4


def long_folder(level_dir):
    blocks = [Block(1, LONG_ROWS, 16, pitch=LONG_PITCH) for _ in range(LONG_BLOCKS)]
    swp = bytearray()
    for b in blocks:
        swp += b"\xEE" * 8
        b.swp_offset = len(swp)
        swp += bytes((LONG_ROWS - 1) * LONG_PITCH + 2)
    swp += b"\xEE" * 16
    (level_dir / "TestScene-130.pid").write_bytes(directory(blocks))
    (level_dir / "TestScene-130.swp").write_bytes(bytes(swp))
    play = level_dir / "play"
    (play / "long").mkdir()
    expected = bytes(swp)
    for n, b in enumerate(blocks):
        values = [(r * 7 + n + 1) & 0x3FF or 1 for r in range(LONG_ROWS)]
        (play / "long" / ("%d.bup" % n)).write_bytes(bup(values))
        expected = patched(expected, b, bump=values)
    return blocks, expected


@pytest.mark.parametrize("sig", [
    pytest.param(signal.SIGINT, id="ctrl-c"),
    pytest.param(signal.SIGTERM, id="kill", marks=POSIX_SIGNALS),
    pytest.param(signal.SIGHUP, id="hang-up", marks=POSIX_SIGNALS),
])
# The backup's export holds endings while it writes, and lets them go after:
# the hold of the writes must come after it.
@pytest.mark.parametrize("options", [pytest.param([], id="folder"), pytest.param(["--backup", "old"], id="backup")])
def test_ending_during_the_writes_waits_for_every_block(session_in, level_dir, sig, options):
    blocks, expected = long_folder(level_dir)
    swp = Swp(level_dir)
    play = level_dir / "play"
    s = session_in(play, runner() + [named_by("TEXLOOM_IMPORT")] + options + [PID, SWP, "long"],
                   preexec_fn=None if under_wine() else plain_process())
    first, last = blocks[0], blocks[-1]
    last_row = last.swp_offset + (last.height - 1) * last.pitch
    fd = os.open(swp.path, os.O_RDONLY)
    try:
        s.wait_until(lambda: os.pread(fd, 2, first.swp_offset) != swp.data[first.swp_offset:first.swp_offset + 2],
                     "the blocks to be written", timeout=60, step=0.001)
        assert os.pread(fd, 2, last_row) == swp.data[last_row:last_row + 2], "the blocks were written too fast"
    finally:
        os.close(fd)
    if sig == signal.SIGINT:
        s.child.send(CTRL_C)
    else:
        os.kill(s.child.pid, sig)
    status, died_of = s.end(timeout=60)
    if under_wine():
        assert (status, died_of) == (0xC000013A & 0xFF, None)
    else:
        assert (status, died_of) == (None, sig)
    swp.assert_holds(expected)
    if options:
        assert sorted(os.listdir(play / "old")) == ["%d.%s" % (n, e) for n in range(LONG_BLOCKS) for e in ("bmp", "bup")]
