"""The bitmap loader against 8-bit paletted BMPs written by real tools:
ImageMagick's convert (RLE8 by default, and uncompressed), Pillow and
netpbm's ppmtobmp (uncompressed). For each file the palette indices the
loader gives (through bitmap_dump, named by TEXLOOM_BITMAP_DUMP) must equal
what Pillow reads from the same file. Pillow gives rows top-down; the loader
keeps the file's order, which for these files is bottom-up.

The tools come from Debian's packages (scripts/install-deps): a missing one
fails the test, it is never skipped.
"""

import os
import shutil
import struct
import subprocess

import pytest

try:
    from PIL import Image
except ImportError:  # reported by the test that needs it, as a failure
    Image = None

TOOL_FOLDER = "/usr/bin"  # where Debian's packages put them


def tool(name, package):
    path = shutil.which(name, path=TOOL_FOLDER)
    if path is None:
        pytest.fail("%s isn't installed (Debian package %s; run scripts/install-deps)" % (name, package))
    return path


def pillow():
    if Image is None:
        pytest.fail("Pillow isn't installed (Debian package python3-pil; run scripts/install-deps)")
    return Image


def dump(path):
    """(width, height, rows) as the loader gives them, row 0 first."""
    program = os.environ.get("TEXLOOM_BITMAP_DUMP")
    if not program:
        pytest.fail("TEXLOOM_BITMAP_DUMP isn't set (run through ctest)")
    done = subprocess.run([program, str(path)], stdout=subprocess.PIPE, timeout=60)
    assert done.returncode == 0, "the loader refused %s: %r" % (path, done.stdout)
    lines = done.stdout.decode().splitlines()
    width, height = map(int, lines[0].split())
    rows = [list(map(int, line.split())) for line in lines[1:]]
    return width, height, rows


def header(path):
    """(bits per pixel, compression) as the file says."""
    data = path.read_bytes()
    bits, compression = struct.unpack_from("<HI", data, 28)
    return bits, compression


def pillow_rows_in_file_order(path):
    """Pillow's indices, turned to the file's bottom-up row order."""
    with pillow().open(path) as im:
        assert im.mode == "P", "Pillow reads %s as %s" % (path, im.mode)
        width, height = im.size
        values = list(im.getdata())
    top_down = [values[r * width:(r + 1) * width] for r in range(height)]
    return width, height, top_down[::-1]


# Pictures with at least 17 colours, so that every tool writes 8 bits per
# pixel: long runs (longer than one RLE8 run of 255), single pixels, and
# odd widths, whose rows ImageMagick runs on into the stride's padding.
def stripes(w, h):
    return [(r * 17 + c // 3) % 251 for r in range(h) for c in range(w)]


def noise(w, h):
    return [(r * 7919 + c * 104729 + (r * c) % 13) % 256 for r in range(h) for c in range(w)]


def long_runs(w, h):
    return [(r * 13 + (0 if c < 260 else 200)) % 256 for r in range(h) for c in range(w)]


def bands(w, h):
    return [(r * 31 + c) % 256 for r in range(h) for c in range(w)]


PICTURES = [
    pytest.param(1, 17, bands, id="1x17"),
    pytest.param(3, 7, noise, id="3x7"),
    pytest.param(5, 5, bands, id="5x5"),
    pytest.param(7, 6, stripes, id="7x6"),
    pytest.param(8, 4, noise, id="8x4"),
    pytest.param(13, 11, stripes, id="13x11"),
    pytest.param(64, 48, noise, id="64x48"),
    pytest.param(64, 48, stripes, id="64x48-runs"),
    pytest.param(301, 3, long_runs, id="301x3-long-runs"),
    pytest.param(256, 2, bands, id="256x2"),
]


def paletted_png(folder, width, height, picture):
    """A paletted PNG whose every index has a colour of its own."""
    im = pillow().new("P", (width, height))
    im.putpalette([v for i in range(256) for v in (i, (i * 7) % 256, 255 - i)])
    im.putdata(picture(width, height))
    path = folder / "in.png"
    im.save(path)
    return path


def imagemagick(folder, png, target, *options):
    out = folder / "out.bmp"
    subprocess.run([tool("convert", "imagemagick"), str(png), "-type", "Palette", *options,
                    "%s:%s" % (target, out)], check=True, timeout=60)
    return out


def write_pillow(folder, png):
    out = folder / "out.bmp"
    with pillow().open(png) as im:
        im.save(out, format="BMP")
    return out


def netpbm(folder, width, height, picture, colour):
    """A PGM (grey) or PPM (colour) image piped through ppmtobmp."""
    values = picture(width, height)
    if colour:
        pixels = bytes(v for x in values for v in (x, (x * 7) % 256, 255 - x))
        pnm = b"P6\n%d %d\n255\n" % (width, height) + pixels
    else:
        pnm = b"P5\n%d %d\n255\n" % (width, height) + bytes(values)
    done = subprocess.run([tool("ppmtobmp", "netpbm"), "-bpp=8"], input=pnm, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, check=True, timeout=60)
    out = folder / "out.bmp"
    out.write_bytes(done.stdout)
    return out


WRITERS = [
    pytest.param("imagemagick-bmp3", 1, id="imagemagick-bmp3"),
    pytest.param("imagemagick-bmp", 1, id="imagemagick-bmp"),
    pytest.param("imagemagick-uncompressed", 0, id="imagemagick-uncompressed"),
    pytest.param("pillow", 0, id="pillow"),
    pytest.param("ppmtobmp-grey", 0, id="ppmtobmp-grey"),
    pytest.param("ppmtobmp-colour", 0, id="ppmtobmp-colour"),
]


def write_with(writer, folder, width, height, picture):
    if writer.startswith("ppmtobmp"):
        return netpbm(folder, width, height, picture, colour=writer.endswith("colour"))
    png = paletted_png(folder, width, height, picture)
    if writer == "imagemagick-bmp3":
        return imagemagick(folder, png, "BMP3")
    if writer == "imagemagick-bmp":
        return imagemagick(folder, png, "BMP")
    if writer == "imagemagick-uncompressed":
        return imagemagick(folder, png, "BMP3", "-compress", "None")
    return write_pillow(folder, png)


@pytest.mark.parametrize("writer, compression", WRITERS)
@pytest.mark.parametrize("width, height, picture", PICTURES)
def test_loaded_indices_equal_pillows(tmp_path, writer, compression, width, height, picture):
    bmp = write_with(writer, tmp_path, width, height, picture)
    # The case tests what it says: an 8-bit file, compressed as expected.
    assert header(bmp) == (8, compression)
    expected = pillow_rows_in_file_order(bmp)
    assert expected[:2] == (width, height)
    assert dump(bmp) == expected

