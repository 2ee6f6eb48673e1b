// Pointer and key events sent through the simulated window reach a runtime record's handlers:
// clicks and double presses on the system's interval and slop, a release outside the window,
// Escape during a drag, and the wheel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/cg/key_codes.h"
#include "os/cv/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/element/events.h"
#include "quon/element/handlers.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/handler.h"
#include "quon/window/host.h"
#include "quon/window/testing/sim_window.h"

namespace quon::window {
namespace {

using namespace std::chrono_literals;
namespace sim = os::window::sim;
namespace ev = os::window::event;

struct Clicks {
  std::vector<std::string> log;
};

using runtime::testing::handler;

// A 100 x 40 point button at the top left that logs its presses and double presses, and a
// 100 x 40 handle below it that logs its drag steps.
El clicks_view(const Clicks&, runtime::Cx&) {
  El button = el::row().key("button").size(100, 40);
  button.handlers_mut().on_press =
      el::handler_set::Action(handler([](Clicks& c, Tx&) { c.log.push_back("press"); }));
  button.handlers_mut().on_double_press =
      el::handler_set::Action(handler([](Clicks& c, Tx&) { c.log.push_back("double press"); }));
  El handle = el::row().key("handle").size(100, 40);
  handle.handlers_mut().on_drag = el::handler_set::DragMove(handler([](Clicks& c, Drag& d, Tx&) {
    static const char* names[] = {"Down", "Move", "Up"};
    c.log.push_back(std::string("drag ") + names[int(d.phase)] + (d.cancelled ? " cancelled" : ""));
  }));
  return el::col().key("root").size(200, 150).child(std::move(button)).child(std::move(handle));
}

class PointerEntries : public testing::SimWindow {
 protected:
  void click(std::chrono::milliseconds at, float x, float y) {
    move(at, x, y);
    button(at + 20ms, true);
    button(at + 60ms, false);
  }
};

using Log = std::vector<std::string>;

TEST_F(PointerEntries, ClicksCloseInTimeAndPlaceMakeADoublePress) {
  struct Case {
    const char* name;
    float second_x;
    Log want;
  };
  // Two clicks 0.3 s apart, inside the 0.5 s interval; the slop is 4 points on each axis.
  const Case cases[] = {
      {"2 points apart", 22, {"press", "press", "double press"}},
      {"4.5 points apart", 24.5f, {"press", "press"}},
  };
  for (const Case& c : cases) {
    SetUp();
    runtime::Runtime<Clicks> core(runtime::testing::shared_text(), Clicks{}, clicks_view, false,
                                  200, 150, 2);
    click(100ms, 20, 20);
    click(400ms, c.second_x, 20);
    run(core, 700ms);
    EXPECT_EQ(core.state.log, c.want) << c.name;
    TearDown();
  }
}

TEST_F(PointerEntries, AReleaseOutsideTheWindowEndsThePressAndForgetsThePointer) {
  runtime::Runtime<Clicks> core(runtime::testing::shared_text(), Clicks{}, clicks_view, false, 200,
                                150, 2);
  move(100ms, 20, 20);
  button(120ms, true);
  move(150ms, -30, 20);
  bool inside_while_held = false;
  sim::run_at(t0 + 170ms,
              [&] { inside_while_held = core.input_state.pointer.press_key.has_value(); });
  button(200ms, false);
  run(core, 400ms);
  EXPECT_TRUE(inside_while_held) << "the press holds while the pointer is outside";
  EXPECT_EQ(core.state.log, Log{}) << "a release off the button is no click";
  EXPECT_FALSE(core.input_state.pointer.press_key);
  EXPECT_FALSE(core.input_state.pointer.inside) << "the pointer-left step ran";
}

TEST_F(PointerEntries, EscapeDuringADragEndsItCancelledAndTheReleaseQueuesNothing) {
  runtime::Runtime<Clicks> core(runtime::testing::shared_text(), Clicks{}, clicks_view, false, 200,
                                150, 2);
  namespace vk = os::cg::key;
  using WKey = os::window::Key;
  move(100ms, 20, 60);
  button(120ms, true);
  move(160ms, 60, 70);
  sim::send_at(t0 + 200ms, 1, sim::key(vk::kEscape, WKey::named("Escape"), WKey::named("Escape")));
  move(240ms, 70, 70);
  button(280ms, false);
  run(core, 500ms);
  EXPECT_EQ(core.state.log, (Log{"drag Down", "drag Move", "drag Up cancelled"}));
}

// Control with the primary button is a secondary click, as the secondary button is; a press on
// a focusable element focuses it, and the keys typed next reach its key handler.
El keys_view(const Clicks&, runtime::Cx&) {
  El menu = el::row().key("menu").size(100, 40);
  menu.handlers_mut().on_secondary_press =
      el::handler_set::PointerAction(handler([](Clicks& c, const PointerEvent& e, Tx&) {
        c.log.push_back("secondary at " + std::to_string(int(e.x)) + "," +
                        std::to_string(int(e.y)));
      }));
  El field = el::row().key("field").size(100, 40).focusable(true).on_key(
      [](Clicks& c, const KeyEvent& k, Tx&) {
        c.log.push_back("key " + element::debug_text(k.key));
        return true;
      });
  return el::col().key("root").size(200, 150).child(std::move(menu)).child(std::move(field));
}

TEST_F(PointerEntries, SecondaryClicksAndKeysAfterAPressThatFocused) {
  runtime::Runtime<Clicks> core(runtime::testing::shared_text(), Clicks{}, keys_view, false, 200,
                                150, 2);
  namespace vk = os::cg::key;
  using WKey = os::window::Key;
  using os::window::MouseButton;
  move(100ms, 10, 5);
  sim::send_at(t0 + 110ms, 1, ev::ModifiersChanged{os::window::kControl});
  button(120ms, true);
  button(140ms, false);
  sim::send_at(t0 + 150ms, 1, ev::ModifiersChanged{0});
  move(160ms, 30, 8);
  button(170ms, true, MouseButton::Right);
  button(190ms, false, MouseButton::Right);
  click(220ms, 20, 60);
  sim::send_at(t0 + 350ms, 1, sim::key(vk::kReturn, WKey::named("Enter"), WKey::named("Enter")));
  run(core, 500ms);
  EXPECT_EQ(core.state.log, (Log{"secondary at 10,5", "secondary at 30,8", "key Enter"}));
  EXPECT_EQ(core.input_state.focus, "root/field");
}

struct Scroller {};

TEST_F(PointerEntries, TheWheelScrollsTheViewportUnderThePointer) {
  const auto view = [](const Scroller&, runtime::Cx&) -> El {
    El list = el::col().key("list").size(200, 100).scroll();
    for (int i = 0; i < 10; ++i)
      list = std::move(list).child(el::row().key("row" + std::to_string(i)).size(200, 40));
    return el::col().key("root").size(200, 150).child(std::move(list));
  };
  runtime::Runtime<Scroller> core(runtime::testing::shared_text(), Scroller{}, view, false, 200,
                                  150, 2);
  sim::send_at(t0 + 100ms, 1, ev::CursorMoved{100, 100});
  // One line is 40 points; two lines down, then a step far past the end.
  sim::send_at(t0 + 150ms, 1, ev::MouseWheel{0, -2, false});
  double after_two_lines = -1;
  sim::run_at(t0 + 200ms, [&] {
    for (const auto& [id, s] : core.scroll_stage.scrolls)
      after_two_lines = s.offset_y;
  });
  sim::send_at(t0 + 250ms, 1, ev::MouseWheel{0, -100, false});
  run(core, 400ms);
  EXPECT_EQ(after_two_lines, 80);
  ASSERT_EQ(core.scroll_stage.scrolls.size(), 1u);
  const runtime::scroll::ScrollState& s = core.scroll_stage.scrolls.begin()->second;
  // Ten rows of 40 points in a 100-point viewport: the end is at 300.
  EXPECT_EQ(s.max_y, 300);
  EXPECT_EQ(s.offset_y, 300) << "a step past the end stops there";
}

}  // namespace
}  // namespace quon::window
