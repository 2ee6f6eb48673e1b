// Glyph outline paths for glyph smoothing: the scaler's outline as path commands in points,
// the dilating builders that make every glyph slightly heavier by an axis-aligned box, and
// the splitting of cubic curves into pieces monotone along one axis.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quon/text/font_collection.h"

namespace quon::text::smoothing {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

enum CmdKind : uint64_t { kMoveTo = 0, kLineTo = 1, kQuadTo = 2, kCubicTo = 3, kClose = 4 };

// Move-to and line-to use p1; quadratic-to p1 (control) and p2; cubic-to p1, p2 and p3.
struct Cmd {
  uint64_t kind = kMoveTo;
  Point p1, p2, p3;
};

struct Cubic {
  Point p0, p1, p2, p3;
};

// A glyph's outline as the scaler gives it, in font units (y up). Verbs: 0 move-to, 1 line-to,
// 2 cubic-to, 3 quadratic-to, anything else close.
struct ScalerOutline {
  std::vector<uint8_t> verbs;
  std::vector<float> points;  // x, y pairs
  double units_per_em = 0;
};
// Empty when the glyph has no outline.
ScalerOutline scaler_outline(const FontFace& face, uint32_t glyph);

// Pulls commands out of a scaler outline, each point times the scale (read at every step).
struct OutlineCmds {
  std::span<const uint8_t> verbs;
  std::span<const float> points;
  size_t verb = 0;
  size_t point = 0;  // in points, not floats
  const double* scale = nullptr;

  std::optional<Cmd> next();
};

// Writes a path dilated by the box [-k0, k0] x [0, 2 k1]: every straight or monotone piece is
// moved to the box corner furthest along its outward normal, and consecutive pieces are
// joined by straight segments. The path must have a non-negative signed area.
struct DilatedPath {
  std::vector<Cmd> commands;
  Point current;  // held at single precision
  Point contour_start;
  float k0 = 0, k1 = 0;
  uint8_t pending = kMoveTo;

  void line_to(Point a);
  void curve_to(Point p0, Point p1, Point p2, Point p3);
};

// The curve cut at its interior extrema along axis 0 (x) or 1 (y), in parameter order.
std::vector<Cubic> roots(const Cubic& curve, int axis);

struct GlyphRequest {
  const FontFace* face = nullptr;
  uint32_t glyph = 0;
  double size = 0;      // points
  double dilation = 0;  // points
};

struct Settings {
  uint64_t flags = 0;  // bit 0: dilate
};

// The glyph's path in points: the outline as it is, or dilated when bit 0 of the flags is set.
std::vector<Cmd> glyph_path(const GlyphRequest& request, const Settings& settings);

// The signed area of the path, each contour closed to its start; positive counter-clockwise
// with y up.
double signed_area(std::span<const Cmd> path);

}  // namespace quon::text::smoothing
