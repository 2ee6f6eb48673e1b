// Glyph outlines as smoothing path commands, their dilation and monotone cubic splitting.
#include "quon/text/glyph_path.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <cmath>

namespace quon::text::smoothing {

namespace {

constexpr double kTiny = 0x1p-150;

// Kept out of line: g++ 12's SLP vectorizer drops the float round trip of a coordinate pair
// (cvtpd2ps followed by cvtps2pd) at -O2.
[[gnu::noinline]] double single(double v) {
  return double(float(v));
}

Point single(Point p) {
  return {single(p.x), single(p.y)};
}

int sign_of(double d) {
  return d > kTiny ? 1 : d < -kTiny ? -1 : 0;
}

Point lerp(Point a, Point b, double t) {
  return {std::fma(b.x - a.x, t, a.x), std::fma(b.y - a.y, t, a.y)};
}

// de Casteljau at t: the piece before t and the piece after it.
std::pair<Cubic, Cubic> split(const Cubic& c, double t) {
  const Point a = lerp(c.p0, c.p1, t), b = lerp(c.p1, c.p2, t), d = lerp(c.p2, c.p3, t);
  const Point ab = lerp(a, b, t), bd = lerp(b, d, t);
  const Point m = lerp(ab, bd, t);
  return {{c.p0, a, ab, m}, {m, bd, d, c.p3}};
}

double coord(Point p, int axis) {
  return axis == 0 ? p.x : p.y;
}

struct Outline {
  ScalerOutline* out;
  void point(const FT_Vector* v) {
    out->points.push_back(float(v->x));
    out->points.push_back(float(v->y));
  }
};

int move_to(const FT_Vector* to, void* user) {
  auto* o = static_cast<Outline*>(user);
  if (!o->out->verbs.empty()) o->out->verbs.push_back(4);
  o->out->verbs.push_back(0);
  o->point(to);
  return 0;
}
int line_to(const FT_Vector* to, void* user) {
  auto* o = static_cast<Outline*>(user);
  o->out->verbs.push_back(1);
  o->point(to);
  return 0;
}
int conic_to(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* o = static_cast<Outline*>(user);
  o->out->verbs.push_back(3);
  o->point(c);
  o->point(to);
  return 0;
}
int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* o = static_cast<Outline*>(user);
  o->out->verbs.push_back(2);
  o->point(c1);
  o->point(c2);
  o->point(to);
  return 0;
}

// The area integral (x dy - y dx) / 2 of a cubic, from its power-basis coefficients.
double cubic_area(const Cubic& c) {
  auto basis = [](double p0, double p1, double p2, double p3) {
    return std::array<double, 4>{p0, 3 * (p1 - p0), 3 * (p0 - 2 * p1 + p2),
                                 p3 - p0 + 3 * (p1 - p2)};
  };
  const auto x = basis(c.p0.x, c.p1.x, c.p2.x, c.p3.x);
  const auto y = basis(c.p0.y, c.p1.y, c.p2.y, c.p3.y);
  double sum = 0;
  // x(t) y'(t) - y(t) x'(t) = sum over i, j of (j - i) x_i y_j t^(i + j - 1).
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (i + j > 0) sum += double(j - i) * x[i] * y[j] / double(i + j);
  return sum / 2;
}

Cubic raise(Point from, Point control, Point to) {
  return {from, lerp(from, control, 2.0 / 3.0), lerp(to, control, 2.0 / 3.0), to};
}

Cubic line(Point from, Point to) {
  return {from, lerp(from, to, 1.0 / 3.0), lerp(from, to, 2.0 / 3.0), to};
}

// Every contour run the other way; each ends with a close command.
std::vector<Cmd> reversed(std::span<const Cmd> path) {
  std::vector<Cmd> out;
  out.reserve(path.size() + 4);
  size_t i = 0;
  while (i < path.size()) {
    if (path[i].kind != kMoveTo) {
      ++i;
      continue;
    }
    const Point start = path[i].p1;
    size_t j = i + 1;
    std::vector<std::pair<Point, Cmd>> segments;  // (segment start, command)
    Point at = start;
    for (; j < path.size() && path[j].kind != kMoveTo && path[j].kind != kClose; ++j) {
      segments.emplace_back(at, path[j]);
      const Cmd& c = path[j];
      at = c.kind == kLineTo ? c.p1 : c.kind == kQuadTo ? c.p2 : c.p3;
    }
    out.push_back({kMoveTo, start, {}, {}});
    if (!(at == start)) out.push_back({kLineTo, at, {}, {}});
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
      const auto& [from, c] = *it;
      if (c.kind == kLineTo) out.push_back({kLineTo, from, {}, {}});
      if (c.kind == kQuadTo) out.push_back({kQuadTo, c.p1, from, {}});
      if (c.kind == kCubicTo) out.push_back({kCubicTo, c.p2, c.p1, from});
    }
    out.push_back({kClose, {}, {}, {}});
    i = j;
  }
  return out;
}

}  // namespace

ScalerOutline scaler_outline(const FontFace& face, uint32_t glyph) {
  ScalerOutline out;
  out.units_per_em = face.units_per_em();
  FT_Face ft = face.ft();
  if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
    return out;
  if (ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return out;
  Outline o{&out};
  FT_Outline_Funcs funcs{move_to, line_to, conic_to, cubic_to, 0, 0};
  if (FT_Outline_Decompose(&ft->glyph->outline, &funcs, &o)) return {{}, {}, out.units_per_em};
  if (!out.verbs.empty()) out.verbs.push_back(4);
  return out;
}

std::optional<Cmd> OutlineCmds::next() {
  if (verb >= verbs.size()) return std::nullopt;
  const uint8_t v = verbs[verb++];
  const uint64_t kind = v == 0   ? kMoveTo
                        : v == 1 ? kLineTo
                        : v == 2 ? kCubicTo
                        : v == 3 ? kQuadTo
                                 : kClose;
  const size_t needed = kind == kCubicTo ? 3 : kind == kQuadTo ? 2 : kind == kClose ? 0 : 1;
  if (points.size() / 2 - point < needed) {
    verb = verbs.size();
    return std::nullopt;
  }
  Cmd c{kind, {}, {}, {}};
  Point* slots[3] = {&c.p1, &c.p2, &c.p3};
  for (size_t k = 0; k < needed; ++k, ++point)
    *slots[k] = {double(points[2 * point]) * *scale, double(points[2 * point + 1]) * *scale};
  return c;
}

void DilatedPath::line_to(Point a) {
  // Both points at single precision, so that an edge whose ends share an x (or y) that is not
  // exact in 32 bits still reads as vertical (or horizontal).
  const Point to = single(a);
  // A piece of no length has no outward normal; offset as a vertical one it would cut a
  // notch into the outline (the line that closes a contour already back at its start).
  if (to == current) return;
  const int sx = sign_of(to.x - current.x), sy = sign_of(to.y - current.y);
  const float ox = k0 * float(sy);
  const float kx = k1 * float(sx);
  const float x = float(current.x), y = float(current.y);
  commands.push_back({pending, {double(x + ox), double(y - kx + k1)}, {}, {}});
  commands.push_back({kLineTo, {a.x + double(ox), a.y - double(kx) + double(k1)}, {}, {}});
  pending = kLineTo;
  current = to;
}

void DilatedPath::curve_to(Point p0, Point p1, Point p2, Point p3) {
  std::vector<Cubic> pieces;
  for (const Cubic& along_x : roots({p0, p1, p2, p3}, 0))
    for (const Cubic& piece : roots(along_x, 1))
      pieces.push_back(piece);
  for (const Cubic& q : pieces) {
    const Point to = single(q.p3);
    // A sliver cut off at an extremum next to an end, shorter than single precision: no
    // direction, so no offset (see line_to).
    if (to == current) continue;
    const int sx = sign_of(to.x - current.x), sy = sign_of(to.y - current.y);
    const float ox = k0 * float(sy);
    const float kx = k1 * float(sx);
    const float oy = k1 * float(1 - sx);
    const float x = float(current.x), y = float(current.y);
    commands.push_back({pending, {double(x + ox), double(y - kx + k1)}, {}, {}});
    const Point o{double(ox), double(oy)};
    commands.push_back({kCubicTo,
                        {q.p1.x + o.x, q.p1.y + o.y},
                        {q.p2.x + o.x, q.p2.y + o.y},
                        {q.p3.x + o.x, q.p3.y + o.y}});
    pending = kLineTo;
    current = to;
  }
}

std::vector<Cubic> roots(const Cubic& curve, int axis) {
  const double P0 = coord(curve.p0, axis), P1 = coord(curve.p1, axis), P2 = coord(curve.p2, axis),
               P3 = coord(curve.p3, axis);
  const double a = std::fma(3.0, P1 - P2, P3 - P0);
  const double b = 2.0 * std::fma(-2.0, P1, P0 + P2);
  const double c = P1 - P0;
  double found[2];
  int count = 0;
  if (a == 0) {
    if (b != 0) found[count++] = -c / b;
  } else {
    const double disc = std::fma(b, b, -4.0 * a * c);
    if (disc >= 0) {
      // The sign of 0 taken as +1: with b = 0 both roots are still found.
      const double q = -(b + std::copysign(std::sqrt(disc), b < 0 ? -1.0 : 1.0)) / 2;
      found[count++] = q / a;
      found[count++] = c / q;
    }
  }
  std::vector<double> ts;
  for (int i = 0; i < count; ++i)
    if (std::isfinite(found[i]) && found[i] >= 1e-10 && found[i] <= 0.9999999999)
      ts.push_back(found[i]);
  std::sort(ts.begin(), ts.end());
  std::vector<double> kept;
  for (double t : ts)
    if (kept.empty() || t - kept.back() > 1e-12) kept.push_back(t);

  std::vector<Cubic> out;
  Cubic rest = curve;
  double done = 0;
  for (double t : kept) {
    auto [head, tail] = split(rest, (t - done) / (1 - done));
    out.push_back(head);
    rest = tail;
    done = t;
  }
  out.push_back(rest);
  return out;
}

double signed_area(std::span<const Cmd> path) {
  double area = 0;
  Point start, at;
  bool open = false;
  auto close = [&] {
    if (open && !(at == start)) area += cubic_area(line(at, start));
    open = false;
  };
  for (const Cmd& c : path) {
    switch (c.kind) {
      case kMoveTo:
        close();
        start = at = c.p1;
        open = true;
        break;
      case kLineTo:
        area += cubic_area(line(at, c.p1));
        at = c.p1;
        break;
      case kQuadTo:
        area += cubic_area(raise(at, c.p1, c.p2));
        at = c.p2;
        break;
      case kCubicTo:
        area += cubic_area({at, c.p1, c.p2, c.p3});
        at = c.p3;
        break;
      default:
        close();
        at = start;
        break;
    }
  }
  close();
  return area;
}

std::vector<Cmd> glyph_path(const GlyphRequest& request, const Settings& settings) {
  const ScalerOutline outline = scaler_outline(*request.face, request.glyph);
  const double scale = outline.units_per_em > 0 ? request.size / outline.units_per_em : 0;
  std::vector<Cmd> path;
  path.reserve(4);
  OutlineCmds cmds{outline.verbs, outline.points, 0, 0, &scale};
  while (auto c = cmds.next())
    path.push_back(*c);
  if ((settings.flags & 1) == 0) return path;

  DilatedPath d;
  d.k0 = d.k1 = float(request.dilation);
  if (signed_area(path) < 0) path = reversed(path);
  auto close = [&] {
    d.line_to(d.contour_start);
    d.commands.push_back({kClose, {}, {}, {}});
    d.pending = kMoveTo;
  };
  for (const Cmd& c : path) {
    switch (c.kind) {
      case kMoveTo:
        if (d.pending == kLineTo) close();
        d.current = d.contour_start = single(c.p1);
        break;
      case kLineTo:
        d.line_to(c.p1);
        break;
      case kQuadTo: {
        const Cubic q = raise(d.current, c.p1, c.p2);
        d.curve_to(q.p0, q.p1, q.p2, q.p3);
        break;
      }
      case kCubicTo:
        d.curve_to(d.current, c.p1, c.p2, c.p3);
        break;
      default:
        close();
        break;
    }
  }
  if (d.pending == kLineTo) close();
  return std::move(d.commands);
}

}  // namespace quon::text::smoothing
