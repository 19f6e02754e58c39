"""texloom-export --sheet: the contact sheet of a level's textures, an HTML
page and a PNG picture of each texture in its palette's colours, checked
against a model of the level, opened in a real browser (headless Chromium,
also for the Windows build's files), and against the files every build must
write for the demo level.

TEXLOOM_EXPORT names the binary; TEXLOOM_TEST_OUTPUT, where set, is the
folder the browser's screenshots are kept in (CTest sets it to the build's
e2e-output/). Chromium and Pillow come from scripts/install-deps; a test
that needs one fails when it is missing.
"""

import hashlib
import html.parser
import io
import json
import os
import re
import shutil
import signal
import struct
import subprocess
from dataclasses import dataclass, field
from pathlib import Path

import pytest

from texloom_e2e import export, joined, make_demo, rename_shim, runner, under_wine
from levelfiles import read_directory
from texloom_e2e import LIBC_SHIM, set_old_mtime

PREFIX = "texloom-export: "
USAGE = ("usage: texloom-export [--chain] [--grey] [--out DIR] [--force] LEVEL.pid LEVEL.swp BLOCK\n"
         "       texloom-export --list LEVEL.pid [LEVEL.swp]\n"
         "       texloom-export --sheet DIR [--force] LEVEL.pid LEVEL.swp\n"
         "       texloom-export --unpack [--force] SOURCE OUT\n"
         "       texloom-export --pack DIR [--force] PLACE...\n")
PID = "../TestScene-130.pid"
SWP = "../TestScene-130.swp"
NO_PALETTE = 0xFFFFFFFF
EXPECTED = Path(__file__).parent / "expected"


def pil_image():
    try:
        from PIL import Image
    except ImportError:
        pytest.fail("Pillow isn't installed: scripts/install-deps installs python3-pil")
    return Image


# A level in the game's layout ------------------------------------------------------
@dataclass
class Texture:
    """One entry and its block's pixels: bytes (8-bit) or words (16-bit), row
    after row."""
    width: int
    height: int
    depth: int = 8
    palette: int = NO_PALETTE
    transparent: int = 0
    bump_map: int = 0
    texture_id: int = 0
    mip_flag: int = 0
    pitch: int = 0           # 0: the row's own bytes
    swp_offset: int = -1     # -1: after the block before
    pixels: list = field(default_factory=list)


def colours(n, seed):
    """n colours (red, green, blue), each different."""
    return [((seed + 3 * i) % 256, (seed * 7 + 5 * i) % 256, (seed * 13 + 11 * i + i // 256) % 256) for i in range(n)]


def game_level(folder, textures, palettes):
    """Writes TestScene-130.pid (the game's header, the palettes, 56-byte
    entries) and TestScene-130.swp (each block after a gap of 0xEE, its rows'
    padding 0xEE) into folder."""
    swp = bytearray()
    for t in textures:
        size = t.depth // 8
        if not t.pitch:
            t.pitch = t.width * size
        if t.swp_offset >= 0:
            continue
        swp += b"\xEE" * (8 + (-len(swp)) % 8)
        t.swp_offset = len(swp)
        for r in range(t.height):
            row = t.pixels[r * t.width:(r + 1) * t.width]
            swp += b"".join(struct.pack("<B" if size == 1 else "<H", v) for v in row)
            swp += b"\xEE" * (t.pitch - t.width * size)
    swp += b"\xEE" * 16

    chunks = b""
    for number, palette in enumerate(palettes):
        chunks += struct.pack("<III", 16 + 4 * len(palette), len(palette), 0xC0DE0000 + number)
        chunks += b"".join(bytes((b, g, r, 0x44)) for r, g, b in palette) + b"\x99" * 4
    count = len(textures)
    pid = struct.pack("<8I", 304, 16, 32 + len(chunks), count, 32, len(palettes), 0, 0) + chunks
    for t in textures:
        pid += struct.pack("<14I", 56, t.swp_offset, t.width, t.height, t.pitch, t.depth, 0x00808080,
                           t.transparent, t.bump_map, 0, t.palette, 0xA5A5A5A5, t.texture_id, t.mip_flag)
    (folder / "TestScene-130.pid").write_bytes(pid)
    (folder / "TestScene-130.swp").write_bytes(bytes(swp))
    return pid, bytes(swp)


def index_of(t, value):
    return value >> 10 if t.depth == 16 else value


def model_picture(t, palette):
    """The RGBA pixels the sheet must show for the texture: its palette's
    colours (a 16-bit block's index reaching colours 0 to 63), black past
    them, grey where palette is None; alpha 0 exactly on index 0 of a
    transparent texture."""
    table = palette if palette is not None else [(i, i, i) for i in range(256)]
    if t.depth == 16:
        table = table[:64]
    pixels = []
    for value in t.pixels:
        i = index_of(t, value)
        r, g, b = table[i] if i < len(table) else (0, 0, 0)
        pixels.append((r, g, b, 0 if t.transparent and i == 0 else 255))
    return pixels


def decoded(path):
    """(size, mode, pixels) of a PNG file as Pillow reads it."""
    with pil_image().open(path) as image:
        assert image.format == "PNG"
        return image.size, image.mode, list(image.getdata())


# The mixed level: every kind of texture the sheet meets ------------------------------
PALETTES = [colours(10, 1), colours(256, 2), colours(256, 3)]


def mixed_textures():
    """0: 8-bit, transparent, padded, indices 0 and past its palette's 10
    colours; 1: its mip level; 2: 16-bit with bump bits, palette of 256 of
    which 64 reach; 3: no palette; 4: a palette the level hasn't; 5: larger
    than the game's 256 x 256; 6: outside the SWP file; 7: 24 bits per pixel;
    8: 16-bit transparent with index 0; 9 and 10 mip levels of 8."""
    return [
        Texture(16, 8, palette=0, transparent=1, texture_id=0x0BADF00D, pitch=20,
                pixels=[(r * 5 + c * 3) % 14 for r in range(8) for c in range(16)]),
        Texture(8, 4, palette=0, transparent=1, texture_id=0x0BADF00D, mip_flag=0x00101008,
                pixels=[1] * 32),
        Texture(12, 6, 16, palette=1, bump_map=1, texture_id=0xFEEDFACE, pitch=28,
                pixels=[((r * 12 + c) % 64) << 10 | (r * 97 + c * 31) % 1024 for r in range(6) for c in range(12)]),
        Texture(5, 3, palette=NO_PALETTE, texture_id=0x12345678, pixels=[(i * 17) % 256 for i in range(15)]),
        Texture(4, 4, palette=7, texture_id=0x00000001, pixels=[200 + i for i in range(16)]),
        Texture(300, 260, palette=2, texture_id=0x80000000,
                pixels=[(r // 20 * 16 + c // 20) % 256 for r in range(260) for c in range(300)]),
        Texture(4, 4, palette=2, texture_id=0xDEAD0006, swp_offset=10_000_000),
        Texture(4, 4, 24, palette=2, texture_id=0xDEAD0007, swp_offset=0),
        Texture(3, 3, 16, palette=2, transparent=1, texture_id=0xCAFE0008,
                pixels=[0x03FF, 1 << 10, 0, 63 << 10 | 5, 0, 2 << 10, 0, 0, 7 << 10]),
        Texture(2, 2, 16, palette=2, mip_flag=0x00100802, pixels=[0] * 4),
        Texture(1, 1, 16, palette=2, mip_flag=0x00100401, pixels=[0]),
    ]


SHOWN = [0, 2, 3, 4, 5, 8]


def mixed_level(level_dir):
    textures = mixed_textures()
    game_level(level_dir, textures, PALETTES)
    return textures


def black_pixels(t):
    return sum(1 for v in t.pixels if index_of(t, v) >= len(PALETTES[t.palette]))


def mixed_lines(folder):
    return [
        joined(folder, "sheet-0.png") + ": 16 x 8, %d pixels black (indices past palette 0's 10 colours)"
        % black_pixels(mixed_textures()[0]),
        joined(folder, "sheet-3.png") + ": 5 x 3, grey (the block has no palette)",
        joined(folder, "sheet-4.png") + ": 4 x 4, grey (the level has no palette 7)",
        "block 6 can't be shown: it lies outside the SWP file",
        "block 7 can't be shown: it has 24 bits per pixel, not 8 or 16",
        joined(folder, "index.html") + ": 8 textures, 2 of them not shown",
    ]


def sheet_files(folder):
    return sorted(p.name for p in folder.iterdir())


class LevelFiles:
    """The level's files as they were before a run, times set in the past."""

    def __init__(self, level_dir):
        self.paths = [level_dir / "TestScene-130.pid", level_dir / "TestScene-130.swp"]
        for p in self.paths:
            set_old_mtime(p)
        self.before = [(p.read_bytes(), os.stat(p).st_mtime_ns) for p in self.paths]

    def assert_untouched(self):
        assert [(p.read_bytes(), os.stat(p).st_mtime_ns) for p in self.paths] == self.before


def test_pictures_are_the_textures_in_their_palettes(level_dir):
    textures = mixed_level(level_dir)
    play = level_dir / "play"
    level = LevelFiles(level_dir)

    status, stdout, stderr = export(play, "--sheet", "sheet", PID, SWP)
    level.assert_untouched()
    assert (status, stderr) == (0, "")
    assert stdout == "".join(line + "\n" for line in mixed_lines("sheet"))
    sheet = play / "sheet"
    assert sheet_files(sheet) == sorted(["index.html"] + ["sheet-%d.png" % n for n in SHOWN])
    assert sheet_files(play) == ["sheet"]
    for n in SHOWN:
        t = textures[n]
        palette = PALETTES[t.palette] if t.palette < len(PALETTES) else None
        size, mode, pixels = decoded(sheet / ("sheet-%d.png" % n))
        assert (size, mode) == ((t.width, t.height), "RGBA"), "block %d" % n
        assert pixels == model_picture(t, palette), "block %d" % n


def test_transparent_only_on_index_0(level_dir):
    """Alpha 0 on exactly the pixels of index 0 of a transparent texture,
    8-bit and 16-bit (index in bits 15 to 10, whatever the bump bits), 255
    on every other; a texture without the flag is opaque, index 0 too."""
    textures = mixed_level(level_dir)
    play = level_dir / "play"
    assert export(play, "--sheet", "sheet", PID, SWP)[0] == 0
    for n in (0, 2, 3, 8):
        t = textures[n]
        _, _, pixels = decoded(play / "sheet" / ("sheet-%d.png" % n))
        zeros = [index_of(t, v) == 0 for v in t.pixels]
        assert any(zeros), "the case needs index 0 in block %d" % n
        expected = [0 if zero and t.transparent else 255 for zero in zeros]
        assert [p[3] for p in pixels] == expected, "block %d" % n


# The page --------------------------------------------------------------------------
class PageParser(html.parser.HTMLParser):
    """The figures of a sheet: each one's id, its img's attributes (or None)
    and its caption's text, lines split at <br>; and every tag seen."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.figures = []
        self.tags = []
        self.text = ""
        self._caption = None

    def handle_starttag(self, tag, attrs):
        self.tags.append((tag, dict(attrs)))
        a = dict(attrs)
        if tag == "figure":
            self.figures.append({"id": a.get("id"), "img": None, "caption": []})
        elif tag == "img" and self.figures:
            self.figures[-1]["img"] = a
        elif tag == "figcaption":
            self._caption = [""]
        elif tag == "br" and self._caption is not None:
            self._caption.append("")

    def handle_endtag(self, tag):
        if tag == "figcaption":
            self.figures[-1]["caption"] = self._caption
            self._caption = None

    def handle_data(self, data):
        self.text += data
        if self._caption is not None:
            self._caption[-1] += data


def parse_page(path):
    parser = PageParser()
    parser.feed(path.read_text(encoding="utf-8"))
    parser.close()
    return parser


def test_page_shows_each_texture_under_its_number_size_and_id(level_dir):
    textures = mixed_level(level_dir)
    play = level_dir / "play"
    assert export(play, "--sheet", "sheet", PID, SWP)[0] == 0
    page = parse_page(play / "sheet" / "index.html")

    tops = [n for n, t in enumerate(textures) if t.mip_flag == 0]
    assert [f["id"] for f in page.figures] == ["block-%d" % n for n in tops]
    for f, n in zip(page.figures, tops):
        t = textures[n]
        lines = f["caption"]
        assert lines[0] == "block %d" % n
        assert lines[1].startswith("%d x %d" % (t.width, t.height))
        assert lines[2] == "ID %08x" % t.texture_id
        if n in SHOWN:
            assert f["img"] == {"src": "sheet-%d.png" % n, "width": str(t.width), "height": str(t.height),
                                "alt": "block %d" % n}
        else:
            assert f["img"] is None
    captions = {f["id"]: f["caption"] for f in page.figures}
    assert captions["block-0"][1] == "16 x 8, 1 mip level"
    assert captions["block-0"][3] == "8-bit, palette 0, transparent"
    assert captions["block-2"][3] == "16-bit, palette 1, bump map"
    assert captions["block-8"][1] == "3 x 3, 2 mip levels"
    assert captions["block-3"][4] == "grey (the block has no palette)"
    assert captions["block-4"][4] == "grey (the level has no palette 7)"
    assert captions["block-6"][4] == "can't be shown: it lies outside the SWP file"
    assert captions["block-7"][4] == "can't be shown: it has 24 bits per pixel, not 8 or 16"
    # Nothing to fetch, nothing to run: no script, no link, no address.
    assert not [tag for tag, _ in page.tags if tag in ("script", "link", "iframe", "object", "embed")]
    text = (play / "sheet" / "index.html").read_text(encoding="utf-8")
    assert "://" not in text and "url(" not in text and "@import" not in text


# In the browser ----------------------------------------------------------------------
CHECK_SCRIPT = """<script>
// Once the page and its pictures have loaded, for each picture: whether it
// is complete, its size, and the FNV-1a hash of its pixels as the browser
// decoded them (red, green, blue, alpha; a canvas gives a transparent
// pixel's colour as 0, 0, 0), null where it has none. All within the load
// event, which the dump of the page waits for.
addEventListener("load", () => {
  const found = [];
  for (const image of document.images) {
    let hash = null;
    if (image.complete && image.naturalWidth > 0) {
      const canvas = document.createElement("canvas");
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      hash = 0x811c9dc5;
      for (const byte of context.getImageData(0, 0, canvas.width, canvas.height).data) {
        hash = Math.imul(hash ^ byte, 0x01000193) >>> 0;
      }
    }
    found.push({src: image.getAttribute("src"), complete: image.complete, width: image.naturalWidth,
                height: image.naturalHeight, hash: hash});
  }
  const out = document.createElement("pre");
  out.id = "texloom-check";
  out.textContent = JSON.stringify(found);
  document.body.appendChild(out);
});
</script>
"""


def browser_hash(pixels):
    """The check script's hash of RGBA pixels, as a canvas gives them back."""
    h = 0x811c9dc5
    for r, g, b, a in pixels:
        for byte in ((r, g, b, a) if a else (0, 0, 0, 0)):
            h = ((h ^ byte) * 0x01000193) & 0xFFFFFFFF
    return h


def as_browser_shows(src, width, height, pixels):
    return {"src": src, "complete": True, "width": width, "height": height, "hash": browser_hash(pixels)}


def chromium():
    path = shutil.which("chromium")
    if not path:
        pytest.fail("chromium isn't installed: scripts/install-deps test installs it")
    return path


def browser(profile, *args):
    """Headless Chromium with a profile of its own and nothing of the
    network; its standard output."""
    command = [chromium(), "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--user-data-dir=%s" % profile]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    done = subprocess.run(command + list(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    assert done.returncode == 0, done.stderr.decode(errors="replace")[-2000:]
    return done.stdout.decode("utf-8", errors="replace")


def pictures_in_browser(sheet, profile):
    """What Chromium made of each picture of the page: a test copy of the
    page beside it, with a script that writes each image's state into the
    page once all are loaded, dumped after that."""
    page = (sheet / "index.html").read_text(encoding="utf-8")
    assert page.count("</body>") == 1
    check = sheet / "texloom-check.html"
    check.write_text(page.replace("</body>", CHECK_SCRIPT + "</body>"), encoding="utf-8")
    try:
        # Its pictures readable by its script (a canvas of a file's picture
        # is otherwise closed to the page).
        dom = browser(profile, "--allow-file-access-from-files", "--dump-dom", check.as_uri())
    finally:
        check.unlink()
    start = dom.find('<pre id="texloom-check">')
    assert start >= 0, "the check script wrote nothing: %s" % dom[-500:]
    text = dom[start + len('<pre id="texloom-check">'):dom.index("</pre>", start)]
    return json.loads(html.unescape(text))


def output_folder(tmp_path):
    folder = os.environ.get("TEXLOOM_TEST_OUTPUT")
    path = Path(folder) if folder else tmp_path / "output"
    path.mkdir(parents=True, exist_ok=True)
    return path


def screenshot(sheet, profile, path, size):
    browser(profile, "--screenshot=%s" % path, "--window-size=%d,%d" % size, "--hide-scrollbars",
            (sheet / "index.html").as_uri())
    assert path.is_file() and path.stat().st_size > 0
    with pil_image().open(path) as image:
        return image.convert("RGB")


def test_every_picture_decodes_in_a_browser_at_its_size(level_dir, tmp_path):
    textures = mixed_level(level_dir)
    play = level_dir / "play"
    assert export(play, "--sheet", "sheet", PID, SWP)[0] == 0
    sheet = play / "sheet"

    found = pictures_in_browser(sheet, tmp_path / "profile")
    expected = []
    for n in SHOWN:
        t = textures[n]
        palette = PALETTES[t.palette] if t.palette < len(PALETTES) else None
        expected.append(as_browser_shows("sheet-%d.png" % n, t.width, t.height, model_picture(t, palette)))
    assert found == expected
    shot = screenshot(sheet, tmp_path / "profile", output_folder(tmp_path) / "sheet-mixed.png", (1000, 700))
    # The large texture's squares of colour 0 of palette 2 show as they are.
    assert PALETTES[2][0] in set(shot.getdata())


# The demo level --------------------------------------------------------------------
def block_indices(swp, block):
    """The palette indices of a block of the SWP file, row 0 first: its bytes,
    or bits 15 to 10 of its words."""
    indices = []
    for r in range(block.height):
        at = block.swp_offset + r * block.pitch
        if block.depth == 8:
            indices += swp[at:at + block.width]
        else:
            indices += [v >> 10 for v in struct.unpack_from("<%dH" % block.width, swp, at)]
    return indices


def demo_palettes(pid):
    """The demo level's palettes, as (red, green, blue) lists, read here
    from its PID file."""
    offset, count = struct.unpack_from("<II", pid, 16)
    palettes = []
    for _ in range(count):
        size, used = struct.unpack_from("<II", pid, offset)
        palettes.append([(pid[at + 2], pid[at + 1], pid[at]) for at in range(offset + 12, offset + 12 + 4 * used, 4)])
        offset += size
    return palettes


# The demo's sheet as every build writes it: the page, and the pictures by
# their SHA-256. Both builds of the same code (the Linux ones and the Windows
# one under Wine) must write exactly these bytes; a change of the page, the
# colours or stb's encoder shows here first. To take a new page or new
# pictures, check them (the other tests, the screenshot) and copy them from
# the test output folder's demo-sheet/.
DEMO_PICTURES = {
    "sheet-0.png": "2fcaa160b40534174d8aaf1df2b85f2737dbaf35316b0ace2fe7643803230950",
    "sheet-3.png": "2fcaa160b40534174d8aaf1df2b85f2737dbaf35316b0ace2fe7643803230950",
    "sheet-7.png": "747173db85572d365734bd9bd3e801ee0972b3ed0f6b813a6240a6035137b789",
}


def test_demo_sheet_shows_stripes_and_a_ring(tmp_path):
    play = make_demo(tmp_path)
    pid = (tmp_path / "TestScene-130.pid").read_bytes()
    swp = (tmp_path / "TestScene-130.swp").read_bytes()

    status, stdout, stderr = export(play, "--sheet", "sheet", PID, SWP)
    assert (status, stdout, stderr) == (0, joined("sheet", "index.html") + ": 3 textures\n", "")
    sheet = play / "sheet"
    kept = output_folder(tmp_path) / "demo-sheet"
    shutil.rmtree(kept, ignore_errors=True)
    shutil.copytree(sheet, kept)

    palettes = demo_palettes(pid)
    blocks = read_directory(pid)
    for number, palette in ((0, 0), (3, 1), (7, 2)):
        b = blocks[number]
        size, mode, pixels = decoded(sheet / ("sheet-%d.png" % number))
        assert (size, mode) == ((b.width, b.height), "RGBA")
        assert pixels == [palettes[palette][i] + (255,) for i in block_indices(swp, b)], "block %d" % number
    # Stripes of blue and yellow, a ring of red and white (demo_level.cpp).
    assert set(decoded(sheet / "sheet-0.png")[2]) == {(0, 80, 255, 255), (255, 220, 0, 255)}
    assert set(decoded(sheet / "sheet-7.png")[2]) == {(230, 0, 0, 255), (255, 255, 255, 255)}

    assert (sheet / "index.html").read_bytes() == (EXPECTED / "demo-sheet.html").read_bytes()
    digests = {name: hashlib.sha256((sheet / name).read_bytes()).hexdigest() for name in DEMO_PICTURES}
    assert digests == DEMO_PICTURES

    found = pictures_in_browser(sheet, tmp_path / "profile")
    assert found == [as_browser_shows("sheet-%d.png" % n, blocks[n].width, blocks[n].height,
                                      decoded(sheet / ("sheet-%d.png" % n))[2]) for n in (0, 3, 7)]
    shot = screenshot(sheet, tmp_path / "profile", output_folder(tmp_path) / "sheet-demo.png", (640, 300))
    shown = set(shot.getdata())
    assert {(0, 80, 255), (255, 220, 0), (230, 0, 0)} <= shown


# Where the sheet goes, and what is there already ------------------------------------
def plain_level(level_dir):
    """Blocks 0 and 2 textures (8-bit, palette 0), 1 a mip level of 0."""
    textures = [Texture(4, 2, palette=0, pixels=list(range(8))),
                Texture(2, 1, palette=0, mip_flag=0x00100402, pixels=[1, 2]),
                Texture(3, 3, palette=0, pixels=[9] * 9)]
    game_level(level_dir, textures, PALETTES[:1])
    return textures


def tree(folder):
    """Every file and folder below folder: a file's bytes, None for a folder."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs:
            found[os.path.relpath(os.path.join(root, name), folder)] = None
        for name in files:
            path = os.path.join(root, name)
            found[os.path.relpath(path, folder)] = Path(path).read_bytes()
    return found


def old(name):
    return b"old " + name.encode()


@pytest.mark.parametrize("present", [
    pytest.param([], id="folder-there-and-empty"),
    pytest.param(["notes.txt", "sheet-1.png"], id="other-files-left-alone"),
])
def test_into_a_folder_that_is_there(level_dir, present):
    plain_level(level_dir)
    play = level_dir / "play"
    (play / "sheet").mkdir()
    for name in present:
        (play / "sheet" / name).write_bytes(old(name))
    assert export(play, "--sheet", "sheet", PID, SWP) == (0, joined("sheet", "index.html") + ": 2 textures\n", "")
    after = tree(play / "sheet")
    assert sorted(after) == sorted(present + ["index.html", "sheet-0.png", "sheet-2.png"])
    assert all(after[name] == old(name) for name in present)


def test_a_folder_outside_the_ansi_code_page(level_dir):
    """A sheet folder whose name the ANSI code page can't hold (Wine's is
    1252): on Windows it is made by its wide name and its files are reached
    by its short name, which the line shows; on Linux its name is bytes like
    any other."""
    plain_level(level_dir)
    play = level_dir / "play"
    folder = "листы"
    status, stdout, stderr = export(play, "--sheet", folder, PID, SWP)
    assert (status, stderr) == (0, "")
    shown = re.fullmatch(r"(.+)[\\/]index\.html: 2 textures\n", stdout)
    assert shown, stdout
    if under_wine():
        assert re.fullmatch(r"[!-~]+", shown.group(1)) and shown.group(1) != folder, stdout
    else:
        assert shown.group(1) == folder.encode().decode("latin-1")
    assert sorted(os.listdir(play)) == [folder]
    assert sorted(os.listdir(play / folder)) == ["index.html", "sheet-0.png", "sheet-2.png"]


# present: files in the sheet's folder before the run; force: --force given;
# refused: the file named in the refusal (None: written).
@pytest.mark.parametrize("present, force, refused", [
    pytest.param(["index.html"], False, "index.html", id="page-exists"),
    pytest.param(["sheet-2.png"], False, "sheet-2.png", id="picture-exists"),
    pytest.param(["index.html", "sheet-0.png", "sheet-2.png"], True, None, id="force-overwrites"),
])
def test_files_that_exist(level_dir, present, force, refused):
    plain_level(level_dir)
    play = level_dir / "play"
    (play / "sheet").mkdir()
    for name in present:
        (play / "sheet" / name).write_bytes(old(name))
    before = tree(play / "sheet")

    status, stdout, stderr = export(play, *(["--force"] if force else []), "--sheet", "sheet", PID, SWP)
    if refused:
        assert (status, stdout, stderr) == (1, "", PREFIX + joined("sheet", refused) + " exists; --force overwrites it\n")
        assert tree(play / "sheet") == before
        return
    assert (status, stdout, stderr) == (0, joined("sheet", "index.html") + ": 2 textures\n", "")
    after = tree(play / "sheet")
    assert sorted(after) == ["index.html", "sheet-0.png", "sheet-2.png"]
    assert all(after[name] != old(name) for name in present)
    assert decoded(play / "sheet" / "sheet-2.png")[2] == [PALETTES[0][9] + (255,)] * 9


def move_swp_to(level_dir, name):
    """The level's SWP file moved to play/name; the path the run is given."""
    target = level_dir / "play" / name
    target.parent.mkdir(parents=True, exist_ok=True)
    os.rename(level_dir / "TestScene-130.swp", target)
    return name.replace("/", "\\") if under_wine() else name


def entry_at(n):
    return 32 + 16 + 4 * len(PALETTES[0]) + 56 * n


def cut_pid(level_dir, length):
    path = level_dir / "TestScene-130.pid"
    path.write_bytes(path.read_bytes()[:length])


# setup(level_dir) spoils the level or the folder and gives the SWP path;
# folder: the sheet's folder; message and status: the refusal.
REFUSED = [
    pytest.param(lambda d: (d / "play" / "sheet").write_bytes(b"a file") and SWP, "sheet",
                 PREFIX + "can't write to sheet: not a folder", 1, id="folder-is-a-file"),
    pytest.param(lambda d: move_swp_to(d, "sheet/sheet-0.png"), "sheet",
                 PREFIX + joined("sheet", "sheet-0.png") + " is the SWP file; the level's files are only read", 1,
                 id="swp-at-a-pictures-name"),
    pytest.param(lambda d: move_swp_to(d, "sheet/index.html"), "sheet",
                 PREFIX + joined("sheet", "index.html") + " is the SWP file; the level's files are only read", 1,
                 id="swp-at-the-pages-name"),
    pytest.param(lambda d: cut_pid(d, entry_at(2) + 40) or SWP, "sheet",
                 PREFIX + PID + " is not a valid PID file: entry 2 is cut short", 2, id="entry-cut-short"),
    pytest.param(lambda d: os.remove(d / "TestScene-130.pid") or SWP, "sheet",
                 PREFIX + "can't open PID file " + PID + ": no such file", 1, id="pid-missing"),
    pytest.param(lambda d: os.remove(d / "TestScene-130.swp") or SWP, "sheet",
                 PREFIX + "can't open SWP file " + SWP + ": no such file", 1, id="swp-missing"),
    pytest.param(lambda d: SWP, "missing/sheet",
                 PREFIX + "can't make the folder missing/sheet: missing isn't there; only the last folder of a path "
                 "is made", 1,
                 id="folders-parent-missing"),
]


@pytest.mark.parametrize("setup, folder, message, status", REFUSED)
def test_refused_before_anything_is_written(level_dir, setup, folder, message, status):
    plain_level(level_dir)
    swp = setup(level_dir)
    play = level_dir / "play"
    before = tree(level_dir)
    given = folder.replace("/", "\\") if under_wine() else folder
    message = message.replace(folder, given)

    assert export(play, "--force", "--sheet", given, PID, swp) == (status, "", message + "\n")
    assert tree(level_dir) == before  # no folder made, no file written


def test_a_level_without_palettes_is_all_grey(level_dir):
    """A directory from byte 16 on has no palette words: every texture is
    shown in grey, and says why."""
    pid = struct.pack("<IIII", 304, 0, 16, 1) + struct.pack("<14I", 56, 0, 2, 2, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0)
    (level_dir / "TestScene-130.pid").write_bytes(pid)
    (level_dir / "TestScene-130.swp").write_bytes(bytes([0, 1, 128, 255]))
    play = level_dir / "play"
    assert export(play, "--sheet", "sheet", PID, SWP) == (
        0, joined("sheet", "sheet-0.png") + ": 2 x 2, grey (the level has no palette 0)\n"
        + joined("sheet", "index.html") + ": 1 texture\n", "")
    assert decoded(play / "sheet" / "sheet-0.png")[2] == [(v, v, v, 255) for v in (0, 1, 128, 255)]


@LIBC_SHIM
@pytest.mark.parametrize("made", [pytest.param(True, id="folder-made"), pytest.param(False, id="folder-there")])
@pytest.mark.parametrize("fails, raises, outcome", [
    pytest.param("index.html.*.part", None, (1, "", PREFIX + "can't write sheet/index.html\n"), id="page-cant-be-put"),
    pytest.param(None, "sheet-2.png.*.part", (-signal.SIGTERM, "", ""), id="ending-after-a-picture"),
])
def test_a_sheet_that_doesnt_go_through_leaves_nothing(level_dir, made, fails, raises, outcome):
    plain_level(level_dir)
    play = level_dir / "play"
    if not made:
        (play / "sheet").mkdir()
        (play / "sheet" / "notes.txt").write_bytes(b"mine")
    before = tree(level_dir)

    assert export(play, "--sheet", "sheet", PID, SWP, env=rename_shim(fails=fails, raises=raises)) == outcome
    assert tree(level_dir) == before  # the folder made for the sheet gone again


# The command line --------------------------------------------------------------------
# What is wrong, the line before the usage.
@pytest.mark.parametrize("args, why", [
    pytest.param(["--sheet"], "--sheet needs a folder", id="sheet-without-folder"),
    pytest.param(["--sheet", "sheet", PID], "wrong number of names (1)", id="one-name"),
    pytest.param(["--sheet", "sheet", PID, SWP, "0"], "wrong number of names (3)", id="with-a-block"),
    pytest.param(["--chain", "--sheet", "sheet", PID, SWP], "--chain doesn't go with --sheet", id="with-chain"),
    pytest.param(["--out", "o", "--sheet", "sheet", PID, SWP], "--out doesn't go with --sheet", id="with-out"),
    pytest.param(["--sheet", "sheet", "--list", PID, SWP], "--list doesn't go with --sheet", id="with-list"),
])
def test_wrong_arguments(level_dir, args, why):
    plain_level(level_dir)
    play = level_dir / "play"
    assert export(play, *args) == (2, "", PREFIX + why + "\n" + USAGE)
    assert os.listdir(play) == []


def test_help_names_the_sheet():
    status, stdout, stderr = export(".", "--help")
    assert (status, stderr) == (0, "")
    assert stdout.startswith(USAGE + "\n")
    assert "\n  --sheet DIR " in stdout
