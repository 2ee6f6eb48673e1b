// The host interface: wake times, poll and update, the redraw demand and the setters.
#include <gtest/gtest.h>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/tests/host_rig.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/text/families.h"
#include "quon/text/text_system.h"

namespace quon::runtime::testing {
namespace {

using Delays = std::vector<el::tx::Delay>;

el::tx::Delay secs(double s) {
  const auto whole = uint64_t(s);
  return {whole, uint32_t((s - double(whole)) * 1e9 + 0.5)};
}

TEST_F(HostTest, WakeTimesStaySortedAndEqualTimesAreStoredOnce) {
  struct Case {
    std::vector<double> before;
    Delays delays;
    double base;
    std::vector<double> after;
  };
  const Case cases[] = {
      {{}, {secs(0.5), secs(0.5), secs(0.25)}, 10, {10.25, 10.5}},
      {{10.5}, {secs(0.5), secs(1)}, 10, {10.5, 11}},
      {{1, 3}, {secs(1)}, 1, {1, 2, 3}},
      {{}, {}, 4, {}},
  };
  for (const Case& c : cases) {
    frame::own(rt).wake_times = c.before;
    host::insert_wake_times(rt, c.delays, c.base);
    EXPECT_EQ(rt.turn_state.wake_times, c.after) << "base " << c.base;
  }
}

TEST_F(HostTest, PollDropsDueWakesRunsTheHookAndTakesPendingDelays) {
  rt.now = 11;
  frame::own(rt).wake_times = {10.25, 11, 12};
  frame::own(rt).effects.wake_after(3, 0);
  frame::own(rt).timer_wake.pending = true;
  EXPECT_FALSE(host::poll(rt));
  EXPECT_EQ(rt.turn_state.wake_times, (std::vector<double>{12, 14}));
  EXPECT_EQ(rt.state.polls, std::vector<double>{11});
  EXPECT_FALSE(rt.turn_state.timer_wake.pending);
  rt.state.poll_changes = true;
  EXPECT_TRUE(host::poll(rt));
  EXPECT_TRUE(rt.turn_state.dirty);
}

TEST_F(HostTest, PollWakesWithAnArmedWakeAndNothingDueSkipsTheHook) {
  frame::own(rt).timer_wake = {.pending = true, .time = 5.0};
  rt.now = 6;
  frame::own(rt).wake_times = {7};
  frame::own(rt).effects.wake_after(0, 500'000'000);
  EXPECT_FALSE(host::poll_wakes(rt));
  EXPECT_TRUE(rt.state.polls.empty());
  EXPECT_EQ(rt.turn_state.wake_times, (std::vector<double>{5.5, 7}));
  EXPECT_FALSE(rt.turn_state.timer_wake.pending);
}

TEST_F(HostTest, PollWakesWithADueWakeRunsTheHookAndSchedulesItsDelays) {
  frame::own(rt).timer_wake = {.pending = true, .time = 5.0};
  rt.now = 7;
  frame::own(rt).wake_times = {7};
  rt.state.poll_wakes = {secs(1)};
  EXPECT_FALSE(host::poll_wakes(rt));
  EXPECT_EQ(rt.state.polls, std::vector<double>{7});
  EXPECT_EQ(rt.turn_state.wake_times, std::vector<double>{8});
}

TEST_F(HostTest, UpdateNeedsAFrameOnlyForChangesTheNextFrameShows) {
  struct Case {
    const char* name;
    bool focused;
    std::function<bool(Tx&)> body;
    bool needs;
  };
  const std::string text = rt.text->text_family(), code = rt.text->code_family();
  const Case cases[] = {
      {"changed", false, [](Tx&) { return true; }, true},
      {"only a wake", false,
       [](Tx& tx) {
         tx.wake_after(1, 0);
         return false;
       },
       false},
      {"a title", false,
       [](Tx& tx) {
         tx.title = "t";
         return false;
       },
       false},
      {"a link", false,
       [](Tx& tx) {
         tx.open_urls.push_back({"https://x"});
         return false;
       },
       true},
      {"blur unfocused", false,
       [](Tx& tx) {
         tx.blur = true;
         return false;
       },
       false},
      {"blur focused", true,
       [](Tx& tx) {
         tx.blur = true;
         return false;
       },
       true},
      {"same families", false,
       [&](Tx& tx) {
         tx.families = {{text}, {code}};
         return false;
       },
       false},
      {"other families", false,
       [](Tx& tx) {
         tx.families = {{"Geist"}, {"Geist Mono"}};
         return false;
       },
       true},
  };
  for (const Case& c : cases) {
    input::own(rt).focus = c.focused ? std::optional<std::string>("moving") : std::nullopt;
    frame::own(rt).dirty = false;
    frame::own(rt).effects = {};
    const bool needs =
        host::update(rt, runtime::host::UpdateFn([&](States, Tx& tx) { return c.body(tx); }));
    EXPECT_EQ(needs, c.needs) << c.name;
    // A blur of a focused element and new font families rebuild the view.
    const std::string name = c.name;
    EXPECT_EQ(rt.turn_state.dirty,
              name == "changed" || name == "blur focused" || name == "other families")
        << c.name;
  }
  // The choice is the thread's: later tests on this thread keep the families they started with.
  text::families::choose_families(text, code);
  EXPECT_TRUE(rt.text->follow_chosen());
}

TEST_F(HostTest, AppearanceSizeAndCommandRequestsOfAnUpdate) {
  struct Case {
    const char* name;
    std::function<void(Tx&)> body;
    bool needs;
    bool srgb, glyphs;  // the runtime's flags afterwards
    bool size_request, effects;
  };
  const Case cases[] = {
      {"same encoding", [](Tx& tx) { tx.encode_srgb = true; }, false, true, false, false, false},
      {"other encoding", [](Tx& tx) { tx.encode_srgb = false; }, true, false, false, false, false},
      {"later wins",
       [](Tx& tx) {
         Tx later;
         later.encode_srgb = true;
         tx.encode_srgb = false;
         tx.merge(std::move(later));
       },
       false, true, false, false, false},
      {"same glyphs", [](Tx& tx) { tx.glyph_switch = false; }, false, true, false, false, false},
      {"other glyphs", [](Tx& tx) { tx.glyph_switch = true; }, true, true, true, false, false},
      {"a window size", [](Tx& tx) { tx.set_window_size(400, std::nullopt); }, true, true, false,
       true, false},
      {"a command", [](Tx& tx) { tx.command = Fn<void(States, Tx&)>([](States, Tx&) {}); }, true,
       true, false, false, true},
  };
  for (const Case& c : cases) {
    settle::own(rt).encode_srgb = true;
    host::own(rt).glyph_switch = false;
    host::own(rt).window_size_request.reset();
    frame::own(rt).dirty = false;
    frame::own(rt).effects = {};
    const bool needs = host::update(rt, runtime::host::UpdateFn([&](States, Tx& tx) {
                                      c.body(tx);
                                      return false;
                                    }));
    EXPECT_EQ(needs, c.needs) << c.name;
    EXPECT_EQ(rt.settle_state.encode_srgb, c.srgb) << c.name;
    EXPECT_EQ(rt.host_state.glyph_switch, c.glyphs) << c.name;
    EXPECT_EQ(rt.host_state.window_size_request.has_value(), c.size_request) << c.name;
    EXPECT_EQ(host::has_effects(rt), c.effects || rt.turn_state.dirty) << c.name;
    EXPECT_EQ(rt.turn_state.dirty, c.srgb != true || c.glyphs)
        << c.name << ": a changed look repaints";
  }
}

TEST_F(HostTest, UpdateRunsOnTheStateAndMergesItsEffects) {
  frame::own(rt).effects = {};
  host::update(rt, runtime::host::UpdateFn([](States s, Tx& tx) {
                 s.get<HostApp>().log.push_back("updated");
                 tx.wake_after(2, 0);
                 tx.title = "Hello";
                 return false;
               }));
  EXPECT_EQ(rt.state.log, std::vector<std::string>{"updated"});
  EXPECT_EQ(rt.turn_state.effects.wakes.size(), 1u);
  EXPECT_EQ(rt.host_state.title.text, "Hello");
  EXPECT_TRUE(rt.host_state.title.changed);
}

TEST_F(HostTest, RedrawDemandIsTwoForWorkPendingNow) {
  struct Case {
    const char* name;
    std::function<void(Core&)> set;
  };
  const Case cases[] = {
      {"dirty", [](Core& r) { frame::own(r).dirty = true; }},
      {"relayout", [](Core& r) { frame::own(r).relayout = true; }},
      {"frame wanted", [](Core& r) { frame::own(r).frame_wanted = true; }},
      {"action", [](Core& r) { input::own(r).actions.push(input::act::Hover{"x"}); }},
      {"window size",
       [](Core& r) {
         host::own(r).window_size_request = host::WindowSize{{200.f}, {}};
       }},
      {"forced", [](Core& r) { frame::own(r).force_commit = true; }},
      {"drag repeat ahead",
       [](Core& r) {
         input::own(r).pointer.drag_repeat = input::DragRepeatDue{"x", r.now + 0.3};
       }},
      {"wake due", [](Core& r) { frame::own(r).wake_times = {r.now}; }},
      {"held once", [](Core& r) { frame::own(r).deferred_once = true; }},
      // A wheel between frames: the content is neither drawn nor hit tested where it now is.
      {"scroll moved by input", [](Core& r) { scroll::own(r).moved_by_input = true; }},
      {"tooltip 0.2 s ahead",
       [](Core& r) {
         paint::own(r).help.target = paint::HelpState::kElement;
         paint::own(r).help.since = r.now - paint::own(r).help_delay + 0.2;
       }},
  };
  for (const Case& c : cases) {
    settle_flags();
    frame::own(rt).wake_times.clear();
    input::own(rt).pointer.drag_repeat.reset();
    paint::own(rt).help = {};
    host::own(rt).window_size_request.reset();
    frame::own(rt).deferred_once = false;
    scroll::own(rt).moved_by_input = false;
    c.set(rt);
    EXPECT_EQ(host::redraw_demand(rt), host::RedrawDemand::Now) << c.name;
    EXPECT_FALSE(host::is_idle(rt)) << c.name;
    EXPECT_TRUE(rt.state.polls.empty()) << c.name << ": the hook runs only when nothing waits";
  }
}

// What input scrolled between frames asks for the one frame that paints it, not for frames
// after it.
TEST_F(HostTest, AnOffsetMovedByInputAsksForTheFrameThatPaintsIt) {
  scroll::own(rt).moved_by_input = true;
  EXPECT_EQ(host::redraw_demand(rt), host::RedrawDemand::Now);
  frame::run(rt, 0, 1.0 / 60);
  EXPECT_EQ(host::redraw_demand(rt), host::RedrawDemand::Idle);
}

TEST_F(HostTest, RedrawDemandPollsWhenNothingWaits) {
  frame::own(rt).wake_times = {rt.now + 5};
  // Its deadline passed: the turn serves it.
  input::own(rt).pointer.drag_repeat = input::DragRepeatDue{"x", rt.now - 1};
  EXPECT_EQ(host::redraw_demand(rt), host::RedrawDemand::Idle);
  EXPECT_TRUE(host::is_idle(rt));
  EXPECT_EQ(rt.state.polls.size(), 1u);

  rt.state.poll_wakes = {{0, 0}};
  EXPECT_EQ(host::redraw_demand(rt), host::RedrawDemand::Soon)
      << "a zero delay asks for the next frame";
  frame::own(rt).effects = {};
  rt.state.poll_wakes.clear();
  rt.state.poll_changes = true;
  EXPECT_EQ(host::redraw_demand(rt), host::RedrawDemand::Soon);
}

TEST_F(HostTest, FlushWakesArmsOrSchedulesThePendingDelays) {
  rt.now = 2;
  frame::own(rt).effects.wake_after(1, 0);
  host::flush_wakes(rt, true);
  EXPECT_TRUE(rt.turn_state.timer_wake.pending);
  EXPECT_TRUE(rt.turn_state.wake_times.empty());
  rt.now = 2.5;
  host::flush_armed_wakes(rt);
  EXPECT_EQ(rt.turn_state.wake_times, std::vector<double>{3})
      << "counted from when the wake was armed";
  EXPECT_FALSE(rt.turn_state.timer_wake.pending);
  frame::own(rt).effects.wake_after(1, 0);
  host::flush_wakes(rt, false);
  EXPECT_EQ(rt.turn_state.wake_times, (std::vector<double>{3, 3.5}));
}

TEST_F(HostTest, ContentSizedWindowsTakeNewHeightsWithoutLayout) {
  apply::own(rt).window_fit.follows_content = true;
  EXPECT_FALSE(host::set_viewport(rt, 400, 500, 1));
  EXPECT_FALSE(rt.turn_state.relayout);
  EXPECT_EQ(rt.viewport[1], 500);

  settle::own(rt).text_flights.emplace_back();
  EXPECT_TRUE(host::set_viewport(rt, 400, 500, 2));
  EXPECT_TRUE(rt.turn_state.relayout);
  EXPECT_TRUE(rt.settle_state.text_flights.empty()) << "glyph quads were made at the old scale";
  EXPECT_EQ(rt.scale, 2);
}

TEST_F(HostTest, ResizeDropsTheExpectedHeightOnlyBeyondHalfAPoint) {
  apply::own(rt).window_fit.follows_content = true;
  host::own(rt).watch_height = true;
  const std::pair<float, bool> cases[] = {{300.4f, true}, {300.6f, false}};
  for (auto [height, kept] : cases) {
    apply::own(rt).window_fit.pending_height = 300;
    frame::own(rt).relayout = false;
    frame::own(rt).relayout_variant = true;
    host::resize(rt, 400, height, 1);
    EXPECT_EQ(rt.apply_state.window_fit.pending_height.has_value(), kept) << height;
    EXPECT_EQ(rt.turn_state.relayout, !kept) << height;
    EXPECT_EQ(rt.turn_state.relayout_variant, kept) << height;
  }
}

TEST_F(HostTest, SettersMarkOnlyRealChanges) {
  host::set_accent(rt, rt.host_state.accent);
  EXPECT_FALSE(rt.turn_state.dirty);
  auto other = rt.host_state.accent;
  other[1].g = 0.5f;
  host::set_accent(rt, other);
  EXPECT_TRUE(rt.turn_state.dirty);

  EXPECT_FALSE(host::set_screen_origin(rt, 0, 0));
  host::set_screen_origin(rt, 10, 20);
  EXPECT_EQ(rt.host_state.screen_origin, (std::array<float, 2>{10, 20}));
}

}  // namespace
}  // namespace quon::runtime::testing
