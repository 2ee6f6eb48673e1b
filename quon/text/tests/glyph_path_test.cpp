// Glyph outline paths: the pull conversion of scaler outlines, the dilating builders, monotone
// splitting, and real glyphs of DejaVu Sans and Inter: closed contours, monotone pieces and a
// dilated outline that contains the original.
#include "quon/text/glyph_path.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cmath>

#include "quon/text/tests/text_fixture.h"

namespace quon::text::smoothing {
namespace {

using namespace quon::text::testing;

TEST(OutlineCmds, ConvertsVerbsAndStopsWhenPointsRunOut) {
  const std::vector<uint8_t> verbs = {0, 1, 3, 2, 9, 1, 2};
  const std::vector<float> points = {0, 0, 10, 0, 10, 5, 0, 5, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
  double scale = 0.5;
  OutlineCmds cmds{verbs, points, 0, 0, &scale};
  std::vector<Cmd> out;
  while (auto c = cmds.next())
    out.push_back(*c);
  // move, line, quadratic (2 points), cubic (3 points), close (none), line; the last cubic
  // needs three points and finds none.
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0].kind, kMoveTo);
  EXPECT_EQ(out[1].p1, (Point{5, 0}));
  EXPECT_EQ(out[2].kind, kQuadTo);
  EXPECT_EQ(out[2].p2, (Point{0, 2.5}));
  EXPECT_EQ(out[3].kind, kCubicTo);
  EXPECT_EQ(out[3].p3, (Point{1.5, 1.5}));
  EXPECT_EQ(out[4].kind, kClose);
  EXPECT_EQ(out[5].p1, (Point{2, 2}));
  EXPECT_FALSE(cmds.next());
}

DilatedPath at(Point p, float k) {
  DilatedPath d;
  d.k0 = d.k1 = k;
  d.current = d.contour_start = p;
  return d;
}

TEST(DilatedPath, LinesMoveToTheBoxCornerAlongTheirOutwardNormal) {
  struct Case {
    Point to;
    Point offset;
  };
  const float k = 0.5f;
  const Case cases[] = {
      {{10, 0}, {0, 0}},        // right: unmoved
      {{-10, 0}, {0, 1}},       // left: up by 2k
      {{0, 10}, {0.5, 0.5}},    // up: right by k and up by k
      {{0, -10}, {-0.5, 0.5}},  // down: left by k and up by k
  };
  for (const Case& c : cases) {
    DilatedPath d = at({0, 0}, k);
    d.line_to(c.to);
    ASSERT_EQ(d.commands.size(), 2u);
    EXPECT_EQ(d.commands[0].kind, kMoveTo);
    EXPECT_EQ(d.commands[0].p1, c.offset);
    EXPECT_EQ(d.commands[1].p1, (Point{c.to.x + c.offset.x, c.to.y + c.offset.y}));
  }
  DilatedPath d = at({0, 0}, k);
  d.line_to({10, 0});
  d.line_to({10, 10});
  EXPECT_EQ(d.commands[2].kind, kLineTo) << "later pieces join from the previous end";
  EXPECT_EQ(d.commands[2].p1, (Point{10.5, 0.5}));
  d.line_to({10, 10});
  EXPECT_EQ(d.commands.size(), 4u) << "a piece of no length adds nothing";
}

TEST(DilatedPath, AVerticalEdgeAtAnInexactXStaysVertical) {
  // 0.1 is not exact in 32 bits: the current point holds it rounded, the next one does not.
  DilatedPath d = at({double(0.1f), 0}, 0.25f);
  d.line_to({0.1, 10});
  EXPECT_EQ(d.commands[0].p1.x, double(0.1f + 0.25f)) << "moved right as a piece going up";
  EXPECT_EQ(d.commands[0].p1.y, 0.25);
}

TEST(Roots, SplitsOnlyAtInteriorExtrema) {
  struct Case {
    const char* name;
    Cubic curve;
    int axis;
    size_t pieces;
  };
  const Case cases[] = {
      {"straight", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 0, 1},
      {"extremum at t = 0", {{0, 0}, {0, 1}, {1, 2}, {3, 3}}, 0, 1},
      {"extremum at t = 1", {{0, 0}, {2, 1}, {3, 2}, {3, 3}}, 0, 1},
      {"double root: split once", {{0, 0}, {1, 1}, {0, 2}, {1, 3}}, 0, 2},
      {"one bump", {{0, 0}, {4, 1}, {4, 2}, {0, 3}}, 0, 2},
      {"symmetric derivative", {{0, 0}, {1, 1}, {2, 2}, {0, 3}}, 0, 2},
      {"s-curve", {{0, 0}, {3, 1}, {-2, 2}, {1, 3}}, 0, 3},
  };
  for (const Case& c : cases) {
    const auto pieces = roots(c.curve, c.axis);
    EXPECT_EQ(pieces.size(), c.pieces) << c.name;
    EXPECT_EQ(pieces.front().p0, c.curve.p0) << c.name;
    EXPECT_EQ(pieces.back().p3, c.curve.p3) << c.name;
    for (size_t i = 1; i < pieces.size(); ++i)
      EXPECT_EQ(pieces[i].p0, pieces[i - 1].p3) << c.name;
  }
}

TEST(Roots, ASymmetricDerivativeIsStillSplitAtItsExtremum) {
  const Cubic bump{{0, 0}, {1, 1}, {1, 2}, {0, 3}};  // b = 0, a < 0: one extremum at 1/2
  ASSERT_EQ(roots(bump, 0).size(), 2u);
  EXPECT_NEAR(roots(bump, 0)[0].p3.x, 0.75, 1e-12);
}

TEST(DilatedPath, ACurveWithExtremaInXAndYIsWrittenAsThreePieces) {
  DilatedPath d = at({0, 0}, 0.5f);
  d.curve_to({0, 0}, {10, 0}, {10, 10}, {20, 20});  // no x extremum, y none either
  EXPECT_EQ(d.commands.size(), 2u);
  DilatedPath e = at({0, 0}, 0.5f);
  e.curve_to({0, 0}, {10, -5}, {10, 10}, {0, 15});  // one x extremum, one y extremum
  ASSERT_EQ(e.commands.size(), 6u);
  EXPECT_EQ(e.commands[0].kind, kMoveTo);
  for (int i : {1, 3, 5})
    EXPECT_EQ(e.commands[size_t(i)].kind, kCubicTo);
  for (int i : {2, 4})
    EXPECT_EQ(e.commands[size_t(i)].kind, kLineTo);
}

// Points along a path's pieces, flattened into closed polygons.
std::vector<std::vector<Point>> polygons(const std::vector<Cmd>& path) {
  std::vector<std::vector<Point>> out;
  Point at;
  for (const Cmd& c : path) {
    auto sample = [&](Point p0, Point p1, Point p2, Point p3) {
      for (int i = 1; i <= 64; ++i) {
        const double t = i / 64.0, u = 1 - t;
        out.back().push_back(
            {u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
             u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
      }
    };
    switch (c.kind) {
      case kMoveTo:
        out.push_back({c.p1});
        at = c.p1;
        break;
      case kLineTo:
        out.back().push_back(c.p1);
        at = c.p1;
        break;
      case kQuadTo:
        sample(at, {at.x + 2.0 / 3 * (c.p1.x - at.x), at.y + 2.0 / 3 * (c.p1.y - at.y)},
               {c.p2.x + 2.0 / 3 * (c.p1.x - c.p2.x), c.p2.y + 2.0 / 3 * (c.p1.y - c.p2.y)}, c.p2);
        at = c.p2;
        break;
      case kCubicTo:
        sample(at, c.p1, c.p2, c.p3);
        at = c.p3;
        break;
      default:
        break;
    }
  }
  return out;
}

int winding(const std::vector<std::vector<Point>>& polys, Point p) {
  int w = 0;
  for (const auto& poly : polys) {
    for (size_t i = 0; i < poly.size(); ++i) {
      const Point a = poly[i], b = poly[(i + 1) % poly.size()];
      const double cross = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
      if (a.y <= p.y && b.y > p.y && cross > 0) ++w;
      if (a.y > p.y && b.y <= p.y && cross < 0) --w;
    }
  }
  return w;
}

bool monotone(const std::vector<double>& v) {
  bool up = true, down = true;
  for (size_t i = 1; i < v.size(); ++i) {
    // A piece starts from the previous end held at single precision.
    up &= v[i] >= v[i - 1] - 2e-6;
    down &= v[i] <= v[i - 1] + 2e-6;
  }
  return up || down;
}

class GlyphPaths : public ::testing::TestWithParam<std::string> {};

TEST_P(GlyphPaths, DilatedOutlinesAreClosedMonotoneAndContainTheOriginal) {
  FontCollection fonts(CollectionOptions{false});
  ASSERT_TRUE(fonts.add_file(font_file(GetParam())));
  const FontFace& face = fonts.face(0);
  for (char32_t ch : std::u32string(U"OoSs8@&gQaBe%R")) {
    SCOPED_TRACE(::testing::Message() << GetParam() << " U+" << std::hex << uint32_t(ch));
    GlyphRequest req{&face, FT_Get_Char_Index(face.ft(), ch), 24, 0.4};
    const auto plain = glyph_path(req, {});
    const auto dilated = glyph_path(req, {1});
    ASSERT_FALSE(plain.empty());

    // Every contour ends with a close; every curve piece is monotone in x and in y.
    bool open = false;
    Point at;
    for (const Cmd& c : dilated) {
      if (c.kind == kMoveTo) {
        EXPECT_FALSE(open) << "a contour left open";
        open = true;
      }
      if (c.kind == kClose) open = false;
      if (c.kind == kCubicTo) {
        std::vector<double> xs, ys;
        for (int i = 0; i <= 64; ++i) {
          const double t = i / 64.0, u = 1 - t;
          xs.push_back(u * u * u * at.x + 3 * u * u * t * c.p1.x + 3 * u * t * t * c.p2.x +
                       t * t * t * c.p3.x);
          ys.push_back(u * u * u * at.y + 3 * u * u * t * c.p1.y + 3 * u * t * t * c.p2.y +
                       t * t * t * c.p3.y);
        }
        EXPECT_TRUE(monotone(xs) && monotone(ys))
            << at.x << "," << at.y << " " << c.p1.x << "," << c.p1.y << " " << c.p2.x << ","
            << c.p2.y << " " << c.p3.x << "," << c.p3.y;
      }
      at = c.kind == kLineTo || c.kind == kMoveTo ? c.p1 : c.kind == kCubicTo ? c.p3 : at;
    }
    EXPECT_FALSE(open);
    EXPECT_GE(signed_area(dilated), signed_area(plain) * (signed_area(plain) < 0 ? -1 : 1));

    // Every grid point inside the original is inside the dilated outline.
    const auto original = polygons(plain), grown = polygons(dilated);
    int inside = 0;
    for (double y = -8; y < 26; y += 0.37)
      for (double x = -2; x < 26; x += 0.37) {
        // Well inside the original, away from where its pieces were sampled differently.
        bool deep = true;
        for (auto [dx, dy] :
             {std::pair{0.0, 0.0}, {0.08, 0.0}, {-0.08, 0.0}, {0.0, 0.08}, {0.0, -0.08}})
          deep &= winding(original, {x + dx, y + dy}) != 0;
        if (!deep) continue;
        ++inside;
        EXPECT_NE(winding(grown, {x, y}), 0) << x << ", " << y;
      }
    EXPECT_GT(inside, 20);
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, GlyphPaths, ::testing::Values(kDejaVu, kInter));

}  // namespace
}  // namespace quon::text::smoothing
