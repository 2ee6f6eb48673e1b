// The stage's timed steps: due within a microsecond, earliest first with ties in insertion
// order, steps scheduled during the run taking part, at most 64 per run, and the wake-up asked
// for the earliest step left.
#include "quon/playground/stage.h"

#include <gtest/gtest.h>

#include <string>

namespace quon::playground::stage {
namespace stage_test {
namespace {

struct Toy {
  std::string ran;
};

Step<Toy> note(std::string name) {
  return [name](Toy& s, Play<Toy>&) { s.ran += name; };
}

TEST(StageSteps, DueStepsRunEarliestFirstAndTheRestWait) {
  SceneStage<Toy> stage;
  stage.steps.push_back({1.0, note("b")});
  stage.steps.push_back({0.5, note("a")});
  stage.steps.push_back({0.5, note("A")});  // same time: after the earlier inserted
  stage.steps.push_back({2.0000005, note("soon")});
  stage.steps.push_back({3.0, note("later")});
  element::el::tx::Tx fx;
  std::vector<element::KeyEvent> presses;
  EXPECT_TRUE(run_due(stage, fx, presses, 1.0));
  EXPECT_EQ(stage.state.ran, "aAb");
  // The earliest left is 2.0000005: a wake after 2.0000005 - (1 + 1e-6) = 0.9999995 s.
  ASSERT_EQ(fx.wakes.size(), 1u);
  EXPECT_EQ(fx.wakes[0].secs, 0u);
  EXPECT_NEAR(double(fx.wakes[0].nanos), 999999500.0, 1.0) << "whole nanoseconds, rounded up";

  fx.wakes.clear();
  EXPECT_TRUE(run_due(stage, fx, presses, 2.0)) << "5e-7 s ahead is due now";
  EXPECT_EQ(stage.state.ran, "aAbsoon");
  fx.wakes.clear();
  EXPECT_FALSE(run_due(stage, fx, presses, 2.5));
  EXPECT_EQ(fx.wakes.size(), 1u) << "still waiting for 3.0";
  fx.wakes.clear();
  EXPECT_TRUE(run_due(stage, fx, presses, 3.0));
  EXPECT_TRUE(fx.wakes.empty()) << "no steps left, no wake-up";
}

TEST(StageSteps, AStepScheduledMeanwhileRunsInTheSameCallAndPressesAreCollected) {
  SceneStage<Toy> stage;
  stage.steps.push_back({1.0, [](Toy& s, Play<Toy>& play) {
                           s.ran += "first";
                           play.type("x");
                           play.after(0, [](Toy& t, Play<Toy>& p) {
                             t.ran += "+same time";
                             p.press(element::KeyEvent::named(element::Key::Kind::Enter));
                             p.after(2, note("+two seconds on"));
                           });
                         }});
  element::el::tx::Tx fx;
  std::vector<element::KeyEvent> presses;
  EXPECT_TRUE(run_due(stage, fx, presses, 1.0));
  EXPECT_EQ(stage.state.ran, "first+same time");
  ASSERT_EQ(presses.size(), 2u);
  EXPECT_EQ(std::string(presses[0].key.text.begin(), presses[0].key.text.end()), "x");
  EXPECT_TRUE(presses[1].is(element::Key::Kind::Enter));
  // The step left is at 3.0: 3 - (1 + 1e-6) = 1.999999 s.
  ASSERT_EQ(fx.wakes.size(), 1u);
  EXPECT_EQ(fx.wakes[0].secs, 1u);
  EXPECT_NEAR(double(fx.wakes[0].nanos), 999999000.0, 1.0) << "whole nanoseconds, rounded up";
}

// The frame a wake-up brings, at the time it asked for, finds its step due whatever the times'
// rounding: a step left waiting would ask for a zero wake-up at the same time for ever.
TEST(StageSteps, TheWakeUpAskedForAStepFindsItDue) {
  const std::pair<double, double> cases[] = {
      {0.0, 2.0}, {0.0207, 0.5134}, {0.013671875, 0.513671875}, {1.1, 1.3}, {1e5 + 0.3, 1e5 + 7.7}};
  for (const auto& [now, at] : cases) {
    SceneStage<Toy> stage;
    stage.steps.push_back({at, note("ran")});
    element::el::tx::Tx fx;
    std::vector<element::KeyEvent> presses;
    EXPECT_FALSE(run_due(stage, fx, presses, now));
    ASSERT_EQ(fx.wakes.size(), 1u);
    std::vector<double> times;
    element::el::tx::schedule_wakes(times, now, fx.wakes);
    EXPECT_TRUE(run_due(stage, fx, presses, times.at(0))) << now << " to " << at;
  }
}

TEST(StageSteps, AtMostSixtyFourStepsRunPerCall) {
  SceneStage<Toy> stage;
  // Reschedules itself at its own time, for ever.
  std::function<void(Toy&, Play<Toy>&)> again = [&again](Toy& s, Play<Toy>& play) {
    s.ran += ".";
    play.after(0, again);
  };
  stage.steps.push_back({0.0, again});
  element::el::tx::Tx fx;
  std::vector<element::KeyEvent> presses;
  EXPECT_TRUE(run_due(stage, fx, presses, 0.0));
  EXPECT_EQ(stage.state.ran.size(), 64u);
  ASSERT_EQ(fx.wakes.size(), 1u);
  EXPECT_EQ(fx.wakes[0], (element::el::tx::Delay{0, 0})) << "the next frame at once";
  EXPECT_TRUE(run_due(stage, fx, presses, 0.0));
  EXPECT_EQ(stage.state.ran.size(), 128u);
}

}  // namespace
}  // namespace stage_test
}  // namespace quon::playground::stage
