#!/usr/bin/python3
"""Golden values for the motion engine's tests, computed independently with numpy.

Writes small text files into quon/motion/tests/goldens/:
  f32_math.txt      bit patterns of the engine's own exp/sin/cos, re-implemented in numpy float32
  spring_samples.txt  spring states from a fine RK4 integration of the spring ODE (float64)
                      and from a float32 re-implementation of the closed-form layer
  spring_settle.txt   the last time an integrated spring leaves the settle tolerances
  bezier.txt        cubic-bezier y and slope from a float64 root solve
  oklab.txt         sRGB colours in OKLab (float64, published matrices)

Run: /usr/bin/python3 tools/motion_goldens.py [f32_math bezier oklab springs settle]
"""
import math
import os
import struct

import numpy as np

F = np.float32
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "quon", "motion", "tests",
                   "goldens")


def bits(x):
    return struct.unpack("<I", struct.pack("<f", float(F(x))))[0]


def fma32(a, b, c):
    # The product of two f32 is exact in f64; the sum rounds once to f64, then to f32.
    return F(float(a) * float(b) + float(c))


def round_away(y):
    y = float(y)
    return F(math.copysign(math.floor(abs(y) + 0.5), y))


def exp32(x):
    x = F(x)
    if x < F(-87):
        return F(0)
    if x > F(88):
        return F(np.inf)
    k = round_away(x * F(1.442695))
    r = fma32(-k, F(0.693145751953125), x)
    r = fma32(-k, F(1.428606765330187e-06), r)
    r2 = r * r
    inner = F(1) / F(24) + r / F(120) + r2 / F(720)
    p = F(1) + r + r2 * (F(0.5) + r / F(6) + r2 * inner)
    ki = int(k)
    scale = struct.unpack("<f", struct.pack("<I", (127 + ki) << 23))[0]
    return F(p * F(scale))


def sincos32(y):
    y = F(y)
    k = round_away(y * F(0.63661975))
    r = y - k * F(1.5707964) + k * F(4.371139e-08)
    r2 = r * r
    r4 = r2 * r2
    s = r + r2 * r * (F(-1) / F(6) + r2 / F(120) + r4 * (F(-1) / F(5040) + r2 * F(2.7557319e-06)))
    c = F(1) + r2 * (F(-0.5) + r2 / F(24) +
                     r4 * (F(-1) / F(720) + r2 * (F(2.4801588e-05) - r2 * F(2.755732e-07))))
    ki = int(k)
    sn, cs = (c, s) if ki & 1 else (s, c)
    if ki & 2:
        sn = -sn
    if (ki + 1) & 2:
        cs = -cs
    return F(sn), F(cs)


def write_f32_math():
    rng = np.random.default_rng(7)
    xs = list(np.linspace(-87, 88, 301, dtype=np.float32)) + list(
        rng.uniform(-20, 20, 300).astype(np.float32)) + [F(0), F(-0.0), F(1e-8), F(-86.9)]
    ys = list(np.linspace(-50, 50, 401, dtype=np.float32)) + list(
        rng.uniform(-3000, 3000, 200).astype(np.float32)) + [F(0), F(math.pi / 4), F(-math.pi)]
    with open(os.path.join(OUT, "f32_math.txt"), "w") as f:
        f.write("# exp: x_bits exp_bits; sincos: y_bits sin_bits cos_bits\n")
        for x in xs:
            f.write("exp %08x %08x\n" % (bits(x), bits(exp32(x))))
        for y in ys:
            s, c = sincos32(y)
            f.write("sincos %08x %08x %08x\n" % (bits(y), bits(s), bits(c)))


# Springs: (duration, bounce, from, velocity, target).
SPRINGS = [
    (0.3, 0.0, 0.0, 0.0, 100.0),
    (0.5, 0.3, 10.0, 0.0, -5.0),
    (0.35, 0.15, 0.0, 400.0, 0.0),
    (0.8, -0.5, 1.0, -2.0, 0.0),
    (0.2, 0.7, -1.0, 3.0, 1.0),
    (1.2, -0.2, 50.0, 30.0, 0.0),
    (0.18, 0.0, 1.0, 0.0, 0.0),
    (0.4, 0.00005, 0.0, 0.0, 8.0),
    (0.6, 0.5, 0.0, -120.0, 20.0),
    (2.0, -0.8, 5.0, 0.0, 0.0),
]


def params64(d, b):
    w = 2 * math.pi / d
    z = 1 - b if b >= 0 else 1 / (1 + b)
    return w, z


def integrate(springs, t_end, dt):
    """RK4 of x'' = -w^2 x - 2 z w x' for all springs at once; yields (t, x, v) arrays."""
    w = np.array([params64(s[0], s[1])[0] for s in springs])
    z = np.array([params64(s[0], s[1])[1] for s in springs])
    x = np.array([s[2] - s[4] for s in springs], dtype=np.float64)
    v = np.array([s[3] for s in springs], dtype=np.float64)

    def acc(x, v):
        return -w * w * x - 2 * z * w * v

    n = int(round(t_end / dt))
    yield 0.0, x.copy(), v.copy()
    for i in range(n):
        k1x, k1v = v, acc(x, v)
        k2x, k2v = v + 0.5 * dt * k1v, acc(x + 0.5 * dt * k1x, v + 0.5 * dt * k1v)
        k3x, k3v = v + 0.5 * dt * k2v, acc(x + 0.5 * dt * k2x, v + 0.5 * dt * k2v)
        k4x, k4v = v + dt * k3v, acc(x + dt * k3x, v + dt * k3v)
        x = x + dt / 6 * (k1x + 2 * k2x + 2 * k3x + k4x)
        v = v + dt / 6 * (k1v + 2 * k2v + 2 * k3v + k4v)
        yield (i + 1) * dt, x, v


def layer32(d, b, x0, v0, tau):
    """The closed-form layer in float32, following the engine's formulas."""
    d, b, x0, v0, tau = F(d), F(b), F(x0), F(v0), F(tau)
    w = F(6.2831855) / d
    z = F(1) - b if b >= 0 else F(1) / (F(1) + b)
    if abs(z - F(1)) < F(1e-4):
        c = v0 + w * x0
        e = exp32(-w * tau)
        return e * (x0 + c * tau), e * (v0 + (-w * c) * tau)
    if z < 1:
        zw = z * w
        wd = w * F(np.sqrt(F(1) - z * z))
        c = (v0 + zw * x0) / wd
        vc = wd * c - zw * x0
        vs = -x0 * wd - zw * c
        e = exp32(-zw * tau)
        s, co = sincos32(wd * tau)
        return e * (x0 * co + c * s), e * (vc * co + vs * s)
    root = F(np.sqrt(z * z - F(1)))
    r1 = -w * (z - root)
    r2 = -w * (z + root)
    a1 = (v0 - x0 * r2) / (r1 - r2)
    a2 = x0 - a1
    e1 = exp32(r1 * tau)
    e2 = exp32(r2 * tau)
    return a1 * e1 + a2 * e2, r1 * a1 * e1 + r2 * a2 * e2


def write_springs():
    times = [0.0, 0.01, 0.05, 0.1, 0.2, 0.35, 0.5, 0.8, 1.3, 2.0]
    dt = 1e-5
    want = {int(round(t / dt)): t for t in times}
    rows = []
    for i, (t, x, v) in enumerate(integrate(SPRINGS, max(times), dt)):
        if i in want:
            for j, s in enumerate(SPRINGS):
                rows.append((j, t, s[4] + x[j], v[j]))
    with open(os.path.join(OUT, "spring_samples.txt"), "w") as f:
        f.write("# duration bounce from velocity target t | rk4 position velocity "
                "| f32 position_bits velocity_bits\n")
        for j, t, x, v in rows:
            d, b, fr, vel, tg = SPRINGS[j]
            dx, dv = layer32(d, b, F(fr) - F(tg), vel, t)
            f.write("%r %r %r %r %r %r %.12e %.12e %08x %08x\n" %
                    (d, b, fr, vel, tg, t, x, v, bits(F(tg) + dx), bits(dv)))


def write_settle():
    eps = [1e-3, 1 / 256, 1e-5]
    dt = 1e-4
    t_end = 60.0
    with open(os.path.join(OUT, "spring_settle.txt"), "w") as f:
        f.write("# duration bounce from velocity target eps | last time outside "
                "|x| <= eps, |v| <= 10 eps\n")
        for e in eps:
            last = np.zeros(len(SPRINGS))
            for t, x, v in integrate(SPRINGS, t_end, dt):
                out = (np.abs(x) > e) | (np.abs(v) > 10 * e)
                last[out] = t
            for j, s in enumerate(SPRINGS):
                f.write("%r %r %r %r %r %r %.6f\n" % (s + (e, last[j])))


BEZIERS = [(0.42, 0.0, 0.58, 1.0), (0.25, 0.1, 0.25, 1.0), (0.0, 0.0, 1.0, 1.0),
           (0.3, -0.5, 0.6, 1.6), (0.9, 0.0, 0.1, 1.0), (0.05, 0.7, 0.1, 1.0)]


def slope32(num, den):
    if abs(den) < F(1e-6):
        if num == 0:
            return F(0)
        if np.isnan(num):
            return num
        return F(math.copysign(1000.0, float(num)))
    return F(num / den)


def bezier32(x1, y1, x2, y2, x):
    """The engine's Newton-then-bisection solve, in float32."""
    x1, y1, x2, y2, x = F(x1), F(y1), F(x2), F(y2), F(x)

    def poly(p1, p2):
        c = F(3) * p1
        b = F(3) * (p2 - p1) - c
        a = F(1) - c - b
        return (lambda u: u * (c + u * (b + u * a))), (lambda u: c + u * (F(2) * b + F(3) * a * u))

    xu, dxu = poly(x1, x2)
    yu, dyu = poly(y1, y2)
    if x <= 0:
        return F(0), slope32(y1, x1)
    if x >= 1:
        return F(1), slope32(dyu(F(1)), dxu(F(1)))
    u = x
    accepted = False
    for _ in range(8):
        err = xu(u) - x
        if abs(err) < F(1e-7):
            accepted = True
            break
        d = dxu(u)
        if abs(d) < F(1e-6):
            break
        u = u - err / d
    if not accepted:
        u, lo, hi = x, F(0), F(1)
        for _ in range(40):
            v = xu(u)
            if abs(v - x) < F(1e-7):
                break
            if x > v:
                lo = u
            else:
                hi = u
            u = (lo + hi) / F(2)
    return yu(u), slope32(dyu(u), dxu(u))


def write_bezier():
    xs = np.linspace(0.0, 1.0, 41)[1:-1]
    with open(os.path.join(OUT, "bezier.txt"), "w") as f:
        f.write("# x1 y1 x2 y2 x | y slope (float64 root solve) | y_bits slope_bits (float32)\n")
        for x1, y1, x2, y2 in BEZIERS:
            for x in xs:
                cx = 3 * x1
                bx = 3 * (x2 - x1) - cx
                ax = 1 - cx - bx
                cy = 3 * y1
                by = 3 * (y2 - y1) - cy
                ay = 1 - cy - by
                xf = float(F(x))
                lo, hi = 0.0, 1.0
                for _ in range(200):  # x(u) is monotone for x1, x2 in [0, 1]
                    mid = (lo + hi) / 2
                    if ((ax * mid + bx) * mid + cx) * mid < xf:
                        lo = mid
                    else:
                        hi = mid
                u = (lo + hi) / 2
                y = ((ay * u + by) * u + cy) * u
                slope = (cy + u * (2 * by + 3 * ay * u)) / (cx + u * (2 * bx + 3 * ax * u))
                y32, s32 = bezier32(x1, y1, x2, y2, xf)
                f.write("%r %r %r %r %r %.12e %.12e %08x %08x\n" %
                        (x1, y1, x2, y2, xf, y, slope, bits(y32), bits(s32)))


def write_oklab():
    m1 = np.array([[0.4122214708, 0.5363325363, 0.0514459929],
                   [0.2119034982, 0.6806995451, 0.1073969566],
                   [0.0883024619, 0.2817188376, 0.6299787005]])
    m2 = np.array([[0.2104542553, 0.7936177850, -0.0040720468],
                   [1.9779984951, -2.4285922050, 0.4505937099],
                   [0.0259040371, 0.7827717662, -0.8086757660]])
    rng = np.random.default_rng(11)
    colours = [(1, 1, 1), (0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1), (0.5, 0.5, 0.5),
               (0.2, 0.4, 0.8)] + [tuple(c) for c in rng.uniform(0, 1, (40, 3))]

    def decode(c):
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4

    with open(os.path.join(OUT, "oklab.txt"), "w") as f:
        f.write("# srgb r g b | OKLab L a b (float64)\n")
        for c in colours:
            c = [float(F(v)) for v in c]
            lin = np.array([decode(v) for v in c])
            lab = m2 @ np.cbrt(m1 @ lin)
            f.write("%r %r %r %.10f %.10f %.10f\n" % (c[0], c[1], c[2], *lab))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    import sys
    parts = sys.argv[1:] or ["f32_math", "bezier", "oklab", "springs", "settle"]
    for part in parts:
        globals()["write_" + part]()
