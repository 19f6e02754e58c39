"""texloom-import into a level's packed source (NAME-130.spz, or .spp packed
as SZDD): the image unpacked, patched, packed again in its own form and put
in the source's place by a rename; the original kept once as SOURCE.orig and
put back by --restore; every refusal before anything is written.

What a run writes into a packed source is compared with what the same run
writes into the plain swap file of the same level: the two unpack to the
same bytes."""

import io
import os
import stat
import struct
import subprocess

import pytest
from PIL import Image

from levelfiles import Block
from packing import spz, szdd, unpacked, unspz
from texloom_e2e import (FILE_SIZE_LIMIT, LIBC_SHIM, PALETTES, POSIX_SIGNALS, limited, mtime_ns, named_by,
                         rename_shim, run_import, run_plain, set_old_mtime, under_wine, write_level)

PREFIX = "texloom-import: "
PID = "../L-130.pid"


def png(width, height, rgb):
    out = io.BytesIO()
    Image.frombytes("RGB", (width, height), rgb).save(out, "PNG")
    return out.getvalue()


def packed_level(level_dir, name, matches=True):
    """A level of two palette textures and a mip chain, its swap image
    beside it as L-130.swp and as the packed source `name`; a picture for
    block 0 in play/p.png. Returns (image, source path)."""
    blocks = [Block(16, 12, 8, palette=1), Block(8, 6, 8, mip_flag=1, palette=1), Block(4, 3, 8, mip_flag=2, palette=1),
              Block(7, 5, 8, palette=0)]
    level = write_level(level_dir, blocks, name="L-130", swp_tail=40, palettes=PALETTES)
    source = level_dir / name
    pack = spz if name.lower().endswith(".spz") else szdd
    source.write_bytes(pack(level.swp, matches=matches))
    set_old_mtime(source)
    (level_dir / "play" / "p.png").write_bytes(png(16, 12, bytes((i * 37) % 256 for i in range(16 * 12 * 3))))
    return level.swp, source


FORMS = [pytest.param("L-130.spz", id="spz"), pytest.param("L-130.spp", id="spp"),
         pytest.param("L-130.SPZ", id="spz-upper-case"), pytest.param("L-130.Spp", id="spp-mixed-case")]


@pytest.mark.parametrize("name", FORMS)
def test_a_patch_goes_into_the_source_as_into_the_swap_file(level_dir, name):
    image, source = packed_level(level_dir, name)
    play = level_dir / "play"
    original = source.read_bytes()
    old_time = mtime_ns(source)
    os.chmod(source, 0o640)

    status, stdout, stderr = run_import(play, "--mips", "average", PID, "../" + name, "0", "p.png")
    assert (status, stderr) == (0, "")
    lines = stdout.splitlines()
    assert lines[-1] == "kept the original as ../%s.orig (--restore puts it back)" % name
    # The same run into the plain swap file: the same lines, the same bytes.
    plain = run_import(play, "--mips", "average", PID, "../L-130.swp", "0", "p.png")
    assert plain == (0, "\n".join(lines[:-1]).replace(name, "L-130.swp") + "\n", "")
    patched = (level_dir / "L-130.swp").read_bytes()
    assert patched != image
    now = source.read_bytes()
    assert unpacked(name, now) == patched
    if name.lower().endswith(".spz"):
        assert struct.unpack("<I", now[:4])[0] == len(image)
    else:
        assert now[:10] == original[:10] and struct.unpack("<I", now[10:14])[0] == len(image)
    # Its time is the patch's (the game makes its local copy anew), its mode kept.
    assert mtime_ns(source) != old_time
    if not under_wine():
        assert stat.S_IMODE(os.stat(source).st_mode) == 0o640
    kept = level_dir / (name + ".orig")
    assert kept.read_bytes() == original and mtime_ns(kept) == old_time
    assert sorted(os.listdir(level_dir)) == sorted(["L-130.pid", "L-130.swp", name, name + ".orig", "play"])

    # A second patch keeps the first original.
    (play / "q.png").write_bytes(png(7, 5, bytes(range(105))))
    status, stdout, stderr = run_import(play, PID, "../" + name, "3", "q.png")
    assert (status, stderr) == (0, "") and "kept the original" not in stdout
    assert kept.read_bytes() == original and mtime_ns(kept) == old_time

    # --restore puts it back, bytes and time, and the .orig is gone.
    status, stdout, stderr = run_import(play, "--restore", PID, "../" + name)
    assert (status, stderr) == (0, "")
    assert stdout == ("restored ../%s from ../%s.orig; delete the level's local copy in the game's folder so "
                      "that the game makes it anew\n" % (name, name))
    assert source.read_bytes() == original and mtime_ns(source) == old_time
    assert not kept.exists()
    assert run_import(play, "--restore", PID, "../" + name) == (
        0, "nothing to restore: ../%s has no ../%s.orig beside it\n" % (name, name), "")


def test_the_packed_image_is_what_the_export_reads(level_dir):
    """Packed by the programs' own encoder, the source reads back through
    texloom-export as the plain file does."""
    image, source = packed_level(level_dir, "L-130.spz", matches=False)
    play = level_dir / "play"
    assert run_import(play, PID, "../L-130.spz", "0", "p.png")[0] == 0
    assert run_import(play, PID, "../L-130.swp", "0", "p.png")[0] == 0
    # Real matches: far smaller than the literals-only stream it replaced.
    assert len(source.read_bytes()) < len((level_dir / "L-130.spz.orig").read_bytes())
    export = named_by("TEXLOOM_EXPORT")
    for swp in ("../L-130.spz", "../L-130.swp"):
        assert run_plain(export, play, "--chain", "--out", swp[-3:], PID, swp, "0")[0] == 0
    for n in ("0.bmp", "1.bmp", "2.bmp"):
        assert (play / "spz" / n).read_bytes() == (play / "swp" / n).read_bytes()


def test_dry_run_and_backup(level_dir):
    image, source = packed_level(level_dir, "L-130.spp")
    play = level_dir / "play"
    original = source.read_bytes()
    status, stdout, stderr = run_import(play, "--dry-run", PID, "../L-130.spp", "0", "p.png")
    assert (status, stderr) == (0, "") and stdout.endswith("nothing was written (--dry-run)\n")
    assert source.read_bytes() == original and not (level_dir / "L-130.spp.orig").exists()

    status, stdout, stderr = run_import(play, "--backup", "old", PID, "../L-130.spp", "0", "p.png")
    assert (status, stderr) == (0, "")
    # The backup holds the blocks as they were: importing it into the plain
    # file changes nothing there.
    plain = (level_dir / "L-130.swp").read_bytes()
    assert run_import(play, PID, "../L-130.swp", "old")[0] == 0
    assert (level_dir / "L-130.swp").read_bytes() == plain == image
    # And importing it into the source puts its blocks back.
    assert run_import(play, PID, "../L-130.spp", "old")[0] == 0
    assert unpacked("L-130.spp", source.read_bytes()) == image


def test_a_spp_without_the_szdd_magic_is_a_plain_swap_file(level_dir):
    """As the game's reader takes it: patched in place, its time put back,
    no original kept."""
    image, _ = packed_level(level_dir, "L-130.spz")
    play = level_dir / "play"
    source = level_dir / "L-130.spp"
    source.write_bytes(image)
    old = set_old_mtime(source)
    status, stdout, stderr = run_import(play, PID, "../L-130.spp", "0", "p.png")
    assert (status, stderr) == (0, "") and "kept the original" not in stdout
    assert run_import(play, PID, "../L-130.swp", "0", "p.png")[0] == 0
    assert source.read_bytes() == (level_dir / "L-130.swp").read_bytes()
    assert mtime_ns(source) == old and not (level_dir / "L-130.spp.orig").exists()


def damaged(kind, image):
    data = bytearray(spz(image, matches=True))
    if kind == "size-word":
        data[0:4] = struct.pack("<I", len(image) + 1)
    elif kind == "cut-inside-a-match":
        # Three literals, then a match whose second byte is missing.
        data = bytearray(struct.pack("<I", 6) + bytes((0x07,)) + b"abc" + bytes((0xEE,)))
    elif kind == "unwritten-ring":
        # Flag 0: a match of 3 bytes from position 4080, never written.
        data = bytearray(struct.pack("<I", 3) + bytes((0x00, 0xF0, 0xF0)))
    elif kind == "too-short":
        data = bytearray(b"\x01\x00")
    elif kind == "szdd-mode":
        data = bytearray(szdd(image))
        data[8] = ord("B")
        return bytes(data), "L-130.spp"
    return bytes(data), "L-130.spz"


@pytest.mark.parametrize("kind", ["size-word", "cut-inside-a-match", "unwritten-ring", "too-short", "szdd-mode"])
def test_a_damaged_source_is_refused_with_nothing_written(level_dir, kind):
    image, _ = packed_level(level_dir, "L-130.spz")
    play = level_dir / "play"
    data, name = damaged(kind, image)
    source = level_dir / name
    source.write_bytes(data)
    status, stdout, stderr = run_import(play, PID, "../" + name, "0", "p.png")
    assert (status, stdout) == (2, "")
    assert stderr.startswith(PREFIX + "../%s is not a valid packed swap file: " % name) and stderr.count("\n") == 1
    assert source.read_bytes() == data
    assert sorted(os.listdir(level_dir)) == sorted({"L-130.pid", "L-130.swp", "L-130.spz", name, "play"})


def test_a_read_only_source_is_refused(level_dir):
    image, source = packed_level(level_dir, "L-130.spz")
    play = level_dir / "play"
    original = source.read_bytes()
    os.chmod(source, 0o444)
    try:
        assert run_import(play, PID, "../L-130.spz", "0", "p.png") == (
            1, "", PREFIX + "../L-130.spz is read-only; nothing was written\n")
    finally:
        os.chmod(source, 0o644)
    assert source.read_bytes() == original
    assert sorted(os.listdir(level_dir)) == ["L-130.pid", "L-130.spz", "L-130.swp", "play"]


def test_a_cut_off_runs_part_file_is_deleted_by_the_next_run(level_dir):
    image, source = packed_level(level_dir, "L-130.spz")
    play = level_dir / "play"
    (level_dir / "L-130.spz.part").write_bytes(b"half a file")
    status, stdout, stderr = run_import(play, PID, "../L-130.spz", "0", "p.png")
    assert (status, stderr) == (0, "")
    assert stdout.startswith("deleted ../L-130.spz.part: a run was cut off before it put it in the place of "
                             "../L-130.spz\n")
    assert not (level_dir / "L-130.spz.part").exists()
    assert unspz(source.read_bytes()) != image


@LIBC_SHIM
def test_a_failed_rename_leaves_the_source_as_it_was(level_dir):
    image, source = packed_level(level_dir, "L-130.spz")
    play = level_dir / "play"
    original = source.read_bytes()
    old = mtime_ns(source)
    status, stdout, stderr = run_import(play, PID, "../L-130.spz", "0", "p.png",
                                        env=rename_shim(fails="*.spz.part"))
    assert (status, stdout) == (1, "")
    assert stderr == (PREFIX + "can't write ../L-130.spz.part or put it in the place of ../L-130.spz; "
                      "../L-130.spz is as it was\n")
    assert source.read_bytes() == original and mtime_ns(source) == old
    # Nothing of the run is left: neither its .part nor the original it kept.
    assert sorted(os.listdir(level_dir)) == ["L-130.pid", "L-130.spz", "L-130.swp", "play"]


@FILE_SIZE_LIMIT
def test_a_part_file_that_cant_be_written_leaves_the_source_as_it_was(level_dir):
    image, source = packed_level(level_dir, "L-130.spz", matches=False)
    play = level_dir / "play"
    original = source.read_bytes()
    command = limited(64, [named_by("TEXLOOM_IMPORT"), PID, "../L-130.spz", "0", "p.png"])
    done = subprocess.run(command, cwd=str(play), stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    assert done.returncode == 1, done.stderr
    assert done.stderr.decode().startswith(PREFIX + "can't write ../L-130.spz.part")
    assert source.read_bytes() == original
    assert sorted(os.listdir(level_dir)) == ["L-130.pid", "L-130.spz", "L-130.swp", "play"]


@POSIX_SIGNALS
@LIBC_SHIM
def test_an_ending_during_the_replace_waits_until_the_source_is_whole(level_dir):
    """SIGTERM right after the rename over the source: the run ends its
    work (the folder flushed, the lock let go) before it dies of it."""
    image, source = packed_level(level_dir, "L-130.spz")
    play = level_dir / "play"
    status, stdout, stderr = run_import(play, PID, "../L-130.spz", "0", "p.png",
                                        env=rename_shim(raises="*.spz.part"))
    assert status == -15
    assert unspz(source.read_bytes()) != image
    assert (level_dir / "L-130.spz.orig").exists() and not (level_dir / "L-130.spz.part").exists()


def test_restore_refuses_an_original_of_another_size(level_dir):
    image, source = packed_level(level_dir, "L-130.spz")
    play = level_dir / "play"
    kept = level_dir / "L-130.spz.orig"
    kept.write_bytes(spz(image + b"more"))
    before = (source.read_bytes(), kept.read_bytes())
    status, stdout, stderr = run_import(play, "--restore", PID, "../L-130.spz")
    assert (status, stdout) == (1, "")
    assert stderr == (PREFIX + "../L-130.spz.orig unpacks to %d bytes and ../L-130.spz to %d: ../L-130.spz was "
                      "replaced since; nothing was restored (delete ../L-130.spz.orig if it was replaced on "
                      "purpose)\n" % (len(image) + 4, len(image)))
    assert (source.read_bytes(), kept.read_bytes()) == before


@pytest.mark.parametrize("words, why", [
    (["--restore", "--dry-run", PID, "../L-130.spz"], "--restore takes no other option"),
    (["--restore"], "--restore takes LEVEL.pid and SOURCE, or folders and PID files"),
])
def test_restore_wrong_words(level_dir, words, why):
    packed_level(level_dir, "L-130.spz")
    status, stdout, stderr = run_import(level_dir / "play", *words)
    assert (status, stdout) == (2, "") and stderr.startswith(PREFIX + why + "\n")


def test_restore_of_a_plain_source_has_nothing_to_restore(level_dir):
    packed_level(level_dir, "L-130.spz")
    assert run_import(level_dir / "play", "--restore", PID, "../L-130.swp") == (
        0, "nothing to restore: ../L-130.swp has no ../L-130.swp.orig beside it\n", "")
