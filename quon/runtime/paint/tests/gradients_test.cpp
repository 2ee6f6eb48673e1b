// Gradient fills: the vertical gradient with the fill folded in, and stop gradients whose
// segments partition the box, with radial segments cut down to their ellipse.
#include "quon/runtime/paint/gradients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "quon/runtime/paint/print.h"
#include "quon/runtime/paint/tests/text_golden.h"

namespace quon::runtime::paint::gradients {
namespace {

using A = std::array<float, 4>;

Target box(float w, float h, float radius = 0, float scale = 1) {
  Target t;
  t.rect = {10, 20, w, h};
  t.signed_radii = {radius, radius, radius, radius};
  t.scale = scale;
  return t;
}

std::vector<GradientStop> stops(std::initializer_list<float> at) {
  std::vector<GradientStop> out;
  float hue = 0;
  for (float t : at) {
    out.push_back({t, Color{hue, 1 - hue, 0.5f, 1}});
    hue += 1.0f / float(at.size());
  }
  return out;
}

const GradientKind kRadialCentre{0, {0.5f, 0.5f, 50, 50}};

TEST(StopGradients, SegmentsOpenTheirInnerBoundaries) {
  struct Case {
    std::vector<float> at;
    std::vector<std::pair<float, float>> bounds;  // params.x, params.w per record
  };
  const Case cases[] = {
      {{0.5f}, {}},
      {{0.2f, 0.8f}, {{0.2f, 0.8f}}},
      {{0, 0.4f, 1}, {{0, 2.4f}, {2.4f, 1}}},
      {{0, 0.25f, 0.5f, 1}, {{0, 2.25f}, {2.25f, 2.5f}, {2.5f, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<GradientStop> s;
    for (float t : c.at)
      s.push_back({t, Color{1, 0, 0, 1}});
    std::vector<Instance> list;
    push_stops(list, box(100, 50), s, {GradientKind::kLinear, {0}});
    ASSERT_EQ(list.size(), c.bounds.size());
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_FLOAT_EQ(list[i].params[0], c.bounds[i].first) << i;
      EXPECT_FLOAT_EQ(list[i].params[3], c.bounds[i].second) << i;
      EXPECT_EQ(list[i].kind(), kGradientStop);
    }
  }
}

TEST(StopGradients, AngledDirectionRunsAcrossTheBox) {
  struct Case {
    float angle, w, h;
    float ux, uy;
  };
  const float q = std::numbers::pi_v<float> / 4;
  const Case cases[] = {
      {0, 100, 50, 0, -0.02f},
      {q, 100, 100, 0.005f, -0.005f},
      {2 * q, 100, 50, 0.01f, 0},
  };
  for (const Case& c : cases) {
    std::vector<Instance> list;
    push_stops(list, box(c.w, c.h), stops({0, 1}), {GradientKind::kLinear, {c.angle}});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NEAR(list[0].uv[0], c.ux, 1e-6);
    EXPECT_NEAR(list[0].uv[1], c.uy, 1e-6);
    EXPECT_EQ(list[0].rect, (A{10, 20, c.w, c.h}));
  }
}

TEST(StopGradients, InnerRadialSegmentsCoverOnlyTheirEllipse) {
  std::vector<Instance> list;
  push_stops(list, box(200, 200, 0, 2), stops({0, 0.5f, 1}), kRadialCentre);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].rect, (A{10 + 49, 20 + 49, 102, 102}));
  EXPECT_EQ(list[0].uv, (A{51, 51, 100, 100}));
  EXPECT_EQ(list[1].rect, (A{10, 20, 200, 200}));
  EXPECT_EQ(list[1].uv, (A{100, 100, 100, 100}));
}

TEST(StopGradients, AQuadReachingIntoARoundedCornerTakesTheCorner) {
  // Centre near the top-left corner: the inner quad starts at (10, 5), inside the corner zone.
  std::vector<Instance> list;
  push_stops(list, box(200, 200, 20), stops({0, 0.5f, 1}), {0, {0.2f, 0.15f, 50, 50}});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].rect[0], 10);
  EXPECT_EQ(list[0].rect[1], 20);
  EXPECT_EQ(list[0].radii, (A{20, 0, 0, 0}));
  // Continuous corners (negative radii) apply no corner rules.
  list.clear();
  push_stops(list, box(200, 200, -20), stops({0, 0.5f, 1}), {0, {0.2f, 0.15f, 50, 50}});
  EXPECT_EQ(list[0].rect, (A{10 + 14, 20 + 4, 52, 52}));
  EXPECT_EQ(list[0].radii, (A{0, 0, 0, 0}));
}

TEST(StopGradients, TransparentSegmentsAreSkippedWithoutClosingNeighbours) {
  auto s = stops({0, 0.3f, 0.6f, 1});
  s[1].color.a = 0;
  s[2].color.a = 0;
  std::vector<Instance> list;
  push_stops(list, box(100, 50), s, {GradientKind::kLinear, {0}});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_FLOAT_EQ(list[0].params[3], 2.3f);
  EXPECT_FLOAT_EQ(list[1].params[0], 2.6f);
}

TEST(VerticalGradient, FoldsAnOpaqueFillUnderATranslucentGroup) {
  Target t = box(100, 50);
  t.opacity = 0.6f;
  EXPECT_TRUE(folds_fill(false, 0.6f, 1));
  EXPECT_FALSE(folds_fill(true, 0.6f, 1));
  EXPECT_FALSE(folds_fill(false, 1, 1));
  EXPECT_FALSE(folds_fill(false, 0.6f, 0.9f));
  std::vector<Instance> list;
  push_vertical(list, t, {1, 0, 0, 0.5f}, {0, 0, 1, 0}, {1, 1, 1, 1}, true);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].kind(), kGradient);
  // (G + F (1 - G.a)) * o
  EXPECT_FLOAT_EQ(list[0].fill[0], (0.5f + 0.5f) * 0.6f);
  EXPECT_FLOAT_EQ(list[0].fill[1], 0.5f * 0.6f);
  EXPECT_FLOAT_EQ(list[0].fill[3], 0.6f);
  EXPECT_FLOAT_EQ(list[0].uv[0], 0.6f);
  EXPECT_FLOAT_EQ(list[0].uv[2], 0.6f);
  // Unfolded and invisible: nothing.
  list.clear();
  push_vertical(list, t, {1, 0, 0, 0}, {0, 0, 1, 0}, {1, 1, 1, 1}, false);
  EXPECT_TRUE(list.empty());
}

TEST(StopGradients, ManyStopsPrinted) {
  std::vector<Instance> list;
  push_stops(list, box(240, 160, 16, 2), stops({0, 0.15f, 0.3f, 0.5f, 0.7f, 0.85f, 1}),
             {0, {0.4f, 0.6f, 60, 40}});
  push_stops(list, box(240, 160, 16, 2), stops({0, 0.2f, 0.4f, 0.6f, 0.8f, 1}),
             {GradientKind::kLinear, {1.1f}});
  EXPECT_EQ(validate(list), std::vector<std::string>{});
  expect_golden("many_stop_gradients", print(list));
}

}  // namespace
}  // namespace quon::runtime::paint::gradients
