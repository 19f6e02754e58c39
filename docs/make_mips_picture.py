#!/usr/bin/env python3
"""Makes docs/mips.png, the README's picture of a mip level made both ways.

    python3 docs/make_mips_picture.py [--build DIR] [--out FILE] [--check]

On a fresh demo level (DIR's make_demo_level) it puts a picture of rings that
get finer towards the edges into block 0 (64 x 64, with mip levels of
32 x 32 and 16 x 16) with DIR's texloom-import, once with --mips halve and
once with --mips average, exports the blocks with DIR's texloom-export and
shows the exports side by side, each pixel a square so that the pixels show:
the top level, and mip level 1 made by each rule. DIR is build/release (what
scripts/demo builds) unless given. --check makes the picture and compares
its pixels with FILE instead of writing it (status 1 when they differ).

Needs Pillow (Debian's python3-pil). The labels are in Pillow's own bitmap
font, so that the picture comes out the same on every machine.
"""

import argparse
import math
import subprocess
import sys
import tempfile
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

ROOT = Path(__file__).resolve().parent.parent
PID = "../TestScene-130.pid"
SWP = "../TestScene-130.swp"
BLOCK = 0
SIZE = 64
PANEL = 256  # each level drawn this many pixels across
GAP = 24
LABEL = 40  # room above a panel for its two lines of label
BACKGROUND = (255, 255, 255)
INK = (0, 0, 0)


def run(program, *args, cwd):
    done = subprocess.run([str(program)] + list(args), cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("%s %s ended with status %d:\n%s%s" % (program, " ".join(args), done.returncode, done.stdout,
                                                         done.stderr))
    return done.stdout


def rings(palette):
    """Rings around the middle whose spacing shrinks towards the edges (each
    ring's phase grows with the square of its radius), in the ramp of
    grey-blue colours 48 to 255 of the block's palette: colours the block
    holds exactly, none of them index 0 (which the game's average leaves
    out)."""
    out = bytearray()
    for y in range(SIZE):
        for x in range(SIZE):
            r2 = (x - SIZE / 2 + 0.5) ** 2 + (y - SIZE / 2 + 0.5) ** 2
            shade = 0.5 + 0.5 * math.cos(math.pi * r2 / 96)
            index = 48 + round(shade * 207)
            out += bytes(palette[3 * index:3 * index + 3])
    return Image.frombytes("RGB", (SIZE, SIZE), bytes(out))


def exported_levels(build, rule, work):
    """Block 0's chain after importing the rings with --mips RULE, as
    texloom-export writes it: the top level and mip level 1, in colour."""
    make_demo = build / "tools" / "make_demo_level"
    export = build / "src" / "export" / "texloom-export"
    import_ = build / "src" / "import" / "texloom-import"
    work.mkdir()
    run(make_demo, str(work / "demo"), cwd=work)
    play = work / "demo" / "play"
    run(export, "--out", "palette", PID, SWP, str(BLOCK), cwd=play)
    with Image.open(play / "palette" / ("%d.bmp" % BLOCK)) as block:
        palette = block.getpalette()
    rings(palette).save(play / "rings.png")
    run(import_, "--mips", rule, PID, SWP, str(BLOCK), "rings.png", cwd=play)
    run(export, "--chain", "--out", rule, PID, SWP, str(BLOCK), cwd=play)
    levels = []
    for n in (BLOCK, BLOCK + 1):
        with Image.open(play / rule / ("%d.bmp" % n)) as level:
            levels.append(level.convert("RGB"))
    return levels


def label(out, x, y, lines):
    """Lines of Pillow's bitmap font, drawn twice their size."""
    font = ImageFont.load_default()
    for n, text in enumerate(lines):
        small = Image.new("RGB", (font.getbbox(text)[2], 12), BACKGROUND)
        ImageDraw.Draw(small).text((0, 0), text, font=font, fill=INK)
        out.paste(small.resize((small.width * 2, small.height * 2), Image.NEAREST), (x, y + n * 20))


def picture(build):
    with tempfile.TemporaryDirectory() as tmp:
        halve_top, halve_mip = exported_levels(build, "halve", Path(tmp) / "halve")
        average_top, average_mip = exported_levels(build, "average", Path(tmp) / "average")
    if halve_top.tobytes() != average_top.tobytes():
        sys.exit("the top level differs between the two imports")
    panels = [(halve_top, ["block 0, 64 x 64:", "the picture"]),
              (halve_mip, ["block 1, 32 x 32:", "--mips halve"]),
              (average_mip, ["block 1, 32 x 32:", "--mips average"])]
    width = GAP + len(panels) * (PANEL + GAP)
    out = Image.new("RGB", (width, LABEL + PANEL + 2 * GAP), BACKGROUND)
    for n, (level, lines) in enumerate(panels):
        x = GAP + n * (PANEL + GAP)
        label(out, x, GAP // 2, lines)
        out.paste(level.resize((PANEL, PANEL), Image.NEAREST), (x, GAP + LABEL))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build" / "release")
    parser.add_argument("--out", type=Path, default=ROOT / "docs" / "mips.png")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    made = picture(args.build.resolve())
    if not args.check:
        made.save(args.out, optimize=True)
        print("%s: %d x %d" % (args.out, made.width, made.height))
        return 0
    with Image.open(args.out) as kept:
        if kept.convert("RGB").tobytes() != made.tobytes():
            print("%s isn't what the programs make now: run python3 docs/make_mips_picture.py --build DIR" %
                  args.out)
            return 1
    print("%s: as the programs make it" % args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
