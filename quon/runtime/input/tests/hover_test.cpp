// Hover through real pointer moves and paints on a stepped clock: the notifications with their
// delays, wakes and take-backs, elements that unmount while hovered, window focus loss, the
// hold while content slides under a still pointer, and the hover visuals with nested claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "quon/element/handlers.h"
#include "quon/motion/ids.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/tests/pointer_rig.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace {

struct Pad {
  std::vector<std::string> log;  // "name on" / "name off", in delivery order
  bool show_a = true;
  bool show_slow = true;
  bool disable_b = false;
  float top = 0;         // height of the spacer above the rows
  float slow_on = 0.5f;  // the hover-on delay of slow
};

using pointer_rig::handler;

// A row of 100 x 40 points that logs its hover changes, with (on, off) delays.
El row(const char* name, float on, float off) {
  El r = el::row().key(name).size(100, 40);
  std::string n = name;
  r.handlers_mut().on_hover_change = el::handler_set::FlagAction(
      handler([n](Pad& p, bool hovered, Tx&) { p.log.push_back(n + (hovered ? " on" : " off")); }));
  r.handlers_mut().hover_delays = {on, off};
  return r;
}

// Rows from the top: a, b (no delays), slow (on after 0.5 s), lag (off after 0.3 s), each
// 40 points high, below a spacer whose height springs.
El pad_view(const Pad& s, Cx&) {
  El col = el::col().key("root").size(400, 300);
  col = std::move(col).child(el::row().key("spacer").size(400, s.top).spring(0.5f, 0));
  El list = el::col().key("list").size(400, 200).spring(0.5f, 0);
  if (s.show_a)
    list = std::move(list).child(row("a", 0, 0));
  else
    list = std::move(list).child(el::row().key("gap").size(100, 40));
  El b = row("b", 0, 0);
  b.disabled = s.disable_b;
  list = std::move(list).child(std::move(b));
  if (s.show_slow)
    list = std::move(list).child(row("slow", s.slow_on, 0));
  else
    list = std::move(list).child(el::row().key("gap2").size(100, 40));
  list = std::move(list).child(row("lag", 0, 0.3f));
  return std::move(col).child(std::move(list));
}

// A runtime of the view three frames in, with the hover of its nodes by key path.
template <class S>
class HoverRig : public pointer_rig::PointerRig<S> {
 protected:
  explicit HoverRig(typename Runtime<S>::View view)
      : pointer_rig::PointerRig<S>(std::move(view), 3) {}
  float hover(std::string_view key) {
    const NodeId id = this->node_id(key);
    if (id == NodeId{}) {
      ADD_FAILURE() << "no node " << key;
      return -1;
    }
    return this->rt.scene.template get<float>(id, quon::motion::prop::HOVER).value_or(0);
  }
};

class HoverPass : public HoverRig<Pad> {
 protected:
  HoverPass() : HoverRig(pad_view) {}

  void point(float x, float y) {
    host::pointer_moved(rt, x, y);
    frames(2);
  }
  void change(std::function<void(Pad&)> f) {
    host::update(rt, host::UpdateFn([f](States s, Tx&) {
                   f(s.get<Pad>());
                   return true;
                 }));
    frames(2);
  }
  std::vector<std::string> take() { return std::exchange(rt.state.log, {}); }
};

using Log = std::vector<std::string>;

TEST_F(HoverPass, ImmediateChangesComeInThePassThatSawThemLeavesFirst) {
  point(50, 20);
  EXPECT_EQ(take(), Log{"a on"});
  point(50, 60);
  EXPECT_EQ(take(), (Log{"a off", "b on"}));
  point(300, 250);
  EXPECT_EQ(take(), Log{"b off"});
  // Out of the window: nothing stays hovered.
  point(50, 20);
  take();
  host::pointer_left(rt);
  frames(2);
  EXPECT_EQ(take(), Log{"a off"});
  EXPECT_TRUE(rt.input_state.pointer.hovered.empty());
}

TEST_F(HoverPass, AHoverOnDelayWakesAtItsTimeAndIsTakenBackWhenThePointerLeavesFirst) {
  point(50, 100);
  EXPECT_EQ(take(), Log{});
  const double due = rt.input_state.hover_flips.at(0).due;
  EXPECT_NEAR(due - rt.now, 0.5, 2.0 / 60);
  EXPECT_TRUE(std::count(rt.turn_state.wake_times.begin(), rt.turn_state.wake_times.end(), due));
  frames(2, 0.1);  // 0.2 s on it, then away
  point(300, 250);
  frames(10, 0.1);
  EXPECT_EQ(take(), Log{});
  EXPECT_TRUE(rt.input_state.hover_flips.empty());

  point(50, 100);
  frames(4, 0.1);
  EXPECT_EQ(take(), Log{});
  frames(2, 0.1);
  EXPECT_EQ(take(), Log{"slow on"});
  EXPECT_EQ(rt.input_state.hovered_keys, std::vector<std::string>{"root/list/slow"});
}

TEST_F(HoverPass, DelaysThatAreNotANumberOrNegativeCountZeroAndLongOnesAreCapped) {
  struct Case {
    float delay;
    bool at_once;
    double due_in;  // when pending
  };
  const Case cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), true, 0},
      {-1, true, 0},
      {std::numeric_limits<float>::infinity(), false, 1e6},
      {1e30f, false, 1e6},
  };
  for (const Case& c : cases) {
    point(300, 250);
    change([&c](Pad& p) { p.slow_on = c.delay; });
    take();
    point(50, 100);
    EXPECT_EQ(take(), c.at_once ? Log{"slow on"} : Log{}) << c.delay;
    if (c.at_once) continue;
    ASSERT_EQ(rt.input_state.hover_flips.size(), 1u) << c.delay;
    // The pass ran two frames (1/30 s) ago.
    EXPECT_NEAR(rt.input_state.hover_flips[0].due - rt.now, c.due_in, 1.0 / 30) << c.delay;
  }
}

TEST_F(HoverPass, AHoverOffDelayHoldsTheLeaveAndAReturnCancelsIt) {
  point(50, 140);
  EXPECT_EQ(take(), Log{"lag on"});  // no hover-on delay: at once, and reported
  point(300, 250);
  EXPECT_EQ(take(), Log{});
  frames(1, 0.1);
  point(50, 140);  // back within 0.3 s
  frames(10, 0.1);
  EXPECT_EQ(take(), Log{});
  point(300, 250);
  frames(2, 0.1);
  EXPECT_EQ(take(), Log{});
  frames(2, 0.1);
  EXPECT_EQ(take(), Log{"lag off"});
}

TEST_F(HoverPass, AnUnmountedElementIsToldOnceThroughItsKeptHandler) {
  point(50, 20);
  EXPECT_EQ(take(), Log{"a on"});
  change([](Pad& p) { p.show_a = false; });
  frames(5);
  EXPECT_EQ(take(), Log{"a off"});
  EXPECT_TRUE(rt.input_state.kept_hover_changes.empty());
  // A delayed element that goes before its hover-on was delivered hears nothing.
  point(50, 100);
  change([](Pad& p) { p.show_slow = false; });
  frames(10, 0.1);
  EXPECT_EQ(take(), Log{});
  EXPECT_TRUE(rt.input_state.hover_flips.empty());
}

TEST_F(HoverPass, LosingWindowFocusEndsReportedHoverAndDropsPendingChanges) {
  frame::set_window_active(rt, true);
  point(50, 140);
  EXPECT_EQ(take(), Log{"lag on"});
  point(50, 100);  // leave lag (pending off), enter slow (pending on)
  EXPECT_EQ(rt.input_state.hover_flips.size(), 2u);
  frame::set_window_active(rt, false);
  frames(10, 0.1);
  EXPECT_EQ(take(), Log{"lag off"});
  EXPECT_TRUE(rt.input_state.hover_flips.empty());
  EXPECT_TRUE(rt.input_state.hovered_keys.empty());
}

TEST_F(HoverPass, ContentSlidingUnderAStillPointerKeepsTheChainUntilItSettles) {
  point(50, 60);
  EXPECT_EQ(take(), Log{"b on"});
  // The rows spring down by 40 points over 0.5 s: b slides out from under the pointer and a in,
  // but the chain holds while they move.
  change([](Pad& p) { p.top = 40; });
  bool held = false;
  for (int i = 0; i < 20; ++i) {
    frames(1);
    held = held || rt.input_state.pointer.hover_held == input::HoverDecision::Held;
  }
  EXPECT_TRUE(held);
  EXPECT_EQ(take(), Log{});
  // An element of the held chain that turns disabled leaves it even while hover holds.
  change([](Pad& p) { p.disable_b = true; });
  EXPECT_EQ(take(), Log{"b off"});
  frames(120);
  EXPECT_EQ(rt.input_state.pointer.hover_held, input::HoverDecision::Free);
  EXPECT_EQ(take(), Log{"a on"});
}

// Hover visuals: a grand, an outer and an inner box with hover fills, the outer two nested
// claims (the inner one while the state says so), and a sibling with a hover fill of its own.
struct Boxes {
  bool inner_claims = true;
};

El boxes_view(const Boxes& s, Cx&) {
  const Color tint{0, 0, 1, 0.3f};
  El inner = el::row().key("inner").size(40, 40).hover_bg(tint);
  inner.visual_mut().hover_claim = s.inner_claims;
  El outer = el::row().key("outer").size(100, 100).hover_bg(tint).child(std::move(inner));
  outer.visual_mut().hover_claim = true;
  El grand = el::row().key("grand").size(200, 200).hover_bg(tint).child(std::move(outer));
  El side = el::row().key("side").size(100, 100).hover_bg(tint);
  return el::row().key("root").size(400, 300).child(std::move(grand)).child(std::move(side));
}

class HoverVisuals : public HoverRig<Boxes> {
 protected:
  HoverVisuals() : HoverRig(boxes_view) {}
};

TEST_F(HoverVisuals, TheInnermostClaimTurnsItsAncestorsOffAndHoverOffEases) {
  struct Case {
    float x, y;
    float grand, outer, inner, side;
  };
  const Case cases[] = {
      {20, 20, 0, 0, 1, 0},    // inner claims: outer and grand off
      {80, 80, 0, 1, 0, 0},    // outer claims grand
      {150, 150, 1, 0, 0, 0},  // grand alone
      {250, 50, 0, 0, 0, 1},   // unrelated to the claims
  };
  for (const Case& c : cases) {
    host::pointer_moved(rt, c.x, c.y);
    frames(30);  // past every hover-off
    EXPECT_EQ(hover("root/grand"), c.grand) << c.x;
    EXPECT_EQ(hover("root/grand/outer"), c.outer) << c.x;
    EXPECT_EQ(hover("root/grand/outer/inner"), c.inner) << c.x;
    EXPECT_EQ(hover("root/side"), c.side) << c.x;
  }
  // Hover on jumps; hover off eases to 0 over 0.1 s.
  host::pointer_moved(rt, 150, 150);
  frames(1);
  EXPECT_EQ(hover("root/grand"), 1.0f);
  const float side_mid = (frames(3), hover("root/side"));  // 0.05 s after leaving
  EXPECT_GT(side_mid, 0.0f);
  EXPECT_LT(side_mid, 1.0f);
  frames(4);  // 0.117 s after leaving
  EXPECT_EQ(hover("root/side"), 0.0f);
}

TEST_F(HoverVisuals, AClaimTakenAwayOrGivenBackByACommitCountsFromTheNextPass) {
  struct Case {
    bool inner_claims;
    float grand, outer, inner;
  };
  const Case cases[] = {
      {true, 0, 0, 1},   // inner claims
      {false, 0, 1, 1},  // outer claims: inner is inside it, not covered
      {true, 0, 0, 1},   // inner claims again
  };
  host::pointer_moved(rt, 20, 20);
  for (const Case& c : cases) {
    host::update(rt, host::UpdateFn([&](States s, Tx&) {
                   s.get<Boxes>().inner_claims = c.inner_claims;
                   return true;
                 }));
    frames(30);
    EXPECT_EQ(hover("root/grand"), c.grand) << c.inner_claims;
    EXPECT_EQ(hover("root/grand/outer"), c.outer) << c.inner_claims;
    EXPECT_EQ(hover("root/grand/outer/inner"), c.inner) << c.inner_claims;
  }
}

// A box with its own hover transitions, linear over 0.2 s on and 0.4 s off, drawn or at opacity 0.
struct Timed {
  float opacity = 1;
};

El timed_view(const Timed& s, Cx&) {
  El box = el::row()
               .key("box")
               .size(100, 100)
               .hover_bg({0, 0, 1, 0.3f})
               .hover_transitions(quon::motion::Curve::eased(0.2f, quon::motion::Easing::linear()),
                                  quon::motion::Curve::eased(0.4f, quon::motion::Easing::linear()));
  box.opacity = s.opacity;
  return el::row().key("root").size(400, 300).child(std::move(box));
}

class HoverTransitions : public HoverRig<Timed> {
 protected:
  HoverTransitions() : HoverRig(timed_view) {}
  float hover() { return HoverRig::hover("root/box"); }
};

TEST_F(HoverTransitions, AnElementsOwnTransitionsDriveHoverAndWhatIsNotDrawnJumps) {
  // Linear motion moves by one frame's share of the duration each frame: 1/12 on, 1/24 off
  // (float rounding of the frame times stays within 1e-4).
  host::pointer_moved(rt, 50, 50);
  frames(2);
  float before = hover();
  EXPECT_GT(before, 0.0f);
  EXPECT_LT(before, 1.0f);
  frames(1);
  EXPECT_NEAR(hover() - before, 1.0 / 12, 1e-4);
  frames(12);
  EXPECT_EQ(hover(), 1.0f) << "past the 0.2 s";
  host::pointer_moved(rt, 350, 50);
  frames(2);
  before = hover();
  frames(1);
  EXPECT_NEAR(before - hover(), 1.0 / 24, 1e-4);
  frames(24);
  EXPECT_EQ(hover(), 0.0f) << "past the 0.4 s";

  // At opacity 0 the last paint drew nothing of the box: hover jumps both ways.
  host::update(rt, host::UpdateFn([](States s, Tx&) {
                 s.get<Timed>().opacity = 0;
                 return true;
               }));
  frames(60);  // the opacity's own fade settles first
  host::pointer_moved(rt, 50, 50);
  frames(1);
  EXPECT_EQ(hover(), 1.0f);
  host::pointer_moved(rt, 350, 50);
  frames(1);
  EXPECT_EQ(hover(), 0.0f);
}

}  // namespace
}  // namespace quon::runtime
