// A node's placement as it moves: snapping to device pixels at rest and through glides, the
// press and element scales, the recent-scale watch that picks how content is rastered, and the
// wakes a node's loop asks of the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quon/element/handlers.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/place.h"
#include "quon/runtime/paint/tests/fill_build.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace placed_motion_test {
namespace {

constexpr Color kGrey{0.5f, 0.5f, 0.5f, 1};

// The painted box and raster mode of every node, as the placement left them.
struct Probe {
  std::vector<Box> painted;
  std::vector<ScaleMotion> motion;
};

class ProbeBuild : public FillBuild {
 public:
  ProbeBuild(Core& rt, Probe& out) : FillBuild(rt), out(out) {}

 protected:
  void place(Visit& v) override {
    FillBuild::place(v);
    if (out.painted.size() <= v.node) {
      out.painted.resize(v.node + 1);
      out.motion.resize(v.node + 1);
    }
    out.painted[v.node] = v.painted;
    out.motion[v.node] = v.inh.scale_motion;
  }
  Probe& out;
};

class PlacedMotion : public testing::TableTest {
 protected:
  uint32_t node(std::optional<uint32_t> parent, quon::motion::Rect r) {
    return placed(parent, r, kGrey);
  }
  Probe run(double now = 0) {
    rt.now = now;
    rt.scene.set_time(now);
    rt.motion_time = now;
    rt.scene.frame();
    Probe out;
    ProbeBuild b(rt, out);
    b.run();
    return out;
  }
  void set(uint32_t i, quon::motion::PropId prop, float value) {
    rt.scene.set_prop<float>(rt.nodes[i].id, prop, *quon::motion::prop::category(prop), value);
  }
  void press_scaling(uint32_t i) { rt.nodes[i].handlers.make_mut().press_scale = true; }
};

bool whole(float px) {
  return px == std::round(px);
}

TEST_F(PlacedMotion, NodesAtRestSitOnWholeDevicePixels) {
  // Window scale 2: a point is two device pixels.
  struct Case {
    quon::motion::Rect rect;
    Box want;  // device pixels
  };
  const Case cases[] = {
      {{10.1f, 20.2f, 50, 30}, {20, 40, 120, 100}},
      {{10.3f, 5.3f, 50.2f, 30}, {21, 11, 121, 71}},
      {{0.24f, 0, 0.1f, 10}, {0.484375f, 0, 0.6875f, 20}},  // under half a pixel wide: on the grid
  };
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300});
  for (const Case& c : cases)
    node(root, c.rect);
  const Probe b = run();
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Box& got = b.painted[k + 1];
    EXPECT_NEAR(got.x0, cases[k].want.x0, 1e-3f) << k;
    EXPECT_NEAR(got.y0, cases[k].want.y0, 1e-3f) << k;
    EXPECT_NEAR(got.x1, cases[k].want.x1, 1e-3f) << k;
    EXPECT_NEAR(got.y1, cases[k].want.y1, 1e-3f) << k;
  }
}

TEST_F(PlacedMotion, TurnedAndUnseenNodesKeepTheirUnsnappedBox) {
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300});
  const uint32_t turned = node(root, {10.1f, 10.1f, 50, 30});
  const uint32_t inside = node(turned, {20.1f, 20.1f, 10, 10});
  const uint32_t away = node(root, {900.1f, 10.1f, 50, 30});  // past the 400-point window
  rt.scene.set_prop<float>(rt.nodes[turned].id, quon::motion::prop::ROTATION, 2, 0.3f);
  const Probe b = run();
  // 10.1 points on the 1/128-point grid is 1293/128 = 10.1015625 points, 20.203125 pixels.
  EXPECT_FLOAT_EQ(b.painted[turned].x0, 20.203125f);
  EXPECT_FLOAT_EQ(b.painted[inside].x0, 40.203125f);
  EXPECT_FLOAT_EQ(b.painted[away].x0, 1800.203125f);
  EXPECT_FALSE(rt.paint_state.inh_table[away].snap.has_value());
  EXPECT_TRUE(rt.paint_state.inh_table[root].snap.has_value());
}

TEST_F(PlacedMotion, AMovingNodeGlidesThenRestsOnPixels) {
  const uint32_t root = node(std::nullopt, {0, 0, 400, 300});
  const uint32_t card = node(root, {10, 10, 50, 30});
  run(0);
  rt.scene.set_frame_drawn(rt.nodes[card].id, {80.3f, 10, 50, 30},
                           quon::motion::LayoutAnim::spring(0.4f, 0));
  Probe mid;
  for (int f = 1; f <= 6; ++f)
    mid = run(f / 60.0);
  const auto id = rt.nodes[card].id;
  EXPECT_TRUE(rt.paint_state.glides.glides.contains(id));
  const float left = mid.painted[card].x0;
  EXPECT_GT(left, 20);
  EXPECT_LT(left, 161);
  // Its width stays whole on the way.
  EXPECT_TRUE(whole(mid.painted[card].x1 - mid.painted[card].x0));
  Probe rest;
  for (int f = 7; f <= 120; ++f)
    rest = run(f / 60.0);
  EXPECT_FALSE(rt.paint_state.glides.glides.contains(id));
  EXPECT_FLOAT_EQ(rest.painted[card].x0, 161);
  EXPECT_FLOAT_EQ(rest.painted[card].x1, 261);
}

TEST_F(PlacedMotion, PressAndElementScalesMultiplyAboutThePivot) {
  struct Case {
    bool press_scaling;
    float press;    // the press-scale track, 0: none
    float element;  // the element's scale
    float tracked;  // the scale track while the element's scale follows it, 0: not tracked
    float want_total;
  };
  const Case cases[] = {
      {true, 0.5f, 1, 0, 0.5f}, {false, 0.5f, 1, 0, 1},  // the press scale needs the setting
      {true, 0.5f, 2, 0, 1},    {false, 0, 1.5f, 0, 1.5f},
      {false, 0, 1.5f, 3, 3},  // the tracked value replaces the element's own
  };
  const uint32_t root = node(std::nullopt, {0, 0, 800, 600});
  std::vector<uint32_t> cards;
  for (const Case& c : cases) {
    const uint32_t i = node(root, {100, 20 + 100.0f * float(cards.size()), 100, 50});
    if (c.press_scaling) press_scaling(i);
    if (c.press > 0) set(i, quon::motion::prop::PRESS_SCALE, c.press);
    rt.nodes[i].zoom = c.element;
    if (c.tracked > 0) {
      rt.nodes[i].zoom_animated = true;
      set(i, quon::motion::prop::ELEMENT_SCALE, c.tracked);
    }
    cards.push_back(i);
  }
  run();
  for (size_t k = 0; k < std::size(cases); ++k) {
    const float s = cases[k].want_total;
    EXPECT_FLOAT_EQ(rt.paint_state.presented_scales[cards[k]], s) << k;
    // About the centre (150, y + 25): the width scales, the centre stays.
    const auto& r = rt.paint_state.presented_rects[cards[k]];
    EXPECT_NEAR(r[2], 100 * s, 0.5f) << k;
    EXPECT_NEAR(r[0] + r[2] / 2, 150, 0.5f) << k;
  }
}

TEST_F(PlacedMotion, ARecentScaleChangeMovesForATenthOfASecond) {
  const uint32_t root = node(std::nullopt, {0, 0, 800, 600});
  const uint32_t card = node(root, {100, 100, 100, 50});
  const uint32_t child = node(card, {110, 110, 20, 20});
  struct Step {
    double now;
    float scale;
    ScaleMotion want;
    bool settling;
  };
  // A move below the 1e-5 tolerance is no change; one above counts as moving for 0.1 s and
  // asks for frames meanwhile; the children raster like their parent.
  const Step steps[] = {
      {0.0, 1.0f, ScaleMotion::Exact, false},     {0.02, 1.000005f, ScaleMotion::Exact, false},
      {0.04, 1.0001f, ScaleMotion::Fixed, true},  {0.10, 1.0001f, ScaleMotion::Fixed, true},
      {0.15, 1.0001f, ScaleMotion::Exact, false}, {0.16, 1.0f, ScaleMotion::Fixed, true},
  };
  for (const Step& st : steps) {
    rt.nodes[card].zoom = st.scale;
    paint::own(rt).scale_settling = false;
    const Probe b = run(st.now);
    EXPECT_EQ(b.motion[card], st.want) << st.now;
    EXPECT_EQ(b.motion[child], st.want) << st.now;
    EXPECT_EQ(rt.paint_state.scale_settling, st.settling) << st.now;
  }
  // The watch stays once made, and a reset forgets the change.
  paint::own(rt).reset_settle = true;
  const Probe b = run(0.17);
  EXPECT_EQ(b.motion[card], ScaleMotion::Exact);
  EXPECT_TRUE(rt.paint_state.scale_settle.contains(rt.nodes[card].id));
  EXPECT_FALSE(rt.paint_state.scale_settle.contains(rt.nodes[child].id));
}

TEST_F(PlacedMotion, AScalingTransitionWatchesThePresentedScaleAndOnlySettles) {
  // A scale driven by its presence transition is watched whole, is not fully tracked, so its
  // content rasters at stepped scales and asks for no frames of its own.
  EXPECT_EQ(place::scale_motion(ScaleMotion::Exact, true, false), ScaleMotion::Stepped);
  EXPECT_EQ(place::scale_motion(ScaleMotion::Fixed, true, false), ScaleMotion::Fixed);
  EXPECT_EQ(place::scale_motion(ScaleMotion::Stepped, false, true), ScaleMotion::Stepped);
  const uint32_t root = node(std::nullopt, {0, 0, 800, 600});
  const uint32_t card = node(root, {100, 100, 100, 50});
  quon::motion::Transition tr;
  tr.enter.scale = 0.9f;
  cold(card).transition = tr;
  rt.nodes[card].zoom = 1;
  run(0);
  set(card, quon::motion::prop::SCALE, 1.05f);
  paint::own(rt).scale_settling = false;
  const Probe b = run(0.01);
  EXPECT_EQ(b.motion[card], ScaleMotion::Stepped);
  EXPECT_FALSE(rt.paint_state.scale_settling);
}

TEST(ScaleSettle, TheWatchedValueStepsTheEntry) {
  place::ScaleSettle e;
  e.last = 1;
  EXPECT_FALSE(place::settle_scale(e, 1, 0, false));
  EXPECT_FALSE(e.moved);
  EXPECT_TRUE(place::settle_scale(e, 1.5f, 1, false));
  EXPECT_EQ(e.since, 1);
  EXPECT_TRUE(place::settle_scale(e, 1.5f, 1.099, false));
  EXPECT_FALSE(place::settle_scale(e, 1.5f, 1.1, false));
  EXPECT_FALSE(place::settle_scale(e, 2, 1.2, true));
  EXPECT_EQ(e.last, 2);
  EXPECT_EQ(e.since, -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(e.moved);
}

class LoopWakes : public PlacedMotion {
 protected:
  uint32_t looping(const quon::motion::LoopSpec& spec, quon::motion::Rect r, float opacity = 1) {
    const uint32_t i = placed(root, r, kGrey, 0, opacity);
    settle::own(rt).loops.emplace(rt.nodes[i].id, quon::motion::LoopTrack::make(spec, 0));
    return i;
  }
  uint32_t root = node(std::nullopt, {0, 0, 800, 600});
};

TEST_F(LoopWakes, ARunningLoopOnScreenKeepsFramesComing) {
  struct Case {
    quon::motion::Rect rect;
    float opacity;
    bool reduced;
    bool running;
  };
  const Case cases[] = {
      {{100, 100, 50, 50}, 1, false, true},
      {{100, 100, 50, 50}, 1, true, false},        // reduced motion
      {{100, 100, 50, 50}, 0.003f, false, false},  // below 1/255
      {{100, 900, 50, 50}, 1, false, false},       // below the 600-point window
  };
  for (const Case& c : cases) {
    // Only the case's node has a loop; the earlier ones stay in the tree without one.
    settle::own(rt).loops.clear();
    looping({1.0, 0.0, quon::motion::loop_shape::Pulse{0.5f, 1}}, c.rect, c.opacity);
    host::own(rt).reduced_motion = c.reduced;
    paint::own(rt).loops_running = false;
    run(0.25);
    EXPECT_EQ(rt.paint_state.loops_running, c.running) << c.rect.y << " " << c.opacity;
    EXPECT_FALSE(rt.paint_state.loop_wake.has_value());
  }
}

TEST_F(LoopWakes, ALoopStartingLaterAndASteppingTableWakeTheFrame) {
  // A pulse delayed by 2 s seen at 0.5 s asks to wake 1.5 s later on both clocks.
  looping({1.0, 2.0, quon::motion::loop_shape::Pulse{0.5f, 1}}, {100, 100, 50, 50});
  run(0.5);
  ASSERT_TRUE(rt.paint_state.loop_wake.has_value());
  EXPECT_DOUBLE_EQ(rt.paint_state.loop_wake->clock, 2.0);
  EXPECT_DOUBLE_EQ(rt.paint_state.loop_wake->wall, 2.0);
  EXPECT_FALSE(rt.paint_state.loops_running);

  // A table of 10 points over 0.5 s steps 20 times a second: the earlier wake wins.
  static const quon::motion::TablePoint points[10] = {{0, 1},    {0.1f, 1}, {0.2f, 1}, {0.3f, 1},
                                                      {0.4f, 1}, {0.5f, 1}, {0.6f, 1}, {0.7f, 1},
                                                      {0.8f, 1}, {0.9f, 1}};
  quon::motion::loop_shape::Table table;
  table.points = points;
  table.table_period = 0.5f;
  looping({1.0, 0.0, table}, {300, 100, 50, 50});
  run(0.5);
  ASSERT_TRUE(rt.paint_state.loop_wake.has_value());
  EXPECT_DOUBLE_EQ(rt.paint_state.loop_wake->clock, 0.55);
  EXPECT_DOUBLE_EQ(rt.paint_state.loop_wake->wall, 0.55);
}

TEST(PendingWake, ClockSpeedsStretchTheWait) {
  struct Case {
    float node_speed, frame_per_motion;
    std::optional<double> clock, wall;
  };
  // Node time 1 now, the loop starts at node time 3; motion clock 10, frame clock 100.
  const Case cases[] = {
      {1, 1, 12, 102},
      {2, 1, 11, 101},  // the node's clock runs twice as fast: 1 s of wall time
      {1, 2, 11, 102},  // two frame seconds per motion second
      {0, 1, std::nullopt, std::nullopt},
      {1, 0, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto w = place::pending_wake(1, 3, c.node_speed, c.frame_per_motion, 10, 100);
    ASSERT_EQ(w.has_value(), c.clock.has_value());
    if (!w) continue;
    EXPECT_DOUBLE_EQ(w->clock, *c.clock);
    EXPECT_DOUBLE_EQ(w->wall, *c.wall);
  }
}

}  // namespace
}  // namespace placed_motion_test
}  // namespace quon::runtime::paint
