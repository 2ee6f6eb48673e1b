// Shapes: building, overlap, trimming lengths, and fill triangulation checked by area and
// by pairwise overlap of the triangles.
#include "quon/element/shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace quon {
namespace {

constexpr Color kInk{1, 1, 1, 1};

float stroke_length(const Shape& s) {
  float total = 0;
  for (const Piece& p : s.pieces)
    total += p.length();
  return total;
}

TEST(Shape, LineNeedsAPositiveWidth) {
  EXPECT_TRUE(Shape().line({0, 0}, {1, 1}, false, kInk, 0).pieces.empty());
  EXPECT_TRUE(Shape().line({0, 0}, {1, 1}, false, kInk, -1).pieces.empty());
  EXPECT_TRUE(Shape().line({0, 0}, {1, 1}, false, kInk, NAN).pieces.empty());
  const Shape s = Shape().line({0, 0}, {3, 4}, false, kInk, 2);
  ASSERT_EQ(s.pieces.size(), 1u);
  EXPECT_EQ(s.pieces[0].points, (std::vector<Point>{{0, 0}, {3, 4}}));
  EXPECT_EQ(s.pieces[0].length(), 5.0f);
}

TEST(Shape, LengthCountsTheClosingSegmentOnlyBeyondTwoPoints) {
  Piece tri{Piece::Kind::Stroke, {{0, 0}, {3, 0}, {3, 4}}, kInk, 1, true, 0};
  EXPECT_FLOAT_EQ(tri.length(), 12.0f);
  tri.closed = false;
  EXPECT_FLOAT_EQ(tri.length(), 7.0f);
  const Piece closed_pair{Piece::Kind::Stroke, {{0, 0}, {3, 4}}, kInk, 1, true, 0};
  EXPECT_FLOAT_EQ(closed_pair.length(), 5.0f);
  const Piece fill{Piece::Kind::Fill, {{0, 0}, {3, 0}, {3, 4}}, kInk, 0, false, 0};
  EXPECT_EQ(fill.length(), 0.0f);
}

TEST(Shape, OverlapsTable) {
  struct Case {
    const char* name;
    Shape shape;
    bool overlaps;
  };
  const Piece three{Piece::Kind::Stroke, {{0, 0}, {1, 0}, {1, 1}}, kInk, 1, false, 0};
  const Piece closed_two{Piece::Kind::Stroke, {{0, 0}, {1, 0}}, kInk, 1, true, 0};
  const Piece fill{Piece::Kind::Fill, {{0, 0}, {1, 0}, {1, 1}}, kInk, 0, false, 0};
  const Case cases[] = {
      {"empty", Shape(), false},
      {"one open line", Shape().line({0, 0}, {1, 0}, false, kInk, 1), false},
      {"two lines",
       Shape().line({0, 0}, {1, 0}, false, kInk, 1).line({0, 1}, {1, 1}, false, kInk, 1), true},
      {"three points", Shape{{three}}, true},
      {"closed two points", Shape{{closed_two}}, true},
      {"one fill", Shape{{fill}}, false},
      {"fill and line", Shape{{fill}}.line({0, 0}, {1, 0}, false, kInk, 1), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.shape.overlaps(), c.overlaps) << c.name;
}

TEST(Shape, TrimmingOneLineKeepsTheMiddle) {
  Shape s = Shape().line({0, 0}, {10, 0}, false, kInk, 1);
  s.paint_key = 42;
  s.paint_flags = 3;
  const Shape t = s.trimmed(0.25f, 0.75f);
  ASSERT_EQ(t.pieces.size(), 1u);
  EXPECT_EQ(t.pieces[0].points, (std::vector<Point>{{2.5f, 0}, {7.5f, 0}}));
  EXPECT_EQ(t.paint_key, 42u);
  EXPECT_EQ(t.paint_flags, 3u);
}

TEST(Shape, TrimmingKeepsWholePiecesAndDropsThoseOutside) {
  const Shape s =
      Shape().line({0, 0}, {10, 0}, false, kInk, 1).line({0, 5}, {10, 5}, false, kInk, 1);
  const Shape half = s.trimmed(0, 0.5f);
  ASSERT_EQ(half.pieces.size(), 1u);
  EXPECT_EQ(half.pieces[0], s.pieces[0]);
  const Shape back = s.trimmed(0.5f, 1);
  ASSERT_EQ(back.pieces.size(), 1u);
  EXPECT_EQ(back.pieces[0], s.pieces[1]);
  EXPECT_TRUE(s.trimmed(0.6f, 0.4f).pieces.empty());
}

TEST(Shape, TrimmedLengthIsTheRequestedShareOfAPolyline) {
  const Piece zigzag{
      Piece::Kind::Stroke, {{0, 0}, {3, 4}, {6, 0}, {9, 4}, {9, 9}}, kInk, 2, false, 7};
  const Shape s{{zigzag}};
  const float total = stroke_length(s);
  EXPECT_FLOAT_EQ(total, 20.0f);
  for (float from : {0.0f, 0.1f, 0.3f, 0.5f}) {
    for (float to : {0.2f, 0.55f, 0.8f, 1.0f}) {
      if (from >= to) continue;
      const Shape t = s.trimmed(from, to);
      ASSERT_EQ(t.pieces.size(), 1u) << from << " " << to;
      EXPECT_NEAR(stroke_length(t), (to - from) * total, 1e-4) << from << " " << to;
      EXPECT_EQ(t.pieces[0].width, 2.0f);
      EXPECT_EQ(t.pieces[0].extra, 7);
    }
  }
}

TEST(Shape, ClosedStrokeTrimmedPartlyIsOpenAndRunsBackTowardItsStart) {
  const Piece square{Piece::Kind::Stroke, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, kInk, 1, true, 0};
  const Shape t = Shape{{square}}.trimmed(0, 0.875f);
  ASSERT_EQ(t.pieces.size(), 1u);
  EXPECT_FALSE(t.pieces[0].closed);
  EXPECT_EQ(t.pieces[0].points, (std::vector<Point>{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5}}));
}

TEST(Shape, DrawnProgress) {
  const Piece fill_first{Piece::Kind::Fill, {{0, 0}, {1, 0}, {1, 1}}, {1, 0, 0, 1}, 0, false, 0};
  const Piece fill_late{Piece::Kind::Fill, {{0, 0}, {1, 0}, {1, 1}}, {0, 1, 0, 1}, 0, false, 0};
  Shape s{{fill_first}};
  s = std::move(s).line({0, 0}, {20, 0}, false, kInk, 1);
  s.pieces.push_back(fill_late);
  EXPECT_EQ(s.drawn(1), s);
  EXPECT_EQ(s.drawn(NAN), s);
  // At 0 only the fill before any stroke length remains.
  const Shape none = s.drawn(0);
  ASSERT_EQ(none.pieces.size(), 1u);
  EXPECT_EQ(none.pieces[0], fill_first);
  // The later fill fades in over the last 8 units of stroke before it.
  const Shape most = s.drawn(0.8f);  // end at 16 of 20: 4 of the last 8 units
  ASSERT_EQ(most.pieces.size(), 3u);
  EXPECT_FLOAT_EQ(most.pieces[2].colour.a, 0.5f);
  EXPECT_TRUE(s.drawn(0.6f).pieces.size() == 2u);  // end at 12: not yet inside the last 8
}

TEST(Shape, FillsOfAShapeWithoutStrokesFadeWithTheEnd) {
  const Piece fill{Piece::Kind::Fill, {{0, 0}, {1, 0}, {1, 1}}, {1, 0, 0, 1}, 0, false, 0};
  const Shape s{{fill}};
  const Shape t = s.trimmed(0, 0.25f);
  ASSERT_EQ(t.pieces.size(), 1u);
  EXPECT_FLOAT_EQ(t.pieces[0].colour.a, 0.25f);
  EXPECT_TRUE(s.trimmed(0, 0).pieces.empty());
}

// Triangulation checks.

double shoelace(const std::vector<Point>& p) {
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const Point u = p[i], v = p[(i + 1) % p.size()];
    a += double(u[0]) * v[1] - double(u[1]) * v[0];
  }
  return a / 2;
}

double tri_area(const std::vector<Point>& p, const Triangle& t) {
  const Point a = p[t.v[0]], b = p[t.v[1]], c = p[t.v[2]];
  return std::abs((double(b[0]) - a[0]) * (double(c[1]) - a[1]) -
                  (double(b[1]) - a[1]) * (double(c[0]) - a[0])) /
         2;
}

// Separating axes: two triangles overlap when no edge normal separates their projections by
// more than a rounding margin (touching along an edge or at a point is no overlap).
bool interiors_overlap(const std::array<Point, 3>& a, const std::array<Point, 3>& b) {
  for (const auto* t : {&a, &b}) {
    for (int i = 0; i < 3; ++i) {
      const Point p = (*t)[i], q = (*t)[(i + 1) % 3];
      const double nx = -(double(q[1]) - p[1]), ny = double(q[0]) - p[0];
      double amin = INFINITY, amax = -INFINITY, bmin = INFINITY, bmax = -INFINITY;
      for (const Point& v : a) {
        const double d = nx * v[0] + ny * v[1];
        amin = std::min(amin, d), amax = std::max(amax, d);
      }
      for (const Point& v : b) {
        const double d = nx * v[0] + ny * v[1];
        bmin = std::min(bmin, d), bmax = std::max(bmax, d);
      }
      const double eps = 1e-9 * (1 + std::abs(nx) + std::abs(ny));
      if (amax <= bmin + eps || bmax <= amin + eps) return false;
    }
  }
  return true;
}

void expect_tiles(const std::vector<Point>& p, const std::vector<Triangle>& tris,
                  const std::string& name) {
  double sum = 0;
  for (const Triangle& t : tris) {
    for (uint64_t v : t.v)
      ASSERT_LT(v, p.size()) << name;
    sum += tri_area(p, t);
  }
  EXPECT_NEAR(sum, std::abs(shoelace(p)), 1e-6 * (1 + std::abs(shoelace(p)))) << name;
  for (size_t i = 0; i < tris.size(); ++i) {
    for (size_t j = i + 1; j < tris.size(); ++j) {
      const auto corners = [&](const Triangle& t) {
        return std::array<Point, 3>{p[t.v[0]], p[t.v[1]], p[t.v[2]]};
      };
      if (tri_area(p, tris[i]) == 0 || tri_area(p, tris[j]) == 0) continue;
      EXPECT_FALSE(interiors_overlap(corners(tris[i]), corners(tris[j])))
          << name << ": triangles " << i << " and " << j;
    }
  }
}

// Each polygon edge is the outline edge of exactly one triangle.
size_t outline_edges(const std::vector<Triangle>& tris) {
  size_t count = 0;
  for (const Triangle& t : tris)
    count += size_t(std::popcount(t.outline));
  return count;
}

std::vector<Point> reversed(std::vector<Point> p) {
  std::reverse(p.begin(), p.end());
  return p;
}

TEST(Triangulate, SimplePolygonsAreTiledExactly) {
  struct Case {
    std::string name;
    std::vector<Point> points;
    size_t triangles;
  };
  const std::vector<Case> cases = {
      {"triangle", {{0, 0}, {4, 0}, {0, 3}}, 1},
      {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 2},
      {"convex hexagon", {{2, 0}, {4, 1}, {4, 3}, {2, 4}, {0, 3}, {0, 1}}, 4},
      {"concave L", {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}}, 4},
      {"concave arrow", {{0, 0}, {4, 2}, {0, 4}, {1, 2}}, 2},
      {"comb",
       {{0, 0},
        {5, 0},
        {5, 3},
        {4, 3},
        {4, 1},
        {3, 1},
        {3, 3},
        {2, 3},
        {2, 1},
        {1, 1},
        {1, 3},
        {0, 3}},
       10},
      // The midpoints of two edges are straight corners: they are clipped away or used.
      {"square with collinear midpoints", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {1, 2}, {0, 2}}, 4},
  };
  for (const Case& c : cases) {
    for (const auto& pts : {c.points, reversed(c.points)}) {
      const auto tris = triangulate_fill(pts);
      expect_tiles(pts, tris, c.name);
      EXPECT_EQ(tris.size(), c.triangles) << c.name;
      EXPECT_EQ(outline_edges(tris), pts.size()) << c.name;
    }
  }
}

TEST(Triangulate, SquareGivesTwoTrianglesWithTheirOutlineEdges) {
  const std::vector<Point> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const auto tris = triangulate_fill(square);
  ASSERT_EQ(tris.size(), 2u);
  // Each triangle has two polygon edges and the shared diagonal.
  for (const Triangle& t : tris)
    EXPECT_EQ(std::popcount(t.outline), 2);
  EXPECT_EQ(tris[0], (Triangle{{3, 0, 1}, 0b011}));
  EXPECT_EQ(tris[1], (Triangle{{1, 2, 3}, 0b011}));
  EXPECT_EQ(triangulate_fill(reversed(square)).size(), 2u);
}

TEST(Triangulate, StraightCornersLeaveNoFlatTriangleWhenEarsExist) {
  const std::vector<std::vector<Point>> polygons = {
      {{0, 0}, {1, 0}, {2, 0}, {1, 1}},
      {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}},
  };
  for (const auto& p : polygons) {
    const auto tris = triangulate_fill(p);
    expect_tiles(p, tris, "straight corners");
    for (const Triangle& t : tris)
      EXPECT_GT(tri_area(p, t), 0.0);
  }
}

TEST(Triangulate, SelfTouchingPolygonIsTiled) {
  // Two squares that meet at one corner, walked as one outline through that corner twice.
  const std::vector<Point> p{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}};
  for (const auto& pts : {p, reversed(p)}) {
    const auto tris = triangulate_fill(pts);
    expect_tiles(pts, tris, "self-touching");
    EXPECT_EQ(tris.size(), 4u);
    EXPECT_EQ(outline_edges(tris), pts.size());
  }
  // Three triangles in a row meeting at two points.
  const std::vector<Point> chain{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1},
                                 {2, 0}, {2, 1}, {1, 0}, {1, 1}};
  expect_tiles(chain, triangulate_fill(chain), "chain");
}

TEST(Triangulate, DegenerateInputs) {
  EXPECT_TRUE(triangulate_fill({}).empty());
  EXPECT_TRUE(triangulate_fill({{0, 0}}).empty());
  EXPECT_TRUE(triangulate_fill({{0, 0}, {1, 1}}).empty());
  // All on one line: no area to cover, and every triangle made is flat.
  const std::vector<Point> line{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
  for (const Triangle& t : triangulate_fill(line))
    EXPECT_EQ(tri_area(line, t), 0.0);
  // A repeated point does not break the tiling.
  const std::vector<Point> dup{{0, 0}, {2, 0}, {2, 0}, {2, 2}, {0, 2}};
  expect_tiles(dup, triangulate_fill(dup), "duplicate point");
}

TEST(Triangulate, SelfIntersectingPolygonEndsInTheFan) {
  // A bow tie: no ear is free of the other points, so what remains is emitted as a fan.
  const std::vector<Point> bow{{0, 0}, {2, 2}, {2, 0}, {0, 2}};
  const auto tris = triangulate_fill(bow);
  ASSERT_EQ(tris.size(), 2u);
  EXPECT_EQ(tris[0].v, (std::array<uint64_t, 3>{0, 1, 2}));
  EXPECT_EQ(tris[1].v, (std::array<uint64_t, 3>{0, 2, 3}));
}

TEST(Triangulate, RandomStarShapedPolygonsAreTiledExactly) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> radius(0.2f, 1.0f);
  for (int round = 0; round < 200; ++round) {
    const int n = 3 + round % 30;
    // Jittered even spacing keeps every gap below half a turn, so the outline is simple.
    std::uniform_real_distribution<float> jitter(0.0f, 0.9f);
    std::vector<float> angles(n);
    for (int i = 0; i < n; ++i)
      angles[i] = (float(i) + jitter(rng)) * 2 * 3.14159265f / float(n);
    std::vector<Point> p;
    for (float a : angles) {
      const float r = radius(rng) * 100;
      p.push_back({r * std::cos(a), r * std::sin(a)});
    }
    const auto tris = triangulate_fill(p);
    expect_tiles(p, tris, "star " + std::to_string(round));
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace quon
