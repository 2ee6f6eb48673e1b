// Cubic flattening: the polyline stays within the flatness bound of the curve, keeps its order
// and end point, stops at the depth cap, and treats a non-finite curve as one line.
#include "quon/runtime/flatten.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quon::runtime {
namespace {

using text::outline::PathCmd;
using text::outline::Point;

using Curve = std::array<Point, 4>;

// The curve in Bernstein form, evaluated directly rather than by halving.
Point bernstein(const Curve& c, double t) {
  const double u = 1 - t;
  const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
  return {b0 * c[0].x + b1 * c[1].x + b2 * c[2].x + b3 * c[3].x,
          b0 * c[0].y + b1 * c[1].y + b2 * c[2].y + b3 * c[3].y};
}

double segment_distance(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

std::vector<PathCmd> flatten(const Curve& c, uint32_t depth = 0) {
  std::vector<PathCmd> out;
  flatten_cubic(c, depth, out);
  return out;
}

TEST(FlattenCubic, StaysWithinTheFlatnessBoundOfAFineUniformSubdivision) {
  const Curve curves[] = {
      {{{0, 0}, {30, 80}, {70, -40}, {100, 20}}},
      {{{10, 10}, {-200, 300}, {400, 300}, {50, 5}}},         // a loop
      {{{0, 0}, {1000, 0}, {0, 1000}, {1000, 1000}}},         // a large S
      {{{5.5, 7.25}, {5.75, 7.5}, {6.0, 7.0}, {6.25, 7.5}}},  // already small
  };
  // Each piece's control polygon bends by at most 4/15 per axis, so a piece strays from its
  // chord by at most 3/4 of that per axis.
  const double bound = 0.75 * (4.0 / 15.0) * std::sqrt(2.0) + 1e-9;
  for (const Curve& c : curves) {
    const auto out = flatten(c);
    ASSERT_FALSE(out.empty());
    std::vector<Point> poly{c[0]};
    for (const PathCmd& cmd : out) {
      EXPECT_EQ(cmd.kind, text::outline::kLineTo);
      poly.push_back(cmd.p);
    }
    constexpr int kSamples = 20000;
    size_t seg = 0;
    for (int i = 0; i <= kSamples; ++i) {
      const Point p = bernstein(c, double(i) / kSamples);
      // Samples run along the curve, so the nearest segment never lies behind the last one.
      double best = std::numeric_limits<double>::infinity();
      size_t best_seg = seg;
      for (size_t k = seg; k + 1 < poly.size() && k < seg + 64; ++k) {
        const double d = segment_distance(p, poly[k], poly[k + 1]);
        if (d < best) best = d, best_seg = k;
      }
      seg = best_seg;
      ASSERT_LE(best, bound) << "sample " << i;
    }
    // Every vertex lies on the curve.
    for (const Point& v : poly) {
      double nearest = std::numeric_limits<double>::infinity();
      for (int i = 0; i <= kSamples; ++i) {
        const Point p = bernstein(c, double(i) / kSamples);
        nearest = std::min(nearest, std::hypot(p.x - v.x, p.y - v.y));
      }
      EXPECT_LT(nearest, 0.1);
    }
  }
}

TEST(FlattenCubic, EndsExactlyOnTheEndPointAndNeverRepeatsTheStart) {
  const Curve c{{{0.1, 0.2}, {33.3, 90.7}, {66.6, -50.1}, {100.3, 20.9}}};
  const auto out = flatten(c);
  ASSERT_GT(out.size(), 1u);
  EXPECT_EQ(out.back().p.x, 100.3);
  EXPECT_EQ(out.back().p.y, 20.9);
  EXPECT_FALSE(out.front().p.x == c[0].x && out.front().p.y == c[0].y);
}

TEST(FlattenCubic, FlatCurvesGiveOneLine) {
  const Curve cases[] = {
      {{{3, 4}, {3, 4}, {3, 4}, {3, 4}}},              // one point
      {{{0, 0}, {10, 5}, {20, 10}, {30, 15}}},         // evenly spaced on a line
      {{{0, 0}, {0.1, 0.13}, {0.2, 0.13}, {0.3, 0}}},  // bends only within the threshold
  };
  for (const Curve& c : cases) {
    const auto out = flatten(c);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].p.x, c[3].x);
    EXPECT_EQ(out[0].p.y, c[3].y);
  }
}

TEST(FlattenCubic, AStraightButUnevenCurveIsHalvedIntoCollinearPieces) {
  const auto out = flatten({{{0, 0}, {10, 0}, {10, 0}, {10, 0}}});
  ASSERT_GT(out.size(), 1u);
  double last = 0;
  for (const PathCmd& cmd : out) {
    EXPECT_EQ(cmd.p.y, 0);
    EXPECT_GE(cmd.p.x, last);
    last = cmd.p.x;
  }
  EXPECT_EQ(out.back().p.x, 10);
}

TEST(FlattenCubic, TheDepthCapStopsHalving) {
  const Curve wild{{{0, 0}, {1e6, -1e6}, {-1e6, 1e6}, {5, 5}}};
  EXPECT_EQ(flatten(wild, 23).size(), 1u);
  EXPECT_EQ(flatten(wild, 22).size(), 2u);
  EXPECT_EQ(flatten(wild, 21).size(), 4u);
}

TEST(FlattenCubic, ACurveWithANonFinitePointIsOneLineToItsEnd) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const Curve cases[] = {
      {{{0, 0}, {nan, 1}, {2, 2}, {3, 3}}},
      {{{0, 0}, {1, 1}, {2, -inf}, {3, 3}}},
      {{{inf, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {{{0, 0}, {1, 1}, {2, 2}, {nan, nan}}},
  };
  for (const Curve& c : cases) {
    const auto out = flatten(c);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::isnan(out[0].p.x), std::isnan(c[3].x));
    if (!std::isnan(c[3].x)) {
      EXPECT_EQ(out[0].p.x, c[3].x);
    }
  }
}

TEST(FlattenCubic, ServesTheGlyphOutlineFlattener) {
  using namespace text::outline;
  const std::vector<PathElement> path{
      {kMoveTo, {{1, 1}, {}, {}}},
      {kCubicTo, {{40, 90}, {80, -30}, {120.1, 10}}},
      {kClose, {}},
  };
  const auto out = text::outline::flatten(
      path, [](int depth, Point s, Point c1, Point c2, Point e, std::vector<PathCmd>& into) {
        flatten_cubic({s, c1, c2, e}, uint32_t(depth), into);
      });
  ASSERT_GT(out.size(), 3u);
  EXPECT_EQ(out.front().kind, kMoveTo);
  EXPECT_EQ(out.back().kind, kClose);
  EXPECT_EQ(out[out.size() - 2].kind, kLineTo);
  EXPECT_NEAR(out[out.size() - 2].p.x, 120.1, 1e-5);
}

}  // namespace
}  // namespace quon::runtime
