// The commit's phases as the tooling sees them, through the frame turn: the interaction
// tracker's phase slots and the commit budget's warning line.
#include <gtest/gtest.h>

#include <cstdlib>

#include "quon/element/text_builders.h"
#include "quon/instrument/budget.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace {

namespace ti = instrument;

struct BudgetPage {};

El budget_page(const BudgetPage&, Cx&) {
  return el::col().size(400, 300).child(el::text("Where did the time go?").key("t").size(300, 40));
}

TEST(CommitPhases, AFramesCommitFillsTheTrackersPhaseSlots) {
  Runtime<BudgetPage> rt(testing::shared_text(), BudgetPage{}, budget_page, true, 400, 300, 1);
  ti::PhaseSlot& slot = ti::phases_slot();
  slot = {};
  slot.capturing = true;
  frame::run(rt, 0, 0);
  slot.capturing = false;
  for (uint8_t phase : {ti::kView, ti::kCommit, ti::kLayout, ti::kText, ti::kPaint, ti::kApply})
    EXPECT_GT(slot.ms[phase], 0) << int(phase);
  // The commit holds its view, layout and apply.
  EXPECT_GE(slot.ms[ti::kCommit], slot.ms[ti::kView] + slot.ms[ti::kLayout] + slot.ms[ti::kApply]);
}

// The budget is read once per process, so the frame runs in a fresh one with it set.
TEST(CommitBudgetDeathTest, AFrameOverTheBudgetPrintsWhereItsCommitsTimeWent) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("QUON_COMMIT_BUDGET_MS", "0.001", 1);
        Runtime<BudgetPage> rt(testing::shared_text(), BudgetPage{}, budget_page, true, 400, 300,
                               1);
        frame::run(rt, 0, 0);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "quon: commit took [0-9]+\\.[0-9] ms, over QUON_COMMIT_BUDGET_MS=0\\.001: view "
      "[0-9]+\\.[0-9], layout [0-9]+\\.[0-9] \\(text [0-9]+\\.[0-9]\\), apply [0-9]+\\.[0-9] ms; "
      "most in [a-z ]+ \\([0-9]+%\\); committed for [a-z, ]+\n");
}

}  // namespace
}  // namespace quon::runtime
