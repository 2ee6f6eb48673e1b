// Shape building, trimming for drawing-on animations, and the ear-clipping fill triangulation.
#include "quon/element/shape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quon::element {

namespace {

float distance(Point a, Point b) {
  return std::hypot(b[0] - a[0], b[1] - a[1]);
}

Point lerp(Point a, Point b, float f) {
  return {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f};
}

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

float fraction(float along, float segment) {
  return segment > 0.0f ? clamp01(along / segment) : 0.0f;
}

// The part of a stroke from s to e along it (both relative to the stroke's start); absent when
// fewer than two points remain.
std::optional<Piece> partial_stroke(const Piece& stroke, float s, float e) {
  std::vector<Point> pts = stroke.points;
  if (stroke.closed && !pts.empty()) pts.push_back(pts.front());
  std::vector<Point> placed;
  float acc = 0.0f;
  bool started = false;
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const Point a = pts[i], b = pts[i + 1];
    const float sl = distance(a, b);
    if (!started) {
      if (!(acc + sl > s)) {
        acc += sl;
        continue;
      }
      placed.push_back(lerp(a, b, fraction(s - acc, sl)));
      started = true;
    }
    if (e <= acc + sl) {
      placed.push_back(lerp(a, b, fraction(e - acc, sl)));
      break;
    }
    placed.push_back(b);
    acc += sl;
  }
  if (placed.size() < 2) return std::nullopt;
  Piece out = stroke;
  out.points = std::move(placed);
  out.closed = false;
  return out;
}

double cross(Point o, Point a, Point b) {
  return (double(a[0]) - o[0]) * (double(b[1]) - o[1]) -
         (double(a[1]) - o[1]) * (double(b[0]) - o[0]);
}

}  // namespace

float Piece::length() const {
  if (kind == Kind::Fill) return 0.0f;
  float total = 0.0f;
  for (size_t i = 1; i < points.size(); ++i)
    total += distance(points[i - 1], points[i]);
  if (closed && points.size() > 2) total += distance(points.back(), points.front());
  return total;
}

Shape Shape::line(Point from, Point to, bool closed, Color colour, float width) && {
  if (!(width > 0.0f)) return std::move(*this);
  pieces.push_back(Piece{Piece::Kind::Stroke, {from, to}, colour, width, closed, 0});
  return std::move(*this);
}

Shape Shape::fill(std::vector<Point> polygon, Color colour) && {
  pieces.push_back(Piece{Piece::Kind::Fill, std::move(polygon), colour, 0, false, 0});
  return std::move(*this);
}

Shape Shape::drawn(float progress) const {
  return trimmed(0.0f, std::isnan(progress) ? 1.0f : progress);
}

Shape Shape::trimmed(float from, float to) const {
  from = std::isnan(from) ? 0.0f : clamp01(from);
  to = std::isnan(to) ? 1.0f : clamp01(to);
  if (from <= 0.0f && to >= 1.0f) return *this;

  float total = 0.0f;
  for (const Piece& p : pieces)
    total += p.length();
  const float start = from * total, end = to * total;

  Shape out;
  out.paint_key = paint_key;
  out.paint_flags = paint_flags;
  float m = 0.0f;
  for (const Piece& p : pieces) {
    if (p.kind == Piece::Kind::Fill) {
      // A fill fades in while the trimmed end runs over the last 8 units of stroke before it.
      float t;
      if (total <= 0.0f) {
        t = to;
      } else if (m <= 0.0f) {
        t = 1.0f;
      } else {
        const float v = std::min(m, 8.0f);
        t = clamp01((end - (m - v)) / v);
      }
      if (t <= 0.0f) continue;
      Piece kept = p;
      kept.colour.a *= t;
      out.pieces.push_back(std::move(kept));
      continue;
    }
    const float o = p.length();
    const float s = std::max(start, m), e = std::min(end, m + o);
    if (s <= m && e >= m + o) {
      out.pieces.push_back(p);
    } else if (s < e) {
      if (auto part = partial_stroke(p, s - m, e - m)) out.pieces.push_back(std::move(*part));
    }
    m += o;
  }
  return out;
}

bool Shape::overlaps() const {
  int64_t count = 0;
  for (const Piece& p : pieces) {
    if (p.kind == Piece::Kind::Fill)
      count += 1;
    else
      count += p.closed ? int64_t(p.points.size()) : int64_t(p.points.size()) - 1;
  }
  return count > 1;
}

namespace {

// Ear clipping of one outline given as indices into `points`. Outline bits follow the loop's own
// order, which is the input order unless the polygon was split at a repeated point.
void clip_loop(const std::vector<Point>& points, const std::vector<uint64_t>& loop,
               std::vector<Triangle>& out) {
  const size_t n = loop.size();
  if (n <= 2) return;

  double area2 = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const Point a = points[loop[i]], b = points[loop[(i + 1) % n]];
    area2 += double(a[0]) * b[1] - double(a[1]) * b[0];
  }
  const bool positive = area2 > 0.0;

  // Positions in the loop, so that neighbours are told apart from the point values.
  auto neighbours = [n](size_t a, size_t b) {
    const size_t d = a > b ? a - b : b - a;
    return d == 1 || d == n - 1;
  };
  auto emit = [&](size_t a, size_t b, size_t c) {
    const uint32_t bits = uint32_t(neighbours(a, b)) | uint32_t(neighbours(b, c)) << 1 |
                          uint32_t(neighbours(c, a)) << 2;
    out.push_back(Triangle{{loop[a], loop[b], loop[c]}, bits});
  };
  // Inside or on the triangle, for the polygon's orientation.
  auto covers = [&](Point a, Point b, Point c, Point p) {
    const double e0 = cross(a, b, p), e1 = cross(b, c, p), e2 = cross(c, a, p);
    return positive ? (e0 >= 0 && e1 >= 0 && e2 >= 0) : (e0 <= 0 && e1 <= 0 && e2 <= 0);
  };

  std::vector<size_t> rem(n);
  for (size_t i = 0; i < n; ++i)
    rem[i] = i;
  size_t d = 0, failures = 0;
  while (rem.size() > 3) {
    const size_t k = rem.size();
    const size_t ip = (d + k - 1) % k, in = (d + 1) % k;
    const size_t prev = rem[ip], cur = rem[d], next = rem[in];
    const Point a = points[loop[prev]], b = points[loop[cur]], c = points[loop[next]];
    const double e = cross(a, b, c);
    bool ear = positive ? e > 0 : e < 0;
    for (size_t j = 0; ear && j < k; ++j) {
      if (j == ip || j == d || j == in) continue;
      if (covers(a, b, c, points[loop[rem[j]]])) ear = false;
    }
    if (ear) {
      emit(prev, cur, next);
      rem.erase(rem.begin() + ptrdiff_t(d));
      failures = 0;
      d %= rem.size();
      continue;
    }
    if (failures >= k && e == 0.0) {
      rem.erase(rem.begin() + ptrdiff_t(d));
      d %= rem.size();
      continue;
    }
    if (++failures > 2 * k) {
      for (size_t i = 2; i < k; ++i)
        emit(rem[0], rem[i - 1], rem[i]);
      return;
    }
    d = (d + 1) % k;
  }
  emit(rem[0], rem[1], rem[2]);
}

// An outline that passes through the same point twice is two loops joined there; each loop is
// clipped on its own. (Clipped as one, the repeated point lies on every candidate ear, no ear
// is found and the fan that follows paints outside the polygon.)
void split_and_clip(const std::vector<Point>& points, std::vector<uint64_t> loop,
                    std::vector<Triangle>& out) {
  for (size_t i = 0; i < loop.size(); ++i) {
    for (size_t j = i + 1; j < loop.size(); ++j) {
      if (points[loop[i]] != points[loop[j]]) continue;
      std::vector<uint64_t> inner(loop.begin() + ptrdiff_t(i), loop.begin() + ptrdiff_t(j));
      std::vector<uint64_t> outer(loop.begin(), loop.begin() + ptrdiff_t(i));
      outer.insert(outer.end(), loop.begin() + ptrdiff_t(j), loop.end());
      split_and_clip(points, std::move(inner), out);
      split_and_clip(points, std::move(outer), out);
      return;
    }
  }
  clip_loop(points, loop, out);
}

}  // namespace

std::vector<Triangle> triangulate_fill(const std::vector<Point>& points) {
  std::vector<Triangle> out;
  if (points.size() <= 2) return out;
  std::vector<uint64_t> loop(points.size());
  for (size_t i = 0; i < loop.size(); ++i)
    loop[i] = i;
  split_and_clip(points, std::move(loop), out);
  return out;
}

}  // namespace quon::element
