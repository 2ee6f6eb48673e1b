// The record as a data format: lane offsets, packed words, scope records and scope folding.
#include "quon/display/instance.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>

#include "quon/display/pack.h"

namespace quon::display {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Instance, LanesSitAtTheirVertexOffsets) {
  EXPECT_EQ(offsetof(Instance, rect), 0u);
  EXPECT_EQ(offsetof(Instance, radii), 16u);
  EXPECT_EQ(offsetof(Instance, fill), 32u);
  EXPECT_EQ(offsetof(Instance, border), 48u);
  EXPECT_EQ(offsetof(Instance, params), 64u);
  EXPECT_EQ(offsetof(Instance, uv), 80u);
  EXPECT_EQ(offsetof(Instance, clip), 96u);
  EXPECT_EQ(offsetof(Instance, fade), 112u);
}

TEST(Instance, EqualityIsByteForByte) {
  Instance a, b;
  EXPECT_EQ(a, b);
  b.fill[0] = -0.0f;
  EXPECT_NE(a, b);
  a.fill[0] = kNaN;
  b.fill[0] = kNaN;
  EXPECT_EQ(a, b);
}

TEST(Instance, KindReadsWholeNumbersOnly) {
  struct Case {
    float stored;
    uint8_t kind;
  };
  const Case cases[] = {{0, 0}, {8, 8}, {13, 13}, {2.5f, 255}, {14, 255}, {-1, 255}, {kNaN, 255}};
  for (const Case& c : cases) {
    Instance in;
    in.params[1] = c.stored;
    EXPECT_EQ(in.kind(), c.kind) << c.stored;
  }
}

TEST(PackClipRadii, LimitsAndCoarseSteps) {
  struct Case {
    std::array<float, 4> clip;
    std::array<float, 4> radii;
    uint32_t expected;
  };
  const Case cases[] = {
      {{0, 0, 300, 300}, {100, 0, 0, 0}, 0x70000032},
      {{0, 0, 1000, 1000}, {300, 10, 0, 0}, 0x700002FF},
      {{0, 0, 20, 40}, {30, 30, 30, 30}, 0x41200000},
      {{0, 0, 100, 10}, {9, 9, 9, 9}, std::bit_cast<uint32_t>(5.0f)},
      {{0, 0, 200, 200}, {4, 4, 4, 70}, 0x74608102},
      {{0, 0, 100, 100}, {-0.0f, 0, 0, 0}, 0},
      // An inverted clip has no room for corners.
      {{10, 10, 0, 0}, {5, 5, 5, 5}, 0},
      // A NaN corner counts no steps; infinite corners are limited by the clip.
      {{0, 0, 100, 100}, {kNaN, 4, 4, 4}, 0x61020400},
      {{0, 0, 100, 100}, {kInf, kInf, kInf, kInf}, 0x42480000},
      {{0, 0, 100, 100}, {-kInf, 0, 0, 0}, 0xE0000064},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pack_clip_radii(c.clip, c.radii), c.expected)
        << c.radii[0] << " " << c.radii[1] << " " << c.radii[2] << " " << c.radii[3];
  }
}

TEST(PackFade, OffsetsAndHalfWidths) {
  // Half-precision bits from numpy's float16 conversion.
  struct Case {
    std::array<float, 4> widths;
    std::array<float, 4> fade_rect, clip;
    std::array<uint32_t, 4> expected;
  };
  const Case cases[] = {
      {{8, 0, 0, 0}, {0, 0, 100, 100}, {4, 0, 100, 100}, {0x00004800, 0, 0x00000080, 0}},
      {{-6, 0, 0, 0}, {0, 0, 100, 100}, {0, 0, 100, 100}, {0x0000C600, 0, 0, 0}},
      {{0.1f, 3.14159f, 1e-7f, 100000},
       {0, 0, 100, 100},
       {0, 0, 100, 100},
       {0x42482E66, 0x7BFF0002, 0, 0}},
      // Right and bottom ramps start outside the clip; the bottom one is entirely passed.
      {{0, 0, 10, 4}, {0, 0, 100, 100}, {0, 0, 95, 90}, {0, 0x44004900, 0xFF800000, 0}},
      // A NaN width is a hard edge with no offset; an infinite one is limited, and a NaN
      // distance counts as none.
      {{kNaN, 0, 0, 0}, {0, 0, 100, 100}, {50, 0, 100, 100}, {0, 0, 0, 0}},
      {{kInf, -kInf, 0, 0}, {0, 0, 100, 100}, {0, 0, 100, 100}, {0xFBFF7BFF, 0, 0, 0}},
      {{4, 0, 0, 0}, {kNaN, 0, 100, 100}, {0, 0, 100, 100}, {0x4400, 0, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pack_fade(c.widths, c.fade_rect, c.clip), c.expected);
}

TEST(BeginLayer, WritesTheScopeRecord) {
  const Instance in = Instance::begin_layer({1, 2, 30, 40}, {0, 0, 100, 100}, {0.5f, 8, 12, true});
  Instance want;
  want.rect = {1, 2, 30, 40};
  want.fill = {0, 0, 0, 0.5f};
  want.params = {1, 8, 8, 0};
  want.clip = {0, 0, 100, 100};
  want.fade = {0, 0, 0, 0x41400000};
  EXPECT_EQ(in, want);
}

TEST(BeginLayer, LimitsOpacityAndBlur) {
  struct Case {
    float opacity, blur;
    float want_opacity, want_blur;
  };
  const Case cases[] = {
      {2, 100, 1, 64}, {-1, -3, 0, 0}, {kNaN, kNaN, 0, 0}, {0.25f, 64, 0.25f, 64}};
  for (const Case& c : cases) {
    const Instance in = Instance::begin_layer({}, kNoClip, {c.opacity, c.blur, 0, false});
    EXPECT_EQ(in.fill[3], c.want_opacity);
    EXPECT_EQ(in.params[2], c.want_blur);
  }
}

TEST(BeginLayer, TurnedScopeCarriesAngleAndPivot) {
  const Instance in = Instance::turned({0, 0, 10, 10}, kNoClip, 0.5f, 5, 6);
  EXPECT_EQ(in.kind(), kLayerBegin);
  EXPECT_EQ(in.fill[3], 1);
  EXPECT_EQ(in.border, (std::array<float, 4>{0, 0.5f, 5, 6}));
}

TEST(RoundClipCorners, PacksFromTheRecordsOwnClip) {
  Instance in;
  in.clip = {0, 0, 20, 40};
  in.fade = {1, 2, 3, 0};
  in.round_clip_corners({30, 30, 30, 30});
  EXPECT_EQ(in.fade, (std::array<uint32_t, 4>{1, 2, 3, 0x41200000}));
}

Instance rounded_rect(std::array<float, 4> fill) {
  Instance in;
  in.rect = {10, 10, 20, 20};
  in.fill = fill;
  in.border = {0.2f, 0.2f, 0.2f, 0.2f};
  in.params = {0, float(kRoundedRect), 0, 1};
  in.clip = kNoClip;
  return in;
}

Instance of_kind(Kind k) {
  Instance in = rounded_rect({1, 1, 1, 1});
  in.params[1] = float(k);
  return in;
}

// The scope's record, then the members; returns the list after end_layer.
struct Folded {
  std::vector<Instance> list;
  std::vector<SurfaceDraw> surfaces;
  std::vector<uint32_t> spring_ids;
};

Folded close(const Instance& scope, std::vector<Instance> members,
             std::vector<SurfaceDraw> draws = {}, std::vector<uint32_t> spring_ids = {}) {
  Folded f;
  f.list.push_back(rounded_rect({1, 0, 0, 1}));  // something underneath
  f.list.push_back(scope);
  for (auto& m : members)
    f.list.push_back(m);
  f.surfaces = std::move(draws);
  f.spring_ids = std::move(spring_ids);
  end_layer(f.list, f.surfaces, f.spring_ids, 1, 0);
  return f;
}

TEST(EndLayer, FoldsOrKeepsScopes) {
  const std::array<float, 4> clip{0, 0, 50, 50};
  LayerSpec half{0.5f, 0, 0, false};
  Instance clipped = rounded_rect({1, 1, 1, 1});
  clipped.clip = {5, 5, 15, 15};
  Instance turned = Instance::turned({0, 0, 50, 50}, clip, 0.3f, 25, 25);
  Instance cached = Instance::begin_layer({0, 0, 50, 50}, clip, {});
  cached.params[3] = 1;

  struct Case {
    const char* name;
    Instance scope;
    std::vector<Instance> members;
    bool folds;
  };
  const std::vector<Case> cases = {
      {"empty", Instance::begin_layer({0, 0, 50, 50}, clip, half), {}, true},
      {"empty with packed radii",
       Instance::begin_layer({0, 0, 50, 50}, clip, {1, 0, 6, false}),
       {},
       false},
      {"one plain record",
       Instance::begin_layer({0, 0, 50, 50}, clip, half),
       {rounded_rect({1, 1, 1, 1})},
       true},
      {"two records",
       Instance::begin_layer({0, 0, 50, 50}, clip, half),
       {rounded_rect({1, 1, 1, 1}), rounded_rect({1, 1, 1, 1})},
       false},
      {"blurred",
       Instance::begin_layer({0, 0, 50, 50}, clip, {1, 4, 0, false}),
       {rounded_rect({1, 1, 1, 1})},
       false},
      {"additive",
       Instance::begin_layer({0, 0, 50, 50}, clip, {1, 0, 0, true}),
       {rounded_rect({1, 1, 1, 1})},
       false},
      {"turned", turned, {rounded_rect({1, 1, 1, 1})}, false},
      {"turned and empty", turned, {}, true},
      {"cached", cached, {rounded_rect({1, 1, 1, 1})}, false},
      {"rounded around a clipped record",
       Instance::begin_layer({0, 0, 50, 50}, clip, {1, 0, 6}),
       {clipped},
       false},
      {"clipped around a clipped record",
       Instance::begin_layer({0, 0, 50, 50}, clip, half),
       {clipped},
       false},
      {"unclipped around a clipped record",
       Instance::begin_layer({0, 0, 50, 50}, kNoClip, half),
       {clipped},
       true},
      {"slot at opacity 1",
       Instance::begin_layer({0, 0, 50, 50}, clip, {}),
       {of_kind(kEffectSlot)},
       true},
      {"slot at opacity 0.99",
       Instance::begin_layer({0, 0, 50, 50}, clip, {0.99f}),
       {of_kind(kEffectSlot)},
       false},
  };
  for (const Case& c : cases) {
    const Folded f = close(c.scope, c.members);
    if (c.folds) {
      EXPECT_EQ(f.list.size(), 1 + c.members.size()) << c.name;
      for (const Instance& in : f.list)
        EXPECT_NE(in.kind(), kLayerBegin) << c.name;
    } else {
      ASSERT_EQ(f.list.size(), 3 + c.members.size()) << c.name;
      EXPECT_EQ(f.list[1], c.scope) << c.name;
      EXPECT_EQ(f.list.back(), Instance::end_layer_record()) << c.name;
    }
  }
}

TEST(EndLayer, AFoldedRecordTakesTheScopesClipAndOpacity) {
  const Instance scope = Instance::begin_layer({0, 0, 50, 50}, {0, 0, 50, 50}, {0.5f});
  Instance member = rounded_rect({0.8f, 0.6f, 0.4f, 0.8f});
  const Folded f = close(scope, {member});
  ASSERT_EQ(f.list.size(), 2u);
  Instance want = member;
  want.clip = scope.clip;
  want.fade = scope.fade;
  want.fill = {0.4f, 0.3f, 0.2f, 0.4f};
  want.border = {0.1f, 0.1f, 0.1f, 0.1f};
  EXPECT_EQ(f.list[1], want);
}

TEST(EndLayer, AClippedRecordUnderAnUnclippedScopeKeepsItsClip) {
  const Instance scope = Instance::begin_layer({0, 0, 50, 50}, kNoClip, {0.5f});
  Instance member = rounded_rect({1, 1, 1, 1});
  member.clip = {5, 5, 15, 15};
  member.fade = {0x4800, 0, 0, 0};
  const Folded f = close(scope, {member});
  ASSERT_EQ(f.list.size(), 2u);
  EXPECT_EQ(f.list[1].clip, member.clip);
  EXPECT_EQ(f.list[1].fade, member.fade);
}

TEST(EndLayer, FoldingAGradientScalesItsSecondColour) {
  Instance member = of_kind(kGradient);
  member.uv = {0.5f, 0.5f, 0.5f, 0.5f};
  const Folded f = close(Instance::begin_layer({}, kNoClip, {0.5f}), {member});
  ASSERT_EQ(f.list.size(), 2u);
  EXPECT_EQ(f.list[1].uv, (std::array<float, 4>{0.25f, 0.25f, 0.25f, 0.25f}));
  // Other kinds keep uv as it is: there it is no colour.
  Instance image = of_kind(kImage);
  image.uv = {0, 0, 16, 16};
  const Folded g = close(Instance::begin_layer({}, kNoClip, {0.5f}), {image});
  EXPECT_EQ(g.list[1].uv, image.uv);
}

TEST(EndLayer, AFoldedSurfaceDrawMovesDownAndTakesTheOpacity) {
  const Instance scope = Instance::begin_layer({0, 0, 50, 50}, {0, 0, 50, 50}, {0.5f});
  SurfaceDraw d;
  d.position = 2;  // after the record underneath and the scope's record
  d.clip = kNoClip;
  d.opacity = 0.8f;
  const Folded f = close(scope, {}, {d});
  ASSERT_EQ(f.list.size(), 1u);
  EXPECT_EQ(f.surfaces[0].position, 1u);
  EXPECT_FLOAT_EQ(f.surfaces[0].opacity, 0.4f);
  EXPECT_EQ(f.surfaces[0].clip, scope.clip);

  // A record and a surface draw are two items: the scope stays.
  const Folded g = close(scope, {rounded_rect({1, 1, 1, 1})}, {d});
  EXPECT_EQ(g.list.back(), Instance::end_layer_record());
  EXPECT_EQ(g.surfaces[0].position, 2u);
}

TEST(EndLayer, SpringIdsStayAlignedWithTheList) {
  const Instance scope = Instance::begin_layer({}, kNoClip, {0.5f});
  const Folded folded = close(scope, {rounded_rect({1, 1, 1, 1})}, {}, {7, 9, 9});
  EXPECT_EQ(folded.spring_ids, (std::vector<uint32_t>{7, 9}));
  EXPECT_EQ(folded.spring_ids.size(), folded.list.size());

  const Folded kept =
      close(scope, {rounded_rect({1, 1, 1, 1}), rounded_rect({1, 1, 1, 1})}, {}, {7, 9, 9, 9});
  EXPECT_EQ(kept.spring_ids, (std::vector<uint32_t>{7, 9, 9, 9, 9}));
  EXPECT_EQ(kept.spring_ids.size(), kept.list.size());

  // Without springs the list stays empty, also for a scope at the very end.
  const Folded none = close(Instance::begin_layer({}, kNoClip, {1, 0, 6}), {});
  EXPECT_TRUE(none.spring_ids.empty());
  EXPECT_EQ(none.list.back(), Instance::end_layer_record());
}

TEST(EndLayerDeathTest, ABeginOutsideTheListStops) {
  std::vector<Instance> list(1);
  std::vector<SurfaceDraw> surfaces;
  std::vector<uint32_t> ids;
  EXPECT_DEATH(end_layer(list, surfaces, ids, 1, 0),
               "quon: layer scope begin outside the paint list");
}

}  // namespace
}  // namespace quon::display
