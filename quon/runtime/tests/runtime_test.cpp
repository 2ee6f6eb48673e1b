// The runtime record's construction, its defaults and live subscription, and the small shared
// types: animation source names, raster scales, node naming and the root's inherited values.
#include "quon/runtime/runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "quon/media/headless_clock.h"
#include "quon/recorder/headless.h"
#include "quon/recorder/recorder.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace {

struct Counter {
  int count = 0;
};

El counter_view(const Counter& c, Cx& cx) {
  auto size = frame::read_rect(cx, "label");
  cx.requested = c.count > 0 && !size;
  return el::col().key("root");
}

Runtime<Counter> make_runtime(float scale = 2) {
  return Runtime<Counter>(Counter{3}, counter_view, true, 800, 600, scale);
}

TEST(RuntimeConstructor, StartsDirtyWithEmptyTablesAndDefaults) {
  Runtime<Counter> rt = make_runtime();
  EXPECT_TRUE(rt.turn_state.dirty);
  EXPECT_FALSE(rt.turn_state.relayout);
  EXPECT_FALSE(rt.turn_state.force_commit);
  EXPECT_TRUE(rt.nodes.empty());
  EXPECT_TRUE(rt.paint_state.paint.empty());
  EXPECT_TRUE(rt.input_state.actions.empty());
  EXPECT_EQ(rt.generation, 0u);
  EXPECT_FALSE(rt.exit_cache.valid);
  EXPECT_EQ(rt.state.count, 3);
  EXPECT_EQ(rt.scale, 2.0f);
  EXPECT_EQ(rt.viewport, (std::array<float, 2>{800, 600}));
  EXPECT_TRUE(rt.dark);
  EXPECT_EQ(rt.time_scale, 1.0f);
  EXPECT_EQ(rt.now, 0.0);
  EXPECT_FALSE(rt.clock_start);
  EXPECT_TRUE(rt.host_state.visible);
  EXPECT_EQ(rt.host_state.scroll_bar_style,
            (element::scroll_bars::Style{true, false, element::scroll_bars::Show::WhenScrolling}));
  EXPECT_EQ(rt.host_state.accent[0], (Color{0, 0.1946178f, 1, 1}));
  EXPECT_EQ(rt.host_state.accent[3], (Color{0.003035f, 0.23074f, 1, 0.5f}));
  EXPECT_EQ(rt.scroll_stage.wheel.axis, scroll::WheelLock::kUndecided);
  EXPECT_FALSE(rt.scroll_stage.wheel.handler_key);
  EXPECT_EQ(rt.input_state.touch.tracking, input::TouchTrack::Tracking::None);
  EXPECT_EQ(rt.text->text_family(), "Inter");
  EXPECT_EQ(rt.text->code_family(), "Inter");
  ASSERT_TRUE(rt.wake);
  EXPECT_FALSE(rt.wake->pending());
  EXPECT_TRUE(rt.wake->is_visible());
  EXPECT_EQ(rt.alive.use_count(), 1);
  ASSERT_TRUE(rt.inbox);
  EXPECT_TRUE(rt.inbox->empty());
  EXPECT_FALSE(rt.input_state.probes);
  EXPECT_FALSE(rt.tape);
}

TEST(RuntimeConstructor, EachRuntimeGetsItsOwnScrollBarHost) {
  Runtime<Counter> a = make_runtime();
  Runtime<Counter> b = make_runtime();
  EXPECT_NE(a.host_state.scroll_bar_host.id, b.host_state.scroll_bar_host.id);
}

TEST(RuntimeConstructor, ResetsTheThreadsHeadlessClocks) {
  media::video::headless_frame(12.5);
  // A recording recorder keeps its elapsed time across the clock's restart.
  const auto wav = std::filesystem::path(::testing::TempDir()) / "runtime_reset.wav";
  auto rec = recorder::Recorder::simulated({std::nullopt, recorder::Silence{}, 100, wav});
  media::video::headless_frame(13);
  recorder::headless_frame();
  EXPECT_DOUBLE_EQ(rec.elapsed(), 0.5);
  Runtime<Counter> rt = make_runtime();
  EXPECT_EQ(media::video::headless_clock(), 0.0);
  media::video::headless_frame(0.25);
  recorder::headless_frame();
  EXPECT_DOUBLE_EQ(rec.elapsed(), 0.75);
}

TEST(RuntimeConstructor, TheFirstViewCallSeesTheRecordAndHandsBackItsChoices) {
  Runtime<Counter> rt = make_runtime(1.5f);
  rt.time_scale = 0.5f;
  auto [root, reads] = rt.call_view();
  EXPECT_EQ(root.key_, "root");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].key, "label");
  EXPECT_TRUE(rt.host_state.requested);  // the label had no recorded box yet
  EXPECT_EQ(rt.time_scale, 0.5f);
}

TEST(SubscribeLive, ASecondCallLeavesOnlyItsOwnSubscriptionsActive) {
  Runtime<Counter> rt = make_runtime();
  rt.scene.insert_delayed(7, {}, false, 0);
  Node node;
  node.id = 7;
  node.cold = Rc<commit::NodeCold>::make();
  node.cold.make_mut().bindings.resize(2);
  for (auto& b : node.cold.make_mut().bindings)
    b.bound.source = std::make_shared<live::Source>();
  rt.nodes.push_back(std::move(node));

  int woke = 0;
  rt.subscribe_live([&] { ++woke; });
  const auto first = rt.subscriptions;
  ASSERT_EQ(first.size(), 2u);
  rt.subscribe_live([] {});
  ASSERT_EQ(rt.subscriptions.size(), 2u);
  for (const auto& s : first)
    EXPECT_FALSE(s->active.load());
  for (const auto& s : rt.subscriptions) {
    EXPECT_TRUE(s->active.load());
    EXPECT_TRUE(std::find(first.begin(), first.end(), s) == first.end());
  }
  EXPECT_EQ(woke, 1);  // once, by its own hand-over; the second handle does not call it
}

TEST(SubscribeLive, AHandleThatBecomesVisibleWithAChangePendingWakesAtOnce) {
  Runtime<Counter> rt = make_runtime();
  host::own(rt).visible = false;
  int woke = 0;
  rt.subscribe_live([&] { ++woke; });
  EXPECT_FALSE(rt.wake->is_visible());
  rt.wake->signal();  // a change arrives while hidden
  rt.wake->visible(true);
  EXPECT_EQ(woke, 1);
}

TEST(AnimSourceNames, NamesTheSetBitsLowestFirst) {
  EXPECT_TRUE(AnimSource::names(0).empty());
  EXPECT_TRUE(AnimSource::names(0xFC00).empty());  // bits above 9 are ignored
  EXPECT_EQ(AnimSource::names(AnimSource::kTracks | AnimSource::kVirtualFill),
            (std::vector<std::string_view>{"tracks", "virtual-fill"}));
  EXPECT_EQ(AnimSource::names(AnimSource::kScaleSettle | AnimSource::kTextFlight),
            (std::vector<std::string_view>{"scale-settle", "text-flight"}));
}

TEST(ScaleMotionRaster, FollowsTheKindAndFallsBackToOneOutsideTheRange) {
  struct Case {
    ScaleMotion kind;
    float scale, expected;
  };
  const Case cases[] = {
      {ScaleMotion::Fixed, 3, 1},
      {ScaleMotion::Exact, 5, 1},
      {ScaleMotion::Exact, 0.05f, 1},
      {ScaleMotion::Exact, 4, 4},
      {ScaleMotion::Exact, 0.0625f, 0.0625f},
      {ScaleMotion::Exact, NAN, 1},
      {ScaleMotion::Stepped, 1.2f, std::pow(2.0f, 0.25f)},
      {ScaleMotion::Stepped, 0, 1},
      {ScaleMotion::Stepped, 2.9f, std::pow(2.0f, 1.5f)},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(raster(c.kind, c.scale), c.expected) << int(c.kind) << " " << c.scale;
  }
  EXPECT_NEAR(raster(ScaleMotion::Stepped, 1.2f), 1.1892f, 1e-4);
}

TEST(NodeNamed, MatchesTheKeyAndSelectingFlightPaths) {
  Node n;
  n.key_path = "root/#0/chat/#3/msg";
  n.flight = "thread/#2/bubble";
  EXPECT_TRUE(n.named("root/#0/chat/#3/msg"));
  EXPECT_TRUE(n.named("chat/msg"));
  EXPECT_TRUE(n.named("msg"));
  EXPECT_TRUE(n.named("thread/#2/bubble"));
  EXPECT_TRUE(n.named("thread/bubble"));
  EXPECT_FALSE(n.named("chat/bubble"));
  EXPECT_FALSE(n.named("other/msg"));
  EXPECT_FALSE(n.named("root/#0/chat/#3/other"));
}

}  // namespace
}  // namespace quon::runtime

namespace quon::runtime {
namespace {

class PaintPose : public testing::TableTest {};

TEST_F(PaintPose, SpringsWhileAnIconTurnShadowOrShadowColourTrackRuns) {
  const uint32_t i = add("icon");
  mount(i);
  const NodeId id = rt.nodes[i].id;
  EXPECT_FALSE(paint_pose_springing(rt.scene, id));
  for (quon::motion::PropId p :
       {quon::motion::prop::PRESS_SCALE, quon::motion::prop::ELEMENT_SCALE}) {
    rt.scene.set_prop<float>(id, p, *quon::motion::prop::category(p), 1.0f);
    rt.scene.animate_prop<float>(id, p, *quon::motion::prop::category(p), 0.5f, 0.4f, 0);
  }
  EXPECT_FALSE(paint_pose_springing(rt.scene, id));  // not paint-only pose properties
  const uint32_t turning = add("turning");
  mount(turning);
  rt.scene.set_prop<float>(rt.nodes[turning].id, quon::motion::prop::ICON_TURN,
                           *quon::motion::prop::category(quon::motion::prop::ICON_TURN), 0.0f);
  rt.scene.animate_prop<float>(rt.nodes[turning].id, quon::motion::prop::ICON_TURN,
                               *quon::motion::prop::category(quon::motion::prop::ICON_TURN), 2.0f,
                               0.4f, 0);
  EXPECT_TRUE(paint_pose_springing(rt.scene, rt.nodes[turning].id));
  const uint32_t shadowed = add("shadowed");
  mount(shadowed);
  rt.scene.set_prop<quon::motion::Rect>(
      rt.nodes[shadowed].id, quon::motion::prop::shadow(2),
      *quon::motion::prop::category(quon::motion::prop::shadow(2)), quon::motion::Rect{});
  rt.scene.animate_prop<quon::motion::Rect>(
      rt.nodes[shadowed].id, quon::motion::prop::shadow(2),
      *quon::motion::prop::category(quon::motion::prop::shadow(2)), quon::motion::Rect{0, 4, 12, 0},
      0.4f, 0);
  EXPECT_TRUE(paint_pose_springing(rt.scene, rt.nodes[shadowed].id));
}

}  // namespace
}  // namespace quon::runtime
