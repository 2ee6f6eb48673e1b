#!/usr/bin/env python3
"""Makes the application's artwork beside this file: the home picture (hero.jpg, 1920 x 1072,
a dark field with a soft teal glow, encoded by ffmpeg), the wordmark (wordmark.svg, 1800 x 400
with the view box 0 0 1350 300) and the grain (grain.png, 512 x 512, white with alpha at most
56). Only the standard library and ffmpeg are needed; the output is deterministic."""
import math
import random
import struct
import subprocess
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent


def hero(path, width=1920, height=1072):
    rows = bytearray()
    for y in range(height):
        v = y / (height - 1)
        for x in range(width):
            u = x / (width - 1)
            # Two soft glows over a near-black field, blue-grey toward the bottom.
            g1 = math.exp(-(((u - 0.68) / 0.32) ** 2 + ((v - 0.38) / 0.42) ** 2))
            g2 = math.exp(-(((u - 0.2) / 0.25) ** 2 + ((v - 0.85) / 0.3) ** 2))
            r = 9 + 20 * g1 + 14 * g2
            g = 10 + 92 * g1 + 40 * g2 + 6 * v
            b = 13 + 96 * g1 + 62 * g2 + 10 * v
            rows += bytes((min(255, int(r)), min(255, int(g)), min(255, int(b))))
    subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
         f"{width}x{height}", "-i", "-", "-frames:v", "1", "-q:v", "3", str(path)],
        input=bytes(rows), check=True)


def wordmark(path):
    # "vorlane" in strokes of width 34 on a 1350 x 300 box.
    letters = [
        "M20 90 L75 230 L130 90",                                   # v
        "M245 160 m-70 0 a70 70 0 1 0 140 0 a70 70 0 1 0 -140 0",    # o
        "M370 230 L370 90 M370 140 Q400 88 460 92",                  # r
        "M520 30 L520 230",                                          # l
        "M700 230 L700 90 M700 160 m0 0 a70 70 0 1 0 -140 0 a70 70 0 1 0 140 0",  # a
        "M780 230 L780 90 M780 140 Q800 90 850 90 Q910 90 910 150 L910 230",     # n
        "M990 160 L1130 160 A70 70 0 1 0 1110 210",                  # e
    ]
    paths = "\n".join(
        f'    <path d="{d}" fill="none" stroke="#ffffff" stroke-width="34" '
        f'stroke-linecap="round" stroke-linejoin="round"/>' for d in letters)
    dot = '    <circle cx="1235" cy="215" r="22" fill="#5fd4cf"/>'
    path.write_text(
        '<svg xmlns="http://www.w3.org/2000/svg" width="1800" height="400" '
        'viewBox="0 0 1350 300">\n  <g>\n' + paths + "\n" + dot + "\n  </g>\n</svg>\n")


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def grain(path, size=512, max_alpha=56):
    rnd = random.Random(20261219)
    raw = bytearray()
    for _ in range(size):
        raw.append(0)  # no filter
        for _ in range(size):
            raw += bytes((255, 255, 255, rnd.randint(0, max_alpha)))
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) +
                     png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


if __name__ == "__main__":
    hero(HERE / "hero.jpg")
    wordmark(HERE / "wordmark.svg")
    grain(HERE / "grain.png")
