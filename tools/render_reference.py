#!/usr/bin/env python3
"""Reference pictures for the uber shader's coverage, computed independently of the shader.

Every scene of quon/render/tests/coverage/scenes.txt is one record. This script evaluates the
shape it describes geometrically at 16 x 16 samples per pixel (inside or outside the exact
outline; shadows as the exact Gaussian blur of the box, by convolution of the sampled mask)
and writes the expected premultiplied RGBA per pixel, plus an edge mark (1 where the shape's
outline crosses the pixel), to <scene>.f32 beside the scenes: a text line "W H 5" and then
little-endian float32 values, row by row.

Run with Debian's python3 (numpy, scipy): /usr/bin/python3 tools/render_reference.py
"""

import os
import sys

import numpy as np
from scipy import ndimage

N = 16  # samples per pixel along each axis
HERE = os.path.dirname(os.path.abspath(__file__))
SCENES = os.path.join(HERE, "..", "quon", "render", "tests", "coverage")


def parse(line):
    parts = line.split()
    scene = {"name": parts[0], "w": int(parts[1]), "h": int(parts[2])}
    for key in ("rect", "radii", "fill", "border", "params", "uv"):
        scene[key] = np.zeros(4)
    for item in parts[3:]:
        key, value = item.split("=")
        if key in ("image", "glyph"):
            scene[key] = value
        elif key in ("tol", "edge"):
            scene[key] = float(value)
        else:
            scene[key] = np.array([float(v) for v in value.split(",")])
    return scene


def samples(w, h):
    """Sample coordinates, shape (h*N, w*N), and pixel centres, shape (h, w)."""
    s = (np.arange(w * N) + 0.5) / N
    t = (np.arange(h * N) + 0.5) / N
    x, y = np.meshgrid(s, t)
    cx, cy = np.meshgrid(np.arange(w) + 0.5, np.arange(h) + 0.5)
    return x, y, cx, cy


def per_pixel(mask, w, h):
    return mask.reshape(h, N, w, N).mean(axis=(1, 3))


def mixed(mask, w, h):
    m = per_pixel(mask.astype(float), w, h)
    return ((m > 0) & (m < 1)).astype(float)


def curved(w, h, rect, radii, extra=0.0):
    """Pixels near a box's corners, where its outline is curved or turns: outside them the
    outline is a straight axis-aligned edge, whose area coverage the ramp gives exactly."""
    r = max(np.abs(radii).max(), 0) + extra + 1
    px, py = np.meshgrid(np.arange(w), np.arange(h))
    on_top_or_bottom = (px >= rect[0] + r) & (px + 1 <= rect[0] + rect[2] - r)
    on_left_or_right = (py >= rect[1] + r) & (py + 1 <= rect[1] + rect[3] - r)
    return (~(on_top_or_bottom | on_left_or_right)).astype(float)


def rounded_box(x, y, rect, radii):
    """Inside test of a box with circular corners TL, TR, BR, BL."""
    hx, hy = rect[2] / 2, rect[3] / 2
    px, py = x - (rect[0] + hx), y - (rect[1] + hy)
    m = min(hx, hy)
    r = np.where(px > 0, np.where(py > 0, radii[2], radii[1]), np.where(py > 0, radii[3], radii[0]))
    r = np.minimum(np.maximum(r, 0), m)
    qx, qy = np.abs(px) - hx + r, np.abs(py) - hy + r
    outside_corner = (qx > 0) & (qy > 0) & (qx * qx + qy * qy > r * r)
    return (qx <= r) & (qy <= r) & ~outside_corner & (np.abs(px) <= hx) & (np.abs(py) <= hy)


def gaussian_blur(mask, sigma):
    """The exact Gaussian blur of a sampled mask (sigma in pixels)."""
    pad = int(np.ceil(8 * sigma * N))
    padded = np.pad(mask.astype(float), pad)
    blurred = ndimage.gaussian_filter(padded, sigma * N, mode="constant", truncate=8.0)
    return blurred[pad:-pad, pad:-pad]


def srgb_decode(c):
    c = c / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def image_pattern(w, h):
    y, x = np.mgrid[0:h, 0:w]
    rgba = np.stack([(x * 53 + y * 17) % 256, (x * 29 + y * 71 + 40) % 256,
                     (x * x * 7 + y * 13 + 90) % 256, np.where((x + y) % 3 == 0, 128, 255)], -1)
    return rgba.astype(float)


def glyph_pattern(w, h):
    y, x = np.mgrid[0:h, 0:w]
    return ((x * 41 + y * 23) % 256).astype(float) / 255.0


def bilinear(texels, lx, ly, lo, hi):
    """Blend of the four texels around (lx, ly) (texel centres at integers), indices clamped."""
    bx, by = np.floor(lx), np.floor(ly)
    fx, fy = (lx - bx)[..., None], (ly - by)[..., None]
    def at(ix, iy):
        ix = np.clip(ix, lo[0], hi[0]).astype(int)
        iy = np.clip(iy, lo[1], hi[1]).astype(int)
        return texels[iy, ix]
    a = at(bx, by) * (1 - fx) + at(bx + 1, by) * fx
    b = at(bx, by + 1) * (1 - fx) + at(bx + 1, by + 1) * fx
    return a * (1 - fy) + b * fy


def evaluate(sc):
    w, h = sc["w"], sc["h"]
    x, y, cx, cy = samples(w, h)
    rect, radii, fill, border = sc["rect"], sc["radii"], sc["fill"], sc["border"]
    params, uv = sc["params"], sc["uv"]
    kind = int(params[1])
    out = np.zeros((h, w, 4))
    edge = np.zeros((h, w))
    if kind == 0:
        outer = rounded_box(x, y, rect, radii)
        bw = params[0]
        if bw > 0:
            inner_rect = rect + np.array([bw, bw, -2 * bw, -2 * bw])
            inner = rounded_box(x, y, inner_rect, np.maximum(radii - bw, 0))
            ring = outer & ~inner
            out = per_pixel(outer & inner, w, h)[..., None] * fill + per_pixel(ring, w, h)[..., None] * border
            edge = np.maximum(mixed(outer, w, h), mixed(inner, w, h)) * curved(w, h, rect, radii, bw)
        else:
            out = per_pixel(outer, w, h)[..., None] * fill
            edge = mixed(outer, w, h) * curved(w, h, rect, radii)
    elif kind == 1:
        corner = min(abs(radii[0]), rect[2] / 2, rect[3] / 2)
        box = rounded_box(x, y, rect, np.full(4, corner))
        out = per_pixel(gaussian_blur(box, max(params[2], 0.01)), w, h)[..., None] * fill
        edge = mixed(box, w, h)
    elif kind == 3:
        element = rounded_box(x, y, rect, radii)
        spread = params[0]
        ih = np.maximum(rect[2:] / 2 - spread, 0)
        centre = rect[:2] + rect[2:] / 2 + uv[:2]
        hole_rect = np.array([centre[0] - ih[0], centre[1] - ih[1], 2 * ih[0], 2 * ih[1]])
        hole = rounded_box(x, y, hole_rect, np.maximum(np.abs(radii) - spread, 0))
        if params[2] < 0.3:
            lit = hole.astype(float)
        else:
            lit = gaussian_blur(hole, params[2])
        out = per_pixel(element * (1 - lit), w, h)[..., None] * fill
        edge = np.maximum(mixed(element, w, h) * curved(w, h, rect, radii),
                          mixed(hole, w, h) * curved(w, h, hole_rect, radii))
    elif kind == 4:
        inside = rounded_box(x, y, rect, radii)
        t = np.clip((cy - rect[1]) / max(rect[3], 1), 0, 1)[..., None]
        out = per_pixel(inside, w, h)[..., None] * (fill * (1 - t) + uv * t)
        edge = mixed(inside, w, h) * curved(w, h, rect, radii)
    elif kind == 5:
        a, b = radii[:2], radii[2:]
        hw = params[0]
        half_width = max(hw, 0.5)
        weight = min(2 * hw, 1)
        d = b - a
        length = np.hypot(*d)
        ux, uy = d / length
        along = (x - a[0]) * ux + (y - a[1]) * uy
        across = (y - a[1]) * ux - (x - a[0]) * uy
        if params[2] > 0.5:
            t = np.clip(along, 0, length)
            inside = np.hypot(x - a[0] - ux * t, y - a[1] - uy * t) <= half_width
        else:
            inside = (along >= 0) & (along <= length) & (np.abs(across) <= half_width)
        out = per_pixel(inside, w, h)[..., None] * fill * weight
        edge = mixed(inside, w, h)
        if abs(ux) in (0.0, 1.0):
            edge[:] = 0
    elif kind == 6:
        pts = [radii[:2], radii[2:], uv[:2]]
        inside = np.ones_like(x, dtype=bool)
        for i in range(3):
            s, e, o = pts[i], pts[(i + 1) % 3], pts[(i + 2) % 3]
            side = (e[0] - s[0]) * (o[1] - s[1]) - (e[1] - s[1]) * (o[0] - s[0])
            v = (e[0] - s[0]) * (y - s[1]) - (e[1] - s[1]) * (x - s[0])
            inside &= v * np.sign(side) >= 0
        out = per_pixel(inside, w, h)[..., None] * fill
        edge = mixed(inside, w, h)
    elif kind == 7:
        iw, ih = (int(v) for v in sc["image"].split("x"))
        texels = image_pattern(iw, ih)
        lin = srgb_decode(texels[..., :3])
        alpha = texels[..., 3:] / 255.0
        premultiplied = np.concatenate([lin * alpha, alpha], -1)
        lx = (cx - rect[0]) * uv[2] / rect[2] - 0.5
        ly = (cy - rect[1]) * uv[3] / rect[3] - 0.5
        colour = bilinear(premultiplied, lx + uv[0], ly + uv[1], uv[:2], uv[:2] + uv[2:] - 1)
        inside = rounded_box(x, y, rect, radii)
        out = colour * fill[3] * per_pixel(inside, w, h)[..., None]
        edge = mixed(inside, w, h) * curved(w, h, rect, radii)
    elif kind == 11:
        inside = rounded_box(x, y, rect, radii)
        if uv[2] > 0:
            t = np.hypot((cx - rect[0] - uv[0]) / uv[2], (cy - rect[1] - uv[1]) / uv[3])
        else:
            t = 0.5 + (cx - rect[0] - rect[2] / 2) * uv[0] + (cy - rect[1] - rect[3] / 2) * uv[1]
        u = np.clip((t - params[0]) / (params[3] - params[0]), 0, 1)[..., None]
        out = per_pixel(inside, w, h)[..., None] * (fill * (1 - u) + border * u)
        edge = mixed(inside, w, h) * curved(w, h, rect, radii)
    elif kind == 2:
        size, at = sc["glyph"].split("@")
        gw, gh = (int(v) for v in size.split("x"))
        ox, oy = (int(v) for v in at.split(","))
        atlas = np.zeros((oy + gh + 2, ox + gw + 2, 1))
        atlas[oy:oy + gh, ox:ox + gw, 0] = glyph_pattern(gw, gh)
        lx = (cx - rect[0]) * uv[2] / rect[2] - 0.5 + uv[0]
        ly = (cy - rect[1]) * uv[3] / rect[3] - 0.5 + uv[1]
        big = np.array([1 << 20, 1 << 20])
        cover = bilinear(atlas, lx, ly, np.zeros(2), big)[..., 0]
        drawn = (cx >= rect[0]) & (cx < rect[0] + rect[2]) & (cy >= rect[1]) & (cy < rect[1] + rect[3])
        out = (cover * drawn)[..., None] * fill
    elif kind in (12, 13):
        pass
    else:
        raise ValueError(f"no reference for kind {kind}")
    return out, edge


def main():
    with open(os.path.join(SCENES, "scenes.txt")) as f:
        lines = [l for l in f if l.strip() and not l.startswith("#")]
    for line in lines:
        sc = parse(line)
        out, edge = evaluate(sc)
        data = np.concatenate([out, edge[..., None]], -1).astype("<f4")
        path = os.path.join(SCENES, sc["name"] + ".f32")
        with open(path, "wb") as f:
            f.write(f"{sc['w']} {sc['h']} 5\n".encode())
            f.write(data.tobytes())
        print(path, file=sys.stderr)


if __name__ == "__main__":
    main()
