"""texloom-import --pack DIR PLACE...: a texture pack (one picture per
texture ID, XXXXXXXX.png, or XXXXXXXX@NAME-130.png for one level) into every
level the places name, each texture mapped to its own palette; a pack taken
back unedited changes no byte; every level read and planned before the first
write, then written level by level; --restore PLACE... over them all.

The levels: A-130 with a plain .swp, B-130 with an .spz, C-130 with an .spp,
in one folder; they share the texture ID 11111111 (A twice), and each has
textures of its own. The pack's pictures are written here as indexed PNGs of
the blocks' palettes, as an export of the pack writes them."""

import io
import os

import pytest
from PIL import Image

from levelfiles import Block, patched
from packing import spz, szdd, unpacked
from texloom_e2e import (LIBC_SHIM, joined, mtime_ns, named_by, rename_shim, run_import, run_plain, set_old_mtime,
                         write_level)

PREFIX = "texloom-import: "
SHARED = 0x11111111
# Colours at the same index of every level's palettes, so that a picture of
# them maps alike everywhere.
RED, GREEN = (250, 10, 10), (10, 240, 20)


def palette(count, seed, repeat=None):
    """count colours, each of its own, RED at 1 and GREEN at 2; with repeat
    (a, b) colour b is colour a again."""
    colours = [((i * 29 + seed * 7) % 200 + 20, (i * 53 + seed * 3) % 180 + 40, (i * 17 + seed) % 150 + 60)
               for i in range(count)]
    colours[1], colours[2] = RED, GREEN
    if repeat:
        colours[repeat[1]] = colours[repeat[0]]
    return colours


def pixels_of(width, height, seed, limit):
    return [(r * 5 + c * 3 + seed) % limit for r in range(height) for c in range(width)]


# name: (source extension, [(Block, indices of its pixels)], palettes)
def level_layouts():
    a_palettes = [palette(16, 1, repeat=(3, 9)), palette(40, 2)]
    b_palettes = [palette(24, 3), palette(256, 4)]
    c_palettes = [palette(32, 5)]
    # A's shared texture holds indices 9 (colour 3 again) and 20 to 22, past
    # its palette's 16 colours: the round trip must keep both.
    a_top = [9 if i % 4 == 0 else (20 + i % 3 if i % 7 == 0 else i % 16) for i in range(64)]
    return {
        "A-130": (".swp", [
            (Block(8, 8, palette=0, texture_id=SHARED), a_top),
            (Block(4, 4, mip_flag=1, palette=0, texture_id=SHARED), pixels_of(4, 4, 1, 16)),
            (Block(6, 4, palette=1, texture_id=0xAAAA0001), pixels_of(6, 4, 2, 40)),
            # The shared ID once more, in the same palette.
            (Block(8, 8, palette=0, texture_id=SHARED), a_top),
        ], a_palettes),
        "B-130": (".spz", [
            (Block(6, 4, palette=0, texture_id=0xBBBB0001), pixels_of(6, 4, 3, 24)),
            (Block(8, 8, palette=0, texture_id=SHARED), pixels_of(8, 8, 4, 24)),
            (Block(4, 4, mip_flag=1, palette=0, texture_id=SHARED), pixels_of(4, 4, 5, 24)),
            # 16-bit: six bits of index, reaching colours 0 to 63.
            (Block(4, 2, depth=16, palette=1, bump_map=1, texture_id=0xBBBB0002), pixels_of(4, 2, 6, 64)),
        ], b_palettes),
        "C-130": (".spp", [
            # Transparent: index 0 is see-through, shown opaque in the pack.
            (Block(8, 8, palette=0, transparent=1, texture_id=SHARED), pixels_of(8, 8, 7, 32)),
            (Block(4, 4, mip_flag=1, palette=0, transparent=1, texture_id=SHARED), pixels_of(4, 4, 8, 32)),
            (Block(5, 3, palette=0, texture_id=0xCCCC0001), pixels_of(5, 3, 9, 32)),
        ], c_palettes),
    }


class Levels:
    """The three levels in level_dir/levels, and what they held at first."""

    def __init__(self, level_dir):
        self.folder = level_dir / "levels"
        self.folder.mkdir()
        self.layouts = level_layouts()
        self.blocks, self.images, self.palettes, self.sources, self.times = {}, {}, {}, {}, {}
        for name, (extension, blocks, palettes) in self.layouts.items():
            level = write_level(self.folder, [b for b, _ in blocks], name=name, swp_tail=8, palettes=palettes)
            image = level.swp
            for block, pixels in blocks:
                image = patched(image, block, index=pixels)
            swp = self.folder / (name + ".swp")
            source = self.folder / (name + extension)
            if extension == ".swp":
                source.write_bytes(image)
            else:
                swp.unlink()
                source.write_bytes((spz if extension == ".spz" else szdd)(image, matches=True))
            self.times[name] = set_old_mtime(source)
            self.blocks[name] = [b for b, _ in blocks]
            self.images[name] = image
            self.palettes[name] = palettes
            self.sources[name] = source
        self.first = {name: self.sources[name].read_bytes() for name in self.layouts}

    def shown(self, name):
        """The level's source as the program names it, run from play/."""
        return joined("../levels", self.sources[name].name)

    def image(self, name):
        data = self.sources[name].read_bytes()
        return data if self.sources[name].suffix == ".swp" else unpacked(self.sources[name].name, data)

    def indices(self, name, number, image=None):
        b = self.blocks[name][number]
        image = self.image(name) if image is None else image
        if b.depth == 8:
            return [image[b.swp_offset + r * b.pitch + c] for r in range(b.height) for c in range(b.width)]
        return [image[b.swp_offset + r * b.pitch + 2 * c + 1] >> 2 for r in range(b.height) for c in range(b.width)]

    def unchanged(self, *names):
        return all(self.sources[n].read_bytes() == self.first[n] and mtime_ns(self.sources[n]) == self.times[n]
                   for n in names or self.layouts)

    def picture(self, name, number):
        """The block as an indexed PNG of its palette (black past its colours),
        as the pack's export writes it."""
        b = self.blocks[name][number]
        colours = self.palettes[name][b.palette]
        table = [v for c in colours for v in c] + [0] * (3 * (256 - len(colours)))
        picture = Image.new("P", (b.width, b.height))
        picture.putpalette(table)
        picture.putdata(self.indices(name, number))
        out = io.BytesIO()
        picture.save(out, "PNG")
        return out.getvalue(), picture.convert("RGB").tobytes()

    def write_pack(self, pack):
        """The pack of every level's textures as they are: each ID's picture
        from the first level that has it, XXXXXXXX@NAME-130.png where another
        level's differs."""
        pack.mkdir()
        seen = {}
        for name, blocks in self.blocks.items():
            for number, b in enumerate(blocks):
                if b.mip_flag:
                    continue
                data, rgb = self.picture(name, number)
                key = "%08x" % b.texture_id
                if key not in seen:
                    seen[key] = rgb
                    (pack / (key + ".png")).write_bytes(data)
                elif seen[key] != rgb:
                    (pack / ("%s@%s.png" % (key, name))).write_bytes(data)


def flat_png(width, height, colour):
    out = io.BytesIO()
    Image.new("RGB", (width, height), colour).save(out, "PNG")
    return out.getvalue()


@pytest.fixture
def levels(level_dir):
    return Levels(level_dir)


def run_pack(level_dir, *words):
    return run_import(level_dir / "play", *words)


def summary(levels, name, written, unchanged, not_in_pack, verb="written"):
    return "%s: %d texture%s %s, %d unchanged, %d not in the pack" % (
        levels.shown(name), written, "" if written == 1 else "s", verb, unchanged, not_in_pack)


def test_a_pack_taken_back_unedited_changes_no_byte(level_dir, levels):
    levels.write_pack(level_dir / "pack")
    (level_dir / "pack" / "index.html").write_text("<html></html>")
    (level_dir / "pack" / "notes.txt").write_text("edit these")
    names = sorted(os.listdir(level_dir / "pack"))
    assert "11111111@B-130.png" in names and "11111111@C-130.png" in names and "11111111.png" in names
    status, stdout, stderr = run_pack(level_dir, "--pack", "../pack", "../levels")
    assert (status, stderr) == (0, "")
    assert stdout.splitlines() == [
        joined("../pack", "index.html") + ": passed over (its name doesn't begin with a texture ID (8 hex digits))",
        joined("../pack", "notes.txt") + ": passed over (its name doesn't begin with a texture ID (8 hex digits))",
        summary(levels, "A-130", 0, 3, 0),
        summary(levels, "B-130", 0, 3, 0),
        summary(levels, "C-130", 0, 2, 0),
    ]
    assert levels.unchanged()
    assert sorted(os.listdir(levels.folder)) == sorted(
        ["A-130.pid", "A-130.swp", "B-130.pid", "B-130.spz", "C-130.pid", "C-130.spp"])


def test_texloom_exports_pack_taken_back_unedited_changes_no_byte(level_dir, levels):
    """The round trip through the programs themselves: texloom-export --pack
    writes the indexed pictures (a level's own where it differs, a palette
    with repeated colours among them), texloom-import --pack takes them back."""
    export = named_by("TEXLOOM_EXPORT")
    status, stdout, stderr = run_plain(export, level_dir / "play", "--pack", "../pack", "../levels")
    assert (status, stderr) == (0, ""), stderr
    assert "@B-130.png" in stdout or "@C-130.png" in stdout
    status, stdout, stderr = run_pack(level_dir, "--pack", "../pack", "../levels")
    assert (status, stderr) == (0, "")
    assert " 0 textures written" in stdout and "textures written" in stdout
    for line in stdout.splitlines()[1:]:
        assert ": 0 textures written" in line, line
    assert levels.unchanged()


def test_an_edited_texture_lands_in_every_level_that_holds_it(level_dir, levels):
    pack = level_dir / "pack"
    pack.mkdir()
    (pack / "11111111 rock01.png").write_bytes(flat_png(8, 8, RED))
    status, stdout, stderr = run_pack(level_dir, "--pack", "../pack", "../levels")
    assert (status, stderr) == (0, "")
    assert stdout.splitlines() == [
        summary(levels, "A-130", 2, 0, 1),
        summary(levels, "B-130", 1, 0, 2),
        "kept the original as %s.orig (--restore puts it back)" % levels.shown("B-130"),
        summary(levels, "C-130", 1, 0, 1),
        "kept the original as %s.orig (--restore puts it back)" % levels.shown("C-130"),
    ]
    # Index 1 is RED in every palette; the mip levels averaged as the game
    # makes them (the mean of one colour is that colour).
    for name, numbers in (("A-130", [0, 1, 3]), ("B-130", [1, 2]), ("C-130", [0, 1])):
        for n in numbers:
            b = levels.blocks[name][n]
            assert levels.indices(name, n) == [1] * (b.width * b.height), (name, n)
    # Nothing else of any level changed.
    for name, blocks in levels.blocks.items():
        for n, b in enumerate(blocks):
            if b.texture_id != SHARED:
                assert levels.indices(name, n) == levels.indices(name, n, levels.images[name]), (name, n)
    # The plain source keeps its time; the packed ones are new, the originals kept.
    assert mtime_ns(levels.sources["A-130"]) == levels.times["A-130"]
    for name in ("B-130", "C-130"):
        kept = levels.folder / (levels.sources[name].name + ".orig")
        assert kept.read_bytes() == levels.first[name] and mtime_ns(kept) == levels.times[name]
        assert mtime_ns(levels.sources[name]) != levels.times[name]

    # --restore over the folder puts the packed sources back; the plain one
    # has nothing to restore.
    status, stdout, stderr = run_pack(level_dir, "--restore", "../levels")
    assert (status, stderr) == (0, "")
    restored = "restored %s from %s.orig; delete the level's local copy in the game's folder so that the game " \
               "makes it anew"
    assert stdout.splitlines() == [
        "nothing to restore: %s has no %s.orig beside it" % (levels.shown("A-130"), levels.shown("A-130")),
        restored % (levels.shown("B-130"), levels.shown("B-130")),
        restored % (levels.shown("C-130"), levels.shown("C-130")),
    ]
    assert levels.unchanged("B-130", "C-130")


def test_the_current_index_is_kept_where_its_colour_is_the_pixels(level_dir, levels):
    """An edit over A's shared texture whose pixels keep colour 3 (which the
    palette repeats at 9) and the black of indices past the palette: those
    pixels keep their indices; only the painted ones change."""
    pack = level_dir / "pack"
    levels.write_pack(pack)
    picture = Image.open(pack / "11111111.png").convert("RGB")
    picture.putpixel((7, 7), GREEN)
    picture.save(pack / "11111111.png")
    before = levels.indices("A-130", 0)
    assert run_pack(level_dir, "--pack", "../pack", "--mips", "none", "../levels/A-130.pid")[0] == 0
    after = levels.indices("A-130", 0)
    assert after == before[:-1] + [2]
    assert levels.indices("A-130", 1) == levels.indices("A-130", 1, levels.images["A-130"])


def test_an_override_for_one_level(level_dir, levels):
    pack = level_dir / "pack"
    pack.mkdir()
    (pack / "11111111.png").write_bytes(flat_png(8, 8, RED))
    (pack / "11111111@b-130 greener.png").write_bytes(flat_png(8, 8, GREEN))
    status, stdout, stderr = run_pack(level_dir, "--pack", "../pack", "../levels")
    assert (status, stderr) == (0, "")
    assert levels.indices("A-130", 0) == [1] * 64 and levels.indices("C-130", 0) == [1] * 64
    assert levels.indices("B-130", 1) == [2] * 64 and levels.indices("B-130", 2) == [2] * 16


def test_an_id_in_no_level_is_a_warning(level_dir, levels):
    pack = level_dir / "pack"
    pack.mkdir()
    (pack / "0badf00d.png").write_bytes(flat_png(8, 8, RED))
    (pack / "aaaa0001@Z-130.png").write_bytes(flat_png(6, 4, RED))
    status, stdout, stderr = run_pack(level_dir, "--pack", "../pack", "../levels")
    assert status == 0
    assert stderr.splitlines() == [
        PREFIX + "warning: no level holds the texture ID 0badf00d (%s)" % joined("../pack", "0badf00d.png"),
        PREFIX + "warning: %s is for a level that isn't among the levels" % joined("../pack", "aaaa0001@Z-130.png"),
    ]
    assert stdout.splitlines() == [summary(levels, "A-130", 0, 0, 3), summary(levels, "B-130", 0, 0, 3),
                                   summary(levels, "C-130", 0, 0, 2)]
    assert levels.unchanged()


@pytest.mark.parametrize("second", ["11111111.PNG", "11111111 rock.bmp", "11111111.tga"])
def test_two_pictures_for_one_id_are_refused(level_dir, levels, second):
    pack = level_dir / "pack"
    pack.mkdir()
    (pack / "11111111.png").write_bytes(flat_png(8, 8, RED))
    (pack / second).write_bytes(flat_png(8, 8, GREEN))
    first, later = sorted(["11111111.png", second])
    status, stdout, stderr = run_pack(level_dir, "--pack", "../pack", "../levels")
    assert (status, stdout) == (2, "")
    assert stderr == PREFIX + "%s and %s are both pictures of the texture ID 11111111 for every level; nothing " \
                              "was written\n" % (joined("../pack", first), joined("../pack", later))
    assert levels.unchanged()


def test_two_overrides_for_one_level_are_refused(level_dir, levels):
    pack = level_dir / "pack"
    pack.mkdir()
    (pack / "11111111@B-130.png").write_bytes(flat_png(8, 8, RED))
    (pack / "11111111@b-130 x.png").write_bytes(flat_png(8, 8, GREEN))
    status, stdout, stderr = run_pack(level_dir, "--pack", "../pack", "../levels")
    assert (status, stdout) == (2, "")
    assert " are both pictures of the texture ID 11111111 for b-130; nothing was written" in stderr
    assert levels.unchanged()


def test_two_levels_of_one_name_are_refused(level_dir, levels):
    other = level_dir / "other"
    other.mkdir()
    write_level(other, [Block(4, 4, palette=0, texture_id=SHARED)], name="a-130", palettes=[palette(8, 1)])
    pack = level_dir / "pack"
    pack.mkdir()
    (pack / "11111111.png").write_bytes(flat_png(8, 8, RED))
    status, stdout, stderr = run_pack(level_dir, "--pack", "../pack", "../levels", "../other")
    assert (status, stdout) == (2, "")
    assert stderr == PREFIX + "two levels are named A-130: %s and %s\n" % (
        joined("../levels", "A-130.pid"), joined("../other", "a-130.pid"))
    assert levels.unchanged()


@pytest.mark.parametrize("fault", ["damaged-source", "wrong-size-picture"])
def test_a_level_that_fails_to_read_writes_nothing_anywhere(level_dir, levels, fault):
    pack = level_dir / "pack"
    pack.mkdir()
    (pack / "11111111.png").write_bytes(flat_png(8, 8, RED))
    if fault == "damaged-source":
        levels.sources["C-130"].write_bytes(levels.first["C-130"][:20])
        levels.first["C-130"] = levels.first["C-130"][:20]
        levels.times["C-130"] = set_old_mtime(levels.sources["C-130"])
        expected = (2, PREFIX + "%s is not a valid packed swap file: " % levels.shown("C-130"))
    else:
        (pack / "cccc0001.png").write_bytes(flat_png(4, 4, RED))
        expected = (3, PREFIX + "%s is 4 x 4, block 2 is 5 x 3\n" % joined("../pack", "cccc0001.png"))
    status, stdout, stderr = run_pack(level_dir, "--pack", "../pack", "../levels")
    assert (status, stdout) == (expected[0], "")
    assert stderr.startswith(expected[1]) and stderr.count("\n") == 1
    assert levels.unchanged()
    assert not any(n.endswith(".orig") or n.endswith(".part") for n in os.listdir(levels.folder))


def test_the_dry_run_writes_nothing(level_dir, levels):
    pack = level_dir / "pack"
    pack.mkdir()
    (pack / "11111111.png").write_bytes(flat_png(8, 8, RED))
    status, stdout, stderr = run_pack(level_dir, "--dry-run", "--backup", "../old", "--pack", "../pack",
                                      "../levels")
    assert (status, stderr) == (0, "")
    assert stdout.splitlines() == [summary(levels, "A-130", 2, 0, 1, "to write"),
                                   summary(levels, "B-130", 1, 0, 2, "to write"),
                                   summary(levels, "C-130", 1, 0, 1, "to write"),
                                   "nothing was written (--dry-run)"]
    assert levels.unchanged() and not (level_dir / "old").exists()
    assert sorted(os.listdir(levels.folder)) == sorted(
        ["A-130.pid", "A-130.swp", "B-130.pid", "B-130.spz", "C-130.pid", "C-130.spp"])


def test_the_backup_holds_each_levels_blocks_as_they_were(level_dir, levels):
    pack = level_dir / "pack"
    pack.mkdir()
    (pack / "11111111.png").write_bytes(flat_png(8, 8, RED))
    status, stdout, stderr = run_pack(level_dir, "--backup", "../old", "--pack", "../pack", "../levels")
    assert (status, stderr) == (0, "")
    old = level_dir / "old"
    assert sorted(os.listdir(old)) == ["A-130", "B-130", "C-130"]
    assert sorted(os.listdir(old / "A-130")) == ["0.bmp", "1.bmp", "3.bmp"]
    assert sorted(os.listdir(old / "B-130")) == ["1.bmp", "2.bmp"]
    # Importing each level's folder puts its blocks back.
    for name in levels.layouts:
        pid = joined("../levels", name + ".pid")
        assert run_pack(level_dir, pid, levels.shown(name), joined("../old", name))[0] == 0
        assert levels.image(name) == levels.images[name], name
    # A second backup into the same folder is refused before any write.
    (pack / "11111111.png").write_bytes(flat_png(8, 8, GREEN))
    status, stdout, stderr = run_pack(level_dir, "--backup", "../old", "--pack", "../pack", "../levels")
    assert (status, stdout) == (1, "")
    assert stderr == PREFIX + "%s exists; a backup never replaces a file (%s may hold an earlier backup)\n" % (
        joined(joined("../old", "A-130"), "0.bmp"), joined("../old", "A-130"))
    assert levels.image("A-130") == levels.images["A-130"]


@LIBC_SHIM
def test_a_write_failing_at_the_second_level_names_the_first_as_written(level_dir, levels):
    pack = level_dir / "pack"
    pack.mkdir()
    (pack / "11111111.png").write_bytes(flat_png(8, 8, RED))
    status, stdout, stderr = run_import(level_dir / "play", "--pack", "../pack", "../levels",
                                        env=rename_shim(fails="B-130.spz.part"))
    assert status == 1
    assert stdout.splitlines() == [summary(levels, "A-130", 2, 0, 1)]
    assert stderr.splitlines() == [
        PREFIX + "can't write %s.part or put it in the place of %s; %s is as it was" % (
            (levels.shown("B-130"),) * 3),
        PREFIX + "the levels written before it: " + levels.shown("A-130"),
    ]
    assert levels.indices("A-130", 0) == [1] * 64
    assert levels.unchanged("B-130", "C-130")
