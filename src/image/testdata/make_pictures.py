#!/usr/bin/python3
"""Writes the pictures picture_test.cpp reads, into pictures/ beside this
script: small files of each format as Pillow 9.4 and ImageMagick 6.9
(Debian 12's python3-pil and imagemagick) write them, and a few BMPs put
together here where neither writes that kind. The files are kept in the
tree; run this again only to change them (then check them in).

The pictures (the tests compute the same colours):
  colours  5 x 3: red 40x + 10, green 100y + 20, blue 250 - 40x - 30y
  alpha    colours with alpha 255 - 50y - 20x
  grey     5 x 3: grey 20x + 70y + 5
  binary   5 x 3: red 255 for odd x, green 255 for odd y, blue 255 where
           x + y is a multiple of 3 (every channel 0 or 255, which 5- and
           6-bit fields hold exactly)
  blocks   16 x 16: four flat 8 x 8 squares (for JPEG's losses)
"""

import pathlib
import struct
import subprocess
import zlib

from PIL import Image

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "pictures"
W, H = 5, 3
BLOCKS = [(200, 30, 40), (20, 180, 60), (40, 60, 220), (230, 220, 30)]  # TL, TR, BL, BR


def colour(x, y):
    return (40 * x + 10, 100 * y + 20, 250 - 40 * x - 30 * y)


def alpha(x, y):
    return 255 - 50 * y - 20 * x


def picture(mode, size, pixel):
    im = Image.new(mode, size)
    for y in range(size[1]):
        for x in range(size[0]):
            im.putpixel((x, y), pixel(x, y))
    return im


def colours():
    return picture("RGB", (W, H), colour)


def with_alpha():
    return picture("RGBA", (W, H), lambda x, y: colour(x, y) + (alpha(x, y),))


def grey():
    return picture("L", (W, H), lambda x, y: 20 * x + 70 * y + 5)


def binary():
    return picture("RGB", (W, H), lambda x, y: (255 * (x & 1), 255 * (y & 1), 255 * ((x + y) % 3 == 0)))


def blocks():
    return picture("RGB", (16, 16), lambda x, y: BLOCKS[(y // 8) * 2 + x // 8])


def convert(source, target, *options, coder=""):
    """ImageMagick's convert from a PNG Pillow wrote; coder names the
    output's kind where the name's ending doesn't ("PNG64:")."""
    png = OUT / ("_" + target + ".png")
    source.save(png)
    subprocess.run(["convert", str(png), *options, coder + str(OUT / target)], check=True)
    png.unlink()


def bmp(name, width, height, bits, rows, compression=0, masks=b"", info_size=40, table=b""):
    """A BMP put together field by field; rows as stored, each padded to 4."""
    stride = (width * bits + 31) // 32 * 4
    data = b"".join(row + b"\0" * (stride - len(row)) for row in rows)
    info = struct.pack("<IiiHHIIiiII", info_size, width, height, 1, bits, compression, len(data),
                       2835, 2835, len(table) // 4, 0)
    info += b"\0" * (info_size - len(info))
    offset = 14 + info_size + len(masks) + len(table)
    head = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    (OUT / name).write_bytes(head + info + masks + table + data)


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def main():
    OUT.mkdir(exist_ok=True)
    # PNG of each colour type, and ImageMagick's 16-bit and interlaced ones.
    colours().save(OUT / "colours_rgb.png")
    with_alpha().save(OUT / "alpha_rgba.png")
    grey().save(OUT / "grey_l.png")
    grey_alpha = grey().convert("LA")
    grey_alpha.putalpha(picture("L", (W, H), alpha))
    grey_alpha.save(OUT / "grey_alpha_la.png")
    # Each pixel its own palette entry, entry 0 transparent.
    paletted = Image.new("P", (W, H))
    paletted.putpalette([c for y in range(H) for x in range(W) for c in colour(x, y)])
    paletted.putdata(list(range(W * H)))
    paletted.save(OUT / "colours_palette_trns.png", transparency=0)
    convert(with_alpha(), "alpha_rgba16.png", "-depth", "16", coder="PNG64:")
    convert(colours(), "colours_interlaced.png", "-interlace", "PNG")

    # TGA: bottom-left origin (Pillow's default) and top-left, plain and run-length.
    colours().save(OUT / "colours_bottom_up.tga")
    with_alpha().save(OUT / "alpha_top_down_rle.tga", orientation=1, compression="tga_rle")

    # JPEG: 4:4:4, so that each square keeps its colour.
    blocks().save(OUT / "blocks.jpg", quality=95, subsampling=0)

    # BMP as Pillow writes them: 24-bit, and 32-bit BI_RGB with alpha in the fourth byte.
    colours().save(OUT / "colours_24.bmp")
    with_alpha().save(OUT / "alpha_32_rgb.bmp")
    # As ImageMagick writes an edited bitmap: V5 header, 32-bit BITFIELDS with
    # an alpha mask; 24-bit V5 for an opaque one; 16-bit 5-6-5.
    convert(with_alpha(), "alpha_32_v5_bitfields.bmp")
    convert(colours(), "colours_24_v5.bmp")
    convert(binary(), "binary_16_v5_565.bmp", "-define", "bmp:subtype=RGB565")

    # Put together here: 24-bit top-down; 16-bit 5-5-5 without compression;
    # 32-bit BITFIELDS after a 40-byte header, red in the top byte and no alpha.
    flat = colours()
    bmp("colours_24_top_down.bmp", W, -H, 24,
        [bytes(c for x in range(W) for c in reversed(flat.getpixel((x, y)))) for y in range(H)])
    bin_ = binary()

    def five(v):
        return v >> 3

    bmp("binary_16_rgb555.bmp", W, H, 16,
        [b"".join(struct.pack("<H", five(r) << 10 | five(g) << 5 | five(b))
                  for r, g, b in (bin_.getpixel((x, y)) for x in range(W)))
         for y in reversed(range(H))])
    bmp("colours_32_bitfields_40.bmp", W, H, 32,
        [b"".join(struct.pack("<I", r << 24 | g << 16 | b << 8 | 0x5A)
                  for r, g, b in (flat.getpixel((x, y)) for x in range(W)))
         for y in reversed(range(H))],
        compression=3, masks=struct.pack("<III", 0xFF000000, 0x00FF0000, 0x0000FF00))
    # 32-bit BI_RGB with the fourth byte 0 throughout, as writers leave it
    # unused: opaque.
    bmp("colours_32_rgb_unused_byte.bmp", W, H, 32,
        [bytes(c for x in range(W) for c in tuple(reversed(flat.getpixel((x, y)))) + (0,))
         for y in reversed(range(H))])
    # A 4-bit one, of black values 0 to 4 in each row.
    bmp("binary_4.bmp", W, H, 4, [b"\x01\x23\x40"] * H, table=b"\0\0\0\0" * 16)

    # 8-bit as Pillow writes them (bottom-up, a colour table of the picture's
    # colours in order of first use) and ImageMagick's RLE8.
    paletted.save(OUT / "colours_8.bmp")
    convert(colours(), "colours_8_rle.bmp", "-type", "Palette", "-compress", "RLE", coder="BMP3:")

    # A PNG of 4 x 4 whose image data inflates to 16 MiB: far more than the size needs.
    raw = zlib.compress(b"\0" * (16 << 20), 9)
    ihdr = struct.pack(">IIBBBBB", 4, 4, 8, 6, 0, 0, 0)
    (OUT / "inflates_to_16mib.png").write_bytes(
        b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", raw) + png_chunk(b"IEND", b""))


if __name__ == "__main__":
    main()
