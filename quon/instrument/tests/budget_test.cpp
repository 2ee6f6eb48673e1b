#include "quon/instrument/budget.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/testing/log_capture.h"

namespace quon::instrument::budget {
namespace {

using std::chrono::milliseconds;

TEST(BudgetSetting, OnlyPositiveNumbersCount) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"16", 16.0},        {" 2.5\t", 2.5},       {"1e1", 10.0},
      {"0", std::nullopt}, {"-4", std::nullopt},  {"abc", std::nullopt},
      {"", std::nullopt},  {"5ms", std::nullopt}, {nullptr, std::nullopt},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(parse_ms(text), want) << (text ? text : "unset");
  // The slow threshold falls back to one frame at 60 Hz.
  EXPECT_EQ(parse_ms("0").value_or(1000.0 / 60.0), 16.666666666666668);
}

Phases phases(double view, double layout, double text, double apply) {
  Phases p{};
  p[kView] = view;
  p[kLayout] = layout;
  p[kText] = text;
  p[kApply] = apply;
  return p;
}

TEST(BudgetReport, NamesTheLargestShareTheCausesAndTheSuppressedLines) {
  struct Case {
    Phases times;
    uint16_t why;
    uint32_t suppressed;
    double total, budget;
    std::string_view want;
  };
  const Case cases[] = {
      {phases(5, 9, 2, 1), 0b11, 0, 20, 16,
       "quon: commit took 20.0 ms, over QUON_COMMIT_BUDGET_MS=16: view 5.0, layout 9.0 (text "
       "2.0), apply 1.0 ms; most in layout (35%); committed for poll, input"},
      // Layout without its text ties with the view: the later candidate wins.
      {phases(4, 6, 2, 0), 0, 0, 10, 2.5,
       "quon: commit took 10.0 ms, over QUON_COMMIT_BUDGET_MS=2.5: view 4.0, layout 6.0 (text "
       "2.0), apply 0.0 ms; most in layout (40%)"},
      {phases(1, 3, 3, 2), 1 << 9, 2, 8, 4,
       "quon: commit took 8.0 ms, over QUON_COMMIT_BUDGET_MS=4: view 1.0, layout 3.0 (text 3.0), "
       "apply 2.0 ms; most in text (38%); committed for instant (2 more over budget since the "
       "last line)"},
      {phases(0, 0, 0, 0), 0, 0, 5, 1,
       "quon: commit took 5.0 ms, over QUON_COMMIT_BUDGET_MS=1: view 0.0, layout 0.0 (text 0.0), "
       "apply 0.0 ms"},
      {phases(3, 1, 0, 0), 0, 0, 4.25, 4,
       "quon: commit took 4.2 ms, over QUON_COMMIT_BUDGET_MS=4: view 3.0, layout 1.0 (text 0.0), "
       "apply 0.0 ms; most in the view (71%)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(report(c.times, c.why, c.suppressed, c.total, c.budget), c.want);
}

// The budget keeps its accumulators and its last printed line per thread: each case runs on a
// thread of its own, so that no earlier case's line counts against its first.
template <class F>
void on_fresh_thread(F body) {
  std::thread(body).join();
}

// Commits as the commit driver makes them, on a stepped clock.
struct Commits {
  base::testing::LogCapture log;
  Instant now = Instant() + std::chrono::hours(1);
  void commit(double total_ms, double budget = 10) {
    commit_started();
    add(kView, total_ms / 2);
    commit_ended(total_ms, 1 << 4, budget, now);
  }
};

TEST(BudgetLines, AtMostOneLineASecondCountingTheOthers) {
  on_fresh_thread([] {
    Commits c;
    c.commit(20);
    c.now += milliseconds(200);
    c.commit(30);
    c.commit(5);  // within the budget: neither printed nor counted
    ASSERT_EQ(c.log.lines().size(), 1u);
    EXPECT_EQ(c.log.lines()[0],
              "quon: commit took 20.0 ms, over QUON_COMMIT_BUDGET_MS=10: view 10.0, layout 0.0 "
              "(text 0.0), apply 0.0 ms; most in the view (50%); committed for dirty\n");
    c.now += milliseconds(1000);
    c.commit(40);
    ASSERT_EQ(c.log.lines().size(), 2u);
    EXPECT_TRUE(c.log.lines()[1].starts_with("quon: commit took 40.0 ms"));
    EXPECT_TRUE(c.log.lines()[1].ends_with("(1 more over budget since the last line)\n"))
        << c.log.lines()[1];
    // The count starts again after a printed line.
    c.now += milliseconds(1000);
    c.commit(40);
    EXPECT_FALSE(c.log.lines()[2].ends_with("since the last line)\n"));
  });
}

TEST(BudgetLines, ANestedCommitIsReportedOnlyWithItsOutermost) {
  on_fresh_thread([] {
    Commits c;
    commit_started();
    add(kLayout, 3);
    c.commit(50);  // nested: the outermost's accumulators keep its phases
    EXPECT_TRUE(c.log.lines().empty());
    commit_ended(60, 0, 10, c.now);
    ASSERT_EQ(c.log.lines().size(), 1u);
    EXPECT_TRUE(c.log.lines()[0].starts_with(
        "quon: commit took 60.0 ms, over QUON_COMMIT_BUDGET_MS=10: view 25.0, layout 3.0"))
        << c.log.lines()[0];
  });
}

TEST(PhaseSlots, AddCountsOnlyWhileCapturing) {
  PhaseSlot& slot = phases_slot();
  slot = {};
  instrument::add(kPaint, 2);
  EXPECT_EQ(slot.ms[kPaint], 0);
  slot.capturing = true;
  instrument::add(kPaint, 2);
  instrument::add(kApply, 0.5);
  { PhaseTimer timer(kText); }
  slot.capturing = false;
  EXPECT_EQ(slot.ms[kPaint], 2);
  EXPECT_EQ(slot.ms[kApply], 0.5);
  EXPECT_GE(slot.ms[kText], 0);
  EXPECT_EQ(slot.ms[kView], 0);
}

}  // namespace
}  // namespace quon::instrument::budget
