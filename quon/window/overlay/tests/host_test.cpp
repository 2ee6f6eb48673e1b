// The overlay host on the simulated desktop: a shown overlay draws its first frame, hides when
// its fade ends on the stepped clock and gives its surface back; clicks fall through a
// pass-through panel to the window below; paced frames present on the worker thread.
#include "quon/window/overlay/host.h"
#include "quon/platform/geometry.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <tuple>

#include "base/log.h"
#include "os/appkit/application.h"
#include "os/appkit/dragging_session.h"
#include "os/appkit/event_monitor.h"
#include "os/appkit/ns_menu.h"
#include "os/appkit/sim.h"
#include "os/ax/sim.h"
#include "os/carbon/sim.h"
#include "os/cg/key_codes.h"
#include "os/cv/cv.h"
#include "os/cv/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/element/handlers.h"
#include "quon/element/text_builders.h"
#include "quon/gpu/testing/golden.h"
#include "quon/media/native_surface.h"
#include "quon/platform/native_menu.h"
#include "quon/platform/preferences.h"
#include "quon/runtime/a11y/a11y.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/window/testing/overlay_records.h"
#include "quon/window/tests/paint_box.h"

namespace quon::window::overlay {
namespace {

// The accessibility log is read once per process: on from the start for this binary.
const bool a11y_logging = setenv("QUON_A11Y_LOG", "1", 1) == 0;

using namespace std::chrono_literals;
namespace sim = os::window::sim;
using Instance = display::Instance;

struct Hud {
  int level = 1;
};

using test_frames::box;

// Paints a rounded pill with one bar per level, in pixels of the viewport it was given, and
// keeps the regions the test sets.
class HudRuntime final : public testing::OverlayRecord {
 public:
  Hud hud;
  text::Atlas atlas;
  media::ImagePages pictures;
  // Seconds of each frame turn.
  std::shared_ptr<std::vector<double>> turns = std::make_shared<std::vector<double>>();
  std::shared_ptr<std::vector<InputRecord>> seen = std::make_shared<std::vector<InputRecord>>();
  bool animate = false;
  // Shown over the left half of the pill, above its bars, when set.
  std::shared_ptr<media::NativeSurfaceState> screen;

  void turn(std::optional<double> t) override {
    turns->push_back(t.value_or(window_state.now));
    for (const auto& a : window_state.actions)
      seen->push_back(a);
    const float s = window_state.scale, w = window_state.view[0] * s, h = window_state.view[1] * s;
    // A dark appearance lightens the pill.
    const std::array<float, 4> pill = window_state.dark ? std::array{0.5f, 0.52f, 0.58f, 0.85f}
                                                        : std::array{0.08f, 0.09f, 0.12f, 0.85f};
    paint = {box(0, 0, w, h, pill, h / 2)};
    for (int i = 0; i < hud.level; ++i)
      paint.push_back(box(h * 0.5f + i * h * 0.4f, h * 0.25f, h * 0.25f, h * 0.5f,
                          {0.35f, 0.75f, 1.0f, 1}, h * 0.1f));
    surfaces.clear();
    if (screen) {
      display::SurfaceDraw d;
      d.position = uint32_t(paint.size());
      d.rect = {0, 0, w / 2, h};
      d.surface = 1;
      d.state = screen;
      surfaces.push_back(std::move(d));
    }
    motion_running = animate;
  }
  text::Atlas& glyphs() override { return atlas; }
  media::ImagePages& images() override { return pictures; }
};

// Keeps the loop running as an application window would, and puts a plain window under the
// overlay for clicks that fall through.
struct DeskLog {
  std::optional<os::window::WindowId> window;
  uint32_t window_number = 0;
  std::vector<size_t> events;
};

class Desk final : public AnyHost {
 public:
  explicit Desk(std::shared_ptr<DeskLog> log) : log(std::move(log)) {}
  std::shared_ptr<DeskLog> log;
  std::shared_ptr<os::window::Window> held;
  void begin_turn(os::window::ActiveLoop&, os::window::StartCause) override {}
  std::optional<Instant> next_deadline() override { return std::nullopt; }
  void resume(os::window::ActiveLoop& loop) override {
    os::window::WindowAttributes a;
    a.title = "below";
    a.inner_size = os::window::Size{800, 600};
    a.position = os::window::PhysicalPosition{0, 0};
    auto w = loop.create_window(a);
    ASSERT_TRUE(w);
    held = *w;
    log->window = held->id();
    log->window_number = held->ns_window()->window_number;
  }
  void wake(os::window::ActiveLoop&, const WakeEvent&) override {}
  bool owns_window(os::window::WindowId id) const override { return log->window == id; }
  void handle_window_event(os::window::ActiveLoop&, os::window::WindowId,
                           const os::window::WindowEvent& e) override {
    log->events.push_back(e.index());
  }
  bool step(os::window::ActiveLoop&) override { return false; }
  bool is_closed() const override { return false; }
  void shut_down() override {}
  void stop() override {}
  bool keeps_running() const override { return true; }
  HostStatus status() const override { return {}; }
  bool offer_reopen(os::window::ActiveLoop&, bool) override { return false; }
  void reopen_pending(os::window::ActiveLoop&) override {}
  void bring_to_front(os::window::ActiveLoop&) override {}
};

OverlaySpec<Hud> hud_spec() {
  OverlaySpec<Hud> spec;
  spec.key = "hud";
  spec.size = {120, 40};
  spec.h_align = HAlign::Centre;
  spec.y_margin = 30;
  spec.from_bottom = true;
  return spec;
}

class OverlayHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    os::cv::sim::set_stepped(true);
    sim::set_displays({sim::Display{.size = {1600, 1000}, .scale = 2}});
    t0 = sim::now();
  }
  void TearDown() override { os::sim::reset(); }

  // Builds the host ahead of the loop, as an application declares its overlay, then runs the
  // loop with the desk window until the desktop has nothing more to give.
  // `record`, when given, replaces the test's runtime.
  void run(OverlaySpec<Hud> spec, std::function<void(OverlayHandle<Hud>&)> before = {},
           std::function<void(HudRuntime&)> prepare = {},
           std::unique_ptr<runtime::Runtime<Hud>> record = nullptr) {
    std::unique_ptr<OverlayHost<Hud>> made;
    if (record) {
      made = std::make_unique<OverlayHost<Hud>>(std::move(spec), std::move(record));
    } else {
      auto hud = std::make_unique<HudRuntime>();
      runtime_ = hud.get();
      turns = hud->turns;
      seen = hud->seen;
      if (prepare) prepare(*hud);
      made = hud_host(std::move(spec), std::move(hud));
    }
    made->set_regions(regions);
    host = made.get();
    handle.emplace(made->handle());
    if (before) before(*handle);
    auto loop = os::window::EventLoop::create({});
    ASSERT_TRUE(loop);
    window::Setup setup =
        [&, pending = std::make_shared<AnyWindowSpec>(pending_overlay<Hud>(std::move(made)))](
            os::window::ActiveLoop&, const std::vector<os::window::Monitor>&) {
          AnyWindowSpec below;
          below.key = "desk";
          below.make = [&](const LoopContext&, bool, size_t) -> std::unique_ptr<AnyHost> {
            return std::make_unique<Desk>(desk);
          };
          return std::vector{below, *pending};
        };
    Windows windows(setup, std::nullopt, loop->proxy());
    loop->run(windows);
    host = nullptr;
    runtime_ = nullptr;
  }

  // A host over the test's runtime and its state.
  static std::unique_ptr<OverlayHost<Hud>> hud_host(
      OverlaySpec<Hud> spec, std::unique_ptr<HudRuntime> hud = std::make_unique<HudRuntime>()) {
    Hud& state = hud->hud;
    return std::make_unique<OverlayHost<Hud>>(std::move(spec), std::move(hud), state);
  }

  // Every overlay window the desktop made, closed ones too, in creation order.
  static std::vector<sim::WindowState> overlay_windows() {
    std::vector<sim::WindowState> out;
    for (os::window::WindowId id = 1; id < 64; ++id)
      if (auto w = sim::window(id); w && w->title == "hud") out.push_back(*w);
    return out;
  }
  // The overlay's latest window.
  static std::optional<sim::WindowState> overlay_window() {
    auto all = overlay_windows();
    if (all.empty()) return std::nullopt;
    return all.back();
  }
  // Runs a shown overlay in this input mode, 100 points below the display's top (its bottom
  // edge inside the desk window below), with one region over its top-left 40 points.
  void run_with_one_region(InputMode mode) {
    OverlaySpec<Hud> spec = hud_spec();
    spec.input_mode = mode;
    spec.from_bottom = false;
    spec.y_margin = 100;
    regions = {{0, 0, 40, 40}};
    run(spec, [](OverlayHandle<Hud>& h) { h.show(); });
  }
  // The display refreshes every 60th of a second until `until`.
  void refresh(std::chrono::milliseconds until) {
    for (auto t = 16'666'667ns; t < until; t += 16'666'667ns)
      sim::run_at(t0 + t, [] { os::cv::sim::step(1); });
  }

  Instant t0;
  OverlayHost<Hud>* host = nullptr;
  HudRuntime* runtime_ = nullptr;
  // The regions the host's panel is given in regions mode.
  std::vector<Region> regions;
  std::shared_ptr<DeskLog> desk = std::make_shared<DeskLog>();
  std::optional<OverlayHandle<Hud>> handle;
  std::shared_ptr<std::vector<double>> turns;
  std::shared_ptr<std::vector<InputRecord>> seen;
};

TEST_F(OverlayHostTest, AShownOverlayDrawsItsFirstFrameWhereItsPlacementSays) {
  std::optional<sim::WindowState> seen_window;
  OverlayStatus status{};
  uint64_t worker = 0;
  sim::run_at(t0 + 5ms, [&] {
    host->settle();
    seen_window = overlay_window();
    status = handle->status();
    worker = host->worker_presents();
  });
  run(hud_spec(), [](OverlayHandle<Hud>& h) { h.show(); });

  ASSERT_TRUE(seen_window);
  EXPECT_TRUE(seen_window->visible);
  // Centred on the 1600 px wide display, 30 pt above its bottom edge, at scale 2.
  EXPECT_EQ(seen_window->position, (os::window::PhysicalPosition{680, 1000 - 80 - 60}));
  EXPECT_EQ(seen_window->frame_size, (os::window::PhysicalSize{240, 80}));
  EXPECT_GE(seen_window->frames_shown, 1u);
  EXPECT_EQ(worker, seen_window->frames_shown) << "paced frames present on the worker";
  EXPECT_EQ(status.created, 1u);
  EXPECT_EQ(status.pointer, 1);
  EXPECT_EQ(status.reserved, 1);
  EXPECT_NE(status.window_number, 0);
  EXPECT_EQ(handle->phase(), OverlayPhase::Failed) << "the dropped host ends the phase";

  gpu::testing::Image image{seen_window->frame_size.width, seen_window->frame_size.height,
                            seen_window->frame};
  gpu::testing::expect_golden(
      image, std::string(VORLANE_SOURCE_DIR) + "/quon/window/overlay/tests/goldens", "hud_shown");
}

// The window's appearance, changed while shown and while hidden, is what the runtime builds
// and what the next frame on screen shows.
// Three displays: the primary (1440 x 900 points at scale 2), one above it (1920 x 1080 from
// (-200, -1080), scale 1) and one to its left (1280 x 800 from (-1280, 50), scale 1). The
// overlay is 120 x 40 points, centred 30 points above the bottom by default. Positions are the
// window layer's, in pixels of the display the overlay lands on.
TEST_F(OverlayHostTest, AShownOverlayLandsWhereItsPlacementSaysOnEachDisplay) {
  using K = OverlayRect::Kind;
  const os::window::Monitor above{2, "above", {-200, -1080}, {1920, 1080}, 1, 60000};
  struct Case {
    const char* what;
    Placement placement;
    std::optional<OverlayRect> rect;
    os::appkit::Point mouse;  // AppKit's global coordinates
    os::window::PhysicalPosition at;
    os::window::PhysicalSize size;
  } cases[] = {
      {"primary", Placement::primary(), {}, {5, 5}, {2 * 660, 2 * 830}, {240, 80}},
      {"display above by number",
       Placement::display(0, 2),
       {},
       {5, 5},
       {-200 + 900, -1080 + 1010},
       {120, 40}},
      {"a display of another kind lands on the primary",
       Placement::display(1, 2),
       {},
       {5, 5},
       {2 * 660, 2 * 830},
       {240, 80}},
      // The left display is (-1280, 50, 1280, 800) in AppKit's coordinates.
      {"pointer over the left display",
       Placement::pointer(),
       {},
       {-100, 400},
       {-1280 + 580, 50 + 730},
       {120, 40}},
      {"pointer on no screen lands on the primary",
       Placement::pointer(),
       {},
       {5000, 5000},
       {2 * 660, 2 * 830},
       {240, 80}},
      {"at a point of the left display",
       Placement::display(0, 3),
       OverlayRect{K::At, HAlign::Start, false, 10, 20, 200, 50},
       {5, 5},
       {-1270, 70},
       {200, 50}},
      {"filling the monitor above",
       Placement::on(std::make_shared<const os::window::Monitor>(above)),
       OverlayRect{K::Fill},
       {5, 5},
       {-200, -1080},
       {1920, 1080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::sim::reset();
    os::cv::sim::set_stepped(true);
    sim::set_displays({{.id = 1, .position = {0, 0}, .size = {2880, 1800}, .scale = 2},
                       {.id = 2, .position = {-200, -1080}, .size = {1920, 1080}, .scale = 1},
                       {.id = 3, .position = {-1280, 50}, .size = {1280, 800}, .scale = 1}});
    os::appkit::sim::set_mouse_location(c.mouse);
    t0 = sim::now();
    std::optional<sim::WindowState> seen_window;
    sim::run_at(t0 + 5ms, [&] {
      host->settle();
      seen_window = overlay_window();
    });
    OverlaySpec<Hud> spec = hud_spec();
    spec.placement = c.placement;
    spec.rect = c.rect;
    run(spec, [](OverlayHandle<Hud>& h) { h.show(); });
    ASSERT_TRUE(seen_window);
    EXPECT_TRUE(seen_window->visible);
    EXPECT_EQ(seen_window->position, c.at);
    EXPECT_EQ(seen_window->size, c.size);
  }
}

// The window is created at the placement's origin in pixels of the chosen display, here one at
// scale 1.5 beside a primary at scale 2, even where the overlay's top left lies on the primary
// or on no display at all; the panel then takes its frame.
TEST_F(OverlayHostTest, TheOverlaysWindowStartsAtItsOriginInTheChosenDisplaysPixels) {
  using K = OverlayRect::Kind;
  struct Case {
    const char* what;
    OverlayRect rect;
    os::window::PhysicalPosition created;
  } cases[] = {
      {"top left on the primary", {K::At, HAlign::Start, false, -50, 300, 200, 50}, {2085, 150}},
      {"top left above every display",
       {K::At, HAlign::Start, false, 100, -10, 200, 50},
       {2310, -315}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::sim::reset();
    os::cv::sim::set_stepped(true);
    sim::set_displays({{.id = 1, .position = {0, 0}, .size = {2880, 1800}, .scale = 2},
                       {.id = 2, .position = {2160, -300}, .size = {2400, 1350}, .scale = 1.5}});
    t0 = sim::now();
    std::optional<sim::WindowState> created;
    sim::run_at(t0 + 5ms, [&] {
      host->settle();
      created = overlay_window();
    });
    OverlaySpec<Hud> spec = hud_spec();
    spec.placement = Placement::display(0, 2);
    spec.rect = c.rect;
    run(spec, [](OverlayHandle<Hud>& h) { h.show(); });
    ASSERT_TRUE(created);
    EXPECT_EQ(created->attributes.position, c.created);
  }
}

TEST_F(OverlayHostTest, TheWindowsAppearanceReachesTheRuntimeAndTheNextFrame) {
  struct Look {
    bool dark = false;
    std::array<uint8_t, 4> pill{};
  };
  std::map<int, Look> looks;
  std::optional<sim::WindowState> dark_window;
  auto look = [&](int ms) {
    sim::run_at(t0 + std::chrono::milliseconds(ms), [&, ms] {
      host->settle();
      const auto w = overlay_window();
      ASSERT_TRUE(w && !w->frame.empty());
      // Inside the pill, right of its one bar.
      const size_t at = (size_t{40} * w->frame_size.width + 200) * 4;
      looks[ms] = {runtime_->window_state.dark,
                   {w->frame[at], w->frame[at + 1], w->frame[at + 2], w->frame[at + 3]}};
      if (ms == 100) dark_window = w;
    });
  };
  auto theme = [&](int ms, bool dark) {
    sim::run_at(t0 + std::chrono::milliseconds(ms), [&, dark] {
      sim::send(host->window()->id(), os::window::event::ThemeChanged{dark});
    });
  };
  look(40);
  theme(50, true);
  look(100);
  sim::run_at(t0 + 150ms, [&] { handle->hide(); });
  theme(200, false);
  sim::run_at(t0 + 250ms, [&] { handle->show(); });
  look(300);
  refresh(350ms);
  run(hud_spec(), [](OverlayHandle<Hud>& h) { h.show(); });

  ASSERT_EQ(looks.size(), 3u);
  EXPECT_FALSE(looks[40].dark);
  EXPECT_TRUE(looks[100].dark);
  EXPECT_FALSE(looks[300].dark) << "a change while hidden is there at the next show";
  // The light pill's red is about 0.09 of full (0.34 encoded), the dark one's about 0.59
  // (0.79 encoded).
  EXPECT_LT(looks[40].pill[0], 110);
  EXPECT_GT(looks[100].pill[0], 160) << "the frame after the change shows the dark pill";
  EXPECT_EQ(looks[300].pill, looks[40].pill);
  ASSERT_TRUE(dark_window);
  gpu::testing::Image image{dark_window->frame_size.width, dark_window->frame_size.height,
                            dark_window->frame};
  gpu::testing::expect_golden(
      image, std::string(VORLANE_SOURCE_DIR) + "/quon/window/overlay/tests/goldens", "hud_dark");
}

TEST_F(OverlayHostTest, RequestsMadeBeforeTheLoopAreAllAppliedByTheFirstResume) {
  int level = 0;
  std::optional<std::string> surface;
  sim::run_at(t0 + 5ms, [&] {
    level = runtime_->hud.level;
    surface = handle->surface();
  });
  run(hud_spec(), [](OverlayHandle<Hud>& h) {
    h.update([](Hud& s, el::tx::Tx&) {
      s.level = 3;
      return true;
    });
    h.set_size(200, 50);
    h.show();
  });
  EXPECT_EQ(level, 3);
  ASSERT_TRUE(surface);
  EXPECT_NE(surface->find(" on "), std::string::npos) << *surface;
  auto w = overlay_window();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->size, (os::window::PhysicalSize{400, 100}));
}

TEST_F(OverlayHostTest, AnOverlayNeverShownCreatesNoWindow) {
  run(hud_spec());
  EXPECT_FALSE(overlay_window());
  EXPECT_EQ(handle->phase(), OverlayPhase::Failed);  // dropped
  EXPECT_TRUE(turns->empty());
}

// A state may keep its own overlay's handle, handed to it in an update (as the application's
// heads-up display does). An overlay that never ran leaves that update unapplied; it and any
// written after the host ended go with the host, and so does the record they refer to.
TEST_F(OverlayHostTest, UpdatesHoldingTheOverlaysHandleGoWithTheHost) {
  auto self_handle = [](OverlayHandle<Hud>& h) {
    h.update([kept = h](Hud&, el::tx::Tx&) { return false; });
  };
  std::weak_ptr<Shared<Hud>> record;
  {
    auto made = hud_host(hud_spec());
    OverlayHandle<Hud> h = made->handle();
    record = h.shared();
    self_handle(h);
    made.reset();
    self_handle(h);
  }
  EXPECT_TRUE(record.expired());
}

TEST_F(OverlayHostTest, AFadingHideKeepsTheWindowUntilItsDeadlineThenCompletes) {
  struct Look {
    bool visible = false;
    bool shown = false;
    std::optional<Instant> deadline;
  };
  std::map<int, Look> looks;
  auto look = [&](int ms) {
    sim::run_at(t0 + std::chrono::milliseconds(ms), [&, ms] {
      auto w = overlay_window();
      looks[ms] = {w && w->visible, host->shown(), host->hide_deadline()};
    });
  };
  sim::run_at(t0 + 100ms, [&] { handle->hide_fading(200ms); });
  look(150);
  look(299);
  look(301);
  run(hud_spec(), [](OverlayHandle<Hud>& h) { h.show(); });

  EXPECT_TRUE(looks[150].visible) << "the panel fades out on screen";
  EXPECT_FALSE(looks[150].shown);
  EXPECT_EQ(looks[150].deadline, t0 + 300ms);
  EXPECT_TRUE(looks[299].visible);
  EXPECT_FALSE(looks[301].visible);
  EXPECT_EQ(looks[301].deadline, std::nullopt);
}

TEST_F(OverlayHostTest, AShowDuringTheFadeCancelsTheHideWithoutANewWindow) {
  std::optional<Instant> deadline_after_show;
  bool shown = false;
  sim::run_at(t0 + 100ms, [&] { handle->hide_fading(200ms); });
  sim::run_at(t0 + 150ms, [&] { handle->show(); });
  sim::run_at(t0 + 400ms, [&] {
    deadline_after_show = host->hide_deadline();
    shown = host->shown();
  });
  run(hud_spec(), [](OverlayHandle<Hud>& h) { h.show(); });
  EXPECT_TRUE(shown);
  EXPECT_EQ(deadline_after_show, std::nullopt);
  EXPECT_EQ(overlay_windows().size(), 1u);
}

// The panel's fades end when the system's animations do (released by the test): a show during
// a fade-out takes over and the panel stays in at full alpha; a fade-out left alone is ordered
// out by its completion, before the host's own fade deadline.
TEST_F(OverlayHostTest, APanelShownDuringItsFadeOutStaysInAtFullAlpha) {
  struct Case {
    const char* name;
    bool show_again;
    bool visible, shown;
    double alpha;
  } cases[] = {{"shown again", true, true, true, 1}, {"left to fade", false, false, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    bool visible = false, shown = false, excluded_while_fading = false;
    double alpha = -1;
    size_t completions = 0;
    sim::run_at(t0 + 50ms, [&] {
      handle->set_capture_excluded(true);
      handle->hide_fading(200ms);
    });
    sim::run_at(t0 + 60ms, [&] {
      excluded_while_fading = host->panel()->panel()->sharing_type == platform::kSharingNone;
      if (c.show_again) handle->show_fading(200ms);
    });
    sim::run_at(t0 + 100ms, [&] {
      completions = os::appkit::sim::finish_animations();
      alpha = host->panel()->panel()->alpha;
      visible = overlay_window()->visible;
      shown = host->panel()->shown();
    });
    run(hud_spec(), [](OverlayHandle<Hud>& h) { h.show(); });
    EXPECT_TRUE(excluded_while_fading) << "out of capture while it fades";
    EXPECT_EQ(completions, c.show_again ? 2u : 1u);
    EXPECT_EQ(visible, c.visible);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(alpha, c.alpha);
  }
}

TEST_F(OverlayHostTest, AZeroReleaseDelayGivesTheSurfaceBackWhenHiddenAndTheNextShowMakesANewOne) {
  struct Look {
    bool window = false;
    bool renderer = false;
    uint32_t created = 0;
  };
  Look hidden, reshown;
  sim::run_at(t0 + 50ms, [&] { handle->hide(); });
  sim::run_at(t0 + 60ms, [&] {
    hidden = {host->window() != nullptr, host->renderer() != nullptr, handle->status().created};
  });
  sim::run_at(t0 + 70ms, [&] { handle->show(); });
  sim::run_at(t0 + 80ms, [&] {
    host->settle();
    reshown = {host->window() != nullptr, host->renderer() != nullptr, handle->status().created};
  });
  OverlaySpec<Hud> spec = hud_spec();
  spec.release_delay = 0ns;
  spec.eager = true;  // with a zero delay nothing is prepared before the first show
  run(spec, [](OverlayHandle<Hud>& h) { h.show(); });

  EXPECT_FALSE(hidden.window);
  EXPECT_FALSE(hidden.renderer);
  EXPECT_EQ(hidden.created, 0u);
  EXPECT_TRUE(reshown.window);
  EXPECT_TRUE(reshown.renderer);
  EXPECT_EQ(reshown.created, 1u);
  const std::vector<sim::WindowState> made = overlay_windows();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_TRUE(made[0].closed);
  EXPECT_GE(made[1].frames_shown, 1u);
}

TEST_F(OverlayHostTest, AnEagerOverlayPreparesItsWindowAndFrameBeforeTheFirstShow) {
  bool window = false, visible = true;
  size_t turns_before_show = 0;
  sim::run_at(t0 + 5ms, [&] {
    window = host->window() != nullptr;
    visible = overlay_window() && overlay_window()->visible;
    turns_before_show = turns->size();
  });
  OverlaySpec<Hud> spec = hud_spec();
  spec.eager = true;
  run(spec);
  EXPECT_TRUE(window);
  EXPECT_FALSE(visible);
  EXPECT_GE(turns_before_show, 1u);
  EXPECT_EQ(handle->phase(), OverlayPhase::Failed);  // dropped at the end
}

TEST_F(OverlayHostTest, AFailedShowLeavesItHiddenWithTheErrorAndTheNextShowTriesAgain) {
  std::vector<std::string> lines;
  base::set_log_sink([&](std::string_view line) { lines.emplace_back(line); });
  OverlayPhase phase_after_failure{};
  std::optional<std::string> error;
  sim::run_at(t0 + 1ms, [&] {
    sim::fail_next_window("no room on the desktop");
    handle->show();
  });
  sim::run_at(t0 + 10ms, [&] {
    phase_after_failure = handle->phase();
    error = handle->error();
    handle->show();
  });
  OverlayPhase phase_after_retry{};
  sim::run_at(t0 + 20ms, [&] { phase_after_retry = handle->phase(); });
  run(hud_spec());
  base::set_log_sink({});

  EXPECT_EQ(phase_after_failure, OverlayPhase::Failed);
  EXPECT_EQ(error, "could not create its window: no room on the desktop");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "quon: overlay hud can't show: could not create its window: no room on "
            "the desktop\n");
  EXPECT_EQ(phase_after_retry, OverlayPhase::Live);
}

// Where a user's click lands, by the overlay's pointer-input mode: a pass-through overlay lets
// it reach the window below, and its runtime never hears of the press (the pointer hovering
// over its frame it may see).
TEST_F(OverlayHostTest, AClickFallsThroughUnlessTheOverlayTakesThePointThere) {
  struct Case {
    const char* name;
    InputMode mode;
    float x_points;  // from the overlay's left edge, at mid height
    bool overlay_takes;
  };
  const Case cases[] = {
      {"pass-through", InputMode::PassThrough, 60, false},
      {"whole surface", InputMode::WholeSurface, 60, true},
      {"regions, inside a region", InputMode::Regions, 20, true},
      {"regions, outside every region", InputMode::Regions, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    desk = std::make_shared<DeskLog>();
    refresh(60ms);
    std::optional<os::window::WindowId> took;
    os::window::WindowId overlay_id = 0;
    sim::run_at(t0 + 10ms, [&] {
      overlay_id = host->window()->id();
      const auto w = overlay_window();
      took = sim::click({w->position.x + int32_t(c.x_points * 2), w->position.y + 40});
    });
    run_with_one_region(c.mode);

    ASSERT_TRUE(took);
    bool pressed = false;
    for (const auto& r : *seen)
      pressed |= r.kind == InputRecord::Kind::Press;
    if (c.overlay_takes) {
      EXPECT_EQ(*took, overlay_id);
      EXPECT_TRUE(pressed);
      EXPECT_TRUE(desk->events.empty());
    } else {
      EXPECT_NE(*took, overlay_id);
      EXPECT_EQ(*took, desk->window);
      EXPECT_FALSE(pressed) << "the overlay's runtime heard of a click it let through";
      EXPECT_FALSE(desk->events.empty());
    }
  }
}

// A press inside a region of a regions overlay starts a capture: dragged out of every region,
// and out of the overlay, the pointer stays the overlay's until the button comes up, and the
// release arrives where the application's local monitor saw it. A release event that never
// reaches the application ends the capture 100 ms after the panel first sees the button up,
// with a release where it saw that.
TEST_F(OverlayHostTest, APressInARegionKeepsThePointerUntilItsRelease) {
  struct Case {
    const char* name;
    bool release_delivered;
  };
  for (const Case& c : {Case{"release delivered", true}, Case{"release lost", false}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    desk = std::make_shared<DeskLog>();
    // Points of the overlay: inside the region, then well outside the overlay (above it).
    constexpr float kInX = 20, kInY = 20, kOutX = 90, kOutY = -30;
    os::window::PhysicalPosition origin{};
    bool busy_while_out = false, ignores_while_out = true;
    std::optional<os::window::WindowId> took_press;
    std::vector<std::pair<double, bool>> busy_at;  // stepped time since t0, still captured
    sim::run_at(t0 + 10ms, [&] {
      const auto w = overlay_window();
      origin = w->position;
      took_press = sim::press({origin.x + int32_t(kInX * 2), origin.y + int32_t(kInY * 2)});
    });
    sim::run_at(t0 + 20ms, [&] {
      sim::drag({origin.x + int32_t(kOutX * 2), origin.y + int32_t(kOutY * 2)});
    });
    sim::run_at(t0 + 25ms, [&] {
      busy_while_out = host->panel()->pointer().captured();
      ignores_while_out = host->panel()->panel()->ignores_mouse_events;
    });
    sim::run_at(t0 + 30ms, [&] { sim::release(c.release_delivered); });
    for (auto probe : {40ms, 125ms, 145ms})
      sim::run_at(t0 + probe, [&, probe] {
        busy_at.emplace_back(double(probe.count()), host->panel()->pointer().captured());
      });
    run_with_one_region(InputMode::Regions);

    ASSERT_TRUE(took_press);
    EXPECT_NE(*took_press, desk->window) << "the press fell through";
    EXPECT_TRUE(busy_while_out);
    EXPECT_FALSE(ignores_while_out) << "a captured panel lets clicks through";
    std::vector<std::tuple<InputRecord::Kind, float, float>> got;
    for (const auto& r : *seen)
      if (r.kind == InputRecord::Kind::Press || r.kind == InputRecord::Kind::Release)
        got.emplace_back(r.kind, r.x, r.y);
    EXPECT_EQ(got, (std::vector<std::tuple<InputRecord::Kind, float, float>>{
                       {InputRecord::Kind::Press, kInX, kInY},
                       {InputRecord::Kind::Release, kOutX, kOutY}}));
    // The lost release's grace runs from 30 ms, when the panel first saw the button up.
    const std::vector<std::pair<double, bool>> want =
        c.release_delivered
            ? std::vector<std::pair<double, bool>>{{40, false}, {125, false}, {145, false}}
            : std::vector<std::pair<double, bool>>{{40, true}, {125, true}, {145, false}};
    EXPECT_EQ(busy_at, want);
    EXPECT_TRUE(desk->events.empty()) << "the window below heard of the captured press";
  }
}

TEST_F(OverlayHostTest, APressTakenByTheOverlayArrivesAtItsPointInPoints) {
  refresh(60ms);
  sim::run_at(t0 + 10ms, [&] {
    const auto w = overlay_window();
    sim::click({w->position.x + 50, w->position.y + 30});
  });
  OverlaySpec<Hud> spec = hud_spec();
  spec.interactive = true;
  run(spec, [](OverlayHandle<Hud>& h) { h.show(); });
  std::vector<std::tuple<InputRecord::Kind, float, float>> got;
  for (const auto& r : *seen)
    if (r.kind == InputRecord::Kind::Press || r.kind == InputRecord::Kind::Release)
      got.emplace_back(r.kind, r.x, r.y);
  EXPECT_EQ(got, (std::vector<std::tuple<InputRecord::Kind, float, float>>{
                     {InputRecord::Kind::Press, 25, 15}, {InputRecord::Kind::Release, 25, 15}}));
}

TEST_F(OverlayHostTest, AnInputModeRequestDuringAPressWaitsForTheRelease) {
  std::vector<std::pair<InputMode, std::optional<InputMode>>> modes;
  std::optional<platform::PanelInput> panel_input;
  sim::run_at(t0 + 10ms, [&] {
    const auto w = overlay_window();
    sim::press({w->position.x + 20, w->position.y + 20});
  });
  sim::run_at(t0 + 20ms, [&] { handle->set_input_mode(InputMode::PassThrough); });
  sim::run_at(t0 + 30ms, [&] {
    modes.emplace_back(host->input_mode(), host->pending_input_mode());
    sim::release();
  });
  sim::run_at(t0 + 40ms, [&] {
    modes.emplace_back(host->input_mode(), host->pending_input_mode());
    panel_input = host->panel()->pointer().input();
  });
  OverlaySpec<Hud> spec = hud_spec();
  spec.interactive = true;
  run(spec, [](OverlayHandle<Hud>& h) { h.show(); });
  EXPECT_EQ(modes, (std::vector<std::pair<InputMode, std::optional<InputMode>>>{
                       {InputMode::WholeSurface, InputMode::PassThrough},
                       {InputMode::PassThrough, std::nullopt}}));
  EXPECT_EQ(panel_input, platform::PanelInput::None);
}

TEST_F(OverlayHostTest, AnAnimatingOverlayPresentsEachDisplayTickOnTheWorker) {
  for (int i = 1; i <= 6; ++i)
    sim::run_at(t0 + i * 16'666'667ns, [] { os::cv::sim::step(1); });
  uint64_t worker = 0, inline_presents = 0, shown = 0;
  std::vector<double> times;
  sim::run_at(t0 + 110ms, [&] {
    host->settle();
    worker = host->worker_presents();
    inline_presents = host->inline_presents();
    shown = overlay_window()->frames_shown;
    runtime_->animate = false;
  });
  run(
      hud_spec(), [](OverlayHandle<Hud>& h) { h.show(); },
      [](HudRuntime& rt) { rt.animate = true; });
  EXPECT_EQ(inline_presents, 0u);
  EXPECT_GE(worker, 6u);
  EXPECT_EQ(shown, worker) << "every job handed over was presented, one at a time";
}

// A native surface in a frame presented on the worker is in the presented pixels, and hears of
// the frame's submission and of its completion, which the worker's own poll delivers.
TEST_F(OverlayHostTest, ASurfaceInAFramePresentedOnTheWorkerHearsBothTimings) {
  auto screen = std::make_shared<media::NativeSurfaceState>();
  std::vector<uint8_t> red;
  for (int i = 0; i < 8 * 4; ++i)
    red.insert(red.end(), {0, 0, 255, 255});  // BGRA
  ASSERT_TRUE(screen->push_bytes({red, {}, 8, 4, false, false, false}, 7));
  uint64_t worker = 0;
  sim::run_at(t0 + 20ms, [&] {
    host->settle();
    worker = host->worker_presents();
  });
  run(
      hud_spec(), [](OverlayHandle<Hud>& h) { h.show(); },
      [&](HudRuntime& rt) { rt.screen = screen; });
  ASSERT_GE(worker, 1u);
  const auto w = overlay_window();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->frames_shown, worker);
  const uint8_t* p = &w->frame[(size_t{40} * w->frame_size.width + 20) * 4];
  EXPECT_EQ((std::array{p[0], p[1], p[2]}), (std::array<uint8_t, 3>{255, 0, 0}));
  // One report at submission and one at completion for each frame drawn.
  EXPECT_EQ(screen->timing_counts(), (std::pair{worker, worker}));
  ASSERT_TRUE(screen->latest_timing());
  EXPECT_EQ(screen->latest_timing()->frame_serial, 7u);
  EXPECT_TRUE(screen->latest_timing()->completed_at);
}

TEST_F(OverlayHostTest, ADisplayTickWhileNothingChangedDrawsNothing) {
  uint64_t before = 0, after = 0;
  bool running = true;
  sim::run_at(t0 + 20ms, [&] {
    host->settle();
    before = host->worker_presents();
  });
  for (int i = 2; i <= 4; ++i)
    sim::run_at(t0 + i * 16'666'667ns, [] { os::cv::sim::step(1); });
  sim::run_at(t0 + 100ms, [&] {
    after = host->worker_presents();
    running = host->display_link() && host->display_link()->running();
  });
  run(hud_spec(), [](OverlayHandle<Hud>& h) { h.show(); });
  EXPECT_EQ(before, 1u);
  EXPECT_EQ(after, before);
  EXPECT_FALSE(running);
}

TEST_F(OverlayHostTest, AnOccludedOverlaySkipsFramesAndCountsThem) {
  uint64_t presents = 0, skipped = 0;
  sim::run_at(t0 + 10ms, [&] {
    host->settle();
    sim::set_occluded(host->window()->id(), true);
  });
  sim::run_at(t0 + 20ms, [&] {
    runtime_->invalidate();
    handle->update([](Hud& s, el::tx::Tx&) {
      s.level = 4;
      return true;
    });
  });
  sim::run_at(t0 + 40ms, [&] {
    presents = host->worker_presents();
    skipped = host->meter().counts()[render::surface_stats::kSkipped];
  });
  run(hud_spec(), [](OverlayHandle<Hud>& h) { h.show(); });
  EXPECT_EQ(presents, 1u);
  EXPECT_GE(skipped, 1u);
}

// Over a runtime record, the overlay's frame turn builds the paint list once for each frame
// that shows a change, and a frame with nothing to show builds none.
TEST_F(OverlayHostTest, OverARuntimeRecordEachFrameThatPaintsBuildsThePaintListOnce) {
  const auto view = [](const Hud& h, runtime::Cx&) -> El {
    return el::col().key("pill").w_full().h_full().bg(h.level > 1 ? Color{0, 0, 1, 1}
                                                                  : Color{1, 1, 1, 1});
  };
  auto record = std::make_unique<runtime::Runtime<Hud>>(runtime::testing::shared_text(), Hud{},
                                                        view, false, 120, 40, 2);
  runtime::Core& core = *record;
  // Builds and frames shown so far: before the change, once it settled, after a quiet spell.
  std::array<std::pair<uint64_t, uint64_t>, 3> at{};
  const auto note = [&](int ms, size_t i) {
    sim::run_at(t0 + std::chrono::milliseconds(ms), [&, i] {
      host->settle();
      const auto w = overlay_window();
      at[i] = {core.paint_state.paint_builds, w ? w->frames_shown : 0};
    });
  };
  note(50, 0);
  sim::run_at(t0 + 100ms, [&] {
    handle->update([](Hud& s, el::tx::Tx&) {
      s.level = 2;
      return true;
    });
  });
  note(900, 1);
  note(1400, 2);
  refresh(1500ms);
  run(
      hud_spec(), [](OverlayHandle<Hud>& h) { h.show(); }, {}, std::move(record));
  ASSERT_GT(at[0].second, 0u) << "the overlay was shown";
  const uint64_t shown = at[1].second - at[0].second;
  EXPECT_GT(shown, 0u) << "the change was shown";
  EXPECT_EQ(at[1].first - at[0].first, shown) << "one paint list for each frame that showed it";
  EXPECT_EQ(at[2], at[1]) << "quiet frames build no paint list";
}

// The pointer moving over a whole-surface overlay whose runtime is at rest: a move that changes
// hover or help draws a frame, any other move draws none. Rows at the overlay's left: "lit"
// (0-20 points down) with a hover fill, "tip" (20-40) with help; nothing reacts to its right.
TEST_F(OverlayHostTest, APointerMoveDrawsOnlyWhenItChangesHoverOrHelp) {
  const auto view = [](const Hud&, runtime::Cx&) -> El {
    return el::col()
        .key("root")
        .w_full()
        .h_full()
        .child(el::row().key("lit").w(40).h(20).hover_bg({1, 0, 0, 1}))
        .child(el::row().key("tip").w(40).h(20).tooltip("Help"));
  };
  auto record = std::make_unique<runtime::Runtime<Hud>>(runtime::testing::shared_text(), Hud{},
                                                        view, false, 120, 40, 2);
  struct Move {
    const char* name;
    float x, y;  // points
    bool draws, lit;
  };
  const Move moves[] = {
      {"arriving over nothing that reacts", 80, 30, true, false},
      {"elsewhere over nothing", 100, 10, false, false},
      {"onto the hover fill", 10, 10, true, true},
      {"within the hover fill", 30, 15, false, true},
      {"onto the help", 10, 30, true, false},
      {"within the help", 30, 35, false, false},
      {"off both", 90, 20, true, false},
  };
  // A second between moves lets whatever a move started settle; the frames shown are counted
  // from just before a move to 50 ms after it, and the hover fill is looked at before the next.
  struct Seen {
    uint32_t before = 0, after = 0;
    bool red = false;
  };
  std::vector<Seen> seen_at(std::size(moves));
  const auto frames = [&] {
    host->settle();
    const auto w = overlay_window();
    return w ? w->frames_shown : 0;
  };
  for (size_t i = 0; i < std::size(moves); ++i) {
    const Instant at = t0 + std::chrono::seconds(i + 1);
    sim::run_at(at - 1ms, [&, i] { seen_at[i].before = frames(); });
    sim::run_at(at, [&, i] {
      sim::send(host->window()->id(),
                os::window::event::CursorMoved{moves[i].x * 2.0, moves[i].y * 2.0});
    });
    sim::run_at(at + 50ms, [&, i] { seen_at[i].after = frames(); });
    sim::run_at(at + 900ms, [&, i] {
      host->settle();
      const auto w = overlay_window();
      // The middle of "lit", 20 x 10 points in.
      const uint8_t* p = &w->frame[(size_t{20} * w->frame_size.width + 40) * 4];
      seen_at[i].red = p[0] > 200 && p[1] < 50 && p[2] < 50 && p[3] > 200;
    });
  }
  refresh(std::chrono::milliseconds(1000 * std::size(moves) + 100));
  OverlaySpec<Hud> spec = hud_spec();
  spec.interactive = true;
  run(
      spec, [](OverlayHandle<Hud>& h) { h.show(); }, {}, std::move(record));
  ASSERT_GT(seen_at[0].before, 0u) << "the overlay was shown";
  for (size_t i = 0; i < std::size(moves); ++i) {
    SCOPED_TRACE(moves[i].name);
    if (moves[i].draws)
      EXPECT_GT(seen_at[i].after, seen_at[i].before);
    else
      EXPECT_EQ(seen_at[i].after, seen_at[i].before);
    EXPECT_EQ(seen_at[i].red, moves[i].lit);
  }
}

}  // namespace
}  // namespace quon::window::overlay

namespace quon::window::overlay {
namespace {

TEST_F(OverlayHostTest, PointerEventsAPassThroughOverlayStillGetsNeverReachItsRuntime) {
  for (InputMode mode : {InputMode::PassThrough, InputMode::WholeSurface}) {
    SCOPED_TRACE(int(mode));
    TearDown();
    SetUp();
    sim::run_at(t0 + 10ms, [&] {
      const auto id = host->window()->id();
      sim::send(id, os::window::event::CursorMoved{20, 20});
      sim::send(id, os::window::event::MouseInput{true, os::window::MouseButton::Left});
      sim::send(id, os::window::event::MouseInput{false, os::window::MouseButton::Left});
      sim::send(id, os::window::event::CursorLeft{});
    });
    refresh(40ms);
    OverlaySpec<Hud> spec = hud_spec();
    spec.input_mode = mode;
    run(spec, [](OverlayHandle<Hud>& h) { h.show(); });
    std::vector<InputRecord::Kind> kinds;
    for (const auto& r : *seen)
      kinds.push_back(r.kind);
    using K = InputRecord::Kind;
    const std::vector<K> taken{K::PointerMove, K::Press, K::Release, K::PointerLeft};
    EXPECT_EQ(kinds, mode == InputMode::PassThrough ? std::vector<K>() : taken);
  }
}

TEST_F(OverlayHostTest, AScaleChangeReconfiguresTheSurfaceAndTheRuntimeViewport) {
  std::optional<gpu::SurfaceConfiguration> before, after;
  float scale_after = 0;
  sim::run_at(t0 + 10ms, [&] {
    before = host->surface_config();
    sim::set_display_scale(1, 1);
  });
  sim::run_at(t0 + 30ms, [&] {
    after = host->surface_config();
    scale_after = runtime_->window_state.scale;
  });
  refresh(60ms);
  run(hud_spec(), [](OverlayHandle<Hud>& h) { h.show(); });
  ASSERT_TRUE(before && after);
  EXPECT_EQ(std::pair(before->width, before->height), std::pair(240u, 80u));
  EXPECT_EQ(std::pair(after->width, after->height), std::pair(120u, 40u));
  EXPECT_EQ(scale_after, 1);
  EXPECT_EQ(overlay_window()->frame_size, (os::window::PhysicalSize{120, 40}));
}

TEST_F(OverlayHostTest, KeysReachTheRuntimeOnlyWhenTheOverlayAcceptsThem) {
  for (bool accepts : {false, true}) {
    SCOPED_TRACE(accepts ? "accepts keys" : "takes no keys");
    TearDown();
    SetUp();
    sim::run_at(t0 + 10ms, [&] {
      const auto a = os::window::Key::character("a");
      sim::send(host->window()->id(), sim::key(os::cg::key::kLetters[0], a, a));
    });
    refresh(40ms);
    OverlaySpec<Hud> spec = hud_spec();
    spec.accepts_keys = accepts;
    run(spec, [](OverlayHandle<Hud>& h) { h.show(); });
    std::vector<InputRecord> keys;
    for (const auto& r : *seen)
      if (r.kind == InputRecord::Kind::Key || r.kind == InputRecord::Kind::KeyEvent)
        keys.push_back(r);
    ASSERT_EQ(keys.size(), accepts ? 1u : 0u);
    if (!accepts) continue;
    // Pressed, and KeyA's code in byte 7.
    EXPECT_EQ(keys[0].word >> 40, 1u | 19u << 16);
    ASSERT_TRUE(keys[0].key);
    EXPECT_EQ(element::debug_text(keys[0].key->key), "Text(\"a\")");
  }
}

TEST_F(OverlayHostTest, AFocusEventThatDisagreesWithThePanelsKeyStateIsIgnored) {
  bool active_after_stray_focus = true, active_after_keys = false;
  sim::run_at(t0 + 10ms, [&] { sim::focus(host->window()->id()); });
  sim::run_at(t0 + 15ms, [&] { sim::focus(*desk->window); });
  sim::run_at(t0 + 20ms, [&] {
    active_after_stray_focus = runtime_->window_active();
    handle->request_keys();
  });
  sim::run_at(t0 + 30ms, [&] { active_after_keys = runtime_->window_active(); });
  OverlaySpec<Hud> spec = hud_spec();
  spec.accepts_keys = true;
  run(spec, [](OverlayHandle<Hud>& h) { h.show(); });
  EXPECT_FALSE(active_after_stray_focus) << "the panel is not key: the focus event is stale";
  EXPECT_TRUE(active_after_keys);
}

// While it is the key window: the fn key's transitions of its own window reach the runtime as
// the physical key Fn, and a concealed focused field holds secure entry until the overlay hides.
TEST_F(OverlayHostTest, AKeyOverlayHearsItsFnKeyAndHoldsSecureEntryForAConcealedField) {
  const auto fn = [](uint32_t window, bool down) {
    return os::appkit::NSEvent{os::appkit::EventType::FlagsChanged, 0, os::appkit::kVkFunction,
                               down ? os::appkit::kEventModifierFlagFunction : 0, window};
  };
  uint32_t held = 9, after_hide = 9;
  sim::run_at(t0 + 10ms, [&] { handle->request_keys(); });
  sim::run_at(t0 + 20ms, [&] {
    runtime_->concealed_focus = true;
    const uint32_t own = host->window()->ns_window()->window_number;
    for (const auto& e : {fn(own, true), fn(desk->window_number, true), fn(own, false)})
      os::appkit::sim::receive_event(e);
  });
  sim::run_at(t0 + 30ms, [&] { held = os::carbon::sim::secure_event_input_count(); });
  sim::run_at(t0 + 40ms, [&] { handle->hide(); });
  sim::run_at(t0 + 50ms, [&] { after_hide = os::carbon::sim::secure_event_input_count(); });
  refresh(60ms);
  OverlaySpec<Hud> spec = hud_spec();
  spec.accepts_keys = true;
  run(spec, [](OverlayHandle<Hud>& h) { h.show(); });
  std::vector<uint64_t> words;
  for (const auto& r : *seen)
    if (r.kind == InputRecord::Kind::Key) words.push_back(r.word);
  const uint64_t code = uint64_t(os::window::KeyCode::Fn) << 56, down = 1ull << 40;
  EXPECT_EQ(words, (std::vector<uint64_t>{code | down, code}));
  EXPECT_EQ(held, 1u);
  EXPECT_EQ(after_hide, 0u);
}

}  // namespace
}  // namespace quon::window::overlay

namespace quon::window::overlay {
namespace {

TEST_F(OverlayHostTest, TwoOverlaysShareOneGpuContextThroughTheLoopsSlot) {
  auto first = hud_host(hud_spec());
  OverlaySpec<Hud> second_spec = hud_spec();
  second_spec.key = "meter";
  second_spec.from_bottom = false;
  auto second = hud_host(std::move(second_spec));
  OverlayHost<Hud>* a = first.get();
  OverlayHost<Hud>* b = second.get();
  a->handle().show();
  b->handle().show();
  const render::Gpu* gpu_a = nullptr;
  const render::Gpu* gpu_b = nullptr;
  sim::run_at(t0 + 10ms, [&] {
    a->settle();
    b->settle();
    gpu_a = a->gpu().get();
    gpu_b = b->gpu().get();
  });
  auto loop = os::window::EventLoop::create({});
  ASSERT_TRUE(loop);
  auto pending = std::make_shared<std::vector<AnyWindowSpec>>();
  pending->push_back(pending_overlay<Hud>(std::move(first)));
  pending->push_back(pending_overlay<Hud>(std::move(second)));
  window::Setup setup = [&, pending](os::window::ActiveLoop&,
                                     const std::vector<os::window::Monitor>&) {
    AnyWindowSpec below;
    below.key = "desk";
    below.make = [&](const LoopContext&, bool, size_t) -> std::unique_ptr<AnyHost> {
      return std::make_unique<Desk>(desk);
    };
    return std::vector{below, (*pending)[0], (*pending)[1]};
  };
  Windows windows(setup, std::nullopt, loop->proxy());
  loop->run(windows);
  ASSERT_NE(gpu_a, nullptr);
  EXPECT_EQ(gpu_a, gpu_b);
}

// An assistive client on the shown overlay over a runtime record: its connection brings the
// full tree; a Click on the button, sent from another thread, is queued and pressed in the next
// turn, whose update shows the press; Clicks on the root and on an element the window does not
// hold are refused; each request is logged on its own line; the panel's focus reaches the
// adapter; the dropped host's window takes its adapter.
TEST_F(OverlayHostTest, AnAssistiveClientPressesAButtonThroughTheAdapter) {
  ASSERT_TRUE(a11y_logging);
  namespace assistive = os::ax::sim::assistive;
  const auto view = [](const Hud& h, runtime::Cx&) -> El {
    return el::col()
        .key("pill")
        .w_full()
        .h_full()
        .child(el::row().key("go").w(40).h(20).label("Ir").on_press(
            [](Hud& hud, el::tx::Tx&) { ++hud.level; }))
        .child(el::text("Nivel " + std::to_string(h.level)).key("lvl").h(20));
  };
  auto record = std::make_unique<runtime::Runtime<Hud>>(runtime::testing::shared_text(), Hud{},
                                                        view, false, 120, 40, 2);
  std::vector<std::string> lines;
  size_t update_lines = 0;
  base::set_log_sink([&](std::string_view line) {
    if (line.find("a11y update: ") != std::string_view::npos)
      ++update_lines;
    else if (line.find("a11y") != std::string_view::npos)
      lines.emplace_back(line);
  });
  std::shared_ptr<os::appkit::NSView> ns_view;
  // A text's words are its label's value.
  const auto value_of = [&](std::string_view author) -> std::optional<std::string> {
    for (const auto& [id, node] : assistive::tree(*ns_view))
      if (node.author_id == author) return node.value;
    return std::nullopt;
  };
  const auto id_of = [&](std::string_view author) -> uint64_t {
    for (const auto& [id, node] : assistive::tree(*ns_view))
      if (node.author_id == author) return id;
    return 0;
  };
  uint64_t go = 0;
  std::optional<std::string> before, after;
  sim::run_at(t0 + 20ms, [&] {
    ns_view = sim::content_view(host->window()->id());
    EXPECT_TRUE(host->a11y_adapter());
    EXPECT_TRUE(assistive::connect(*ns_view));
  });
  sim::run_at(t0 + 40ms, [&] {
    go = id_of("go");
    before = value_of("lvl");
    std::thread client([&] {
      assistive::request(*ns_view, {os::ax::Action::Click, go, {}});
      assistive::request(*ns_view, {os::ax::Action::Click, runtime::a11y::kRootNode, {}});
      assistive::request(*ns_view, {os::ax::Action::Click, uint64_t(999) << 16, {}});
    });
    client.join();
  });
  sim::run_at(t0 + 80ms, [&] { after = value_of("lvl"); });
  os::window::WindowId id = 0;
  sim::run_at(t0 + 90ms, [&] {
    id = host->window()->id();
    sim::focus(id);
  });
  std::optional<bool> focused;
  sim::run_at(t0 + 110ms, [&] { focused = assistive::view_focused(*ns_view); });
  run(
      hud_spec(), [](OverlayHandle<Hud>& h) { h.show(); }, {}, std::move(record));
  base::set_log_sink({});

  ASSERT_NE(go, 0u) << "the full tree holds the button";
  EXPECT_EQ(before, "Nivel 1");
  EXPECT_EQ(after, "Nivel 2") << "the press ran in the next turn and its update was sent";
  EXPECT_EQ(focused, true);
  EXPECT_GE(update_lines, 2u);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "quon: a11y hud: activated\n",
                       "quon: a11y hud: queued on Click NodeId(" + std::to_string(go) + ")\n",
                       "quon: a11y hud: refused on Click NodeId(1)\n",
                       "quon: a11y hud: refused on Click NodeId(" +
                           std::to_string(uint64_t(999) << 16) + ")\n",
                   }));
  EXPECT_FALSE(assistive::attached(*ns_view)) << "the dropped host's window takes its adapter";
}

// The window's appearance at creation: its own when the layer can tell, else dark; the
// system's interface style is not read.
TEST_F(OverlayHostTest, TheWindowsAppearanceAtCreationIsItsOwnElseDark) {
  struct Case {
    const char* name;
    std::optional<os::window::Theme> window;
    std::optional<std::string> style;
    bool dark;
  } cases[] = {
      {"a light window on a dark system", os::window::Theme::Light, "Dark", false},
      {"a dark window", os::window::Theme::Dark, std::nullopt, true},
      {"unknown, the system dark", std::nullopt, "Dark", true},
      {"unknown, no system style", std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SetUp();
    sim::set_theme(c.window);
    os::appkit::set_user_default("AppleInterfaceStyle", c.style);
    std::optional<bool> host_dark, runtime_dark;
    sim::run_at(t0 + 5ms, [&] {
      host_dark = host->dark();
      runtime_dark = runtime_->window_state.dark;
    });
    run(hud_spec(), [](OverlayHandle<Hud>& h) { h.show(); });
    EXPECT_EQ(host_dark, c.dark) << c.name;
    EXPECT_EQ(runtime_dark, c.dark) << c.name << ": the first frame is built with it";
  }
}

TEST_F(OverlayHostTest, AnOverlayLeavesTheMainMenuAsTheApplicationMadeIt) {
  platform::native_menu::forget_thread_state();
  run(hud_spec(), [](OverlayHandle<Hud>& h) { h.show(); });
  EXPECT_FALSE(os::appkit::application_menus().main_menu) << "only the application installs";

  SetUp();
  platform::native_menu::forget_thread_state();
  auto own = std::make_shared<os::appkit::NSMenu>();
  own->add_item(os::appkit::NSMenuItem::make("Vorlane", "", ""));
  os::appkit::application_menus().main_menu = own;
  run(hud_spec(), [](OverlayHandle<Hud>& h) { h.show(); });
  EXPECT_EQ(os::appkit::application_menus().main_menu, own);
  EXPECT_EQ(own->items().size(), 1u);
}

// A show reads the system accent and scroll-bar style again: values the runtime held that
// differ are replaced, and the runtime is marked dirty for the frame.
TEST_F(OverlayHostTest, AShowReadsTheSystemAccentAndScrollBarStyleAgain) {
  const std::array<Color, 4> stale{Color{1, 0, 0, 1}, Color{1, 0, 0, 1}, Color{1, 0, 0, 0.5f},
                                   Color{1, 0, 0, 0.5f}};
  const element::scroll_bars::Style stale_bars{
      .overlay = false, .paging = true, .show = element::scroll_bars::Show::Always};
  std::map<int, std::pair<std::array<Color, 4>, element::scroll_bars::Style>> seen;
  auto look = [&](int ms) {
    sim::run_at(t0 + std::chrono::milliseconds(ms), [&, ms] {
      seen[ms] = {runtime_->accent(), runtime_->scroll_bar_style()};
    });
  };
  look(5);
  sim::run_at(t0 + 50ms, [&] {
    handle->hide();
    runtime_->set_accent(stale);
    runtime_->set_scroll_bar_style(stale_bars);
  });
  look(60);
  sim::run_at(t0 + 100ms, [&] { handle->show(); });
  look(110);
  run(
      hud_spec(), [](OverlayHandle<Hud>& h) { h.show(); },
      [&](HudRuntime& rt) {
        rt.set_accent(stale);
        rt.set_scroll_bar_style(stale_bars);
      });
  const auto system =
      std::pair{platform::accent::system_accent(), platform::scroll_bars::current()};
  EXPECT_EQ(seen[5], system);
  EXPECT_EQ(seen[60].first, stale) << "nothing is read while hidden";
  EXPECT_EQ(seen[110], system);
}

// Material draws on a transparent overlay set the material views up on its first frame: that
// frame is drawn again and presented inline in the transaction that adds them; once the draws
// are gone the views are hidden and frames return to the worker.
TEST_F(OverlayHostTest, MaterialsSetUpByAFrameAreDrawnAgainAndPresentedInline) {
  struct Look {
    bool active = false;
    size_t views = 0;
    uint64_t worker = 0, inline_presents = 0;
    size_t turns = 0;
  };
  std::map<int, Look> looks;
  auto look = [&](int ms) {
    sim::run_at(t0 + std::chrono::milliseconds(ms), [&, ms] {
      host->settle();
      // The window that shows the view: the panel.
      const auto ns = platform::macos::appkit_window(*host->window());
      size_t shown = 0;
      if (ns->material_host)
        for (const auto& v : ns->material_host->views)
          shown += v->alpha > 0;
      looks[ms] = {host->materials()->attached(), shown, host->worker_presents(),
                   host->inline_presents(), turns->size()};
    });
  };
  look(5);
  sim::run_at(t0 + 50ms, [&] {
    handle->update([this](Hud&, el::tx::Tx&) {
      runtime_->materials.clear();
      return true;
    });
  });
  // The frame after the one that hid the views is plain again.
  sim::run_at(t0 + 90ms, [&] {
    handle->update([](Hud& h, el::tx::Tx&) {
      h.level = 2;
      return true;
    });
  });
  look(150);
  refresh(140ms);
  run(
      hud_spec(), [](OverlayHandle<Hud>& h) { h.show(); },
      [](HudRuntime& rt) {
        rt.materials = {{20, 20, 200, 40, 1, 16}};
      });
  EXPECT_TRUE(looks[5].active);
  EXPECT_EQ(looks[5].views, 1u) << "the effect view was synced inside the transaction";
  EXPECT_EQ(looks[5].worker, 0u);
  EXPECT_EQ(looks[5].inline_presents, 1u);
  EXPECT_EQ(looks[5].turns, 2u) << "the frame that set the materials up ran again";
  EXPECT_FALSE(looks[150].active);
  EXPECT_EQ(looks[150].views, 0u);
  EXPECT_GE(looks[150].worker, 1u) << "plain frames present on the worker again";
}

// Paints a teal pill with a white dot through the renderer, in place of the runtime's list.
class DotHook final : public RenderHook {
 public:
  bool wants = true;
  int draws = 0;
  GpuFeatures features() const override { return {}; }
  void draw(const RenderHookFrame& f) override {
    ++draws;
    const float w = float(f.width), h = float(f.height);
    const std::vector<Instance> list{box(0, 0, w, h, {0.1f, 0.55f, 0.5f, 0.9f}, h / 2),
                                     box(w / 2 - h / 4, h / 4, h / 2, h / 2, {1, 1, 1, 1}, h / 4)};
    f.renderer.prepare(f.device, f.queue, f.runtime.glyphs(), list, f.width, f.height);
    ASSERT_TRUE(f.renderer.draw(f.encoder, f.target, f.format, gpu::Color{0, 0, 0, 0}));
  }
  bool wants_frames() const override { return wants; }
};

TEST_F(OverlayHostTest, ARenderHookDrawsInPlaceOfThePaintListAndKeepsFramesComing) {
  auto hook = std::make_shared<DotHook>();
  std::optional<sim::WindowState> drawn;
  int draws_at_100 = 0;
  uint64_t presents_at_100 = 0, presents_at_200 = 0;
  sim::run_at(t0 + 100ms, [&] {
    host->settle();
    drawn = overlay_window();
    draws_at_100 = hook->draws;
    presents_at_100 = host->worker_presents() + host->inline_presents();
    hook->wants = false;
  });
  sim::run_at(t0 + 200ms, [&] {
    host->settle();
    presents_at_200 = host->worker_presents() + host->inline_presents();
  });
  refresh(300ms);
  OverlaySpec<Hud> spec = hud_spec();
  spec.render_hook = hook;
  run(std::move(spec), [](OverlayHandle<Hud>& h) { h.show(); });

  EXPECT_GE(presents_at_100, 5u) << "a hook that wants frames keeps the overlay paced";
  EXPECT_EQ(draws_at_100, int(presents_at_100));
  EXPECT_LE(presents_at_200 - presents_at_100, 1u) << "and lets it rest once it wants none";
  ASSERT_TRUE(drawn);
  gpu::testing::Image image{drawn->frame_size.width, drawn->frame_size.height, drawn->frame};
  gpu::testing::expect_golden(
      image, std::string(VORLANE_SOURCE_DIR) + "/quon/window/overlay/tests/goldens", "hud_hook");
}

}  // namespace
}  // namespace quon::window::overlay

namespace quon::window::overlay {
namespace {

// What an overlay shows around a frame drawn after it was uncovered: the state before it was
// covered, then after the next frame.
struct Uncovered {
  size_t turns = 0;
  uint64_t frames = 0;  // the runtime's frame turns
  uint32_t shown = 0;
  uint64_t motion_frames = 0;
  double motion_time = 0;
  double now = 0;
  std::vector<uint8_t> pixels;
};

// Covers the shown overlay at 40 ms and uncovers it at 100 ms: `before` runs right before it
// is uncovered (nothing is presented while covered, though the covered runtime keeps its
// turns), `after` at 200 ms, once the frame after it was drawn.
class UncoverTest : public OverlayHostTest {
 protected:
  void cover_then_uncover(std::function<void()> before, std::function<void()> after) {
    sim::run_at(t0 + 40ms, [this] { sim::set_occluded(host->window()->id(), true); });
    sim::run_at(t0 + 100ms, [this, before] {
      host->settle();
      before();
      sim::set_occluded(host->window()->id(), false);
    });
    sim::run_at(t0 + 200ms, [this, after] {
      host->settle();
      after();
    });
    refresh(200ms);
  }
};

// A frame after the overlay is uncovered, with nothing changed since a frame that left its
// runtime at rest, draws the last paint list and moves only the motion clock on (at the
// runtime's time scale, by the fixed 1/120 s step of a clock that does not run in real
// time); a runtime with a wake still to come takes its turn. Either way the window shows
// what it showed before it was covered.
TEST_F(UncoverTest, AFrameWithNothingChangedMovesOnlyTheMotionClockAndShowsTheSamePixels) {
  const struct {
    const char* name;
    std::vector<double> wakes;
    bool motion_only;
  } cases[] = {{"quiet", {}, true}, {"a wake to come", {1000.0}, false}};
  std::vector<std::vector<uint8_t>> shown_after;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Uncovered before, after;
    const auto note = [&](Uncovered& u) {
      const auto w = overlay_window();
      ASSERT_TRUE(w);
      u = {turns->size(),
           runtime_->window_state.frames,
           w->frames_shown,
           host->motion_frames(),
           runtime_->motion_time,
           runtime_->window_state.now,
           w->frame};
    };
    cover_then_uncover([&] { note(before); }, [&] { note(after); });
    run(
        hud_spec(), [](OverlayHandle<Hud>& h) { h.show(); },
        [&](HudRuntime& rt) {
          rt.time_scale = 0.5f;
          rt.wake_times = c.wakes;
        });

    ASSERT_FALSE(before.pixels.empty());
    EXPECT_EQ(after.shown, before.shown + 1) << "one frame after it was uncovered";
    EXPECT_EQ(after.pixels, before.pixels);
    shown_after.push_back(after.pixels);
    if (c.motion_only) {
      EXPECT_EQ(after.motion_frames, before.motion_frames + 1);
      EXPECT_EQ(after.turns, before.turns) << "no runtime turn ran";
      EXPECT_EQ(after.frames, before.frames);
      EXPECT_DOUBLE_EQ(after.motion_time - before.motion_time, 0.5 / 120);
    } else {
      EXPECT_EQ(after.motion_frames, before.motion_frames);
      EXPECT_EQ(after.turns, before.turns + 1);
      EXPECT_EQ(after.motion_time, before.motion_time);
    }
  }
  ASSERT_EQ(shown_after.size(), 2u);
  EXPECT_EQ(shown_after[0], shown_after[1]) << "the frame without a turn shows the turn's pixels";
}

// Over a runtime record the same frame builds no paint list, and the record's motion clock
// and its scene's time move on together at the record's time scale.
TEST_F(UncoverTest, OverARuntimeRecordAFrameWithNothingChangedStepsTheSceneOnly) {
  const auto view = [](const Hud&, runtime::Cx&) -> El {
    return el::col().key("pill").w_full().h_full().bg(Color{0.2f, 0.4f, 0.9f, 1});
  };
  auto record = std::make_unique<runtime::Runtime<Hud>>(runtime::testing::shared_text(), Hud{},
                                                        view, false, 120, 40, 2);
  runtime::Core& core = *record;
  core.time_scale = 2;
  struct Seen {
    uint64_t builds = 0, motion_frames = 0;
    uint32_t shown = 0;
    double motion = 0, scene = 0;
    std::vector<uint8_t> pixels;
  } before, after;
  const auto note = [&](Seen& s) {
    const auto w = overlay_window();
    ASSERT_TRUE(w);
    s = {core.paint_state.paint_builds,
         host->motion_frames(),
         w->frames_shown,
         core.motion_time,
         core.scene.store().base_time(),
         w->frame};
  };
  cover_then_uncover([&] { note(before); }, [&] { note(after); });
  run(
      hud_spec(), [](OverlayHandle<Hud>& h) { h.show(); }, {}, std::move(record));
  ASSERT_FALSE(before.pixels.empty());
  EXPECT_EQ(after.shown, before.shown + 1);
  EXPECT_EQ(after.motion_frames, before.motion_frames + 1);
  EXPECT_EQ(after.builds, before.builds) << "no paint list was built";
  EXPECT_DOUBLE_EQ(after.motion - before.motion, 2.0 / 120);
  EXPECT_EQ(after.scene, after.motion);
  EXPECT_EQ(after.pixels, before.pixels);
}

}  // namespace
}  // namespace quon::window::overlay

namespace quon::window::overlay {
namespace overlay_drag_out_test {
namespace {

namespace ak = os::appkit;
using Log = std::vector<std::string>;

// A 60 x 40 tile at the overlay's left offering one file; its drag start is counted in the
// state.
El tile_view(const Hud&, runtime::Cx&) {
  El tile = el::row().key("tile").size(60, 40).bg(Color{0.9f, 0.3f, 0.2f, 1});
  tile.handlers_mut().drag_out = el::handler_set::DragOut(
      StatesRef::call_handler([](const Hud&) -> std::optional<element::DragItem> {
        element::DragItem item;
        item.files = {"/tmp/level.txt"};
        item.operations = element::kDragCopy | element::kDragMove;
        return item;
      }));
  tile.handlers_mut().on_drag_start =
      el::handler_set::Action(States::call_handler([](Hud& h, Tx&) { h.level = 7; }));
  return el::row().key("root").w_full().h_full().child(std::move(tile));
}

Log drag_ends(const runtime::Core& core) {
  Log out;
  for (const std::string& l : core.log)
    if (l.starts_with("drag-end") || l.starts_with("drag-out")) out.push_back(l);
  return out;
}

// A user presses the tile of a shown whole-surface overlay on the desktop and drags 20 points:
// one native session starts from the overlay's window, with the tile's picture over its box and
// the file's item. The receiver then ends it while no input follows (the button went up during
// the drag, which the overlay never hears); the outcome's wake alone brings the turn that
// hands the one outcome to the tile, and the input mode asked for during the drag applies.
TEST_F(OverlayHostTest, APointerDragOverAnOverlayElementStartsOneSessionWithOneOutcome) {
  struct Case {
    const char* name;
    uint64_t operation;
    const char* outcome;
  } cases[] = {
      {"the receiver moves the file", ak::kDragOperationMove, "Moved"},
      {"the user cancels", ak::kDragOperationNone, "Cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    desk = std::make_shared<DeskLog>();
    auto record = std::make_unique<runtime::Runtime<Hud>>(runtime::testing::shared_text(), Hud{},
                                                          tile_view, false, 120, 40, 2);
    runtime::Runtime<Hud>& core = *record;
    os::window::PhysicalPosition origin{};
    uint64_t begun = 0;
    std::vector<ak::DragRect> frames;
    bool image = false;
    std::vector<std::string> first_types;
    Log at_end, after_end;
    std::optional<InputMode> mode_during;
    int level = 0;
    sim::run_at(t0 + 20ms, [&] {
      origin = overlay_window()->position;
      // Overlay points (10, 20), then 20 points to the right.
      sim::press({origin.x + 20, origin.y + 40});
    });
    sim::run_at(t0 + 30ms, [&] { sim::drag({origin.x + 60, origin.y + 40}); });
    sim::run_at(t0 + 40ms, [&] {
      begun = ak::sim::dragging::sessions_begun();
      if (const auto session = ak::sim::dragging::session()) {
        for (const ak::NSDraggingItem& i : session->items) {
          frames.push_back(i.dragging_frame());
          image = image || i.contents() != nullptr;
        }
        if (const auto* w =
                dynamic_cast<const ak::PasteboardWriter*>(session->items[0].writer().get()))
          for (const auto& r : w->item.typed.representations)
            first_types.push_back(r.type);
      }
      handle->set_input_mode(InputMode::PassThrough);
    });
    sim::run_at(t0 + 50ms, [&] {
      mode_during = host->input_mode();
      ak::sim::set_pressed_mouse_buttons(0);
      at_end = drag_ends(core);
      level = core.state.level;
      EXPECT_TRUE(ak::sim::dragging::end(c.operation, {500, 500}));
    });
    sim::run_at(t0 + 90ms, [&] { after_end = drag_ends(core); });
    Log later;
    sim::run_at(t0 + 110ms, [&] { later = drag_ends(core); });
    refresh(120ms);
    OverlaySpec<Hud> spec = hud_spec();
    spec.interactive = true;
    run(
        spec, [](OverlayHandle<Hud>& h) { h.show(); }, {}, std::move(record));

    EXPECT_EQ(begun, 1u);
    // The picture covers the tile's box: 60 x 40 points at the overlay's top left.
    EXPECT_EQ(frames, (std::vector<ak::DragRect>{{0, 0, 60, 40}}));
    EXPECT_TRUE(image);
    EXPECT_EQ(first_types, (Log{"public.file-url", "public.url", "public.utf8-plain-text"}));
    EXPECT_EQ(at_end, (Log{"drag-out root/tile"}));
    EXPECT_EQ(after_end,
              (Log{"drag-out root/tile", std::string("drag-end ") + c.outcome + " root/tile"}));
    EXPECT_EQ(later, after_end) << "exactly one outcome";
    EXPECT_EQ(level, 7) << "the tile's drag start ran";
    EXPECT_EQ(mode_during, InputMode::PassThrough)
        << "the drag-out ended the press: the mode applies at once";
  }
}

}  // namespace
}  // namespace overlay_drag_out_test
}  // namespace quon::window::overlay

namespace quon::window::overlay {
namespace overlay_keys_test {
namespace {

// A focusable 60 x 40 field at the overlay's left whose key handler counts the keys it takes
// in the state's level, tens for "a".
El field_view(const Hud&, runtime::Cx&) {
  El field = el::row().key("field").size(60, 40).focusable(true).on_key(
      [](Hud& h, const element::KeyEvent& k, Tx&) {
        if (element::debug_text(k.key) != "Text(\"a\")") return false;
        h.level += 10;
        return true;
      });
  return el::row().key("root").w_full().h_full().child(std::move(field));
}

// A runtime record of the field view and the overlay runtime over it.
std::pair<runtime::Runtime<Hud>*, std::unique_ptr<runtime::Runtime<Hud>>> field_runtime() {
  auto record = std::make_unique<runtime::Runtime<Hud>>(runtime::testing::shared_text(), Hud{},
                                                        field_view, false, 120, 40, 2);
  runtime::Runtime<Hud>* core = record.get();
  return {core, std::move(record)};
}

// A user clicks the field of a shown overlay that takes keys, then types "a": its press reaches
// the field's key handler through the overlay's runtime, once, and its release adds nothing;
// with the key's physical code and without one.
TEST_F(OverlayHostTest, AKeyTypedIntoAnOverlayReachesTheFocusedElementsKeyHandlerOnce) {
  for (const bool coded : {true, false}) {
    SCOPED_TRACE(coded ? "with a physical code" : "without a physical code");
    TearDown();
    SetUp();
    auto [record, rt] = field_runtime();
    runtime::Runtime<Hud>& core = *record;
    const auto typed = [coded](bool pressed) {
      const auto a = os::window::Key::character("a");
      os::window::event::KeyboardInput e = sim::key(os::cg::key::kLetters[0], a, a, pressed);
      if (!coded) e.key.code.reset();
      return e;
    };
    std::optional<std::string> focus;
    int after_press = 0;
    sim::run_at(t0 + 20ms, [&] {
      const os::window::PhysicalPosition origin = overlay_window()->position;
      sim::click({origin.x + 20, origin.y + 40});
    });
    sim::run_at(t0 + 40ms, [&] {
      focus = core.input_state.focus;
      sim::send(host->window()->id(), typed(true));
    });
    sim::run_at(t0 + 60ms, [&] {
      after_press = core.state.level;
      sim::send(host->window()->id(), typed(false));
    });
    // Read while the host still holds the runtime: it goes with the host when the loop ends.
    int after_release = 0;
    sim::run_at(t0 + 80ms, [&] { after_release = core.state.level; });
    refresh(100ms);
    OverlaySpec<Hud> spec = hud_spec();
    spec.interactive = true;
    spec.accepts_keys = true;
    run(
        spec, [](OverlayHandle<Hud>& h) { h.show(); }, {}, std::move(rt));
    EXPECT_EQ(focus, "root/field");
    EXPECT_EQ(after_press, 11);
    EXPECT_EQ(after_release, 11) << "the release is no second key";
  }
}

// A shown overlay that takes keys becomes key and the user clicks its field, then the overlay
// loses key status: its runtime hears the loss through its activation entry, which runs
// the application's activation hook with false and leaves the window inactive; a close the hook
// asks for on the loss hides the overlay.
TEST_F(OverlayHostTest, AnOverlayLosingFocusTellsItsRuntimeWhichRunsTheActivationHook) {
  for (const bool closes : {false, true}) {
    SCOPED_TRACE(closes ? "the hook closes on the loss" : "the hook only listens");
    TearDown();
    SetUp();
    auto [record, rt] = field_runtime();
    runtime::Runtime<Hud>& core = *record;
    std::vector<bool> heard;
    core.activation_hook = [&heard, closes](Hud&, bool active, Tx& tx) {
      heard.push_back(active);
      if (closes && !active) tx.close_window();
      return false;
    };
    std::optional<std::string> focus;
    std::vector<bool> heard_while_key;
    std::optional<bool> active_after;
    bool shown_after = false;
    sim::run_at(t0 + 10ms, [&] { handle->request_keys(); });
    sim::run_at(t0 + 20ms, [&] {
      const os::window::PhysicalPosition origin = overlay_window()->position;
      sim::click({origin.x + 20, origin.y + 40});
    });
    sim::run_at(t0 + 40ms, [&] {
      focus = core.input_state.focus;
      heard_while_key = heard;
      // The panel resigns key status, then its window hears of the loss.
      host->panel()->panel()->resign_key_window();
      sim::unfocus(host->window()->id());
    });
    sim::run_at(t0 + 60ms, [&] {
      active_after = core.turn_state.window_active;
      shown_after = host->shown();
    });
    refresh(100ms);
    OverlaySpec<Hud> spec = hud_spec();
    spec.interactive = true;
    spec.accepts_keys = true;
    run(
        spec, [](OverlayHandle<Hud>& h) { h.show(); }, {}, std::move(rt));
    EXPECT_EQ(focus, "root/field");
    EXPECT_EQ(heard_while_key, std::vector<bool>{true}) << "the overlay became key";
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    EXPECT_EQ(active_after, false);
    EXPECT_EQ(shown_after, !closes);
  }
}

}  // namespace
}  // namespace overlay_keys_test
}  // namespace quon::window::overlay
