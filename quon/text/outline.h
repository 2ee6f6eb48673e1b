// Glyph outlines as path elements, and the flattening of their curves into line points.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "quon/text/font_collection.h"

namespace quon::text::outline {

struct Point {
  double x = 0, y = 0;
};

// Kinds in this order: move-to (one point), line-to (one), quadratic-to (two), cubic-to
// (three), close (none).
enum Kind : uint8_t { kMoveTo = 0, kLineTo = 1, kQuadTo = 2, kCubicTo = 3, kClose = 4 };

struct PathElement {
  Kind kind = kMoveTo;
  Point p[3];
};

// A flattened path command: a kind and one point.
struct PathCmd {
  uint8_t kind = kLineTo;
  Point p;
};

// The outline of a glyph at a pixel size, y up from the baseline, in pixels; empty when the
// glyph has no outline.
std::vector<PathElement> glyph_outline(const FontFace& face, uint32_t glyph, float size_px);

// Appends line-to commands approximating the quadratic segment: accepted when depth > 22 or
// the squared second difference on both axes is at most 0.8², else split at its middle.
void flatten_quad(Point start, Point control, Point end, int depth, std::vector<PathCmd>& out);

// The cubic flattener the runtime provides: (depth, start, c1, c2, end, output).
using FlattenCubic = std::function<void(int depth, Point start, Point c1, Point c2, Point end,
                                        std::vector<PathCmd>&)>;

// The outline as move-to, line-to and close commands: quadratics through flatten_quad,
// cubics through `cubic` with their points rounded to single precision.
std::vector<PathCmd> flatten(const std::vector<PathElement>& path, const FlattenCubic& cubic);

}  // namespace quon::text::outline
