// Small vector drawings an element carries: strokes and fills, progressive drawing by trimming,
// and the ear-clipping triangulation of fills.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "quon/element/color.h"
#include "quon/element/vocabulary.h"

namespace quon::element {

using Point = std::array<float, 2>;

struct Piece {
  enum class Kind : uint8_t { Stroke = 0, Fill = 1 };
  Kind kind = Kind::Stroke;
  std::vector<Point> points;
  Color colour;
  float width = 0;      // strokes only
  bool closed = false;  // strokes only: a segment joins the last point back to the first
  uint8_t extra = 0;    // strokes only, kept as it is

  float length() const;
  friend bool operator==(const Piece&, const Piece&) = default;
};

struct Shape {
  std::vector<Piece> pieces;
  // Whole-shape values read by the paint step; every operation here carries them over.
  uint64_t paint_key = 0;
  uint32_t paint_flags = 0;

  // Appends a two-point stroke; a width that is not above 0 (NaN too) leaves the shape as it is.
  Shape line(Point from, Point to, bool closed, Color colour, float width) &&;
  Shape fill(std::vector<Point> polygon, Color colour) &&;
  // The first `progress` of the stroke length (NaN draws everything).
  Shape drawn(float progress) const;
  Shape trimmed(float from, float to) const;
  // Whether pieces can overlap, so the paint step draws the shape in an isolated layer.
  bool overlaps() const;

  friend bool operator==(const Shape&, const Shape&) = default;
};

struct Triangle {
  std::array<uint64_t, 3> v;
  // Bit 0: edge v0-v1 is a polygon edge; bit 1: v1-v2; bit 2: v2-v0.
  uint32_t outline = 0;
  friend bool operator==(const Triangle&, const Triangle&) = default;
};

// Ear clipping, with a fan of what remains when no ear can be found.
std::vector<Triangle> triangulate_fill(const std::vector<Point>& points);

}  // namespace quon::element
