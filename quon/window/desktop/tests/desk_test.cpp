#include "quon/window/desktop/desk.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "quon/window/desktop/tests/fake_window.h"

namespace quon::window::desktop {
namespace {

using testing::FakeWindow;
using testing::Log;
using K = ScriptEvent::Kind;
using Lines = std::vector<std::string>;

ScriptEvent at(K kind, float x, float y) {
  ScriptEvent e;
  e.kind = kind;
  e.target = Point{x, y};
  return e;
}

ScriptEvent bare(K kind, std::string text = {}) {
  ScriptEvent e;
  e.kind = kind;
  e.text = std::move(text);
  return e;
}

ScriptEvent on_key(K kind, std::string key) {
  ScriptEvent e;
  e.kind = kind;
  e.target = std::move(key);
  return e;
}

ScriptEvent focus(bool value) {
  ScriptEvent e;
  e.kind = K::Focus;
  e.focus = value;
  return e;
}

std::string ev(const std::string& window, K kind, float x, float y) {
  return fmt::format("{} event {} at {},{}", window, static_cast<int>(kind), x, y);
}

// Three windows in creation order: a at (0, 0) 100 x 100, b at (50, 50) 100 x 100 over it,
// and a small floating panel p at (300, 0). Output origin (0, 0), scale 2.
struct DeskFixture : ::testing::Test {
  Log log;
  FakeWindow a{"a", {0, 0, 100, 100}, &log};
  FakeWindow b{"b", {50, 50, 100, 100}, &log};
  FakeWindow p{"p", {300, 0, 40, 20}, &log};
  VirtualDesktop desktop{std::nullopt, {{0, 0, 400, 300, 2, 1, true}}};
  std::optional<Desk> desk;

  void make() {
    desk.emplace(std::vector<DeskWindow*>{&a, &b, &p}, std::pair<float, float>{0, 0}, 2.0f, 0);
  }
  void route(const ScriptEvent& e) {
    auto r = desk->route(e, desktop, 0, false);
    ASSERT_TRUE(r) << r.error();
  }
};

TEST_F(DeskFixture, StartsWithFloatingWindowsOnTopAndTheTopMostEligibleWindowKey) {
  p.floating_ = true;
  p.passes_ = true;
  make();
  EXPECT_EQ(desk->order, (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(desk->key, 1u);  // p passes the pointer through
  EXPECT_EQ(log.take(), (Lines{"b focus"}));

  a.floating_ = true;
  make();
  EXPECT_EQ(desk->order, (std::vector<size_t>{1, 0, 2}));
  EXPECT_EQ(desk->key, 0u);
}

TEST_F(DeskFixture, NoEligibleWindowMeansNoKeyWindow) {
  a.visible_ = false;
  b.passes_ = true;
  p.visible_ = false;
  make();
  EXPECT_FALSE(desk->key);
  EXPECT_TRUE(log.take().empty());
}

TEST_F(DeskFixture, ClickThroughAPassingWindowRaisesAndFocusesTheOneBelow) {
  b.passes_ = true;
  make();
  EXPECT_EQ(desk->key, 2u);
  log.take();
  route(at(K::Press, 60, 60));  // over both a and b
  EXPECT_EQ(desk->order, (std::vector<size_t>{1, 2, 0}));
  EXPECT_EQ(desk->key, 0u);
  EXPECT_EQ(log.take(), (Lines{"p blur", "a focus", ev("a", K::Press, 60, 60)}));
}

TEST_F(DeskFixture, RaisingNeverPutsAWindowAboveAFloatingOne) {
  p.floating_ = true;
  FakeWindow q{"q", {0, 200, 10, 10}, &log};
  q.floating_ = true;
  desk.emplace(std::vector<DeskWindow*>{&a, &b, &p, &q}, std::pair<float, float>{0, 0}, 2.0f, 0);
  EXPECT_EQ(desk->order, (std::vector<size_t>{0, 1, 2, 3}));
  desk->front(0, {true, false});
  EXPECT_EQ(desk->order, (std::vector<size_t>{1, 0, 2, 3}));
  desk->front(2, {true, false});
  EXPECT_EQ(desk->order, (std::vector<size_t>{1, 0, 3, 2}));
  b.visible_ = false;
  desk->front(1, {true, true});  // hidden: neither raised nor made key
  EXPECT_EQ(desk->order, (std::vector<size_t>{1, 0, 3, 2}));
  EXPECT_EQ(desk->key, 3u);
}

TEST_F(DeskFixture, ClickOnTheBackdropUnfocusesUntilAClickOrFocusEvent) {
  make();
  log.take();
  route(at(K::Press, 380, 280));
  EXPECT_EQ(desk->key, 2u);
  EXPECT_FALSE(desk->focused);
  EXPECT_FALSE(desk->window_state(2, 0).focused);
  route(bare(K::KeyPress, "x"));
  route(focus(false));
  EXPECT_EQ(log.take(), (Lines{"p blur"}));
  route(focus(true));
  route(focus(true));
  route(bare(K::KeyPress, "x"));
  EXPECT_EQ(log.take(), (Lines{"p focus", ev("p", K::KeyPress, 0, 0)}));
  route(focus(false));
  route(focus(false));
  EXPECT_EQ(log.take(), (Lines{"p blur"}));
  route(at(K::Press, 10, 10));
  EXPECT_EQ(log.take(), (Lines{"a focus", ev("a", K::Press, 10, 10)}));
  EXPECT_TRUE(desk->focused);
}

TEST_F(DeskFixture, ThePressedWindowKeepsThePointerUntilTheRelease) {
  make();
  route(at(K::PointerMove, 10, 10));
  route(at(K::Press, 10, 10));
  log.take();
  route(at(K::PointerMove, 140, 140));  // over b only
  EXPECT_EQ(desk->hover, 0u);
  route(at(K::Release, 140, 140));
  EXPECT_FALSE(desk->capture);
  route(at(K::PointerMove, 140, 141));
  EXPECT_EQ(desk->hover, 1u);
  EXPECT_EQ(log.take(), (Lines{ev("a", K::PointerMove, 140, 140), ev("a", K::Release, 140, 140),
                               "a left", ev("b", K::PointerMove, 90, 91)}));
}

TEST_F(DeskFixture, EventsWithoutAPointGoWhereTheirKindSays) {
  make();
  route(at(K::Press, 120, 130));  // b, at window point (70, 80)
  log.take();
  route(bare(K::Release));  // at the last press point
  route(bare(K::Wheel));    // b is hovered since the press but has no pointer: at (0, 0)
  b.pointer_ = Point{5, 6};
  route(bare(K::Scroll));
  desk->hover.reset();
  route(bare(K::Magnify));  // no hover: output point (0, 0), which is a's
  EXPECT_EQ(log.take(), (Lines{ev("b", K::Release, 70, 80), ev("a", K::Wheel, 0, 0),
                               ev("b", K::Scroll, 5, 6), ev("a", K::Magnify, 0, 0)}));
}

TEST_F(DeskFixture, KeyTargetsAskTheKeyWindowFirstThenTheStackFromTheTop) {
  a.elements_["save"] = {60, 60};  // under b in the output
  b.elements_["title"] = {1, 1};
  p.elements_["title"] = {2, 2};
  make();
  log.take();
  route(on_key(K::Press, "save"));
  route(bare(K::Release));
  // The point is a's element, but b covers it on screen.
  EXPECT_EQ(log.take(),
            (Lines{"p blur", "b focus", ev("b", K::Press, 10, 10), ev("b", K::Release, 10, 10)}));
  route(on_key(K::PointerMove, "title"));  // b is key now
  EXPECT_EQ(log.take(), (Lines{ev("b", K::PointerMove, 1, 1)}));
  b.visible_ = false;
  route(on_key(K::PointerMove, "title"));
  EXPECT_EQ(log.take(), (Lines{"b left", ev("p", K::PointerMove, 2, 2)}));
  auto r = desk->route(on_key(K::Press, "nothing"), desktop, 0, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "script: no element with key nothing in a visible window");
}

TEST_F(DeskFixture, HitTestsUseTheOriginSnappedToOutputPixels) {
  a.frame_ = {10.3f, 0, 20, 20};  // 20.6 pixels snaps to 21: 10.5 points
  desk.emplace(std::vector<DeskWindow*>{&a}, std::pair<float, float>{0, 0}, 2.0f, 0);
  EXPECT_FALSE(desk->window_at({10.4f, 5}));
  EXPECT_EQ(desk->window_at({10.5f, 5}), 0u);
  EXPECT_EQ(desk->window_at({30.4f, 5}), 0u);
  EXPECT_FALSE(desk->window_at({30.5f, 5}));
  EXPECT_FLOAT_EQ(desk->window_state(0, 0).x, 10.3f);  // the log is not snapped
}

TEST_F(DeskFixture, ShortcutsAndMenusTryTheKeyWindowFirstAndReportTheFirstError) {
  make();
  log.take();
  a.shortcut_error_.reset();
  route(bare(K::Shortcut, "cmd+k"));
  EXPECT_EQ(log.take(), (Lines{"p shortcut cmd+k", "b shortcut cmd+k", "a shortcut cmd+k"}));
  a.shortcut_error_ = "a says no";
  p.shortcut_error_ = "p says no";
  auto r = desk->route(bare(K::Shortcut, "cmd+k"), desktop, 0, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "script shortcut: p says no");
  log.take();
  auto m = desk->route(bare(K::Menu, "quit"), desktop, 0, false);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "script menu: no such item");
}

TEST_F(DeskFixture, DialogAnswersGoToTheWindowThatWaits) {
  make();
  b.popup_ = true;
  log.take();
  route(bare(K::MenuPick, "copy"));
  a.dialog_ = true;
  route(bare(K::FileDialogCancel));
  EXPECT_EQ(log.take(), (Lines{"b popup copy", "a dialog cancel"}));
  auto r = desk->route(bare(K::MenuCancel), desktop, 0, false);  // nobody waits: the key window
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "script pop-up menu: no pop-up menu is open");
  EXPECT_EQ(log.take(), (Lines{"p popup cancel"}));
}

TEST_F(DeskFixture, FileDragsTellTheWindowTheyLeave) {
  make();
  log.take();
  ScriptEvent over_a = at(K::DragOver, 10, 10);
  over_a.paths = {"/tmp/x.wav"};
  route(over_a);
  route(at(K::DragOver, 140, 140));
  EXPECT_EQ(desk->drag_over, 1u);
  route(bare(K::DragLeave));
  EXPECT_FALSE(desk->drag_over);
  route(at(K::DragOver, 320, 10));
  route(at(K::Drop, 380, 280));  // dropped on the backdrop
  EXPECT_EQ(log.take(), (Lines{ev("a", K::DragOver, 10, 10), ev("a", K::DragLeft, 140, 140),
                               ev("b", K::DragOver, 90, 90), ev("b", K::DragLeave, 90, 90),
                               ev("p", K::DragOver, 20, 10), ev("p", K::DragLeft, 80, 280)}));
}

TEST_F(DeskFixture, SettleAppliesStepsRepairsTheKeyAndGivesUpAfterEightPasses) {
  make();
  a.steps_ = {Front{true, true}};
  log.take();
  desk->settle(desktop, 0);
  EXPECT_EQ(desk->order, (std::vector<size_t>{1, 2, 0}));
  EXPECT_EQ(log.take(), (Lines{"p blur", "a focus"}));

  a.visible_ = false;
  desk->hover = 0;
  desk->capture = 0;
  desk->settle(desktop, 0);
  EXPECT_EQ(desk->key, 2u);
  EXPECT_FALSE(desk->hover);
  EXPECT_FALSE(desk->capture);
  EXPECT_EQ(log.take(), (Lines{"a blur", "p focus"}));

  std::vector<std::string> warnings;
  base::set_log_sink([&](std::string_view line) { warnings.emplace_back(line); });
  b.requests_ = 100;
  desk->settle(desktop, 1.0 / 3);
  desk->settle(desktop, 0.5);
  base::set_log_sink({});
  EXPECT_EQ(b.requests_, 84);
  EXPECT_EQ(warnings,
            (Lines{"quon: windows still made requests of each other after 8 passes at t = 0.333; "
                   "the rest wait a frame\n",
                   "quon: windows still made requests of each other after 8 passes at t = 0.500; "
                   "the rest wait a frame\n"}));
}

TEST_F(DeskFixture, ReopenShowsTheWindowHiddenLastUnlessTheApplicationHandlesIt) {
  a.status_ = {3, true, false, false, false};
  b.status_ = {7, true, false, false, false};
  p.status_ = {std::nullopt, false, true, false, false};
  make();
  b.visible_ = false;
  log.take();
  route(bare(K::Reopen));
  EXPECT_EQ(log.take(), (Lines{"a reopen none visible", "b reopen none visible",
                               "p reopen none visible", "b shown", "p blur", "b focus"}));
  EXPECT_EQ(desk->order.back(), 1u);

  a.handles_reopen_ = true;
  route(bare(K::Reopen));
  EXPECT_EQ(log.take(),
            (Lines{"a reopen none visible", "b reopen none visible", "p reopen none visible"}));
  a.handles_reopen_ = false;
  ASSERT_TRUE(desk->route(bare(K::Reopen), desktop, 0, true));  // an accessory application
  EXPECT_EQ(log.take().size(), 3u);
}

}  // namespace
}  // namespace quon::window::desktop
