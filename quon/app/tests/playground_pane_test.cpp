// The open playground in the sample application's live window on the simulated desktop: each
// press sent through the window makes the pane under it, story list, stage or side column, the
// playground's active one.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "apps/sample/sample_app.h"
#include "os/window/sim.h"
#include "quon/app/run.h"
#include "quon/app/tests/desk_test.h"
#include "quon/playground/live.h"
#include "quon/runtime/core.h"
#include "quon/runtime/playground/keys.h"

namespace quon::app {
namespace playground_pane_test {
namespace {

namespace sim = os::window::sim;
namespace ev = os::window::event;
using State = tooling::sample::State;

class PlaygroundPanes : public testing::DeskTest {
 protected:
  // A click at the window point (points; the desktop has two pixels per point).
  void click(int ms, float x, float y) {
    at(ms, [x, y] { sim::send(1, ev::CursorMoved{x * 2.0, y * 2.0}); });
    at(ms + 10, [] { sim::send(1, ev::MouseInput{true, os::window::MouseButton::Left}); });
    at(ms + 20, [] { sim::send(1, ev::MouseInput{false, os::window::MouseButton::Left}); });
  }
};

TEST_F(PlaygroundPanes, APressMakesThePaneUnderItTheActiveOne) {
  app::AppSpec<State> spec = tooling::sample::spec();
  spec.size = {900, 600};
  App<State> app(spec);
  app.playground(playground::PlaygroundSpec<State>{});
  AppHandle handle = app.handle();
  AppHost<State>* host = nullptr;
  std::vector<uint8_t> zones;
  const auto look = [&](int ms) {
    at(ms, [&] { zones.push_back(host->runtime().playground->keys.zone); });
  };
  at(100, [&] {
    handle.with([](State&, Tx& tx) {
      tx.open_playground();
      return true;
    });
  });
  // The columns of a 900-point window: the story list 200 points wide, the side column 264.
  click(200, 800, 500);  // the side column's empty lower part
  look(300);
  click(320, 450, 500);  // the stage
  look(420);
  click(440, 100, 500);  // the story list below its rows
  look(540);
  click(560, 450, 500);
  look(660);
  at(700, [] { sim::request_close(1); });
  const auto ran = testing::run_spied(std::move(app), &host);
  ASSERT_TRUE(ran) << ran.error();
  namespace pg = runtime::playground;
  EXPECT_EQ(zones, (std::vector<uint8_t>{pg::kSide, pg::kStage, pg::kStoryList, pg::kStage}));
}

}  // namespace
}  // namespace playground_pane_test
}  // namespace quon::app
