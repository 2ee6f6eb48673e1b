// The commit decision and the end of the turn: one commit exactly when a cause says so, none
// when nothing changed, the bound on commits for stale layout reads, the interaction log cap
// and the frame-wanted answer.
#include <gtest/gtest.h>

#include <functional>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/decision.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/tests/turn_rig.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"

namespace quon::runtime::testing {
namespace {

using namespace frame;

TEST(DecideCommit, EachCauseInItsOrder) {
  struct Case {
    const char* name;
    DecisionIn in;
    bool commit;
    Cause causes;
    uint32_t idle;  // read_idle afterwards, from 2
    bool relayout_only = false;
  };
  auto yes = [] { return true; };
  const Case cases[] = {
      {"nothing", {}, false, Cause::None, 2},
      {"dirty", {.dirty = true}, true, Cause::Dirty, 0},
      {"relayout alone", {.relayout = true}, true, Cause::Relayout, 0, true},
      {"relayout with a change", {.relayout = true, .changed = true}, true, Cause::Relayout, 0},
      {"dirty and relayout",
       {.dirty = true, .relayout = true},
       true,
       Cause::Dirty | Cause::Relayout,
       0},
      {"forced", {.force = true}, true, Cause::Settle, 0},
      {"state change", {.changed = true}, true, Cause::None, 0},
      {"virtual list", {.virtual_needed = yes}, true, Cause::Virtual, 0},
      {"quiet", {.quiet = true}, true, Cause::Layout, 3},
      {"stale", {.stale = true}, true, Cause::Read, 3},
      {"quiet while scrolling", {.quiet = true, .scrolling = true}, true, Cause::Layout, 0},
      {"scrolling alone", {.scrolling = true}, false, Cause::None, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecisionIn in = c.in;
    in.read_idle = 2;
    const Decision d = decide_commit(in);
    EXPECT_EQ(d.commit, c.commit);
    EXPECT_EQ(d.causes, c.causes);
    EXPECT_EQ(d.read_idle, c.idle);
    EXPECT_EQ(d.relayout_only, c.relayout_only);
  }
}

TEST(DecideCommit, AVirtualListIsAskedOnlyWhenNothingEarlierCommits) {
  int asked = 0;
  auto count = [&] { return ++asked, false; };
  decide_commit({.dirty = true, .virtual_needed = count});
  decide_commit({.force = true, .virtual_needed = count});
  EXPECT_EQ(asked, 0);
  decide_commit({.quiet = true, .virtual_needed = count});
  EXPECT_EQ(asked, 1);
}

TEST_F(TurnTest, AFrameAfterAnIdleFrameDoesNoCommit) {
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(step(), 0u);
  EXPECT_EQ(rt.commit_state.commit_causes, frame::Cause::None);
  EXPECT_FALSE(rt.turn_state.frame_wanted);
  EXPECT_FALSE(rt.turn_state.dirty);
  EXPECT_FALSE(rt.turn_state.relayout);
}

TEST_F(TurnTest, CommitsOnceWithTheBitsOfEachCause) {
  struct Case {
    const char* name;
    std::function<void(TurnTest&)> setup;
    Cause causes;
  };
  const Case cases[] = {
      {"poll", [](TurnTest& t) { t.rt.state.poll_changes = true; }, Cause::Poll},
      {"handler", [](TurnTest& t) { t.queue(input::ActionKind::HoverChange, "root/button", 1); },
       Cause::Input},
      {"poll and handler",
       [](TurnTest& t) {
         t.rt.state.poll_changes = true;
         t.queue(input::ActionKind::HoverChange, "root/button", 1);
       },
       Cause::Poll | Cause::Input},
      {"quiet notice", [](TurnTest& t) { t.queue(input::ActionKind::LayoutTx, "root/button"); },
       Cause::Layout},
      {"dirty", [](TurnTest& t) { frame::own(t.rt).dirty = true; }, Cause::Dirty},
      {"relayout", [](TurnTest& t) { frame::own(t.rt).relayout = true; }, Cause::Relayout},
      {"forced", [](TurnTest& t) { frame::own(t.rt).force_commit = true; },
       Cause::Settle | Cause::Instant},
      {"route",
       [](TurnTest& t) {
         frame::own(t.rt).dirty = true;
         t.queue(input::ActionKind::KeyUp, "root/button");
       },
       Cause::Route | Cause::Dirty},
      {"instant",
       [](TurnTest& t) {
         frame::own(t.rt).dirty = true;
         frame::own(t.rt).turn_effects.instant = true;
       },
       Cause::Dirty | Cause::Instant},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commit::own(rt).commit_causes = frame::Cause::None;
    c.setup(*this);
    EXPECT_EQ(step(), 1u);
    EXPECT_EQ(rt.commit_state.commit_causes, c.causes);
    rt.state.poll_changes = false;
    // Whatever caused it was consumed: the next frame is idle.
    commit::own(rt).commit_causes = frame::Cause::None;
    EXPECT_EQ(step(), 0u);
    EXPECT_EQ(rt.commit_state.commit_causes, frame::Cause::None);
  }
}

TEST_F(TurnTest, ARelayoutOnlyCommitIsLayoutOnly) {
  frame::own(rt).relayout = true;
  step();
  EXPECT_TRUE(rt.turn_state.layout_only);
  rt.state.poll_changes = true;
  step();
  EXPECT_FALSE(rt.turn_state.layout_only);
}

TEST_F(TurnTest, ReadsThatNeverSettleCommitAtMostFourTimesInARow) {
  // A reader that never finds two boxes the same: every check finds the read stale.
  rt.state.reader = std::make_shared<const frame::Reader>(
      frame::Reader{[](const frame::ReadBox&, const frame::ReadBox&) { return false; }});
  frame::own(rt).dirty = true;
  step();
  uint64_t commits = 0;
  for (int i = 0; i < 10; ++i)
    commits += step();
  EXPECT_EQ(commits, 4u);
  EXPECT_EQ(rt.turn_state.read_idle, 4u);
  EXPECT_EQ(rt.commit_state.commit_causes & Cause::Read, Cause::Read);

  // Any other reason to commit starts the count again.
  rt.state.poll_changes = true;
  step();
  rt.state.poll_changes = false;
  commits = 0;
  for (int i = 0; i < 10; ++i)
    commits += step();
  EXPECT_EQ(commits, 4u);
}

TEST_F(TurnTest, APlainReadCommitsOnceToSeeItsBoxThenRests) {
  rt.state.reader = std::make_shared<const frame::Reader>();  // no callable: the plain comparison
  frame::own(rt).dirty = true;
  step();
  commit::own(rt).commit_causes = frame::Cause::None;
  EXPECT_EQ(step(), 1u);  // the first check after the build has nothing seen
  EXPECT_EQ(rt.commit_state.commit_causes, Cause::Read);
  EXPECT_EQ(step(), 0u);
  ASSERT_TRUE(rt.turn_state.seen_rects.contains("root/label"));
  EXPECT_TRUE(rt.turn_state.seen_rects.at("root/label").has_value());
}

TEST_F(TurnTest, TheInteractionLogKeepsItsLast257LinesOf513) {
  input::own(rt).probes.emplace();
  frame::own(rt).turn_effects.lines.emplace();
  for (int i = 0; i < 513; ++i)
    frame::own(rt).turn_effects.lines->push_back("line " + std::to_string(i));
  step();
  ASSERT_EQ(rt.log.size(), 257u);
  EXPECT_EQ(rt.log.front(), "line 256");
  EXPECT_EQ(rt.log.back(), "line 512");
}

TEST_F(TurnTest, LinesAreKeptOnlyWhileTheRuntimeRecordsForTooling) {
  frame::own(rt).turn_effects.lines = std::vector<std::string>{"a"};
  step();
  EXPECT_TRUE(rt.log.empty());
}

TEST_F(TurnTest, TraceValuesReplaceOlderOnesUnderTheirName) {
  input::own(rt).probes.emplace();
  frame::own(rt).turn_effects.traces = {{"fps", "", 30}, {"fps", "", 60}, {"lag", "", 2}};
  step();
  EXPECT_EQ(rt.input_state.probes->at("fps").value, 60);
  EXPECT_EQ(rt.input_state.probes->at("lag").value, 2);
}

TEST_F(TurnTest, LinksOfOneTurnAreRecordedInRequestOrder) {
  rt.state.links = {"https://example.org/a", "https://example.org/b"};
  queue(input::ActionKind::HoverChange, "root/button", 1);
  queue(input::ActionKind::HoverChange, "root/button", 0);
  step();
  EXPECT_EQ(rt.host_state.opened_links,
            (std::vector<std::string>{"https://example.org/a", "https://example.org/b",
                                      "https://example.org/a", "https://example.org/b"}));
}

TEST_F(TurnTest, HoldMotionGivesTheSettleStepNoTimeForOneTurn) {
  frame::own(rt).hold_motion = true;
  step();
  EXPECT_TRUE(rt.turn_state.motion_held);
  EXPECT_FALSE(rt.turn_state.hold_motion);
  step();
  EXPECT_FALSE(rt.turn_state.motion_held);
}

TEST_F(TurnTest, ForceCommitMakesTheCommitJump) {
  frame::own(rt).force_commit = true;
  step();
  EXPECT_TRUE(rt.turn_state.snap);
  EXPECT_FALSE(rt.turn_state.force_commit);
  step();
  EXPECT_FALSE(rt.turn_state.snap);
}

}  // namespace
}  // namespace quon::runtime::testing

namespace quon::runtime::testing {
namespace {

// A list whose rows no commit mounts: its viewport is pinned to the end and its window stays
// empty. Apply drops a list that has no stack in the tree, so the rig puts it back after each
// commit, as a list whose rows never arrive would stay.
void add_short_list(TurnTest& t) {
  VirtualList list;
  list.set_keys({"a", "b", "c"}, 1, false, 0);
  list.viewport_path = "root";
  commit::own(t.rt).virtual_lists["short"] = std::move(list);
  // A list asks for rows only while its key path names a mounted node: the root's id stands in.
  t.rt.path_ids.path_ids["short"] = t.rt.path_ids.path_ids.at("root");
  scroll::own(t.rt).scrolls[t.rt.path_ids.path_ids.at("root")].pinned = true;
}

TEST_F(TurnTest, AListShortOfRowsCommitsEachTurnAndAsksForTwelveFramesWhilePaused) {
  bool short_of_rows = true;
  rt.after_commit = [&] {
    if (short_of_rows) add_short_list(*this);
  };
  add_short_list(*this);
  ASSERT_TRUE(scroll::virtual_needs_window(rt));
  rt.time_scale = 0;
  for (int turn = 1; turn <= 14; ++turn) {
    SCOPED_TRACE(turn);
    commit::own(rt).commit_causes = frame::Cause::None;
    EXPECT_EQ(step(), 1u);
    EXPECT_EQ(rt.commit_state.commit_causes, frame::Cause::Virtual);
    EXPECT_EQ(rt.turn_state.frame_wanted, turn <= 12);
    EXPECT_EQ(rt.turn_state.frame_reasons,
              turn <= 12 ? frame::Reason::Virtual : frame::Reason::None);
  }
  short_of_rows = false;
  commit::own(rt).virtual_lists.clear();
  step();
  EXPECT_EQ(rt.turn_state.window_retries, 0u);
  EXPECT_FALSE(rt.turn_state.frame_wanted);
}

}  // namespace
}  // namespace quon::runtime::testing
