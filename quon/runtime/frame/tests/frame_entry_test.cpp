// The frame entry and the first half of the turn: sub-steps of the virtual clock at due wakes,
// timers, hover flips, the poll hook, the first commit before dispatch, commits before
// keyboard, paste and file-drop actions, and file drops held back one turn.
#include <gtest/gtest.h>

#include <chrono>

#include "quon/instrument/gate.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/decision.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/tests/turn_rig.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/interaction.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/actions.h"

namespace quon::runtime::testing {
namespace {

std::string at(double t) {
  return "poll " + std::to_string(t);
}

// Each commit hands the tree its view built to the runtime's drop hook once flatten has walked
// it (its children still in place; flatten takes the parts the records keep), before the commit
// is installed: the tree's teardown is timed with the view.
TEST_F(TurnTest, EachCommitDropsTheTreeItsViewBuiltThroughTheHook) {
  std::vector<size_t> dropped;
  uint64_t commits_at_drop = 0;
  rt.on_drop = [&](const El& spent) {
    dropped.push_back(spent.children_.size());
    commits_at_drop = rt.apply_state.commit_count;
  };
  rt.state.poll_changes = true;
  const uint64_t before = rt.apply_state.commit_count;
  const int builds = *rt.state.builds;
  EXPECT_EQ(step(), 1u);
  EXPECT_EQ(step(), 1u);
  EXPECT_EQ(dropped, (std::vector<size_t>{3, 3}));
  EXPECT_EQ(commits_at_drop, before + 1);  // the second commit's apply had not run yet
  EXPECT_EQ(*rt.state.builds, builds + 2);
}

TEST_F(TurnTest, AFrameIsCutIntoSubStepsAtTheWakesInsideIt) {
  struct Case {
    double wake;   // seconds ahead of now
    double frame;  // the frame's dt
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // A wake 0.03 s ahead of a 0.1 s frame: two turns, of 0.03 and 0.07 s.
      {0.03, 0.1, {at(0.03), at(0.1), "hover on"}},
      // A wake closer than the shortest sub-step: the first step is 0.016667 s.
      {0.005, 0.1, {at(0.016667), at(0.1), "hover on"}},
      // A frame no longer than the shortest sub-step is not cut.
      {0.005, 0.016, {at(0.016), "hover on"}},
      // A wake at the frame's end is not inside it.
      {0.1, 0.1, {at(0.1), "hover on"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wake);
    rt.now = 0;
    frame::own(rt).wake_times = {c.wake};
    rt.state.log.clear();
    // Queued input reaches the handlers only in the last sub-step, after the polls.
    queue(input::ActionKind::HoverChange, "root/button", 1);
    frame::run(rt, 0, c.frame);
    EXPECT_EQ(rt.state.log, c.expected);
    EXPECT_DOUBLE_EQ(rt.now, c.frame);
  }
}

TEST_F(TurnTest, SubStepsShareTheAdvanceAndTheMotionClockFollowsTheTimeScale) {
  frame::own(rt).wake_times = {0.03};
  frame::run(rt, 0.1, 0);
  // The turn's scaled time went to the settle step's slack, which spent it.
  EXPECT_EQ(rt.scroll_stage.scroll_time, 0.0f);
  EXPECT_EQ(rt.scroll_stage.slack_time, 0.0f);
  EXPECT_DOUBLE_EQ(rt.motion_time, 0.1);

  rt.time_scale = 0;
  frame::run(rt, 0.2, 0);
  EXPECT_DOUBLE_EQ(rt.motion_time, 0.1);  // a paused motion clock skips nothing
  EXPECT_DOUBLE_EQ(rt.now, 0.3);
}

TEST_F(TurnTest, ActionsQueuedBySubStepsRunBeforeTheHeldInput) {
  frame::own(rt).wake_times = {0.03};
  input::own(rt).hover_flips.push_back({"root/button", false, 0.03});
  queue(input::ActionKind::HoverChange, "root/button", 1);
  frame::run(rt, 0, 0.1);
  // The flip's action was queued in the first sub-step and runs in the second, ahead of the
  // input that was waiting before the frame.
  EXPECT_EQ(handled(), (std::vector<std::string>{"hover off", "hover on"}));
}

TEST_F(TurnTest, DueWakesAreRemovedAndAnArmedImmediateWakeSkipsThePoll) {
  struct Case {
    std::vector<double> wakes;
    bool armed;
    bool polled;
    std::vector<double> left;
  };
  // Each frame ends at now = 1.
  const Case cases[] = {
      {{1.0, 2.0}, false, true, {2.0}},  // a wake exactly at now is due
      {{0.5, 0.9, 1.5}, false, true, {1.5}},
      {{}, true, false, {}},    // the host's wake was taken over: no poll
      {{1.0}, true, true, {}},  // a timer is due: the poll runs
      {{3.0}, true, false, {3.0}},
  };
  for (const Case& c : cases) {
    rt.now = 0;
    frame::own(rt).wake_times = c.wakes;
    frame::own(rt).timer_wake = {.pending = c.armed, .time = 0.25};
    rt.state.log.clear();
    // Sub-steps would poll more than once: run one turn.
    frame::turn(rt, 1, 0, 1);
    EXPECT_EQ(!rt.state.log.empty(), c.polled);
    EXPECT_EQ(rt.turn_state.wake_times, c.left);
    EXPECT_FALSE(rt.turn_state.timer_wake.pending);
    EXPECT_EQ(rt.turn_state.timer_wake.polled_pending, c.armed && !c.polled);
  }
}

TEST_F(TurnTest, AHandlersWakeDelayFiresOnceAtItsTime) {
  rt.state.links.clear();
  frame::own(rt).effects.wake_after(0, 50'000'000);
  step(0.001);  // now 0.001: the wake goes to 0.051
  ASSERT_EQ(rt.turn_state.wake_times.size(), 1u);
  EXPECT_DOUBLE_EQ(rt.turn_state.wake_times[0], 0.051);
  frame::own(rt).effects.wake_after(
      0,
      50'000'000);  // asked again from the same turn's time: once only
  rt.now = 0.001;
  frame::turn(rt, 0, 0, 0);
  EXPECT_EQ(rt.turn_state.wake_times.size(), 1u);
  frame::run(rt, 0, 0.05);
  EXPECT_TRUE(rt.turn_state.wake_times.empty());
}

TEST_F(TurnTest, HoverFlipsApplyWhenDueWithinAMicrosecond) {
  input::own(rt).hovered_keys = {"root/button"};
  input::own(rt).hover_flips = {{"root/button", false, 0.0160005},  // due: within 1e-6 of now
                                {"root/drop", true, 0.0160015},     // not yet
                                {"root/button", true, 0.016}};
  step();
  EXPECT_EQ(rt.input_state.hovered_keys, (std::vector<std::string>{"root/button"}));
  ASSERT_EQ(rt.input_state.hover_flips.size(), 1u);
  EXPECT_EQ(rt.input_state.hover_flips[0].key, "root/drop");
  EXPECT_EQ(handled(), (std::vector<std::string>{"hover off", "hover on"}));
}

TEST_F(TurnTest, ThePollHookSeesTheTurnsTimeAndItsChangeCommits) {
  EXPECT_EQ(step(), 0u);
  rt.state.poll_changes = true;
  EXPECT_EQ(step(), 1u);
  EXPECT_EQ(rt.commit_state.commit_causes, frame::Cause::Poll);
  EXPECT_EQ(rt.state.log.back(), at(0.032));
}

TEST(FirstFrame, AnActivationQueuedBeforeTheFirstCommitCommitsFirst) {
  Runtime<App> rt(shared_text(), App{}, app_view, true, 400, 300, 1);
  frame::set_window_active(rt, true);
  frame::run(rt, 0, 0.016);
  // The root's handler could run only because its node was committed before dispatch.
  EXPECT_EQ(rt.state.log, (std::vector<std::string>{"active"}));
  // That commit took the dirty mark with it: the frame's own commit is for the handler alone.
  EXPECT_EQ(rt.apply_state.commit_count, 2u);
  EXPECT_EQ(rt.commit_state.commit_causes, frame::Cause::Input);
}

TEST_F(TurnTest, KeyboardPasteAndDropActionsSeeTheRebuiltTree) {
  // A paste handler reports a change, which commits once more after dispatch.
  using enum input::ActionKind;
  const std::pair<input::ActionKind, uint64_t> cases[] = {
      {KeyInput, 1}, {FileDrag, 1}, {KeyDown, 1}, {KeyUp, 1}, {TextInput, 1}, {PasteContent, 2}};
  for (const auto& [tag, commits] : cases) {
    SCOPED_TRACE(int(tag));
    commit::own(rt).commit_causes = frame::Cause::None;
    frame::own(rt).deferred_once = true;  // no file-drop hold-back in this case
    rt.state.poll_changes = true;
    input::own(rt).actions.push(
        tag == input::ActionKind::PasteContent
            ? input::act::PasteContent{ClipboardContent::plain("x"), "root/button"}
            : testing::action(tag, "root/button"));
    EXPECT_EQ(step(), commits);
    EXPECT_EQ(rt.commit_state.commit_causes & (frame::Cause::Route | frame::Cause::Poll),
              frame::Cause::Route | frame::Cause::Poll);
    rt.state.poll_changes = false;
  }
}

TEST_F(TurnTest, OtherActionsDoNotCommitBeforeTheyRun) {
  rt.state.poll_changes = true;
  queue(input::ActionKind::HoverChange, "root/button", 1);
  EXPECT_EQ(step(), 1u);
  EXPECT_EQ(rt.commit_state.commit_causes & frame::Cause::Route, frame::Cause::None);
  EXPECT_EQ(rt.commit_state.commit_causes, frame::Cause::Poll | frame::Cause::Input);
}

TEST_F(TurnTest, FileDropsWaitOneTurnForTheRebuild) {
  frame::own(rt).dirty = true;
  host::own(rt).file_drag.target = host::FileDrag::Target{"root/drop", true};
  input::own(rt).actions.push(input::act::FileDrag{input::FileDragKind::Drop, {}, {"/tmp/a.txt"}});
  input::own(rt).actions.push(
      input::act::PasteContent{ClipboardContent::plain("k"), "root/button"});
  input::own(rt).actions.push(input::act::FileDrag{input::FileDragKind::Drop, {}, {"/tmp/b.txt"}});
  step();
  EXPECT_EQ(handled(), (std::vector<std::string>{"paste k"}));
  ASSERT_EQ(rt.input_state.actions.size(), 2u);
  frame::own(rt).dirty = true;  // a second hold-back is not made
  step();
  EXPECT_EQ(handled(), (std::vector<std::string>{"paste k", "drop /tmp/a.txt", "drop /tmp/b.txt"}));
}

TEST_F(TurnTest, AFileDragThatLeftIsNotHeldBack) {
  frame::own(rt).dirty = true;
  input::own(rt).actions.push(input::act::FileDrag{input::FileDragKind::Leave, {}, {}});
  step();
  EXPECT_TRUE(rt.input_state.actions.empty());
  EXPECT_TRUE(rt.turn_state.deferred_actions.empty());
}

}  // namespace
}  // namespace quon::runtime::testing

namespace quon::runtime::testing {
namespace {

TEST_F(TurnTest, HoverEndsReachTheKeptHandlerOnlyWhenTheElementIsGone) {
  step();
  auto kept = [](std::string word) {
    return el::handler_set::FlagAction(
        handler([word](App& s, bool on, Tx&) { s.log.push_back(word + (on ? " on" : " off")); }));
  };
  // Two records for an element that left the tree, used first kept first, and one for an
  // element still in it, whose own handler wins.
  input::own(rt).kept_hover_changes = {
      {"root/gone", kept("first")}, {"root/button", kept("stale")}, {"root/gone", kept("second")}};
  queue(input::ActionKind::HoverChange, "root/gone", 0);
  queue(input::ActionKind::HoverChange, "root/button", 0);
  queue(input::ActionKind::HoverChange, "root/gone", 0);
  queue(input::ActionKind::HoverChange, "root/gone", 0);  // nothing kept is left for it
  step();
  EXPECT_EQ(handled(), (std::vector<std::string>{"first off", "hover off", "second off"}));
  EXPECT_TRUE(rt.input_state.kept_hover_changes.empty());
}

using KeptHoverChangeDeathTest = TurnTest;

TEST_F(KeptHoverChangeDeathTest, RemovingPastTheEndStops) {
  EXPECT_DEATH(input::remove_pending_entry(rt, 0), "kept hover-change index 0 past its length 0");
}

}  // namespace
}  // namespace quon::runtime::testing

namespace quon::runtime::testing {
namespace {

// Tracing on for the test's life: the turn makes the window's tracker and feeds it.
class TrackedTurnTest : public TurnTest {
 public:
  TrackedTurnTest() { instrument::gate::state = instrument::gate::kOn; }
  ~TrackedTurnTest() override { instrument::gate::state = instrument::gate::kUndecided; }
  // The interaction the last turn built, as the host's present finishes it.
  std::optional<instrument::Finished> presented() {
    return rt.turn_state.tracker->finish(std::chrono::steady_clock::now(), std::nullopt);
  }
};

TEST_F(TurnTest, WithTracingOffNoTrackerIsMade) {
  instrument::gate::state = instrument::gate::kOff;
  queue(input::ActionKind::HoverChange, "root/button", 1);
  step();
  EXPECT_FALSE(rt.turn_state.tracker);
  instrument::gate::state = instrument::gate::kUndecided;
}

TEST_F(TrackedTurnTest, HandledActionsOfATurnMakeOneInteractionNamedByTheDiscreteOne) {
  queue(input::ActionKind::HoverChange, "root/label", 1);  // no handler there
  step();
  ASSERT_TRUE(rt.turn_state.tracker);
  EXPECT_FALSE(presented()) << "nothing handled, nothing noted";

  {
    auto at = input::time::scope(input::time::Instant{12, 250'000'000});
    queue(input::ActionKind::HoverChange, "root/button", 0);
  }
  host::own(rt).file_drag.target = host::FileDrag::Target{"root/drop", true};
  frame::own(rt).deferred_once = true;  // no file-drop hold-back
  input::own(rt).actions.push(input::act::FileDrag{input::FileDragKind::Drop, {}, {"/tmp/a"}});
  step();
  const std::optional<instrument::Finished> f = presented();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->record.action, "on_drop_files");
  EXPECT_EQ(*f->record.control.text, "window");
  // The hover's event time, the earlier one.
  EXPECT_EQ(f->record.input_at, std::chrono::steady_clock::time_point(
                                    std::chrono::seconds(12) + std::chrono::milliseconds(250)));
}

TEST_F(TurnTest, ActionsAreNamedByKindWithTheirTargets) {
  struct Case {
    const char* what;
    input::Action action;
    std::optional<std::string> focus;
    std::string expected;  // name, kind and target ("-" for the window); "" untracked
  };
  auto name = [&](const Case& c) {
    input::own(rt).focus = c.focus;
    const std::optional<input::Tracked> t = input::tracked(rt, c.action);
    if (!t) return std::string();
    return std::string(t->name) + " " + std::to_string(t->kind) + " " +
           (t->target ? std::string(*t->target) : "-");
  };
  std::vector<Case> cases;
  cases.push_back(
      {"key without focus", action(input::ActionKind::KeyDown, "a"), std::nullopt, "key 3 -"});
  cases.push_back({"key in a button", action(input::ActionKind::KeyDown, "a"), "root/button",
                   "key 3 root/button"});
  cases.push_back({"input method", action(input::ActionKind::TextInput, "a"), "root/button",
                   "key_edit 3 root/button"});
  cases.push_back({"hover", input::act::Hover{"root/label"}, {}, "on_hover 1 root/label"});
  cases.push_back(
      {"drag repeat", input::act::DragRepeat{"root/button", {}, {}}, {}, "on_drag 2 root/button"});
  cases.push_back({"wheel over nothing", input::act::Wheel{}, {}, "on_wheel 2 -"});
  input::act::Gesture g;
  g.targets = {"root/inner", "root"};
  cases.push_back({"gesture", g, {}, "gesture 2 root/inner"});
  cases.push_back(
      {"file drop", action(input::ActionKind::FileDrag, "", 2), {}, "on_drop_files 3 -"});
  cases.push_back({"layout read", action(input::ActionKind::LayoutTx, "root/label"), {}, ""});
  cases.push_back({"key up", action(input::ActionKind::KeyUp, "a"), {}, ""});
  for (const Case& c : cases)
    EXPECT_EQ(name(c), c.expected) << c.what;
}

}  // namespace
}  // namespace quon::runtime::testing
