"""texloom-export on a level whose swap source is packed: NAME-130.spz (a
size word and one LZSS stream) or NAME-130.spp (SZDD), in any letter case.
A block, a chain, the list and the contact sheet come out of a packed source
exactly as out of the plain swap image it unpacks to; a damaged source is
refused in one line and nothing is written; --unpack writes the plain image
itself, all or nothing.

TEXLOOM_EXPORT names the binary; Debian's mscompress (scripts/install-deps)
packs the sources with matches of its own finding.
"""

import os
import resource
import signal
import struct
import subprocess

import pytest

from texloom_e2e import export, export_binary, make_demo, rename_shim, under_wine, wine_cant_show
from levelfiles import (SZDD_MAGIC, literal_stream, match_item, mscompress_szdd, pack_spz, pack_szdd,
                        spz_stream_with_matches, stream_items)
from texloom_e2e import set_old_mtime

PREFIX = "texloom-export: "
PID = "../TestScene-130.pid"
PLAIN = "TestScene-130.swp"
RENAME_SHIM = wine_cant_show("the rename stand-in is a Linux shared library that Wine's renames don't go through")


# The level and its sources ---------------------------------------------------------
def spz_literals(image, folder):
    return pack_spz(image)


def spz_matches(image, folder):
    return pack_spz(image, spz_stream_with_matches(image))


def spp_literals(image, folder):
    return pack_szdd(image)


def spp_mscompress(image, folder):
    return mscompress_szdd(image, folder)


# name: the source's name beside the PID file; pack(image, folder): its bytes.
SOURCES = [
    pytest.param("TestScene-130.spz", spz_literals, id="spz-literals"),
    pytest.param("TestScene-130.spz", spz_matches, id="spz-matches"),
    pytest.param("TestScene-130.SPZ", spz_matches, id="spz-upper-case"),
    pytest.param("TestScene-130.spp", spp_literals, id="spp-literals"),
    pytest.param("TestScene-130.spp", spp_mscompress, id="spp-mscompress"),
    pytest.param("TestScene-130.SpP", spp_mscompress, id="spp-mixed-case"),
]


def demo_with_source(tmp_path, name, pack):
    """The demo level, and beside its plain swap file the source of that
    name packed from it; (play folder, the plain image, the source's path)."""
    play = make_demo(tmp_path)
    image = (tmp_path / PLAIN).read_bytes()
    source = tmp_path / name
    source.write_bytes(pack(image, tmp_path))
    set_old_mtime(source)
    return play, image, source


def state(path):
    st = os.stat(path)
    return path.read_bytes(), st.st_mtime_ns


def tree(folder):
    """Every file below folder by its path: its bytes and last-write time."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, folder)
            if os.path.isfile(path):
                st = os.stat(path)
                with open(path, "rb") as f:
                    found[rel] = (f.read(), st.st_ino, st.st_mtime_ns)
            else:
                found[rel] = "folder"
    return found


def files_below(folder):
    """Every file below folder by its path: its bytes."""
    found = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


# The same output from either source ------------------------------------------------
# args(swp): the command line for the SWP path; every file goes into play/out.
COMMANDS = [
    pytest.param(lambda swp: ["--out", "out", PID, swp, "0"], id="8bit-block"),
    pytest.param(lambda swp: ["--out", "out", PID, swp, "7"], id="8bit-block-padded-rows"),
    pytest.param(lambda swp: ["--out", "out", "--chain", PID, swp, "0"], id="8bit-chain"),
    pytest.param(lambda swp: ["--out", "out", "--chain", "--grey", PID, swp, "3"], id="16bit-chain-grey"),
    pytest.param(lambda swp: ["--list", PID, swp], id="list"),
    pytest.param(lambda swp: ["--sheet", "out", PID, swp], id="sheet"),
]


@pytest.mark.parametrize("name, pack", SOURCES)
@pytest.mark.parametrize("args", COMMANDS)
def test_packed_source_gives_what_its_image_gives(tmp_path, name, pack, args):
    play, image, source = demo_with_source(tmp_path, name, pack)
    before = state(source)

    from_plain = export(play, *args("../" + PLAIN))
    plain_files = files_below(play / "out") if (play / "out").exists() else {}
    if (play / "out").exists():
        os.rename(play / "out", tmp_path / "plain-out")
    from_packed = export(play, *args("../" + name))
    packed_files = files_below(play / "out") if (play / "out").exists() else {}

    assert from_plain[0] == 0 and from_plain[2] == "", from_plain
    # The source's name, where the output names it, is the only difference.
    shown = tuple(t.replace(name, PLAIN) if isinstance(t, str) else t for t in from_packed)
    assert shown == from_plain
    assert {p: data.replace(name.encode(), PLAIN.encode()) for p, data in packed_files.items()} == plain_files
    assert state(source) == before
    assert sorted(os.listdir(play)) == (["out"] if plain_files else []) + ["ring.bmp", "stripes.bmp", "stripes.bup"]


# Damaged sources -------------------------------------------------------------------
def inside_a_match(data, start):
    """The file cut after the first byte of a match halfway through its
    stream; (the cut file, the match's offset)."""
    matches = [at for at, match in stream_items(data, start) if match]
    assert matches, "the stream has no matches"
    at = matches[len(matches) // 2]
    return data[:at + 1], at


def cut_spz(image, folder):
    return inside_a_match(spz_matches(image, folder), 4)


def cut_spp(image, folder):
    return inside_a_match(spp_mscompress(image, folder), 14)


def reads_unwritten_ring(image, folder):
    """Eight literals, then a match from ring position 4095, which the
    stream's writes (from 4078 on) haven't reached."""
    stream = literal_stream(image[:8]) + b"\x00" + match_item(4095, 3)
    return pack_spz(image[:11], stream), 4 + 1 + 8 + 1


# name, damage(image, folder) -> (bytes, a number for the reason), reason(image, number).
DAMAGED = [
    pytest.param("TestScene-130.spz", lambda i, f: (pack_spz(i, size=len(i) + 1), None),
                 lambda i, _: "its size word says %d bytes but it unpacks to %d" % (len(i) + 1, len(i)),
                 id="spz-size-word-one-more"),
    pytest.param("TestScene-130.spz", lambda i, f: (pack_spz(i, size=len(i) - 1), None),
                 lambda i, _: "its size word says %d bytes but it unpacks to %d" % (len(i) - 1, len(i)),
                 id="spz-size-word-one-less"),
    pytest.param("TestScene-130.spp", lambda i, f: (pack_szdd(i, length=len(i) + 1), None),
                 lambda i, _: "its length says %d bytes but it unpacks to %d" % (len(i) + 1, len(i)),
                 id="spp-length-one-more"),
    pytest.param("TestScene-130.spz", cut_spz, lambda i, at: "it ends inside a match (at byte %d)" % at,
                 id="spz-cut-inside-a-match"),
    pytest.param("TestScene-130.spp", cut_spp, lambda i, at: "it ends inside a match (at byte %d)" % at,
                 id="spp-mscompress-cut-inside-a-match"),
    pytest.param("TestScene-130.spz", reads_unwritten_ring,
                 lambda i, at: "a match reads ring bytes never written (at byte %d)" % at,
                 id="spz-match-reads-unwritten-ring"),
    pytest.param("TestScene-130.spz", lambda i, f: (b"\x10\x00\x00", None),
                 lambda i, _: "it is too short for its header (3 bytes, the header has 4)", id="spz-too-short"),
    pytest.param("TestScene-130.spp", lambda i, f: (SZDD_MAGIC + b"A\x00\x10", None),
                 lambda i, _: "it is too short for its header (11 bytes, the header has 14)", id="spp-too-short"),
    pytest.param("TestScene-130.spp", lambda i, f: (pack_szdd(i, mode=b"B"), None),
                 lambda i, _: "it is not SZDD mode A (its mode byte is 0x42)", id="spp-mode-not-a"),
]

# args(swp): each command that reads the source.
READERS = [
    pytest.param(lambda swp: ["--out", "out", PID, swp, "3"], id="block"),
    pytest.param(lambda swp: ["--chain", PID, swp, "0"], id="chain"),
    pytest.param(lambda swp: ["--list", PID, swp], id="list"),
    pytest.param(lambda swp: ["--sheet", "out", PID, swp], id="sheet"),
    pytest.param(lambda swp: ["--unpack", swp, "image.swp"], id="unpack"),
]


@pytest.mark.parametrize("name, damage, reason", DAMAGED)
@pytest.mark.parametrize("args", READERS)
def test_damaged_source_is_refused_in_one_line(tmp_path, name, damage, reason, args):
    play = make_demo(tmp_path)
    image = (tmp_path / PLAIN).read_bytes()
    data, number = damage(image, tmp_path)
    source = tmp_path / name
    source.write_bytes(data)
    set_old_mtime(source)
    before, files = state(source), tree(play)

    swp = "../" + name
    assert export(play, *args(swp)) == (
        2, "", PREFIX + swp + " is not a valid packed swap file: " + reason(image, number) + "\n")
    assert state(source) == before
    assert tree(play) == files  # nothing written, no folder made, no temporary file left


# --unpack --------------------------------------------------------------------------
@pytest.mark.parametrize("name, pack", SOURCES)
def test_unpack_writes_the_plain_image(tmp_path, name, pack):
    play, image, source = demo_with_source(tmp_path, name, pack)
    before = state(source)
    swp = "../" + name
    assert export(play, "--unpack", swp, "image.swp") == (
        0, "image.swp: %d bytes unpacked from %s\n" % (len(image), swp), "")
    assert (play / "image.swp").read_bytes() == image
    assert state(source) == before
    # The image unpacked reads as the level's own swap file.
    assert export(play, "--list", PID, "image.swp") == export(play, "--list", PID, "../" + PLAIN)


@pytest.mark.parametrize("name, data", [
    pytest.param(PLAIN, None, id="swp"),
    # Copied a piece at a time: the pieces end inside it and at no round size.
    pytest.param("big.swp", bytes((i * 7 + (i >> 11)) & 0xFF for i in range(5 * 1024 * 1024 // 2 + 7)),
                 id="swp-of-several-pieces"),
    pytest.param("TestScene-130.spp", b"SZDD\x88\xf0\x27\x34 not the magic", id="spp-without-the-szdd-magic"),
    pytest.param("TestScene-130.spp", b"", id="spp-empty"),
])
def test_unpack_copies_a_plain_source_byte_for_byte(tmp_path, name, data):
    play = make_demo(tmp_path)
    source = tmp_path / name
    if data is not None:
        source.write_bytes(data)
    set_old_mtime(source)
    before = state(source)
    swp = "../" + name
    size = len(before[0])
    assert export(play, "--unpack", swp, "image.swp") == (
        0, "image.swp: %d byte%s copied from %s (a plain swap image)\n" % (size, "" if size == 1 else "s", swp), "")
    assert (play / "image.swp").read_bytes() == before[0]
    assert state(source) == before


def test_unpack_into_another_folder(tmp_path):
    play, image, _ = demo_with_source(tmp_path, "TestScene-130.spz", spz_matches)
    (play / "sub").mkdir()
    out = "sub\\image.swp" if under_wine() else "sub/image.swp"
    assert export(play, "--unpack", "../TestScene-130.spz", out)[:1] == (0,)
    assert files_below(play / "sub") == {"image.swp": image}


@pytest.mark.parametrize("force", [
    pytest.param(False, id="kept-without-force"),
    pytest.param(True, id="replaced-with-force"),
])
def test_unpack_over_a_file_that_is_there(tmp_path, force):
    play, image, _ = demo_with_source(tmp_path, "TestScene-130.spz", spz_matches)
    (play / "image.swp").write_bytes(b"an old image")
    before = tree(play)
    status, stdout, stderr = export(play, *(["--force"] if force else []), "--unpack", "../TestScene-130.spz",
                                    "image.swp")
    if force:
        assert (status, stderr) == (0, "")
        assert (play / "image.swp").read_bytes() == image
        assert sorted(os.listdir(play)) == sorted(before)  # no temporary or old file left
    else:
        assert (status, stdout, stderr) == (1, "", PREFIX + "image.swp exists; --force overwrites it\n")
        assert tree(play) == before


def link_to(target):
    def make(tmp_path):
        os.link(tmp_path / target, tmp_path / "play" / "link")
        return "link"
    return make


def named(path):
    return lambda tmp_path: path


# out(tmp_path): the OUT word (made so where needed); message: the line on
# standard error. Each with --force.
REFUSED_OUT = [
    pytest.param(named("../TestScene-130.spz"), "../TestScene-130.spz is the SWP file; the level's files are only read",
                 id="the-source-itself"),
    pytest.param(link_to("TestScene-130.spz"), "link is the SWP file; the level's files are only read",
                 id="a-link-to-the-source"),
    pytest.param(named("../TestScene-130.pid"), "../TestScene-130.pid is the PID file; the level's files are only read",
                 id="the-pid-file-beside-it"),
    pytest.param(link_to("TestScene-130.pid"), "link is the PID file; the level's files are only read",
                 id="a-link-to-the-pid-file"),
    pytest.param(lambda d: (os.mkdir(d / "play" / "folder"), "folder")[1],
                 "can't overwrite folder: not a regular file", id="a-folder"),
]


@pytest.mark.parametrize("out, message", REFUSED_OUT)
def test_unpack_never_writes_over_the_levels_files(tmp_path, out, message):
    play, _, source = demo_with_source(tmp_path, "TestScene-130.spz", spz_matches)
    word = out(tmp_path)
    before = tree(tmp_path)
    assert export(play, "--force", "--unpack", "../TestScene-130.spz", word) == (1, "", PREFIX + message + "\n")
    assert tree(tmp_path) == before


@pytest.mark.parametrize("source, message, status", [
    pytest.param("../missing.spz", "can't open SWP file ../missing.spz: no such file", 1, id="missing"),
    pytest.param("..", "can't open SWP file ..: not a regular file", 1, id="a-folder"),
])
def test_unpack_of_a_source_that_cant_be_read(tmp_path, source, message, status):
    play = make_demo(tmp_path)
    before = tree(play)
    assert export(play, "--unpack", source, "image.swp") == (status, "", PREFIX + message + "\n")
    assert tree(play) == before


@pytest.mark.parametrize("present", [
    pytest.param(False, id="new-file"),
    pytest.param(True, id="force-over-an-old-file"),
])
def test_unpack_that_cant_be_written_whole_leaves_nothing(tmp_path, present):
    """The file size limit stops the write part way: no file, whole or part,
    is left, and an old one keeps its bytes."""
    play, image, _ = demo_with_source(tmp_path, "TestScene-130.spz", spz_matches)
    if present:
        (play / "image.swp").write_bytes(b"an old image")
    before = tree(play)

    def limit_file_size():
        # As in test_export's test_write_fails_part_way: under Wine the signal
        # meets Wine's process, so it is ignored there.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN if under_wine() else signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (len(image) // 2, len(image) // 2))

    assert export(play, "--force", "--unpack", "../TestScene-130.spz", "image.swp", preexec_fn=limit_file_size) == (
        1, "", PREFIX + "can't write image.swp\n")
    assert tree(play) == before


@RENAME_SHIM
@pytest.mark.parametrize("fails, raises", [
    pytest.param("image.swp.*.part", None, id="new-file-cant-get-its-name"),
    pytest.param("image.swp", None, id="old-file-cant-be-kept-aside"),
    pytest.param(None, "image.swp", id="ending-once-the-old-file-is-aside"),
])
def test_unpack_over_an_old_file_is_all_or_nothing(tmp_path, fails, raises):
    play, _, _ = demo_with_source(tmp_path, "TestScene-130.spz", spz_matches)
    (play / "image.swp").write_bytes(b"an old image")
    before = tree(play)
    env = rename_shim(fails=fails, raises=raises)
    done = subprocess.run([export_binary(), "--force", "--unpack", "../TestScene-130.spz", "image.swp"],
                          cwd=str(play), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60, env=env)
    if raises:
        assert (done.returncode, done.stdout, done.stderr) == (-signal.SIGTERM, b"", b"")
    else:
        assert (done.returncode, done.stdout, done.stderr) == (1, b"", b"texloom-export: can't write image.swp\n")
    assert tree(play) == before


@pytest.mark.parametrize("args, why", [
    pytest.param(["--unpack", "../TestScene-130.spz"], "wrong number of names (1)", id="one-name"),
    pytest.param(["--unpack", PID, "../TestScene-130.spz", "image.swp"], "wrong number of names (3)",
                 id="with-a-pid-file"),
    pytest.param(["--unpack", "--chain", "a.spz", "b.swp"], "--chain doesn't go with --unpack", id="with-chain"),
    pytest.param(["--unpack", "--out", "d", "a.spz", "b.swp"], "--out doesn't go with --unpack", id="with-out"),
    pytest.param(["--list", "--unpack", "a.spz", "b.swp"], "--list doesn't go with --unpack", id="with-list"),
])
def test_unpack_wrong_arguments(tmp_path, args, why):
    play = make_demo(tmp_path)
    status, stdout, stderr = export(play, *args)
    assert (status, stdout) == (2, "")
    assert stderr.startswith(PREFIX + why + "\nusage: texloom-export ")
    assert "       texloom-export --unpack [--force] SOURCE OUT\n" in stderr
    assert sorted(os.listdir(play)) == ["ring.bmp", "stripes.bmp", "stripes.bup"]


# A cut-off run's journal beside the source ------------------------------------------
def journal_of(path):
    """A whole journal of the file at path, of no spans: the header, then the
    checksum (level/journal.h), the file named by its POSIX identity."""
    st = os.stat(path)
    header = b"TXLMJRN1" + struct.pack("<QQQqII", st.st_size, st.st_dev, st.st_ino, 0, 0, 0)
    a = b = 0
    for (word,) in struct.iter_unpack("<I", header):
        a = (a + word) % 2**64
        b = (b + a) % 2**64
    return header + struct.pack("<Q", ((b << 32) ^ a) % 2**64)


@wine_cant_show("the journal names the file by its identity as Windows gives it, which Python here can't")
def test_unpack_refuses_a_source_with_a_cut_off_runs_journal(tmp_path):
    """As the other readers: its blocks may be half written."""
    play = make_demo(tmp_path)
    swp = tmp_path / PLAIN
    (tmp_path / (PLAIN + ".journal")).write_bytes(journal_of(swp))
    before = tree(tmp_path)
    assert export(play, "--unpack", "../" + PLAIN, "image.swp") == (
        1, "", PREFIX + "the SWP file ../%s has the journal of a run that was cut off while it wrote into it, so its "
        "blocks may be half written; `texloom-import --recover %s ../%s` rolls that run back\n" % (PLAIN, PID, PLAIN))
    assert tree(tmp_path) == before
