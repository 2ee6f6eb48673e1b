// A small application built with AppSpec, run on the simulated desktop: its window opens and
// shows the first frame, requests from other threads reach the host on its next step, updates
// pending when the window closes run exactly once, and the single-window tooling answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "base/testing/log_capture.h"
#include "base/testing/scoped_env.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/app/run.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_state.h"

namespace quon::app {
namespace {

using namespace std::chrono_literals;
namespace sim = os::window::sim;

struct Painted {
  Color fill{0.8f, 0.1f, 0.1f, 1};
};

// Counters the hooks reach without captures.
std::atomic<int> g_inits{0};

Painted init_painted() {
  ++g_inits;
  return {};
}

El fill_view(const Painted& s, runtime::Cx&) {
  return el::col().key("root").w_full().h_full().bg(s.fill);
}

AppSpec<Painted> painted_spec() {
  AppSpec<Painted> spec;
  spec.title = "Painted";
  spec.init = init_painted;
  spec.view = fill_view;
  spec.size = {200, 150};
  return spec;
}

App<Painted> painted_app(std::vector<std::string> args = {}) {
  App<Painted> app(painted_spec());
  app.args = std::move(args);
  return app;
}

// The RGBA of a pixel of the window's last frame.
std::array<uint8_t, 4> pixel(uint32_t x, uint32_t y) {
  const auto w = sim::window(1);
  const size_t at = (size_t(y) * w->frame_size.width + x) * 4;
  if (!w || at + 4 > w->frame.size()) {
    ADD_FAILURE() << "no frame was shown";
    return {};
  }
  return {w->frame[at], w->frame[at + 1], w->frame[at + 2], w->frame[at + 3]};
}

class AppRun : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    sim::set_displays({sim::Display{.size = {1600, 1200}, .scale = 2}});
    g_inits = 0;
  }
  void TearDown() override { os::sim::reset(); }
};

TEST_F(AppRun, TheWindowOpensWithItsTitleAndShowsTheFirstFrame) {
  ASSERT_TRUE(std::move(painted_app()).run());
  EXPECT_EQ(g_inits.load(), 1);
  const auto w = sim::window(1);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->title, "Painted");
  EXPECT_TRUE(w->visible_at_close) << "shown once its first frame was drawn";
  ASSERT_GE(w->frames_shown, 1u);
  EXPECT_EQ(w->frame_size, (os::window::PhysicalSize{400, 300}));
  const auto p = pixel(200, 150);
  EXPECT_GT(p[0], 150) << "the root's red fill";
  EXPECT_LT(p[1], 120);
}

// The builder's backend choice holds for the process, and the window's GPU line names it as
// the reason; the variable still wins over it.
TEST_F(AppRun, TheBackendTheAppChoseIsTheOneTheWindowNames) {
  struct Case {
    std::optional<std::string> variable;
    std::string line;
  } cases[] = {
      {std::nullopt,
       "quon: a surface draws with the soft GPU Soft on soft GPU (App::gpu_backend "
       "chose it)\n"},
      {"soft",
       "quon: a surface draws with the soft GPU Soft on soft GPU (QUON_GPU_BACKEND=soft)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    os::sim::reset();
    base::testing::ScopedEnv log("QUON_GPU_LOG", "1");
    base::testing::ScopedEnv backend("QUON_GPU_BACKEND", c.variable);
    base::testing::LogCapture capture;
    App<Painted> app = painted_app();
    app.gpu_backend(GpuBackend::Soft);
    EXPECT_FALSE(gpu::backend::metal_chosen());
    ASSERT_TRUE(std::move(app).run());
    EXPECT_THAT(capture.lines(), ::testing::Contains(c.line));
    gpu::set_app_gpu_backend(std::nullopt);
  }
}

TEST_F(AppRun, AnUpdateFromAnotherThreadReachesTheHostOnItsNextStep) {
  App<Painted> app = painted_app();
  AppHandle handle = app.handle();
  const auto main_thread = std::this_thread::get_id();
  const os::window::Instant t0 = sim::now();
  std::atomic<int> runs{0};
  std::thread::id ran_on;
  std::optional<os::window::Instant> ran_at;
  sim::run_at(t0 + 50ms, [&] {
    std::thread other([&] {
      handle.with([&](Painted& s, Tx& tx) {
        ++runs;
        tx.jump = true;  // the next frame shows the new colour without a transition
        ran_on = std::this_thread::get_id();
        ran_at = sim::now();
        s.fill = Color{0.1f, 0.1f, 0.9f, 1};
        return true;
      });
    });
    other.join();
  });
  ASSERT_TRUE(std::move(app).run());
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(ran_on, main_thread) << "updates run on the main thread";
  EXPECT_EQ(ran_at, t0 + 50ms) << "served as soon as the wake arrived";
  const auto p = pixel(200, 150);
  EXPECT_GT(p[2], 150) << "the next frame shows the changed state";
  EXPECT_LT(p[0], 120);
  EXPECT_FALSE(handle.main_visible()) << "the window went away with the loop";
}

TEST_F(AppRun, RequestsMadeBeforeTheLoopAreServedOnceAfterStartUp) {
  App<Painted> app = painted_app();
  AppHandle handle = app.handle();
  std::atomic<int> runs{0};
  handle.with([&](Painted& s, Tx& tx) {
    ++runs;
    tx.jump = true;
    s.fill = Color{0.1f, 0.9f, 0.1f, 1};
    return true;
  });
  ASSERT_TRUE(std::move(app).run());
  EXPECT_EQ(runs.load(), 1);
  EXPECT_GT(pixel(10, 10)[1], 150);
}

TEST_F(AppRun, UpdatesPendingWhenTheWindowClosesRunExactlyOnce) {
  // The close and the updates arrive together, in either order.
  for (const bool close_first : {false, true}) {
    SetUp();
    App<Painted> app = painted_app();
    AppHandle handle = app.handle();
    std::array<std::atomic<int>, 3> runs{};
    sim::run_at(sim::now() + 30ms, [&] {
      if (close_first) sim::request_close(1);
      for (auto& r : runs)
        handle.with([&r](Painted&, Tx&) {
          ++r;
          return true;
        });
      if (!close_first) sim::request_close(1);
    });
    ASSERT_TRUE(std::move(app).run());
    for (size_t i = 0; i < runs.size(); ++i)
      EXPECT_EQ(runs[i].load(), 1) << "update " << i << (close_first ? ", close first" : "");
    EXPECT_TRUE(sim::window(1)->closed);
  }
}

TEST_F(AppRun, QuitFromAnotherThreadEndsTheLoop) {
  App<Painted> app = painted_app();
  AppHandle handle = app.handle();
  bool later = false;
  const os::window::Instant t0 = sim::now();
  sim::run_at(t0 + 20ms, [&] { std::thread([&] { handle.quit(); }).join(); });
  sim::run_at(t0 + 40ms, [&] { later = true; });
  ASSERT_TRUE(std::move(app).run());
  EXPECT_FALSE(later) << "the loop ended at the quit";
}

TEST_F(AppRun, ListWindowsPrintsTheMainWindowOnlyAndBuildsNoState) {
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(std::move(painted_app({"--list-windows"})).run());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "main\n");
  EXPECT_EQ(g_inits.load(), 0);
  EXPECT_FALSE(sim::window(1));
}

TEST_F(AppRun, AToolingRunAcceptsOnlyTheMainWindowByExactName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_TRUE(std::move(painted_app({"--window", "main", "--snap", "s.png"})).run());
  EXPECT_EQ(g_inits.load(), 1) << "the headless run built the state";
  EXPECT_FALSE(sim::window(1)) << "and opened no window";
  for (const char* name : {"Main", "mainx", ""}) {
    EXPECT_EXIT((void)std::move(painted_app({"--snap", "s.png", "--window", name})).run(),
                // The run above printed its summary first: the message ends the output.
                ::testing::ExitedWithCode(2), "\nno such window; this app has only 'main'\n$")
        << name;
  }
}

TEST_F(AppRun, ASceneOrANativeFrameCountKeepsTheRunLive) {
  struct Case {
    std::vector<std::string> args;
    bool window;
  };
  const Case cases[] = {
      {{"--native", "--frames", "10"}, true}, {{"--frames", "10"}, false},
      {{"--theme", "light"}, true},           {{"--trace", "t.jsonl"}, false},
      {{"--tree", "out.json"}, false},
  };
  for (const Case& c : cases) {
    SetUp();
    ASSERT_TRUE(std::move(painted_app(c.args)).run());
    EXPECT_EQ(sim::window(1).has_value(), c.window) << c.args.front();
    EXPECT_EQ(g_inits.load(), 1) << c.args.front();
  }
}

// A headless run serves the handle's requests before each frame: updates run once each, in
// order, on the run's own state; quit and window requests do not end or change the run.
TEST_F(AppRun, AHeadlessRunServesTheHandlesUpdatesBeforeEachFrame) {
  App<Painted> app = painted_app({"--frames", "3"});
  AppHandle handle = app.handle();
  std::vector<std::string> ran;
  handle.with([&](Painted& p, Tx&) {
    ran.push_back("first");
    p.fill = Color{0, 0, 1, 1};
    return true;
  });
  handle.quit();
  handle.hide();
  handle.with([&](Painted& p, Tx& tx) {
    ran.push_back(p.fill == Color{0, 0, 1, 1} ? "second saw the first" : "second alone");
    // Queued during the run: served before the next frame.
    handle.with([&](Painted&, Tx&) {
      ran.push_back("third");
      return false;
    });
    tx.wake_after(0, 0);
    return false;
  });
  ASSERT_TRUE(std::move(app).run());
  EXPECT_FALSE(sim::window(1)) << "headless";
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second saw the first", "third"}));
}

// The headless form of serving: an origin in desktop pixels becomes the runtime's screen
// origin in points; the placement is handed back to the driver.
TEST_F(AppRun, HeadlessServingMovesTheScreenOriginAndReturnsThePlacement) {
  auto shared = std::make_shared<Shared>();
  runtime::Runtime<Painted> rt(Painted{}, fill_view, true, 200, 150, 2);
  runtime::frame::run(rt, 0, 0);
  shared->move_to(300, 120);
  shared->place(Placement{Placement::Relative::Display, 2, 10, 20});
  shared->set_dock_icon(false);
  const auto placement = shared->drain_headless(rt, nullptr, nullptr);
  EXPECT_EQ(rt.host_state.screen_origin, (std::array<float, 2>{150, 60}));
  ASSERT_TRUE(placement);
  EXPECT_EQ(placement->display, 2u);
  EXPECT_FALSE(shared->has_pending());
  EXPECT_FALSE(shared->drain_headless(rt, nullptr, nullptr)) << "the block was taken whole";
}

struct Side {
  int n = 0;
};
std::atomic<int> g_side_inits{0};
Side init_side() {
  ++g_side_inits;
  return {};
}
El side_view(const Side&, runtime::Cx&) {
  return el::col().key("side").w_full().h_full();
}

// The painted app with one more window, "extra", declared through the builder.
App<Painted> two_window_app(std::vector<std::string> args) {
  App<Painted> app = painted_app(std::move(args));
  AppSpec<Side> spec;
  spec.title = "Side";
  spec.init = init_side;
  spec.view = side_view;
  spec.size = {120, 80};
  auto extra = std::make_unique<WindowSpec<Side>>(App<Side>(spec), "extra");
  extra->not_primary = true;
  app.window(std::move(extra));
  return app;
}

TEST_F(AppRun, AnAppWithAnExtraWindowListsAndPicksAmongAllItsWindows) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  g_side_inits = 0;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(std::move(two_window_app({"--list-windows"})).run());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "main\nextra\n");

  ASSERT_TRUE(std::move(two_window_app({"--window", "extra", "--snap", "s.png"})).run());
  EXPECT_EQ(g_side_inits.load(), 1) << "the picked window ran headless";
  EXPECT_EQ(g_inits.load(), 0) << "the main window was not built";

  EXPECT_EXIT((void)std::move(two_window_app({"--window", "nope", "--snap", "s.png"})).run(),
              // After the summary of the run above.
              ::testing::ExitedWithCode(2), "\nno window nope; use --list-windows\n$");
}

// The window choice checks the keys before it lists or runs anything.
TEST_F(AppRun, AnExtraWindowUnderTheMainWindowsKeyEndsTheToolingRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run = [](std::vector<std::string> args) {
    App<Painted> app = painted_app(std::move(args));
    app.window(std::make_unique<WindowSpec<Painted>>(painted_app({}), "main"));
    (void)std::move(app).run();
  };
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--list-windows"}, {"--window", "main", "--snap", "s.png"}}) {
    EXPECT_EXIT(run(args), ::testing::ExitedWithCode(2),
                "^empty or duplicate window key: \"main\"\n$")
        << args.front();
  }
}

TEST_F(AppRun, ALiveRunOpensEveryDeclaredWindow) {
  g_side_inits = 0;
  ASSERT_TRUE(std::move(two_window_app({})).run());
  EXPECT_EQ(g_inits.load(), 1);
  EXPECT_EQ(g_side_inits.load(), 1);
  ASSERT_TRUE(sim::window(1));
  ASSERT_TRUE(sim::window(2));
  EXPECT_EQ(sim::window(1)->title, "Painted");
  EXPECT_EQ(sim::window(2)->title, "Side");
  EXPECT_EQ(sim::window(2)->frame_size, (os::window::PhysicalSize{240, 160}));
}

void blue_scene(Painted& s) {
  s.fill = Color{0.1f, 0.1f, 0.9f, 1};
}
void green_scene(Painted& s) {
  s.fill = Color{0.1f, 0.9f, 0.1f, 1};
}
const Scene<Painted> kScenes[] = {{"blue", blue_scene}, {"green", green_scene}};

App<Painted> scened_app(std::vector<std::string> args) {
  AppSpec<Painted> spec = painted_spec();
  spec.scenes = kScenes;
  App<Painted> app(spec);
  app.args = std::move(args);
  return app;
}

TEST_F(AppRun, ScenesAreListedAndANamedSceneStartsTheLiveWindow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(std::move(scened_app({"--list-scenes"})).run());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "blue\ngreen\n");
  EXPECT_EQ(g_inits.load(), 0);

  ASSERT_TRUE(std::move(scened_app({"--scene", "green"})).run());
  EXPECT_GT(pixel(10, 10)[1], 150) << "the scene ran on the fresh state before the first frame";

  SetUp();  // a fresh desktop: one event loop per process and desktop
  EXPECT_EXIT((void)std::move(scened_app({"--scene", "red"})).run(), ::testing::ExitedWithCode(2),
              "^no scene \"red\"; scenes: blue, green\n$");
}

TEST_F(AppRun, HideShowAndPlacementRequestsFromAnotherThreadReachTheWindow) {
  sim::set_displays(
      {sim::Display{.id = 1, .size = {1600, 1200}, .scale = 2},
       sim::Display{.id = 2, .position = {1600, 0}, .size = {1200, 1000}, .scale = 2}});
  App<Painted> app = painted_app();
  AppHandle handle = app.handle();
  const os::window::Instant t0 = sim::now();
  struct Look {
    bool visible = false;
    bool main_visible = false;
    os::window::PhysicalPosition position;
  };
  std::map<int, Look> looks;
  auto at = [&](int ms, std::function<void()> request) {
    sim::run_at(t0 + std::chrono::milliseconds(ms), [&, request] {
      if (request) std::thread(request).join();
    });
    sim::run_at(t0 + std::chrono::milliseconds(ms + 5), [&, ms] {
      const auto w = sim::window(1);
      looks[ms] = {w && w->visible, handle.main_visible(),
                   w ? w->position : os::window::PhysicalPosition{}};
    });
  };
  at(50, [&] { handle.hide(); });
  at(100, [&] { handle.show(); });
  at(150, [&] { handle.place(Placement{Placement::Relative::Display, 2, 100, 50}); });
  at(200, [&] { handle.hide(); });
  at(250, [&] { handle.move_to(40, 60); });
  at(300, [&] { handle.open(); });
  sim::run_at(t0 + 350ms, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());

  EXPECT_FALSE(looks[50].visible);
  EXPECT_FALSE(looks[50].main_visible);
  EXPECT_TRUE(looks[100].visible);
  EXPECT_TRUE(looks[100].main_visible);
  ASSERT_TRUE(looks[150].visible);
  // The content's top-left lands 100 by 50 points into the second display (800 points to the
  // right of the first); the outer frame sits a 28-point title bar higher.
  EXPECT_EQ(looks[150].position, (os::window::PhysicalPosition{1800, 100 - 56}));
  EXPECT_FALSE(looks[200].visible);
  EXPECT_EQ(looks[250].position, (os::window::PhysicalPosition{40, 60})) << "moved while hidden";
  EXPECT_TRUE(looks[300].visible) << "open shows the hidden window again";
  EXPECT_EQ(looks[300].position, (os::window::PhysicalPosition{40, 60}))
      << "the explicit position replaced the placement, which no show applies again";
}

}  // namespace
}  // namespace quon::app
