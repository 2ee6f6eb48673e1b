#!/usr/bin/env python3
"""Oracles of the painted values, computed apart from the code under test.

"colors r g b a ...": OKLab of linear sRGB from the published matrices, in double precision;
for each colour (groups of four numbers) prints two lines:
  lab L a b              OKLab of the linear colour itself
  vec v0 .. v5           toe-corrected lightness with a and b scaled by toe(L)/L, over black
                         then over white, each divided by 0.08 * sqrt(2)
"image p q": the six lanes of the image hash of the signature (p, q), one line
"""
import sys

import numpy as np

M1 = np.array([[0.4122214708, 0.5363325363, 0.0514459929],
               [0.2119034982, 0.6806995451, 0.1073969566],
               [0.0883024619, 0.2817188376, 0.6299787005]])
M2 = np.array([[0.2104542553, 0.7936177850, -0.0040720468],
               [1.9779984951, -2.4285922050, 0.4505937099],
               [0.0259040371, 0.7827717662, -0.8086757660]])
K1, K2 = 0.206, 0.03
K3 = (1 + K1) / (1 + K2)


def oklab(rgb):
    return M2 @ np.cbrt(M1 @ np.asarray(rgb, dtype=np.float64))


def toe(x):
    return 0.5 * (K3 * x - K1 + np.sqrt((K3 * x - K1) ** 2 + 4 * K2 * K3 * x))


def lanes(rgb):
    l, a, b = oklab(rgb)
    lt = toe(l)
    s = lt / l if l > 1e-4 else 0.0
    return [lt, a * s, b * s]


MASK = (1 << 64) - 1
GOLDEN = 0x9E3779B97F4A7C15
MURMUR = 0xFF51AFD7ED558CCD


def image(p, q):
    x = ((q + 31 * p) & MASK) ^ GOLDEN
    x ^= x >> 33
    x = (x * MURMUR) & MASK
    out = []
    for _ in range(6):
        out.append((np.float32(x >> 40) * np.float32(2.0 ** -24) * np.float32(2) - np.float32(1))
                   / np.float32(1.41))
        x ^= x >> 29
        x ^= x >> 33
        x = (x * MURMUR) & MASK
    print(*[repr(float(v)) for v in out])


def main():
    if sys.argv[1] == "image":
        image(int(sys.argv[2]), int(sys.argv[3]))
        return
    nums = [float(x) for x in sys.argv[2:]]
    unit = 0.08 * np.sqrt(2)
    for i in range(0, len(nums), 4):
        r, g, b, a = nums[i:i + 4]
        print("lab", *oklab([r, g, b]))
        black = [r * a, g * a, b * a]
        white = [r * a + 1 - a, g * a + 1 - a, b * a + 1 - a]
        print("vec", *[v / unit for v in lanes(black) + lanes(white)])


main()
