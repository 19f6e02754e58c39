"""texloom-export --pack: the textures of several levels, each texture ID
once, as indexed PNG pictures (checked with Pillow and chunk by chunk), a
level's differing picture of an ID as ID@NAME-130.png, the levels' swap
sources in every form (.swp, .spz, .spp), the contact sheet of the pack in
headless Chromium, and the refusals that write nothing.

TEXLOOM_EXPORT names the binary; Pillow and Chromium come from
scripts/install-deps, and a test that needs one fails when it is missing.
"""

import os
import signal
import struct
import zlib

import pytest

from packing import spz, szdd
from test_sheet import (NO_PALETTE, Texture, as_browser_shows, colours, game_level, output_folder, parse_page,
                        pictures_in_browser, pil_image, screenshot, tree)
from texloom_e2e import LIBC_SHIM, export, joined, rename_shim, set_old_mtime, under_wine

PREFIX = "texloom-export: "


def shown(path):
    """A relative path as the program prints it."""
    return path.replace("/", "\\") if under_wine() else path


# The levels ---------------------------------------------------------------------------
P_TEN = colours(10, 1)        # a palette of 10 colours
P_WIDE = colours(256, 2)      # 256 colours, of which a 16-bit block reaches 64
P_OTHER = colours(10, 5)      # 10 colours other than P_TEN's
P_SMALL = colours(4, 9)


def stripes(width, height, count, shift=0):
    return [(r * 5 + c * 3 + shift) % count for r in range(height) for c in range(width)]


def bump_words(width, height):
    return [((r * 12 + c) % 64) << 10 | (r * 97 + c * 31) % 1024 for r in range(height) for c in range(width)]


# Alpha (a plain .swp): 0 transparent 8-bit with index 0, its mip level 1;
# 2 16-bit with bump bits; 3 no palette; 4 the ID of 0 again; 5 outside the
# SWP file; 6 indices past its palette's colours.
def alpha_textures():
    return [
        Texture(16, 8, palette=0, transparent=1, texture_id=0x0BADF00D, pitch=20, pixels=stripes(16, 8, 10)),
        Texture(8, 4, palette=0, transparent=1, texture_id=0x0BADF00D, mip_flag=0x00101008, pixels=[1] * 32),
        Texture(12, 6, 16, palette=1, bump_map=1, texture_id=0xFEEDFACE, pitch=28, pixels=bump_words(12, 6)),
        Texture(5, 3, palette=NO_PALETTE, texture_id=0x12345678, pixels=[(i * 17) % 256 for i in range(15)]),
        Texture(4, 4, palette=0, texture_id=0x0BADF00D, pixels=[3] * 16),
        Texture(4, 4, palette=0, texture_id=0xDEAD0006, swp_offset=10_000_000),
        Texture(4, 4, palette=0, texture_id=0x00C0FFEE, pixels=[200 + i for i in range(16)]),
    ]


# Beta (a .spz, beside a stale .swp): 0 Alpha's 2 under another palette
# number, the same colours; 1 Alpha's ID 0badf00d with other pixels; 2 a
# texture of its own.
def beta_textures():
    return [
        Texture(12, 6, 16, palette=2, bump_map=1, texture_id=0xFEEDFACE, pixels=bump_words(12, 6)),
        Texture(16, 8, palette=0, transparent=1, texture_id=0x0BADF00D, pixels=stripes(16, 8, 10, shift=1)),
        Texture(6, 2, palette=1, texture_id=0x77777777, pixels=stripes(6, 2, 4)),
    ]


# Gamma (an .spp): 0 Alpha's 0badf00d pixels in other colours; 1 Alpha's
# feedface; 2 Beta's 77777777.
def gamma_textures():
    return [
        Texture(16, 8, palette=0, transparent=1, texture_id=0x0BADF00D, pixels=stripes(16, 8, 10)),
        Texture(12, 6, 16, palette=1, bump_map=1, texture_id=0xFEEDFACE, pixels=bump_words(12, 6)),
        Texture(6, 2, palette=2, texture_id=0x77777777, pixels=stripes(6, 2, 4)),
    ]


def write_level(folder, name, textures, palettes, form="swp"):
    """The level NAME-130 in folder: its PID file and its swap image as the
    source form says (swp plain, spz, spp SZDD)."""
    folder.mkdir(parents=True, exist_ok=True)
    pid, swp = game_level(folder, textures, palettes)
    os.remove(folder / "TestScene-130.pid")
    os.remove(folder / "TestScene-130.swp")
    (folder / (name + ".pid")).write_bytes(pid)
    packed = {"swp": swp, "spz": spz(swp, matches=True), "spp": szdd(swp, matches=True)}[form]
    (folder / (name + "." + form)).write_bytes(packed)
    return pid, swp


def three_levels(root):
    """levels/alpha, levels/beta and levels/gamma below root (MODELS)."""
    levels = root / "levels"
    write_level(levels / "alpha", "Alpha-130", alpha_textures(), [P_TEN, P_WIDE])
    _, swp = write_level(levels / "beta", "Beta-130", beta_textures(), [P_TEN, P_SMALL, P_WIDE], "spz")
    # A plain image beside it, of other pixels, which the game doesn't take while the .spz is there.
    (levels / "beta" / "Beta-130.swp").write_bytes(bytes(len(swp)))
    write_level(levels / "gamma", "Gamma-130", gamma_textures(), [P_OTHER, P_WIDE, P_SMALL], "spp")


# What the pack must hold: file name, then the level and block the picture is
# read from, and the levels and blocks that hold it.
PACK = [
    ("0badf00d.png", "Alpha-130", 0, [("Alpha-130", 0)]),
    ("feedface.png", "Alpha-130", 2, [("Alpha-130", 2), ("Beta-130", 0), ("Gamma-130", 1)]),
    ("12345678.png", "Alpha-130", 3, [("Alpha-130", 3)]),
    ("00c0ffee.png", "Alpha-130", 6, [("Alpha-130", 6)]),
    ("0badf00d@Beta-130.png", "Beta-130", 1, [("Beta-130", 1)]),
    ("77777777.png", "Beta-130", 2, [("Beta-130", 2), ("Gamma-130", 2)]),
    ("0badf00d@Gamma-130.png", "Gamma-130", 0, [("Gamma-130", 0)]),
]
NOTES = {
    "12345678.png": "grey (the block has no palette)",
    "00c0ffee.png": "16 pixels black (indices past palette 0's 10 colours)",
    "0badf00d@Beta-130.png": "its pixels differ from 0badf00d.png's",
    "0badf00d@Gamma-130.png": "its colours differ from 0badf00d.png's",
}


def pack_lines(folder="pack"):
    lines = []
    for name, _, _, holders in PACK:
        t = model_texture(name)
        line = joined(folder, name) + ": %d x %d" % (t.width, t.height)
        line += "".join(", %s block %d" % holder for holder in holders)
        if name in NOTES:
            line += "; " + NOTES[name]
        lines.append(line)
    lines += ["Alpha-130: block 4 has the ID 0badf00d of block 0 too; only block 0 is in the pack",
              "Alpha-130: block 5 isn't in the pack: it lies outside the SWP file",
              joined(folder, "index.html") + ": 7 pictures of 3 levels, 1 texture left out"]
    return "".join(line + "\n" for line in lines)


MODELS = {"Alpha-130": (alpha_textures(), [P_TEN, P_WIDE]),
          "Beta-130": (beta_textures(), [P_TEN, P_SMALL, P_WIDE]),
          "Gamma-130": (gamma_textures(), [P_OTHER, P_WIDE, P_SMALL])}


def model_texture(name):
    _, level, block, _ = next(entry for entry in PACK if entry[0] == name)
    return MODELS[level][0][block]


def model_palette(name):
    """The PLTE a picture must have: its palette's colours (a 16-bit block's
    first 64), the grey ramp without one, black after them up to the highest
    index used."""
    _, level, block, _ = next(entry for entry in PACK if entry[0] == name)
    textures, palettes = MODELS[level]
    t = textures[block]
    table = palettes[t.palette] if t.palette != NO_PALETTE else [(i, i, i) for i in range(256)]
    if t.depth == 16:
        table = table[:64]
    highest = max(model_indices(t))
    return list(table) + [(0, 0, 0)] * max(0, highest + 1 - len(table))


def model_indices(t):
    return [v >> 10 for v in t.pixels] if t.depth == 16 else list(t.pixels)


def chunks(path):
    """The chunks of a PNG file: (type, data) each, every CRC checked."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    found = []
    at = 8
    while at < len(data):
        (length,) = struct.unpack_from(">I", data, at)
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack_from(">I", data, at + 8 + length)
        assert crc == zlib.crc32(kind + body), "%s: the CRC of %s" % (path.name, kind)
        found.append((kind.decode(), body))
        at += 12 + length
    return found


def opened(path):
    """(mode, size, palette as (r, g, b) triples, indices, transparency) as Pillow reads the file."""
    with pil_image().open(path) as image:
        assert image.format == "PNG"
        flat = image.getpalette() or []
        palette = [tuple(flat[i:i + 3]) for i in range(0, len(flat), 3)]
        return image.mode, image.size, palette, list(image.getdata()), image.info.get("transparency")


def kept_files(root):
    """Every level file's bytes and time, to show that a run only reads them."""
    found = {}
    for path in sorted((root / "levels").rglob("*")):
        if path.is_file():
            set_old_mtime(path)
            found[path] = (path.read_bytes(), os.stat(path).st_mtime_ns)
    return found


def assert_kept(files):
    assert {p: (p.read_bytes(), os.stat(p).st_mtime_ns) for p in files} == files


# The pack -----------------------------------------------------------------------------
def test_every_texture_once_per_id_as_an_indexed_png(tmp_path):
    three_levels(tmp_path)
    level_files = kept_files(tmp_path)

    status, stdout, stderr = export(tmp_path, "--pack", "pack", "levels")
    assert (status, stderr) == (0, "")
    assert stdout == pack_lines()
    assert_kept(level_files)
    pack = tmp_path / "pack"
    assert sorted(os.listdir(pack)) == sorted([entry[0] for entry in PACK] + ["index.html"])

    for name, _, _, _ in PACK:
        t = model_texture(name)
        mode, size, palette, indices, transparency = opened(pack / name)
        assert (mode, size) == ("P", (t.width, t.height)), name
        assert palette == model_palette(name), name
        assert indices == model_indices(t), name
        assert transparency == (0 if t.transparent else None), name
        kinds = [kind for kind, _ in chunks(pack / name)]
        assert kinds == ["IHDR", "PLTE"] + (["tRNS"] if t.transparent else []) + ["IDAT", "IEND"], name
        ihdr = dict(chunks(pack / name))["IHDR"]
        assert ihdr == struct.pack(">IIBBBBB", t.width, t.height, 8, 3, 0, 0, 0), name
        if t.transparent:
            assert dict(chunks(pack / name))["tRNS"] == b"\x00", name


def test_a_picture_resaved_indexed_keeps_its_values(tmp_path):
    """Pillow keeps an indexed picture indexed: its re-save has the same
    values and palette, the transparent index too."""
    three_levels(tmp_path)
    assert export(tmp_path, "--pack", "pack", "levels")[0] == 0
    for name in ("0badf00d.png", "feedface.png", "00c0ffee.png"):
        with pil_image().open(tmp_path / "pack" / name) as image:
            image.save(tmp_path / ("resaved-" + name))
        assert opened(tmp_path / ("resaved-" + name)) == opened(tmp_path / "pack" / name), name


@pytest.mark.parametrize("places", [
    pytest.param(["levels/alpha/Alpha-130.pid", "levels/beta", "levels/gamma/Gamma-130.pid",
                  "levels/gamma/Gamma-130.spp"], id="pid-files-folders-and-a-source"),
    pytest.param(["levels/alpha", "levels/beta/Beta-130.pid", "levels/gamma"], id="folders-in-order"),
])
def test_places_in_the_order_given(tmp_path, places):
    three_levels(tmp_path)
    assert export(tmp_path, "--pack", "pack", *[shown(p) for p in places]) == (0, pack_lines(), "")


def test_the_order_of_the_levels_picks_the_ids_first_picture(tmp_path):
    """Gamma given first: its 0badf00d is the ID's file, Alpha's the variant."""
    three_levels(tmp_path)
    status, stdout, stderr = export(tmp_path, "--pack", "pack", shown("levels/gamma"), shown("levels/alpha"))
    assert (status, stderr) == (0, "")
    lines = stdout.splitlines()
    assert lines[0] == joined("pack", "0badf00d.png") + ": 16 x 8, Gamma-130 block 0"
    assert lines[1] == joined("pack", "feedface.png") + ": 12 x 6, Gamma-130 block 1, Alpha-130 block 2"
    assert joined("pack", "0badf00d@Alpha-130.png") + ": 16 x 8, Alpha-130 block 0; its colours differ from " \
        "0badf00d.png's" in lines
    assert opened(tmp_path / "pack" / "0badf00d.png")[2] == P_OTHER
    assert opened(tmp_path / "pack" / "0badf00d@Alpha-130.png")[2] == P_TEN


# The page -----------------------------------------------------------------------------
def test_the_page_shows_each_picture_with_its_levels(tmp_path):
    three_levels(tmp_path)
    assert export(tmp_path, "--pack", "pack", "levels")[0] == 0
    pack = tmp_path / "pack"
    page = parse_page(pack / "index.html")
    assert [f["img"]["src"] for f in page.figures] == [entry[0] for entry in PACK]
    for f, (name, _, _, holders) in zip(page.figures, PACK):
        t = model_texture(name)
        assert f["img"]["width"] == str(t.width) and f["img"]["height"] == str(t.height)
        lines = f["caption"]
        assert lines[0] == name
        assert lines[1] == "%d x %d" % (t.width, t.height)
        assert lines[2] == "ID " + name[:8]
        assert [line.split(",")[0] for line in lines[4:4 + len(holders)]] == \
            ["%s: block %d" % holder for holder in holders]
        if name in NOTES:
            assert lines[-1] == NOTES[name]
    assert not [tag for tag, _ in page.tags if tag in ("script", "link", "iframe", "object", "embed")]

    found = pictures_in_browser(pack, tmp_path / "profile")
    expected = []
    for name, _, _, _ in PACK:
        t = model_texture(name)
        palette = model_palette(name)
        rgba = [palette[i] + (0 if t.transparent and i == 0 else 255,) for i in model_indices(t)]
        expected.append(as_browser_shows(name, t.width, t.height, rgba))
    assert found == expected
    shot = screenshot(pack, tmp_path / "profile", output_folder(tmp_path) / "pack.png", (1000, 700))
    assert P_WIDE[5] in set(shot.getdata())


# What is there, and what is refused ----------------------------------------------------------
def old(name):
    return b"old " + name.encode()


@pytest.mark.parametrize("force", [pytest.param(False, id="refused"), pytest.param(True, id="force-replaces")])
def test_files_that_exist(tmp_path, force):
    three_levels(tmp_path)
    pack = tmp_path / "pack"
    pack.mkdir()
    for name in ("77777777.png", "notes.txt"):
        (pack / name).write_bytes(old(name))
    before = tree(pack)

    status, stdout, stderr = export(tmp_path, *(["--force"] if force else []), "--pack", "pack", "levels")
    if not force:
        assert (status, stdout, stderr) == (
            1, "", PREFIX + joined("pack", "77777777.png") + " exists; --force overwrites it\n")
        assert tree(pack) == before
        return
    assert (status, stdout, stderr) == (0, pack_lines(), "")
    assert (pack / "notes.txt").read_bytes() == old("notes.txt")
    assert opened(pack / "77777777.png")[3] == stripes(6, 2, 4)


def damage_spz(root):
    path = root / "levels" / "beta" / "Beta-130.spz"
    path.write_bytes(path.read_bytes()[:-3])


def cut_pid(root):
    path = root / "levels" / "gamma" / "Gamma-130.pid"
    path.write_bytes(path.read_bytes()[:-30])


def same_name(root):
    write_level(root / "levels" / "more", "alpha-130", [Texture(2, 2, palette=0, pixels=[1] * 4)], [P_TEN])


def without_source(root):
    os.remove(root / "levels" / "gamma" / "Gamma-130.spp")


# setup(root) spoils one level; the refusal's line (paths relative to root,
# '/' apart) and status. Nothing is written for any level.
REFUSED = [
    pytest.param(damage_spz, "levels/beta/Beta-130.spz is not a valid packed swap file: "
                 "it ends inside a match (at byte %d)", 2, id="packed-source-damaged"),
    pytest.param(cut_pid, "levels/gamma/Gamma-130.pid is not a valid PID file: entry 2 is cut short", 2,
                 id="pid-cut-short"),
    pytest.param(same_name, "two levels are named Alpha-130: levels/alpha/Alpha-130.pid and "
                 "levels/more/alpha-130.pid", 2, id="two-levels-of-one-name"),
    pytest.param(without_source, "no swap source beside levels/gamma/Gamma-130.pid (Gamma-130.spz, Gamma-130.spp "
                 "or Gamma-130.swp)", 1, id="pid-without-source"),
]


@pytest.mark.parametrize("setup, message, status", REFUSED)
@pytest.mark.parametrize("folder", [pytest.param(False, id="new-folder"), pytest.param(True, id="folder-there")])
def test_a_level_that_cant_be_read_writes_nothing(tmp_path, setup, message, status, folder):
    three_levels(tmp_path)
    setup(tmp_path)
    if setup is damage_spz:
        # The match begins at the file's last byte.
        message %= (tmp_path / "levels" / "beta" / "Beta-130.spz").stat().st_size - 1
    if folder:
        (tmp_path / "pack").mkdir()
        (tmp_path / "pack" / "0badf00d.png").write_bytes(old("0badf00d.png"))
    before = tree(tmp_path)
    assert export(tmp_path, "--force", "--pack", "pack", "levels") == (status, "", PREFIX + shown(message) + "\n")
    assert tree(tmp_path) == before  # no folder made, no file written


@pytest.mark.parametrize("level_file, name, kind", [
    pytest.param("beta/Beta-130.spz", "77777777.png", "SWP", id="a-pictures-name-the-second-levels-source"),
    pytest.param("gamma/Gamma-130.pid", "index.html", "PID", id="the-pages-name-the-third-levels-pid"),
])
def test_the_levels_files_are_never_written(tmp_path, level_file, name, kind):
    """A name the pack writes that is a level's file (a hard link to it):
    refused, --force or not, before anything is written."""
    three_levels(tmp_path)
    (tmp_path / "pack").mkdir()
    os.link(tmp_path / "levels" / level_file, tmp_path / "pack" / name)
    before = tree(tmp_path)
    assert export(tmp_path, "--force", "--pack", "pack", "levels") == (
        1, "", PREFIX + joined("pack", name) + " is the " + kind + " file; the level's files are only read\n")
    assert tree(tmp_path) == before


@LIBC_SHIM
@pytest.mark.parametrize("fails, raises, outcome", [
    pytest.param("index.html.*.part", None, (1, "", PREFIX + "can't write pack/index.html\n"), id="page-cant-be-put"),
    pytest.param(None, "feedface.png.*.part", (-signal.SIGTERM, "", ""), id="ending-after-a-picture"),
])
def test_a_pack_that_doesnt_go_through_leaves_nothing(tmp_path, fails, raises, outcome):
    three_levels(tmp_path)
    before = tree(tmp_path)
    assert export(tmp_path, "--pack", "pack", "levels", env=rename_shim(fails=fails, raises=raises)) == outcome
    assert tree(tmp_path) == before  # the folder made for the pack gone again
