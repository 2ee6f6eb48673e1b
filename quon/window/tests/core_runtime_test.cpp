// The host's view of a runtime record: the redraw demand, wakes and the title come from the
// runtime's host interface as well as from what the host queued itself.
#include <gtest/gtest.h>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/window/host_runtime.h"

namespace quon::window {
namespace core_runtime_test {
namespace {

class CoreRuntimeTest : public ::testing::Test {
 protected:
  CoreRuntimeTest() : core(runtime::testing::shared_text(), true, 400, 300, 1), host(core) {
    host.set_viewport(400, 300, 1);
    host.frame(0.0);
  }
  runtime::Core core;
  CoreRuntime host;
};

TEST_F(CoreRuntimeTest, AnIdleRecordAsksForNoFrame) {
  EXPECT_EQ(core.apply_state.commit_count, 1u);
  EXPECT_FALSE(core.turn_state.dirty);
  EXPECT_FALSE(core.turn_state.relayout);
  EXPECT_FALSE(host.needs_frame());
  EXPECT_EQ(host.redraw_demand(), runtime::host::RedrawDemand::Idle);
}

TEST_F(CoreRuntimeTest, TheRecordsOwnWorkRaisesTheDemand) {
  runtime::host::insert_wake_times(core, {{5, 0}}, 0);
  EXPECT_EQ(host.earliest_wake(), 5);
  EXPECT_EQ(host.redraw_demand(), runtime::host::RedrawDemand::Idle) << "not due yet";
  host.window().now = 5;
  host.frame(5.0);
  runtime::host::insert_wake_times(core, {{5, 0}}, 0);
  EXPECT_EQ(host.redraw_demand(), runtime::host::RedrawDemand::Now) << "due";
  host.poll_wakes();
  EXPECT_TRUE(core.turn_state.wake_times.empty()) << "the due wake was served";
  runtime::host::invalidate(core);
  EXPECT_TRUE(host.needs_frame());
  EXPECT_EQ(host.redraw_demand(), runtime::host::RedrawDemand::Now);
}

struct Bar {
  bool wide = false;
};

El bar_view(const Bar& b, runtime::Cx&) {
  return el::col().key("root").size(200, 150).child(
      el::row().key("bar").size(b.wide ? 180 : 40, 40).bg({0, 0, 1, 1}).spring(0.2f, 0));
}

TEST(CoreRuntimeMotion, MotionFollowsTheFrameTimesWhileTheRecordWantsFrames) {
  runtime::Runtime<Bar> rt(runtime::testing::shared_text(), Bar{}, bar_view, false, 200, 150, 1);
  CoreRuntime host(rt);
  host.set_viewport(200, 150, 1);
  host.frame(0.0);
  EXPECT_FALSE(host.in_motion());
  host.frame(0.1);
  EXPECT_EQ(rt.motion_time, 0) << "at rest, a turn does not step motion";
  rt.state.wide = true;
  host.invalidate();
  host.frame(0.1);
  ASSERT_TRUE(host.in_motion()) << "the bar springs to its new width";
  EXPECT_EQ(host.redraw_demand(), runtime::host::RedrawDemand::Now);
  const double started = rt.motion_time;
  host.frame(0.35);
  EXPECT_DOUBLE_EQ(rt.motion_time - started, 0.25) << "stepped by the time since the last turn";
  EXPECT_DOUBLE_EQ(rt.now, 0.35);
  double t = 0.35;
  while (host.in_motion() && t < 5) {
    t += 1.0 / 60;
    host.frame(t);
  }
  EXPECT_FALSE(host.in_motion()) << "the spring settles";
  const double settled = rt.motion_time;
  host.frame(t + 1);
  EXPECT_DOUBLE_EQ(rt.motion_time, settled) << "at rest again";
}

TEST_F(CoreRuntimeTest, AViewportChangeReachesTheRecord) {
  EXPECT_TRUE(host.resize(500, 300, 2));
  EXPECT_EQ(core.viewport, (std::array<float, 2>{500, 300}));
  EXPECT_EQ(core.scale, 2);
  EXPECT_FALSE(host.set_viewport(500, 300, 2));
}

TEST_F(CoreRuntimeTest, TheRequestedTitleIsTakenOnce) {
  const auto ask = [&](const char* title) {
    el::tx::Tx tx;
    tx.title = title;
    runtime::host::take_requests(core, std::move(tx));
    host.frame(0.0);
  };
  ask("Notes");
  EXPECT_EQ(host.take_title(), "Notes");
  EXPECT_EQ(host.window().title, "Notes") << "what the window shows";
  EXPECT_EQ(host.take_title(), std::nullopt);
  ask("Notes");
  EXPECT_EQ(host.take_title(), std::nullopt) << "the same text is no change";
}

// Painting leaves material areas to the native views only while the window shows them.
TEST_F(CoreRuntimeTest, TheWindowsMaterialsReachThePaintBuild) {
  for (const bool shown : {true, false}) {
    host.window().materials_active = shown;
    host.frame(0.0);
    EXPECT_EQ(core.paint_state.materials_native, shown);
  }
}

}  // namespace
}  // namespace core_runtime_test
}  // namespace quon::window
