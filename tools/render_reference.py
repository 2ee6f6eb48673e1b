#!/usr/bin/env python3
"""Reference pictures for the uber shader's coverage, computed independently of the shader.

Every scene of quon/render/tests/coverage/scenes.txt is one record. The shader's antialiasing
is a one-pixel ramp of the signed distance from the pixel centre to the shape's outline; this
script measures that distance geometrically, as the distance to the nearest of the outline's
points sampled every 1/1024 px (a k-d tree, scipy), signed by an exact inside test, and applies
the ramp. Shadows are Gaussian-blurred boxes: exact across x (scipy's erf over the box's row at
each height, found from the outline) and the four-point midpoint rule over +-3 sigma across y.
It writes the expected premultiplied RGBA per pixel, plus an edge mark (1 where the outline
crosses the pixel), to <scene>.f32 beside the scenes: a text line "W H 5" and then
little-endian float32 values, row by row.

Run with Debian's python3 (numpy, scipy): /usr/bin/python3 tools/render_reference.py
"""

import os
import sys

import numpy as np
from scipy import special
from scipy.spatial import cKDTree

N = 16  # samples per pixel along each axis, for the edge marks
H = 1.0 / 1024  # spacing of the outline's sample points: distances are within H / 2
HERE = os.path.dirname(os.path.abspath(__file__))
SCENES = os.path.join(HERE, "..", "quon", "render", "tests", "coverage")


def parse(line):
    parts = line.split()
    scene = {"name": parts[0], "w": int(parts[1]), "h": int(parts[2])}
    for key in ("rect", "radii", "fill", "border", "params", "uv"):
        scene[key] = np.zeros(4)
    for item in parts[3:]:
        key, value = item.split("=")
        if key in ("image", "glyph", "tol"):
            scene[key] = value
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


def polyline(points, closed=True):
    """Points every H along the straight pieces between the given corners."""
    pts = np.asarray(points, dtype=float)
    if closed:
        pts = np.vstack([pts, pts[:1]])
    out = []
    for a, b in zip(pts[:-1], pts[1:]):
        n = max(int(np.ceil(np.hypot(*(b - a)) / H)), 1)
        t = np.arange(n)[:, None] / n
        out.append(a + (b - a) * t)
    return np.vstack(out)


def arc(centre, r, start, end):
    """Points every H along a circular arc from angle start to end (radians, y down)."""
    n = max(int(np.ceil(r * abs(end - start) / H)), 1)
    a = start + (end - start) * np.arange(n + 1) / n
    return np.stack([centre[0] + r * np.cos(a), centre[1] + r * np.sin(a)], -1)


def rounded_outline(rect, radii):
    """The outline of a box with circular corners TL, TR, BR, BL."""
    x0, y0, w, h = rect
    x1, y1 = x0 + w, y0 + h
    r = np.minimum(np.maximum(radii, 0), min(w, h) / 2)
    tl, tr, br, bl = r
    q = np.pi / 2
    return np.vstack([
        polyline([(x0 + tl, y0), (x1 - tr, y0)], False), arc((x1 - tr, y0 + tr), tr, -q, 0),
        polyline([(x1, y0 + tr), (x1, y1 - br)], False), arc((x1 - br, y1 - br), br, 0, q),
        polyline([(x1 - br, y1), (x0 + bl, y1)], False), arc((x0 + bl, y1 - bl), bl, q, 2 * q),
        polyline([(x0, y1 - bl), (x0, y0 + tl)], False), arc((x0 + tl, y0 + tl), tl, 2 * q, 3 * q),
    ])


def signed_distance(outline, inside, cx, cy):
    """Distance from each pixel centre to the outline, negative inside."""
    d, _ = cKDTree(outline).query(np.stack([cx.ravel(), cy.ravel()], -1))
    d = d.reshape(cx.shape)
    return np.where(inside, -d, d)


def box_distance(cx, cy, rect, radii):
    return signed_distance(rounded_outline(rect, radii), rounded_box(cx, cy, rect, radii), cx, cy)


def ramp(d, soft=0.5):
    return np.clip(0.5 - d / (2 * soft), 0, 1)


def row_half_width(rect, corner, y):
    """Half the width of a box with equal circular corners at height y (0 outside it)."""
    hx, hy = rect[2] / 2, rect[3] / 2
    dy = np.abs(y - (rect[1] + hy))
    below = np.maximum(dy - (hy - corner), 0)
    half = hx - corner + np.sqrt(np.maximum(corner * corner - below * below, 0))
    return np.where(dy <= hy, half, 0)


def blurred_box(cx, cy, rect, corner, sigma):
    """A Gaussian blur of the box, exact across x and by the four-point midpoint rule over
    +-3 sigma across y (the window clamped to the box)."""
    mid_x = rect[0] + rect[2] / 2
    lo, hi = cy - (rect[1] + rect[3]), cy - rect[1]  # offsets y with cy - y inside the box
    start, end = np.clip(-3 * sigma, lo, hi), np.clip(3 * sigma, lo, hi)
    step = (end - start) / 4
    out = np.zeros_like(cx)
    for k in range(4):
        y = start + step * (k + 0.5)
        half = row_half_width(rect, corner, cy - y)
        e = lambda z: 0.5 + 0.5 * special.erf(z / (np.sqrt(2) * sigma))
        row = e(cx - mid_x + half) - e(cx - mid_x - half)
        out += row * np.exp(-y * y / (2 * sigma * sigma)) / (np.sqrt(2 * np.pi) * sigma) * step
    return out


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
        d = box_distance(cx, cy, rect, radii)
        soft = max(params[2], 0.5)
        bw = params[0]
        if bw > 0:
            # The inner edge is the outer distance moved in by the border width.
            inner = ramp(d + bw, soft)[..., None]
            out = fill * inner + border * (ramp(d, soft)[..., None] - inner)
            inner_rect = rect + np.array([bw, bw, -2 * bw, -2 * bw])
            inner_mask = rounded_box(x, y, inner_rect, np.maximum(radii - bw, 0))
            edge = np.maximum(mixed(outer, w, h), mixed(inner_mask, w, h))
        else:
            out = ramp(d, soft)[..., None] * fill
            edge = mixed(outer, w, h)
    elif kind == 1:
        corner = min(abs(radii[0]), rect[2] / 2, rect[3] / 2)
        box = rounded_box(x, y, rect, np.full(4, corner))
        out = blurred_box(cx, cy, rect, corner, max(params[2], 0.01))[..., None] * fill
        edge = mixed(box, w, h)
    elif kind == 3:
        element = rounded_box(x, y, rect, radii)
        spread = params[0]
        ih = np.maximum(rect[2:] / 2 - spread, 0)
        centre = rect[:2] + rect[2:] / 2 + uv[:2]
        hole_rect = np.array([centre[0] - ih[0], centre[1] - ih[1], 2 * ih[0], 2 * ih[1]])
        hole_radii = np.maximum(np.abs(radii) - spread, 0)
        if params[2] < 0.3:
            lit = ramp(box_distance(cx, cy, hole_rect, hole_radii))
        else:
            corner = max(min(abs(radii[0]) - spread, ih.min()), 0)
            lit = blurred_box(cx, cy, hole_rect, corner, params[2])
        out = (ramp(box_distance(cx, cy, rect, radii)) * (1 - np.clip(lit, 0, 1)))[..., None] * fill
        edge = np.maximum(mixed(element, w, h), mixed(rounded_box(x, y, hole_rect, hole_radii), w, h))
    elif kind == 4:
        inside = rounded_box(x, y, rect, radii)
        t = np.clip((cy - rect[1]) / max(rect[3], 1), 0, 1)[..., None]
        cover = ramp(box_distance(cx, cy, rect, radii), max(params[2], 0.5))[..., None]
        out = cover * (fill * (1 - t) + uv * t)
        edge = mixed(inside, w, h)
    elif kind == 5:
        a, b = radii[:2], radii[2:]
        hw = params[0]
        half_width = max(hw, 0.5)
        weight = min(2 * hw, 1)
        d = b - a
        length = np.hypot(*d)
        ux, uy = d / length
        nx, ny = -uy * half_width, ux * half_width
        def sides(cx, cy):
            along = (cx - a[0]) * ux + (cy - a[1]) * uy
            across = (cy - a[1]) * ux - (cx - a[0]) * uy
            return along, across
        if params[2] > 0.5:
            angle = np.arctan2(uy, ux)
            outline = np.vstack([
                polyline([(a[0] + nx, a[1] + ny), (b[0] + nx, b[1] + ny)], False),
                arc(b, half_width, angle + np.pi / 2, angle - np.pi / 2),
                polyline([(b[0] - nx, b[1] - ny), (a[0] - nx, a[1] - ny)], False),
                arc(a, half_width, angle - np.pi / 2, angle - 3 * np.pi / 2),
            ])
            def inside_at(px, py):
                along, _ = sides(px, py)
                t = np.clip(along, 0, length)
                return np.hypot(px - a[0] - ux * t, py - a[1] - uy * t) <= half_width
        else:
            outline = polyline([(a[0] + nx, a[1] + ny), (b[0] + nx, b[1] + ny),
                                (b[0] - nx, b[1] - ny), (a[0] - nx, a[1] - ny)])
            def inside_at(px, py):
                along, across = sides(px, py)
                return (along >= 0) & (along <= length) & (np.abs(across) <= half_width)
        dist = signed_distance(outline, inside_at(cx, cy), cx, cy)
        out = ramp(dist)[..., None] * fill * weight
        edge = mixed(inside_at(x, y), w, h)
    elif kind == 6:
        # Each antialiased edge ramps the distance from the centre to its line, signed towards
        # the opposite corner; past its ends the edge cuts hard. The cover is their product.
        pts = [radii[:2], radii[2:], uv[:2]]
        cover = np.ones_like(cx)
        inside = np.ones_like(x, dtype=bool)
        for i in range(3):
            s, e, o = pts[i], pts[(i + 1) % 3], pts[(i + 2) % 3]
            side = np.sign((e[0] - s[0]) * (o[1] - s[1]) - (e[1] - s[1]) * (o[0] - s[0]))
            ex, ey = e - s
            length = np.hypot(ex, ey)
            dist = ((ex * (cy - s[1]) - ey * (cx - s[0])) / length) * side
            t = ((cx - s[0]) * ex + (cy - s[1]) * ey) / (length * length)
            cover *= np.where((t < 0) | (t > 1), (dist >= 0).astype(float), np.clip(dist + 0.5, 0, 1))
            inside &= (ex * (y - s[1]) - ey * (x - s[0])) * side >= 0
        out = cover[..., None] * fill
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
        out = colour * fill[3] * ramp(box_distance(cx, cy, rect, radii))[..., None]
        edge = mixed(inside, w, h)
    elif kind == 11:
        inside = rounded_box(x, y, rect, radii)
        if uv[2] > 0:
            t = np.hypot((cx - rect[0] - uv[0]) / uv[2], (cy - rect[1] - uv[1]) / uv[3])
        else:
            t = 0.5 + (cx - rect[0] - rect[2] / 2) * uv[0] + (cy - rect[1] - rect[3] / 2) * uv[1]
        u = np.clip((t - params[0]) / (params[3] - params[0]), 0, 1)[..., None]
        cover = ramp(box_distance(cx, cy, rect, radii), max(params[2], 0.5))[..., None]
        out = cover * (fill * (1 - u) + border * u)
        edge = mixed(inside, w, h)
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
