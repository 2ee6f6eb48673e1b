// The overlay step: a hidden panel with nothing to do only polls; work or a visible panel runs
// the frame.
#include "quon/runtime/host/overlay_services.h"

#include <gtest/gtest.h>

#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/tests/host_rig.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime::testing {
namespace {

class HudStepTest : public HostTest {
 public:
  host::OverlayServices overlay{rt};
};

TEST_F(HudStepTest, AHiddenIdlePanelPollsAndDoesNotDraw) {
  const uint64_t turns = rt.turn_state.turn_count;
  overlay.step(1.0);
  EXPECT_EQ(rt.turn_state.turn_count, turns);
  EXPECT_EQ(rt.state.polls.size(), 1u);
  EXPECT_FALSE(overlay.redraw);
}

TEST_F(HudStepTest, QueuedActionsOrAVisiblePanelRunTheFrame) {
  struct Case {
    const char* name;
    bool visible, suspended, action;
    bool ran;
  };
  const Case cases[] = {
      {"an action while hidden", false, false, true, true},
      {"visible", true, false, false, true},
      {"visible but suspended", true, true, false, false},
  };
  for (const Case& c : cases) {
    settle_flags();
    overlay.redraw = false;
    overlay.drawn = true;
    overlay.visible = c.visible;
    overlay.suspended = c.suspended;
    if (c.action) input::own(rt).actions.push(input::act::Hover{"root/moving"});
    const uint64_t turns = rt.turn_state.turn_count;
    overlay.step(1.0);
    EXPECT_EQ(rt.turn_state.turn_count != turns, c.ran) << c.name;
    EXPECT_EQ(overlay.redraw, c.ran) << c.name;
    EXPECT_TRUE(rt.state.polls.empty() || c.ran) << c.name << ": no separate poll";
  }
}

TEST_F(HudStepTest, TheFrameDropsSizeRequestsAndShowsQueuedMenusOnAVisiblePanel) {
  overlay.visible = true;
  host::own(rt).window_size_request = host::WindowSize{{100.f}, {}};
  auto r = Rc<menus::Request>::make();
  r->menu.entries = {menus::Item{.id = "a", .title = "A"}};
  frame::own(rt).popup_queue.push_back(r);
  overlay.step(2.0);
  EXPECT_FALSE(rt.host_state.window_size_request);
  EXPECT_TRUE(rt.host_state.popup_open);
  EXPECT_TRUE(overlay.popups.showing);
}

TEST_F(HudStepTest, HiddenPacingRunsFramesOnlyWhenThePacerSaysSo) {
  overlay.hidden_pacing = true;
  bool ready = false;
  overlay.pace_ready = [&](double) { return ready; };
  const uint64_t turns = rt.turn_state.turn_count;
  overlay.step(1.0);
  EXPECT_EQ(rt.turn_state.turn_count, turns);
  ready = true;
  overlay.step(1.5);
  EXPECT_GT(rt.turn_state.turn_count, turns);
  EXPECT_EQ(overlay.frame_clock, 1.5);
}

}  // namespace
}  // namespace quon::runtime::testing
