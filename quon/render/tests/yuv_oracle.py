#!/usr/bin/python3
"""Oracle of the surface tests: linear-light RGB of 8-bit Y'CbCr samples, from the published
BT.601 and BT.709 conversion matrices (ITU-R BT.601-7 and BT.709-6, as tabulated with six
decimals), the video-range scaling (Y' 16..235, C 16..240) and the sRGB and BT.709 transfer
functions, computed in float64 with numpy.

usage: yuv_oracle.py MATRIX RANGE TRANSFER FILE
  MATRIX 601|709, RANGE video|full, TRANSFER srgb|bt709|none; FILE holds lines "y cb cr".
Prints one line "r g b" per sample."""
import sys

import numpy as np

MATRICES = {
    # R, G, B from (Y', Cb, Cr) with Y' in 0..1 and Cb, Cr in -0.5..0.5.
    "601": np.array([[1.0, 0.0, 1.402], [1.0, -0.344136, -0.714136], [1.0, 1.772, 0.0]]),
    "709": np.array([[1.0, 0.0, 1.5748], [1.0, -0.187324, -0.468124], [1.0, 1.8556, 0.0]]),
}


def to_linear(v, transfer):
    v = np.clip(v, 0.0, 1.0)
    if transfer == "none":
        return v
    if transfer == "srgb":
        return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)
    return np.where(v < 0.081, v / 4.5, ((v + 0.099) / 1.099) ** (1 / 0.45))


def main():
    matrix, rng, transfer, path = sys.argv[1:5]
    ycc = np.loadtxt(path, ndmin=2).astype(np.float64)
    y, cb, cr = ycc[:, 0], ycc[:, 1], ycc[:, 2]
    if rng == "video":
        y, cb, cr = (y - 16) / 219, (cb - 128) / 224, (cr - 128) / 224
    else:
        y, cb, cr = y / 255, (cb - 128) / 255, (cr - 128) / 255
    rgb = np.stack([y, cb, cr], axis=1) @ MATRICES[matrix].T
    for r, g, b in to_linear(rgb, transfer):
        print(f"{r:.9f} {g:.9f} {b:.9f}")


if __name__ == "__main__":
    main()
