"""Cursor image fixtures made with Pillow, and Pillow's decoding of them.

Usage: cursor_oracle.py DIR. Writes the fixtures into DIR and prints one line per fixture:
name, width, height and the decoded straight-alpha RGBA as hex. The line "resampled" gives
Pillow's triangle (bilinear) resample of the PNG to half its size over premultiplied colours.
"""
import sys

from PIL import Image


def rgba_hex(im):
    return im.convert("RGBA").tobytes().hex()


def main():
    out = sys.argv[1]
    # A 64 x 64 PNG: colour gradients, alpha falling off towards the right.
    png = Image.new("RGBA", (64, 64))
    png.putdata([(x * 4, y * 4, (x * y) % 256, 255 - x * 3) for y in range(64) for x in range(64)])
    png.save(f"{out}/gradient.png")
    # A 24 x 24 JPEG without chroma subsampling.
    jpg = Image.new("RGB", (24, 24))
    jpg.putdata([((x * 10) % 256, (y * 10) % 256, 128) for y in range(24) for x in range(24)])
    jpg.save(f"{out}/plain.jpg", quality=95, subsampling=0)
    # A 20 x 20 GIF with a transparent palette entry.
    gif = Image.new("P", (20, 20))
    gif.putpalette([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255] + [0] * 756)
    gif.putdata([(x // 5 + y // 5) % 4 for y in range(20) for x in range(20)])
    gif.save(f"{out}/tiles.gif", transparency=0)
    for name in ("gradient.png", "plain.jpg", "tiles.gif"):
        im = Image.open(f"{out}/{name}")
        print(name, im.size[0], im.size[1], rgba_hex(im))
    half = Image.open(f"{out}/gradient.png").convert("RGBa").resize((32, 32), Image.BILINEAR)
    print("resampled", 32, 32, rgba_hex(half))
    # 33 distinct small images, and one over the size limit.
    for i in range(33):
        Image.new("RGBA", (2, 2), (i, 255 - i, 7, 255)).save(f"{out}/small{i}.png")
    Image.new("RGBA", (300, 10), (1, 2, 3, 255)).save(f"{out}/wide.png")


main()
