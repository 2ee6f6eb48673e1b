// Snapping at rest, the centring rule, glides, crispness, eviction and the settle of layers.
#include "quon/runtime/paint/pixel_snap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace quon::runtime::paint {
namespace {

using pixel_snap::NodeSnap;
using pixel_snap::SnapMotion;

TEST(PixelSnap, RoundsEdgePairs) {
  struct Case {
    float lo, hi;
    float want_lo, want_hi;
  };
  const Case cases[] = {
      {10.3f, 20.2f, 10, 20}, {10.5f, 10.9f, 10.5f, 10.9f}, {10.2f, 10.9f, 10, 11},
      {10.5f, 11.4f, 11, 12}, {-3.5f, 2.5f, -3, 3},         {0, 0.49f, 0, 0.49f},
  };
  for (const Case& c : cases) {
    const Edges r = pixel_snap::round_local({c.lo, 0, c.hi, 10});
    EXPECT_EQ(r[0], c.want_lo) << c.lo << ".." << c.hi;
    EXPECT_EQ(r[2], c.want_hi) << c.lo << ".." << c.hi;
  }
}

TEST(PixelSnap, OriginAndLocalPositionRoundSeparately) {
  Glides g;
  g.begin_frame({800, 600}, 0);
  // Local 3.4 against origin 100.4: 100 + 3, where the absolute 103.8 alone would give 104.
  const auto s = g.snap_at_rest(1, {103.8f, 0, 123.8f, 10}, {100.4f, 0}, std::nullopt);
  EXPECT_EQ(s.rect[0], 103);
  EXPECT_EQ(s.rect[2], 123);
  ASSERT_TRUE(s.snap);
  EXPECT_EQ(s.snap->progress, Edges{});
  EXPECT_EQ(s.snap->target_raw, s.snap->current_raw);
}

NodeSnap parent_at(Edges raw, Edges snapped) {
  return NodeSnap{raw, snapped, raw, snapped, {}};
}

TEST(PixelSnap, CentredChildrenKeepEqualMargins) {
  struct Case {
    const char* name;
    Edges parent_raw, parent_snapped;
    float lo, hi;
    std::optional<std::array<float, 2>> want;
  };
  const Case cases[] = {
      {"centred", {0, 0, 101, 10}, {0, 0, 101, 10}, 25.5f, 75.5f, std::array<float, 2>{26, 75}},
      {"parent not on whole pixels",
       {0, 0, 101, 10},
       {0, 0, 100.5f, 10},
       25.5f,
       75.5f,
       std::nullopt},
      {"margins 1/16 apart", {0, 0, 101, 10}, {0, 0, 101, 10}, 25.5f, 75.5625f, std::nullopt},
      {"no room", {0, 0, 2, 10}, {0, 0, 2, 10}, 0.25f, 1.75f, std::array<float, 2>{0, 2}},
      {"child as wide as the parent",
       {0, 0, 1, 10},
       {0, 0, 1, 10},
       0,
       1,
       std::array<float, 2>{0, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pixel_snap::resting(parent_at(c.parent_raw, c.parent_snapped), 0, c.lo, c.hi), c.want)
        << c.name;
  }
  // Standard rounding would give 26 to 76; at rest the child takes the centred pair.
  Glides g;
  g.begin_frame({800, 600}, 0);
  const auto s =
      g.snap_at_rest(2, {25.5f, 2, 75.5f, 8}, {0, 0}, parent_at({0, 0, 101, 10}, {0, 0, 101, 10}));
  EXPECT_EQ(s.rect, (Edges{26, 2, 75, 8}));
}

TEST(PixelSnapDeathTest, AnAxisAboveOneStops) {
  EXPECT_DEATH(pixel_snap::resting({}, 2, 0, 1), "quon: snapping axis above 1");
}

TEST(PixelSnap, MotionIsMeasuredFromTheRestingRectangle) {
  const auto m =
      pixel_snap::motion({12, 20, 100, 50}, std::array<float, 4>{10, 10, 100, 40}, false, false, 2);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->delta, (Edges{4, 20, 4, 40}));
  EXPECT_EQ(m->rest, (Edges{10, 10, 110, 50}));
  const auto kept =
      pixel_snap::motion({12, 20, 100, 50}, std::array<float, 4>{10, 10, 100, 40}, false, true, 2);
  EXPECT_EQ(kept->delta[3], 20);
  EXPECT_FALSE(pixel_snap::motion({}, std::nullopt, false, false, 1));
  EXPECT_FALSE(pixel_snap::motion({}, std::array<float, 4>{}, true, false, 1));
}

// A box 40 px wide whose left edge glides from local 49.8 to rest at 10.3.
SnapMotion sliding(float delta) {
  return SnapMotion{{delta, 0, delta, 0}, {10.3f, 0, 50.3f, 20}, 1};
}
Edges at(float delta) {
  return {10.3f + delta, 0, 50.3f + delta, 20};
}

TEST(Glide, MovesFromTheStartingSnapToTheRestingPixel) {
  Glides g;
  g.begin_frame({800, 600}, 0);
  const auto first = g.glide(7, sliding(39.5f), at(39.5f), {0, 0}, std::nullopt);
  EXPECT_FLOAT_EQ(first.rect[0], 50);  // the start offset 0.2 at p = 1
  EXPECT_FLOAT_EQ(first.snap->progress[0], 1);

  g.begin_frame({800, 600}, 0.1);
  const auto half = g.glide(7, sliding(19.75f), at(19.75f), {0, 0}, std::nullopt);
  EXPECT_FLOAT_EQ(half.snap->progress[0], 0.5f);
  EXPECT_NEAR(half.rect[0], 30.0f, 1e-5);

  g.begin_frame({800, 600}, 0.2);
  const auto done = g.glide(7, sliding(0), at(0), {0, 0}, std::nullopt);
  EXPECT_EQ(done.rect[0], 10);
  EXPECT_EQ(done.rect[2], 50);
  EXPECT_EQ(done.snap->progress, Edges{});
}

TEST(Glide, ARetargetContinuesFromTheOffsetOnScreen) {
  Glides g;
  g.begin_frame({800, 600}, 0);
  g.glide(7, sliding(39.5f), at(39.5f), {0, 0}, std::nullopt);
  g.begin_frame({800, 600}, 0.1);
  const auto half = g.glide(7, sliding(19.75f), at(19.75f), {0, 0}, std::nullopt);

  // Same place on screen, new resting place 70.6 further right.
  g.begin_frame({800, 600}, 0.2);
  const Edges here = at(19.75f);
  const SnapMotion retarget{{here[0] - 80.9f, 0, here[2] - 120.9f, 0}, {80.9f, 0, 120.9f, 20}, 1};
  const auto next = g.glide(7, retarget, here, {0, 0}, std::nullopt);
  EXPECT_NEAR(next.rect[0], half.rect[0], 1e-4);
  EXPECT_NEAR(next.rect[2], half.rect[2], 1e-4);
}

TEST(Glide, AnEdgeThatBarelyMovesFollowsItsParent) {
  Glides g;
  g.begin_frame({800, 600}, 0);
  NodeSnap parent = parent_at({0, 0, 100, 100}, {0, 0, 100, 100});
  parent.progress = {0.25f, 0.25f, 0.25f, 0.25f};
  const SnapMotion tiny{{1.0f / 128, 0, 1.0f / 128, 0}, {10.3f, 10, 20.3f, 20}, 1};
  const auto s = g.glide(8, tiny, {10.3f + 1.0f / 128, 10, 20.3f + 1.0f / 128, 20}, {0, 0}, parent);
  EXPECT_EQ(s.snap->progress, parent.progress);
  const auto alone =
      g.glide(9, tiny, {10.3f + 1.0f / 128, 10, 20.3f + 1.0f / 128, 20}, {0, 0}, std::nullopt);
  EXPECT_EQ(alone.snap->progress, Edges{});
}

TEST(Snapped, CrispnessFadesTheSnapOut) {
  Glides g;
  g.begin_frame({800, 600}, 0);
  const Edges reference{10.3f, 10, 20.3f, 20};
  // Presented half a pixel off on the left edge: 0.5 / 0.9375 of the way to the snap.
  const Edges presented{10.8f, 10, 20.3f, 20};
  const auto s = g.snapped(1, std::nullopt, presented, reference, {0, 0}, 0, std::nullopt, 0);
  const float c = 0.5f / 0.9375f;
  EXPECT_NEAR(s.rect[0], 10.8f + c * (10 - 10.8f), 1e-5);
  EXPECT_NEAR(s.rect[2], 20.3f + c * (20 - 20.3f), 1e-5);
  EXPECT_FALSE(s.snap);

  const Edges far{11.3f, 10, 20.3f, 20};
  EXPECT_EQ(g.snapped(1, std::nullopt, far, reference, {0, 0}, 0, std::nullopt, 0).rect, far);
  EXPECT_FLOAT_EQ(pixel_snap::crisp(reference, {10.3625f, 10, 20.3f, 20}), 1);
}

TEST(Snapped, AStillElementLandsOnTheSamePixelEveryFrame) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(-500, 500), size(0.6f, 300), org(-50, 50);
  for (int n = 0; n < 200; ++n) {
    const float x = pos(rng), y = pos(rng);
    const Edges r{x, y, x + size(rng), y + size(rng)};
    const Point origin{org(rng), org(rng)};
    Glides g;
    std::optional<Edges> first;
    for (int frame = 0; frame < 30; ++frame) {
      g.begin_frame({800, 600}, frame / 60.0);
      const auto s = g.snapped(3, std::nullopt, r, r, origin, 0, std::nullopt, 0);
      for (float e : s.rect)
        EXPECT_EQ(e, std::floor(e)) << "not on a pixel";
      if (!first) first = s.rect;
      EXPECT_EQ(s.rect, *first) << "moved in frame " << frame;
    }
  }
}

TEST(Glides, DropsStateUnusedFor120Frames) {
  Glides g;
  g.begin_frame({800, 600}, 0);
  const uint32_t f = g.frame;
  g.glide(5, sliding(10), at(10), {0, 0}, std::nullopt);
  g.layer(6, {0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0}, false);
  while (g.frame < f + 119)
    g.begin_frame({800, 600}, 0);
  EXPECT_TRUE(g.glides.contains(5));
  EXPECT_TRUE(g.layers.contains(6));
  g.begin_frame({800, 600}, 0);
  EXPECT_FALSE(g.glides.contains(5));
  EXPECT_FALSE(g.layers.contains(6));
}

// Frames that keep the last paint list count towards eviction as builds of that same list
// would: what its build snapped stays, the rest ages a frame per kept frame.
TEST(Glides, KeptFramesAgeStateAsBuildsOfTheSameListWould) {
  const auto snap_list = [](Glides& g, bool with_7) {
    g.begin_frame({800, 600}, 0);
    g.glide(5, sliding(10), at(10), {0, 0}, std::nullopt);
    g.layer(6, {0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0}, false);
    if (with_7) g.glide(7, sliding(4), at(4), {0, 0}, std::nullopt);
  };
  const auto seen = [](const Glides& g) {
    std::vector<std::pair<uint64_t, uint32_t>> out;
    for (const auto& [id, e] : g.glides)
      out.push_back({id, e.seen});
    for (const auto& [id, e] : g.layers)
      out.push_back({id + (uint64_t{1} << 40), e.seen});
    std::sort(out.begin(), out.end());
    return out;
  };
  // Idle spells on either side of the frame that evicts node 7, and longer than eviction.
  for (const uint32_t idle : {0u, 1u, 117u, 118u, 119u, 300u}) {
    SCOPED_TRACE(idle);
    Glides built, kept;
    for (Glides* g : {&built, &kept}) {
      snap_list(*g, true);
      snap_list(*g, false);
    }
    for (uint32_t i = 0; i < idle; ++i) {
      snap_list(built, false);
      kept.keep_frame();
    }
    // Builds that snap nothing, until everything is dropped.
    for (int i = 0; i < 125; ++i) {
      built.begin_frame({800, 600}, 0);
      kept.begin_frame({800, 600}, 0);
      ASSERT_EQ(kept.frame, built.frame);
      ASSERT_EQ(seen(kept), seen(built)) << "build " << i;
    }
    EXPECT_TRUE(kept.glides.empty());
    EXPECT_TRUE(kept.layers.empty());
  }
}

TEST(Glides, ARestSnapWithoutAGlidingParentEndsTheGlide) {
  Glides g;
  g.begin_frame({800, 600}, 0);
  g.glide(5, sliding(10), at(10), {0, 0}, std::nullopt);
  g.snap_at_rest(5, at(0), {0, 0}, std::nullopt);
  EXPECT_FALSE(g.glides.contains(5));
}

// A layer node and one node inside it, stepped frame by frame.
struct LayerRig {
  Glides g;
  double now = 0;
  uint32_t frame(const Edges& layer_rect, bool instant = false) {
    g.begin_frame({800, 600}, now);
    now += 1.0 / 60;
    return g.layer(100, layer_rect, layer_rect, {0, 0}, instant);
  }
};

TEST(LayerSettle, ANewLayerIsSettled) {
  LayerRig rig;
  const uint32_t k = rig.frame({0, 0, 100, 100});
  EXPECT_EQ(k, 1u);
  const auto& l = rig.g.layer_snaps[0];
  EXPECT_EQ(l.settle, 1);
  EXPECT_EQ(l.a.weight, 0);
  EXPECT_EQ(l.b.weight, 0);
}

TEST(LayerSettle, MovementCountsTheFarViewportCorner) {
  struct Case {
    Edges next;
    bool moves;
  };
  const Case cases[] = {
      {{1.0f / 256, 0, 100 + 1.0f / 256, 100}, false},
      {{0.01f, 0, 100.01f, 100}, true},
      // Scaling by 1.0001 moves the far corner of an 800 px viewport by 0.08 px.
      {{0, 0, 100.01f, 100}, true},
  };
  for (const Case& c : cases) {
    LayerRig rig;
    rig.frame({0, 0, 100, 100});
    rig.frame(c.next);
    EXPECT_EQ(rig.g.layers.at(100).moving, c.moves) << c.next[0] << " " << c.next[2];
  }
}

TEST(LayerSettle, SettlesAlongASmoothstepOverATenthOfASecond) {
  Glides g;
  g.begin_frame({800, 600}, 0);
  g.layer(100, {0, 0, 100, 100}, {0, 0, 100, 100}, {0, 0}, false);
  g.begin_frame({800, 600}, 1.0);
  g.layer(100, {5, 0, 105, 100}, {5, 0, 105, 100}, {0, 0}, false);  // moves at t = 1
  EXPECT_EQ(g.layer_snaps[0].settle, 0);
  EXPECT_EQ(g.layers.at(100).a.weight, 1);  // the old resting place
  g.begin_frame({800, 600}, 1.05);
  g.layer(100, {5, 0, 105, 100}, {5, 0, 105, 100}, {0, 0}, false);
  EXPECT_FLOAT_EQ(g.layer_snaps[0].settle, 0.5f);
  EXPECT_FLOAT_EQ(g.layer_snaps[0].a.weight, 0.5f);
  EXPECT_FLOAT_EQ(g.layer_snaps[0].a.tx, -5);

  // Moving again 0.06 s into the settle: the last resting place weighs e = 0.648.
  g.begin_frame({800, 600}, 1.06);
  g.layer(100, {9, 0, 109, 100}, {9, 0, 109, 100}, {0, 0}, false);
  const auto& l = g.layers.at(100);
  EXPECT_EQ(l.a.rect, (Edges{5, 0, 105, 100}));
  EXPECT_EQ(l.b.rect, (Edges{0, 0, 100, 100}));
  EXPECT_FLOAT_EQ(l.a.weight, 0.648f);
  EXPECT_FLOAT_EQ(l.b.weight, 0.352f);

  g.begin_frame({800, 600}, 1.07);
  g.layer(100, {9, 0, 109, 100}, {9, 0, 109, 100}, {0, 0}, true);
  EXPECT_EQ(g.layer_snaps[0].settle, 1);
  EXPECT_EQ(g.layers.at(100).a.weight, 0);
}

TEST(LayerSettle, EqualGhostWeightsKeepTheLastRestingPlaceFirst) {
  Glides g;
  const auto at_time = [&](double t, float x) {
    g.begin_frame({800, 600}, t);
    g.layer(100, {x, 0, x + 100, 100}, {x, 0, x + 100, 100}, {0, 0}, false);
  };
  at_time(0, 0);
  at_time(1.0, 5);   // moves; ghost A is the old place at weight 1
  at_time(1.02, 5);  // rests; the settle is measured from 1.0
  at_time(1.05, 9);  // moves again halfway through: e = 0.5
  const auto& l = g.layers.at(100);
  EXPECT_EQ(l.a.rect, (Edges{5, 0, 105, 100}));
  EXPECT_EQ(l.b.rect, (Edges{0, 0, 100, 100}));
  EXPECT_FLOAT_EQ(l.a.weight, 0.5f);
  EXPECT_FLOAT_EQ(l.b.weight, 0.5f);
}

TEST(LayerSettle, ANodeInsideReportsUnsettledUntilItReachesItsPixel) {
  Glides g;
  double now = 0;
  const Edges node{10.4f, 10.4f, 30.4f, 30.4f};
  auto step = [&](float layer_x) {
    g.begin_frame({800, 600}, now);
    const Edges lr{layer_x, 0, layer_x + 100, 100};
    const uint32_t k = g.layer(100, lr, lr, {0, 0}, false);
    const auto s = g.snapped(101, std::nullopt, node, node, {0, 0}, k, std::nullopt, 1);
    now += 1.0 / 120;
    return s;
  };
  step(0);
  EXPECT_FALSE(g.unsettled);
  step(3);  // the layer moves
  int unsettled_frames = 0;
  std::optional<Edges> last;
  for (int i = 0; i < 30; ++i) {
    const auto s = step(3);
    if (g.unsettled) ++unsettled_frames;
    last = s.rect;
  }
  EXPECT_GT(unsettled_frames, 0);
  EXPECT_FALSE(g.unsettled);
  EXPECT_EQ(*last, (Edges{10, 10, 30, 30}));
  EXPECT_FALSE(step(3).snap);
}

TEST(LayerSettleDeathTest, ALayerPositionFromAnotherFrameStops) {
  Glides g;
  g.begin_frame({800, 600}, 0);
  EXPECT_DEATH(g.snapped(1, std::nullopt, {}, {}, {0, 0}, 1, std::nullopt, 1),
               "quon: snap layer outside this frame's layers");
}

}  // namespace
}  // namespace quon::runtime::paint
