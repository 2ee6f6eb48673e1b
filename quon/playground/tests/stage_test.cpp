// The playground stage's steps and keys: the current step runs first, then the timed steps
// whose time has come, each once and in the order added; keys are taken and counted.
#include "quon/playground/stage.h"

#include <gtest/gtest.h>

namespace quon::playground::stage {
namespace {

TEST(PlayStage, DueStepsRunOnceInOrder) {
  std::vector<std::string> ran;
  auto step = [&ran](std::string name, bool changes) {
    return Step([&ran, name, changes](States, Tx&) {
      ran.push_back(name);
      return changes;
    });
  };
  Play play;
  play.current = step("now", false);
  play.timed = {{0.5, step("late", true)},
                {0.2000005, step("within a microsecond", false)},
                {0.1, step("early", false)}};
  Tx fx;
  play.set_time(0.2);
  EXPECT_FALSE(play.run_due(States{}, fx)) << "none of the due steps changed the state";
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "within a microsecond", "early"}));
  EXPECT_TRUE(play.has_steps());
  play.set_time(0.5);
  EXPECT_TRUE(play.run_due(States{}, fx));
  EXPECT_FALSE(play.run_due(States{}, fx));
  EXPECT_EQ(ran.size(), 4u);
  EXPECT_FALSE(play.has_steps());
}

TEST(PlayStage, KeysAreTakenCountedAndRequestsKept) {
  Play play;
  play.keys = {"a", "Enter"};
  EXPECT_EQ(play.take_keys(), (std::vector<std::string>{"a", "Enter"}));
  play.keys = {"b"};
  (void)play.take_keys();
  EXPECT_EQ(play.key_events, 3u);
  EXPECT_TRUE(play.take_keys().empty());
  play.append_requests({{el::tx::PlaygroundRequest::Kind::Open, "Button"}});
  play.append_requests({{el::tx::PlaygroundRequest::Kind::Close, {}}});
  ASSERT_EQ(play.pending.size(), 2u);
  EXPECT_EQ(play.pending[0].story, "Button");
}

}  // namespace
}  // namespace quon::playground::stage
