// Overlays declared on the application builder: in a live run the main window and every
// overlay open together, the overlay's handle works before and during the run, an update
// sent through the application's handle reaches the overlay through the handle it keeps, and
// an assistive client connected to an overlay gets the tree its runtime builds.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "os/ax/sim.h"
#include "os/cv/cv.h"
#include "os/cv/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/app/run.h"
#include "quon/element/text_builders.h"
#include "quon/gpu/testing/golden.h"
#include "quon/media/pixels.h"

namespace quon::app {
namespace {

using namespace std::chrono_literals;
namespace sim = os::window::sim;
namespace overlay = window::overlay;

struct Badge {
  Color fill{0.9f, 0.6f, 0.1f, 1};
};

El badge_view(const Badge& b, runtime::Cx&) {
  return el::col().key("badge").w_full().h_full().bg(b.fill);
}

// The main window's state keeps the overlay's handle, as an application keeps its display.
struct Main {
  std::optional<overlay::OverlayHandle<Badge>> badge;
};

std::optional<overlay::OverlayHandle<Badge>> g_badge;

Main init_main() {
  return {g_badge};
}
El main_view(const Main&, runtime::Cx&) {
  return el::col().key("root").w_full().h_full().bg(Color{0.1f, 0.3f, 0.2f, 1});
}

overlay::OverlaySpec<Badge> badge_spec() {
  overlay::OverlaySpec<Badge> spec;
  spec.key = "badge";
  spec.size = {80, 40};
  spec.view = badge_view;
  spec.h_align = window::overlay::HAlign::Centre;
  spec.y_margin = 20;
  return spec;
}

App<Main> main_app() {
  AppSpec<Main> spec;
  spec.title = "Host";
  spec.init = init_main;
  spec.view = main_view;
  spec.size = {200, 150};
  App<Main> app(spec);
  app.args = std::vector<std::string>{};
  return app;
}

std::optional<sim::WindowState> window_titled(const std::string& title) {
  for (os::window::WindowId id = 1; id < 32; ++id)
    if (auto w = sim::window(id); w && w->title == title) return w;
  return std::nullopt;
}

std::array<uint8_t, 4> pixel_of(const sim::WindowState& w, uint32_t x, uint32_t y) {
  const size_t at = (size_t(y) * w.frame_size.width + x) * 4;
  if (at + 4 > w.frame.size()) {
    ADD_FAILURE() << w.title << " showed no frame";
    return {};
  }
  return {w.frame[at], w.frame[at + 1], w.frame[at + 2], w.frame[at + 3]};
}

class AppOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    os::cv::sim::set_stepped(true);
    sim::set_displays({sim::Display{.size = {1600, 1000}, .scale = 2}});
    t0 = sim::now();
    g_badge.reset();
  }
  void TearDown() override {
    g_badge.reset();
    os::sim::reset();
  }
  // The display refreshes every 60th of a second until `until`.
  void refresh(std::chrono::milliseconds until) {
    for (auto t = 16'666'667ns; t < until; t += 16'666'667ns)
      sim::run_at(t0 + t, [] { os::cv::sim::step(1); });
  }

  os::window::Instant t0;
};

TEST_F(AppOverlay, TheMainWindowAndTheOverlayBothShowAndTheAppHandleReachesTheOverlay) {
  App<Main> app = main_app();
  g_badge = app.add_overlay(badge_spec(), Badge{});
  EXPECT_EQ(g_badge->phase(), overlay::OverlayPhase::Pending) << "waits for the loop";
  g_badge->show();  // made before the loop: applied when the overlay attaches
  AppHandle handle = app.handle();
  std::atomic<int> runs{0}, reached{0};
  std::optional<sim::WindowState> before;
  overlay::OverlayPhase live_phase{};
  sim::run_at(t0 + 100ms, [&] {
    before = window_titled("badge");
    live_phase = g_badge->phase();
    std::thread([&] {
      handle.with([&](Main& m, Tx&) {
        ++runs;
        m.badge->update([&](Badge& b, el::tx::Tx&) {
          ++reached;
          b.fill = Color{0.1f, 0.4f, 0.95f, 1};
          return true;
        });
        return false;
      });
    }).join();
  });
  sim::run_at(t0 + 600ms, [] { sim::request_close(1); });
  refresh(650ms);
  ASSERT_TRUE(std::move(app).run());

  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(reached.load(), 1) << "the overlay ran the update it was handed, once";
  EXPECT_EQ(live_phase, overlay::OverlayPhase::Live);
  const auto main_window = sim::window(1);
  ASSERT_TRUE(main_window);
  EXPECT_EQ(main_window->title, "Host");
  EXPECT_GE(main_window->frames_shown, 1u);
  EXPECT_GT(pixel_of(*main_window, 10, 10)[1], 50) << "the main window's green";

  ASSERT_TRUE(before);
  EXPECT_TRUE(before->visible);
  // Centred on the 1600 px display, 20 pt below its top edge, at scale 2.
  EXPECT_EQ(before->position, (os::window::PhysicalPosition{720, 40}));
  EXPECT_EQ(before->size, (os::window::PhysicalSize{160, 80}));

  // Frames present on the overlay's worker thread; the host waited for the last one when the
  // loop ended, so the window's last frame is the one after the update.
  const auto after = window_titled("badge");
  ASSERT_TRUE(after);
  EXPECT_GE(after->frames_shown, 2u) << "the first frame, then the recoloured one";
  const auto p = pixel_of(*after, 80, 40);
  EXPECT_GT(p[2], 200) << "the update sent through the app's handle recoloured the badge";
  EXPECT_LT(p[0], 120);
  gpu::testing::Image image{after->frame_size.width, after->frame_size.height, after->frame};
  gpu::testing::expect_golden(image, std::string(VORLANE_SOURCE_DIR) + "/quon/app/tests/goldens",
                              "overlay_recoloured");
}

// A poll hook that keeps asking for a wake at once, with nothing moving, runs on every turn it
// asked for: the colour it picks up from outside, without any wake of its own, is the one the
// overlay's last frame shows.
TEST_F(AppOverlay, APollHookAskingForAnImmediateWakeGetsItsStaticChangeDrawn) {
  App<Main> app = main_app();
  const Color orange{0.9f, 0.6f, 0.1f, 1}, blue{0.1f, 0.4f, 0.95f, 1};
  Color source = orange;  // read by the hook on the loop's thread
  auto handle = app.add_overlay(badge_spec(), Badge{}, [&](Badge& b, Tx& tx, double) {
    tx.wake_after(0, 0);
    const bool changed = !(b.fill == source);
    b.fill = source;
    return changed;
  });
  handle.show();
  sim::run_at(t0 + 200ms, [&] { source = blue; });
  sim::run_at(t0 + 400ms, [] { sim::request_close(1); });
  refresh(450ms);
  ASSERT_TRUE(std::move(app).run());

  const auto w = window_titled("badge");
  ASSERT_TRUE(w);
  const auto p = pixel_of(*w, 80, 40);
  EXPECT_GT(p[2], 200) << "the last frame shows the colour the hook reported";
  EXPECT_LT(p[0], 120);
}

TEST_F(AppOverlay, OverlaysOfAToolingRunOpenNoWindow) {
  App<Main> app = main_app();
  app.args = std::vector<std::string>{"--snap", "s.png"};
  g_badge = app.add_overlay(badge_spec(), Badge{});
  g_badge->show();
  ASSERT_TRUE(std::move(app).run());
  EXPECT_FALSE(window_titled("badge"));
  EXPECT_FALSE(sim::window(1));
}

// An overlay's poll hook runs on the overlay's own turns, and the picture it shows is drawn
// from the overlay's own image atlas.
struct Picture {
  element::Pixels pixels = media::new_pixels();
};

El picture_view(const Picture& p, runtime::Cx&) {
  return el::col().key("picture").w_full().h_full().pixels(p.pixels);
}

TEST_F(AppOverlay, AnOverlaysPollHookRunsOnItsTurnsAndItsPicturesDraw) {
  App<Main> app = main_app();
  overlay::OverlaySpec<Picture> spec;
  spec.key = "picture";
  spec.size = {40, 40};
  spec.view = picture_view;
  Picture initial;
  std::vector<uint8_t> blue;
  for (int i = 0; i < 16; ++i)
    blue.insert(blue.end(), {20, 40, 230, 255});
  media::set(initial.pixels, 4, 4, std::move(blue));
  std::atomic<int> polls{0};
  auto handle = app.add_overlay(spec, std::move(initial), [&](Picture&, Tx&, double) {
    ++polls;
    return false;
  });
  handle.show();
  int before = 0;
  sim::run_at(t0 + 200ms, [&] {
    before = polls.load();
    handle.update([](Picture&, el::tx::Tx&) { return true; });
  });
  sim::run_at(t0 + 400ms, [] { sim::request_close(1); });
  refresh(450ms);
  ASSERT_TRUE(std::move(app).run());

  EXPECT_GT(before, 0) << "the first frame's turn polled";
  EXPECT_GT(polls.load(), before) << "the update's turn polled again";
  const auto w = window_titled("picture");
  ASSERT_TRUE(w);
  const auto p = pixel_of(*w, 40, 40);
  EXPECT_GT(p[2], 180) << "the picture is drawn";
  EXPECT_LT(p[0], 80);
}

// The overlay's panel for an assistive client: a status line, a button and a scroll list.
struct Listening {
  std::string status = "Ouvindo";
};

El listening_view(const Listening& p, runtime::Cx&) {
  El list = el::col().key("list").w(100).h(40).scroll();
  for (int i = 0; i < 6; ++i)
    list = std::move(list).child(
        el::text("Linha " + std::to_string(i)).key("l" + std::to_string(i)).h(20));
  return el::col()
      .key("panel")
      .w_full()
      .h_full()
      .child(el::text(p.status).key("status").a11y_role("status"))
      .child(el::row().key("go").w(40).h(20).label("Ir").on_press([](Listening&, Tx&) {}))
      .child(std::move(list));
}

std::set<std::string> authors(const os::ax::TreeUpdate& u) {
  std::set<std::string> out;
  for (const auto& [id, node] : u.nodes)
    if (node.author_id) out.insert(*node.author_id);
  return out;
}

// The simulated client connects to the overlay's window; the host's accessibility step
// activates the runtime's record and the overlay's adapter sends the runtime's updates after
// its frames: every node with the tree information first, no node for a redraw that changed
// nothing, only the changed nodes after a state change, nothing while the client is away and a
// full tree when it is back.
TEST_F(AppOverlay, AnAssistiveClientGetsTheOverlaysTreeThenOnlyWhatEachChangeTouched) {
  namespace assistive = os::ax::sim::assistive;
  App<Main> app = main_app();
  overlay::OverlaySpec<Listening> panel;
  panel.key = "panel";
  panel.size = {160, 120};
  panel.view = listening_view;
  panel.interactive = true;
  panel.h_align = overlay::HAlign::Centre;
  panel.y_margin = 20;
  auto handle = app.add_overlay(panel, Listening{});
  handle.show();

  std::shared_ptr<os::appkit::NSView> view;
  std::map<std::string, size_t> counts;
  std::map<std::string, std::optional<os::ax::TreeUpdate>> seen;
  auto note = [&](std::string name) {
    counts[name] = assistive::updates(*view);
    seen[name] = assistive::last_update(*view);
  };
  sim::run_at(t0 + 100ms, [&] {
    const auto w = window_titled("panel");
    ASSERT_TRUE(w);
    view = sim::content_view(w->id);
    ASSERT_TRUE(view);
    EXPECT_TRUE(assistive::connect(*view));
  });
  sim::run_at(t0 + 150ms, [&] { note("activated"); });
  // A redraw that changes nothing the tree shows.
  sim::run_at(t0 + 160ms, [&] { handle.update([](Listening&, el::tx::Tx&) { return true; }); });
  sim::run_at(t0 + 200ms, [&] { note("unchanged"); });
  sim::run_at(t0 + 210ms, [&] {
    handle.update([](Listening& p, el::tx::Tx&) {
      p.status = "Transcrevendo";
      return true;
    });
  });
  sim::run_at(t0 + 260ms, [&] { note("status"); });
  sim::run_at(t0 + 300ms, [&] { assistive::leave(*view); });
  sim::run_at(t0 + 310ms, [&] {
    handle.update([](Listening& p, el::tx::Tx&) {
      p.status = "Pronto";
      return true;
    });
  });
  sim::run_at(t0 + 350ms, [&] { note("away"); });
  sim::run_at(t0 + 400ms, [&] { assistive::connect(*view); });
  sim::run_at(t0 + 450ms, [&] { note("back"); });
  sim::run_at(t0 + 600ms, [] { sim::request_close(1); });
  refresh(650ms);
  ASSERT_TRUE(std::move(app).run());

  ASSERT_EQ(counts["activated"], 1u) << "the activation's wake sends the full tree";
  const os::ax::TreeUpdate& full = *seen["activated"];
  ASSERT_TRUE(full.tree);
  EXPECT_EQ(full.tree->toolkit_name, "Quon");
  EXPECT_EQ(authors(full), (std::set<std::string>{"panel", "status", "go", "list", "l0", "l1", "l2",
                                                  "l3", "l4", "l5"}));
  // The redraw committed, so the tree was walked, but no node changed.
  ASSERT_EQ(counts["unchanged"], 2u);
  EXPECT_TRUE(seen["unchanged"]->nodes.empty());
  EXPECT_FALSE(seen["unchanged"]->tree);
  ASSERT_EQ(counts["status"], 3u);
  EXPECT_FALSE(seen["status"]->tree);
  // The panel's subtree text changed too.
  EXPECT_EQ(authors(*seen["status"]), (std::set<std::string>{"panel", "status"}));
  EXPECT_EQ(counts["away"], 3u) << "nothing is sent while no client is connected";
  ASSERT_EQ(counts["back"], 4u);
  const os::ax::TreeUpdate& again = *seen["back"];
  EXPECT_TRUE(again.tree) << "a client that comes back starts from a full tree";
  EXPECT_EQ(authors(again), authors(full));
  bool found = false;
  for (const auto& [node_id, node] : again.nodes)
    if (node.author_id == "status") found = node.label == "Pronto";
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace quon::app
