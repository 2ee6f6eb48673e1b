#!/usr/bin/env python3
"""Reference mip chain in float64 with numpy: reads "w h" and hex RGBA (straight alpha) on
stdin, writes each level as "w h hex" lines, premultiplied in linear light, sRGB-encoded."""
import sys

import numpy as np


def to_linear(c):
    c = c / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def to_code(v):
    v = np.clip(v, 0.0, 1.0)
    s = np.where(v <= 0.0031308, v * 12.92, 1.055 * v ** (1 / 2.4) - 0.055)
    return np.floor(s * 255.0 + 0.5)


def weights(src, dst):
    m = np.zeros((dst, src))
    step = src / dst
    for i in range(dst):
        lo, hi = i * step, (i + 1) * step
        for k in range(int(np.floor(lo)), min(src, int(np.ceil(hi)))):
            m[i, k] = max(0.0, min(hi, k + 1) - max(lo, k))
    return m


def emit(prem, alpha):
    a_byte = np.minimum(255, np.floor(alpha * 255 + 0.5))
    colour = np.minimum(np.maximum(prem, 0), (a_byte / 255)[..., None])
    out = np.concatenate([to_code(colour), a_byte[..., None]], axis=-1).astype(np.uint8)
    return out


def main():
    w, h = map(int, sys.stdin.readline().split())
    px = np.frombuffer(bytes.fromhex(sys.stdin.readline().strip()), np.uint8).reshape(h, w, 4)
    a = px[..., 3] / 255.0
    prem = to_linear(px[..., :3].astype(np.float64)) * a[..., None]
    level0 = px.copy()
    part = px[..., 3] < 255
    level0[part, :3] = to_code(np.minimum(a[..., None], prem))[part]
    print(w, h, level0.tobytes().hex())
    src_prem, src_alpha = prem, a
    while w > 1 or h > 1:
        nw, nh = max(1, w // 2), max(1, h // 2)
        mx, my = weights(w, nw), weights(h, nh)
        area = (w / nw) * (h / nh)
        sums = np.einsum("yj,xi,jic->yxc", my, mx, np.concatenate([src_prem, src_alpha[..., None]], -1))
        alpha = np.clip(sums[..., 3] / area, 0, 1)
        level = emit(sums[..., :3] / area, alpha)
        print(nw, nh, level.tobytes().hex())
        # The next level reads the stored bytes, as the builder does.
        src_alpha = level[..., 3] / 255.0
        src_prem = to_linear(level[..., :3].astype(np.float64))
        w, h = nw, nh


main()
