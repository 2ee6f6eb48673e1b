// The open playground in the sample application's live window on the simulated desktop: clicks
// sent through the window fold sidebar groups and show a story, a drag of the sidebar's edge
// widens the sidebar and stores the width (a cancelled one stores nothing), text typed into the
// filter field leaves the rows that hold it, and the stage-size pop-up's pick sizes the stage.
// (The input clock of a live window is the wall clock, so a double click's timing is left to the
// handles' own test.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apps/sample/sample_app.h"
#include "os/appkit/menu_sim.h"
#include "os/cv/sim.h"
#include "os/window/sim.h"
#include "quon/app/run.h"
#include "quon/app/tests/desk_test.h"
#include "quon/element/visual.h"
#include "quon/platform/prefs.h"
#include "quon/playground/live.h"
#include "quon/runtime/core.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/playground/hooks.h"
#include "quon/runtime/selection/keyed.h"

namespace quon::app {
namespace playground_window_test {
namespace {

namespace sim = os::window::sim;
namespace ev = os::window::event;
using State = tooling::sample::State;
using Live = playground::Live<State>;

class ButtonStory : public playground::Story<State> {
 public:
  playground::Mounted mount(const State&, uint32_t variant, double) override {
    return std::make_shared<uint32_t>(variant);
  }
  States state(State& app, playground::Mounted& m) override {
    return States::of(app, *static_cast<uint32_t*>(m.get()));
  }
  El view_state(const State&, const playground::Mounted&, runtime::Cx&) override {
    return el::row().key("story-button").size(120, 32);
  }
};

// The display refreshes every 1/60 s on the desktop's clock, so the window draws while things
// move; the preference file lives in a folder of the test's own.
class PlaygroundBrowser : public testing::DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    prefs_ = std::filesystem::path(::testing::TempDir()) /
             ("playground_window_prefs_" + std::to_string(getpid()));
    std::filesystem::remove_all(prefs_);
    setenv("QUON_PREFS_DIR", prefs_.c_str(), 1);
    unsetenv("QUON_PLAYGROUND");
    os::cv::sim::set_stepped(true);
    using namespace std::chrono_literals;
    for (auto t = 16'666'667ns; t < 2500ms; t += 16'666'667ns)
      sim::run_at(t0 + t, [] { os::cv::sim::step(1); });
  }
  void TearDown() override {
    unsetenv("QUON_PREFS_DIR");
    std::filesystem::remove_all(prefs_);
    DeskTest::TearDown();
  }
  // The pointer to the centre of the element (physical pixels at scale 2), optionally moved.
  void point(AppHost<State>*& host, std::string key, float dx = 0) {
    const auto c = runtime::selection::keyed::rect_of_key(host->runtime(), key);
    ASSERT_TRUE(c) << key;
    sim::send(1, ev::CursorMoved{((*c)[0] + dx) * 2.0, (*c)[1] * 2.0});
  }
  void button(bool down) { sim::send(1, ev::MouseInput{down, os::window::MouseButton::Left}); }
  // A click at the element at `ms`: move, press, release.
  void click(AppHost<State>*& host, int ms, std::string key) {
    at(ms, [this, &host, key] { point(host, key); });
    at(ms + 20, [this] { button(true); });
    at(ms + 40, [this] { button(false); });
  }
  std::filesystem::path prefs_;
};

std::vector<std::string> row_keys(const runtime::Core& rt) {
  std::vector<std::string> keys;
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    const std::optional<std::string>& key = rt.nodes[i].key;
    if (!rt.in_exiting_subtree(i) && key &&
        (key->starts_with("playground-item-") || key->starts_with("playground-group-")))
      keys.push_back(*key);
  }
  return keys;
}

TEST_F(PlaygroundBrowser, ClicksDragsAndTypingThroughTheWindowChangeTheSidebar) {
  app::AppSpec<State> spec = tooling::sample::spec();
  spec.size = {900, 600};
  App<State> app(spec);
  playground::PlaygroundSpec<State> p;
  p.story("Forms/Button", std::make_shared<ButtonStory>());
  app.playground(std::move(p));
  AppHandle handle = app.handle();
  AppHost<State>* host = nullptr;
  const auto live = [&]() -> Live& {
    return *dynamic_cast<Live*>(host->runtime().playground.get());
  };
  std::vector<std::vector<std::string>> rows;
  std::optional<uint32_t> shown;
  std::vector<float> widths;
  std::vector<std::optional<float>> stored;
  const auto look = [&] {
    rows.push_back(row_keys(host->runtime()));
    widths.push_back(live().controls.sidebar_w);
    stored.push_back(platform::Prefs::open("Sample").get<float>("playground_sidebar_w"));
  };
  at(100, [&] {
    handle.with([](State&, Tx& tx) {
      tx.open_playground();
      return true;
    });
  });
  // The window's first click reaches no handler, so it lands on the side column's empty middle
  // before the rows are clicked.
  at(150, [] { sim::send(1, ev::CursorMoved{1600, 600}); });
  at(160, [this] { button(true); });
  at(170, [this] { button(false); });
  at(200, look);
  click(host, 220, "playground-group-2");  // the "Forms" header folds
  at(400, look);
  click(host, 420, "playground-group-0");  // "Scenes" folds, then "Forms" unfolds
  click(host, 620, "playground-group-2");
  at(820, look);
  click(host, 1240, "playground-item-2");
  at(1400, [&] { shown = live().current; });
  // The sidebar's edge: pressed, dragged 40 points right in two moves, released.
  std::optional<std::array<float, 2>> edge;
  at(1420, [&] {
    edge = runtime::selection::keyed::rect_of_key(host->runtime(), "playground-sidebar-edge");
    ASSERT_TRUE(edge);
    sim::send(1, ev::CursorMoved{(*edge)[0] * 2.0, (*edge)[1] * 2.0});
  });
  at(1440, [&] { button(true); });
  at(1460, [&] { sim::send(1, ev::CursorMoved{((*edge)[0] + 20) * 2.0, (*edge)[1] * 2.0}); });
  at(1480, [&] { sim::send(1, ev::CursorMoved{((*edge)[0] + 40) * 2.0, (*edge)[1] * 2.0}); });
  at(1500, [&] { button(false); });
  at(1600, look);
  // A drag cancelled with Escape puts the width back and saves nothing.
  at(1620, [&] { point(host, "playground-sidebar-edge"); });
  at(1640, [&] { button(true); });
  at(1660, [&] { point(host, "playground-sidebar-edge", -30); });
  at(1680, [&] {
    sim::send(1, sim::key(53, os::window::Key::named("Escape"), os::window::Key::named("Escape")));
  });
  at(1700, [&] { button(false); });
  at(1800, look);
  // Typed into the filter field, the text leaves the one scene that holds it.
  click(host, 2060, "playground-filter");
  at(2120, [] { sim::send(1, ev::Ime{ev::Ime::Kind::Enabled, ""}); });
  at(2130, [] { sim::send(1, ev::Ime{ev::Ime::Kind::Commit, "DAR"}); });
  at(2300, look);
  at(2320, [] { sim::request_close(1); });
  const auto ran = testing::run_spied(std::move(app), &host);
  ASSERT_TRUE(ran) << ran.error();

  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"playground-group-0", "playground-item-0",
                                               "playground-item-1", "playground-group-2",
                                               "playground-item-2"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"playground-group-0", "playground-item-0",
                                               "playground-item-1", "playground-group-2"}))
      << "the folded group keeps its header alone";
  EXPECT_EQ(rows[2], (std::vector<std::string>{"playground-group-0", "playground-group-2",
                                               "playground-item-2"}));
  EXPECT_EQ(shown, 2u) << "the story's row showed it";
  EXPECT_EQ(widths, (std::vector<float>{200, 200, 200, 240, 240, 240}));
  EXPECT_EQ(stored, (std::vector<std::optional<float>>{std::nullopt, std::nullopt, std::nullopt,
                                                       240.0f, 240.0f, 240.0f}))
      << "saved at the drag's end, not at a cancel";
  EXPECT_EQ(rows[5], (std::vector<std::string>{"playground-group-0", "playground-item-1"}))
      << "the filter \"DAR\" leaves the scene \"dark\", its folded group open";
}

// The stage-size control's pop-up menu, answered by the desktop's menu user with its second
// item: the stage takes the first size and its outline.
TEST_F(PlaygroundBrowser, ThePickedStageSizeSizesTheStage) {
  app::AppSpec<State> spec = tooling::sample::spec();
  spec.size = {900, 600};
  App<State> app(spec);
  playground::PlaygroundSpec<State> p;
  p.sizes = {{"Small", 300, 200}, {"Wide", 500, 100}};
  app.playground(std::move(p));
  AppHandle handle = app.handle();
  AppHost<State>* host = nullptr;
  std::vector<std::string> titles;
  os::appkit::sim::set_menu_user([&](const os::appkit::sim::TrackedMenu& t) {
    for (const auto& item : t.menu.items())
      titles.push_back(item->title);
    return std::optional<int64_t>(1);
  });
  std::optional<uint32_t> size;
  std::optional<std::array<float, 4>> stage;
  bool outlined = false;
  at(100, [&] {
    handle.with([](State&, Tx& tx) {
      tx.open_playground();
      return true;
    });
  });
  at(150, [] { sim::send(1, ev::CursorMoved{1600, 600}); });
  at(160, [this] { button(true); });
  at(170, [this] { button(false); });
  click(host, 220, "playground-size");
  // Read once the stage's resize has settled.
  at(1600, [&] {
    const runtime::Core& rt = host->runtime();
    size = dynamic_cast<Live*>(rt.playground.get())->size;
    for (uint32_t i = 0; i < rt.nodes.size(); ++i)
      if (rt.nodes[i].key && runtime::playground::is_stage(*rt.nodes[i].key) &&
          !rt.in_exiting_subtree(i)) {
        stage = rt.paint_state.presented_rects.at(i);
        outlined = rt.nodes[i].visual && rt.nodes[i].visual->outline;
      }
  });
  at(1620, [] { sim::request_close(1); });
  const auto ran = testing::run_spied(std::move(app), &host);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(titles, (std::vector<std::string>{"Window", "Small  300×200", "Wide  500×100"}));
  EXPECT_EQ(size, 1u);
  ASSERT_TRUE(stage);
  EXPECT_EQ((*stage)[2], 300);
  EXPECT_EQ((*stage)[3], 200);
  EXPECT_TRUE(outlined);
}

}  // namespace
}  // namespace playground_window_test
}  // namespace quon::app
