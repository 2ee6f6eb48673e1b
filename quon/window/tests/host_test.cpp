// The main-window host on the simulated desktop: first-frame reveal, resize and scale
// changes, keys (the fn key among them) reaching the runtime, secure entry, the drag pointer,
// native tooltips, identical-frame skips and the deadlines the loop sleeps until.
#include "quon/window/host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "base/log.h"
#include "base/testing/command_output.h"
#include "os/appkit/application.h"
#include "os/appkit/event_monitor.h"
#include "os/appkit/notification_center.h"
#include "os/appkit/sim.h"
#include "os/appkit/titlebar.h"
#include "os/carbon/sim.h"
#include "os/cg/key_codes.h"
#include "os/cv/cv.h"
#include "os/cv/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/element/media_refs.h"
#include "quon/element/text_builders.h"
#include "quon/gpu/testing/golden.h"
#include "quon/media/pixels.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/tooling/trace.h"
#include "quon/window/event_time.h"
#include "quon/window/testing/host_record.h"
#include "quon/window/testing/sim_window.h"
#include "quon/window/tests/paint_box.h"
#include "quon/window/tests/sim_drops.h"

namespace quon::window {
namespace {

using namespace std::chrono_literals;
namespace sim = os::window::sim;
using Instance = display::Instance;

using test_frames::box;

Instance image(float x, float y, float w, float h, uint32_t page) {
  Instance r;
  r.rect = {x, y, w, h};
  r.fill = {0, 0, 0, 1};
  r.params = {float(page), 7, 0, 1};
  r.uv = {0, 0, w, h};
  r.clip = display::kNoClip;
  return r;
}

struct Trial;

// A runtime whose frame turn paints what the test says, at the viewport it was given. What it
// saw outlives it in the trial, since the host drops it when the loop ends.
class ScriptRuntime : public testing::HostRecord {
 public:
  explicit ScriptRuntime(Trial& t) : trial(t) {}
  ~ScriptRuntime() override;
  Trial& trial;
  std::function<std::vector<Instance>(ScriptRuntime&)> paint_fn = [](ScriptRuntime& rt) {
    return std::vector{box(0, 0, rt.window_state.view[0] * rt.window_state.scale,
                           rt.window_state.view[1] * rt.window_state.scale, {0.2f, 0.4f, 0.8f, 1})};
  };
  std::vector<std::array<float, 3>> turns;  // viewport and scale of each turn
  text::Atlas atlas;
  media::ImagePages pictures;

  void turn(std::optional<double>) override {
    turns.push_back({window_state.view[0], window_state.view[1], window_state.scale});
    paint = paint_fn(*this);
  }
  text::Atlas& glyphs() override { return atlas; }
  media::ImagePages& images() override { return pictures; }
};

struct Trial {
  std::vector<std::array<float, 3>> turns;
  std::vector<InputRecord> delivered;
  std::vector<FrameEvent> events;
  std::vector<bool> visible_at_present;
  std::vector<uint32_t> shown_at_event;
  ScriptRuntime* rt = nullptr;
  WindowHost* host = nullptr;
  std::shared_ptr<SharedState> shared = std::make_shared<SharedState>();
  int ready = 0;
  Instant start = sim::now();

  double at(const FrameEvent& e) const {
    return std::chrono::duration<double>(e.time - start).count();
  }
  std::vector<std::pair<FrameEvent::Kind, double>> timeline() const {
    std::vector<std::pair<FrameEvent::Kind, double>> out;
    for (const auto& e : events)
      out.emplace_back(e.kind, std::round(at(e) * 1e4) / 1e4);
    return out;
  }
};

ScriptRuntime::~ScriptRuntime() {
  trial.turns = turns;
  trial.delivered = delivered;
  trial.rt = nullptr;
}

class HostTest : public testing::SimWindow {
 protected:
  // Runs the loop with one window host until the desktop has nothing more to give.
  // `make_runtime`, when given, replaces the script runtime.
  void run(WindowSettings settings, Trial& r, std::function<void(ScriptRuntime&)> prepare = {},
           std::optional<WindowHandle> handle = {},
           std::function<std::unique_ptr<HostRuntime>()> make_runtime = {}) {
    auto loop = os::window::EventLoop::create({});
    ASSERT_TRUE(loop);
    settings.frame_tap = [&r](const FrameEvent& e) {
      r.events.push_back(e);
      if (e.kind == FrameEvent::Kind::Presented)
        r.visible_at_present.push_back(sim::window(1)->visible);
      r.shown_at_event.push_back(sim::window(1)->frames_shown);
    };
    settings.on_ready = [&r](const WindowHandle&) { ++r.ready; };
    window::Setup setup = [&, settings](os::window::ActiveLoop&,
                                        const std::vector<os::window::Monitor>&) {
      AnyWindowSpec any;
      any.key = settings.key;
      any.make = [&, settings](const LoopContext& cx, bool,
                               size_t slot) -> std::unique_ptr<AnyHost> {
        std::unique_ptr<HostRuntime> runtime;
        if (make_runtime) {
          runtime = make_runtime();
        } else {
          auto rt = std::make_unique<ScriptRuntime>(r);
          r.rt = rt.get();
          if (prepare) prepare(*rt);
          runtime = std::move(rt);
        }
        auto host = std::make_unique<WindowHost>(settings, std::move(runtime), cx, slot, r.shared,
                                                 handle.value_or(WindowHandle(settings.key)));
        r.host = host.get();
        return host;
      };
      return std::vector{any};
    };
    Windows windows(setup, std::nullopt, loop->proxy());
    loop->run(windows);
  }
};

WindowSettings settings_of(std::string key) {
  WindowSettings s;
  s.key = std::move(key);
  s.requested_inner_size = {200, 150};
  s.options.min_inner_size = window::Size2{100, 100};
  return s;
}

using K = FrameEvent::Kind;

TEST_F(HostTest, AHiddenUntilFirstFrameWindowDrawsHiddenThenShows) {
  WindowSettings settings = settings_of("main");
  settings.hidden_until_first_frame = true;
  Trial r;
  run(settings, r);
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.events.front().kind, K::Presented);
  EXPECT_EQ(r.visible_at_present.front(), false) << "the first frame is drawn while hidden";
  EXPECT_TRUE(sim::window(1)->visible_at_close) << "shown once the first frame was ready";
  EXPECT_EQ(sim::window(1)->frames_shown, r.visible_at_present.size());
  EXPECT_EQ(r.ready, 1);
  EXPECT_FALSE(r.shared->last_error.has_value());
  EXPECT_FALSE(r.shared->window_visible.load()) << "the host was dropped at the loop's end";
}

// The tap hears each presented frame with the window's key and a latency, and its second
// operation gets the runtime after it; idle and missed frames have no latency. The latency is
// the time from the frame start to the submit: here the runtime's turn, which takes as long
// on the stepped clock as the case says (a main window keeps no present times to offset it).
TEST_F(HostTest, TheFrameTapHearsTheWindowLatencyAndTheRuntimeOfPresentedFrames) {
  for (auto turn_takes : {0ms, 3ms, 25ms}) {
    SCOPED_TRACE(turn_takes.count());
    os::sim::reset();
    os::cv::sim::set_stepped(true);
    sim::set_displays({sim::Display{.size = {1600, 1200}, .scale = 2}});
    WindowSettings settings = settings_of("main");
    std::vector<const HostRuntime*> after;
    settings.frame_tap_runtime = [&after](HostRuntime& rt) { after.push_back(&rt); };
    Trial r;
    run(settings, r, [turn_takes](ScriptRuntime& rt) {
      rt.paint_fn = [turn_takes, paint = rt.paint_fn](ScriptRuntime& self) {
        sim::advance(turn_takes);
        return paint(self);
      };
    });
    ASSERT_FALSE(r.events.empty());
    size_t presented = 0;
    for (const FrameEvent& e : r.events) {
      ASSERT_TRUE(e.window);
      EXPECT_EQ(*e.window, "main");
      EXPECT_EQ(e.latency_ms.has_value(), e.kind == K::Presented);
      if (e.kind == K::Presented) {
        EXPECT_EQ(e.latency_ms, double(turn_takes.count()));
      }
      presented += e.kind == K::Presented;
    }
    EXPECT_GT(presented, 0u);
    EXPECT_EQ(after.size(), presented);
    EXPECT_EQ(r.events.front().window, r.events.back().window) << "one shared key";
  }
}

TEST_F(HostTest, AVisibleWindowShowsAtOnceAndDrawsItsFirstFrameDuringCreation) {
  Trial r;
  run(settings_of("main"), r);
  ASSERT_EQ(r.timeline(), (std::vector<std::pair<K, double>>{{K::Presented, 0}}));
  EXPECT_EQ(r.visible_at_present, std::vector<bool>{true});
  const auto w = sim::window(1);
  EXPECT_EQ(w->frame_size, (os::window::PhysicalSize{400, 300}));
  // Every pixel is the runtime's box, in the window's own drawable.
  ASSERT_EQ(w->frame.size(), 400u * 300 * 4);
  EXPECT_EQ(w->frame[0 * 4 + 2], w->frame[(299 * 400 + 399) * 4 + 2]);
  EXPECT_GT(w->frame[2], 150);
}

TEST_F(HostTest, ResizeAndScaleChangeReconfigureTheSurfaceAndLayOutAgain) {
  sim::run_at(t0 + 100ms, [] { sim::resize(1, {600, 500}); });
  sim::run_at(t0 + 200ms, [] { sim::set_display_scale(1, 1); });
  Trial r;
  run(settings_of("main"), r);
  ASSERT_GE(r.turns.size(), 3u);
  EXPECT_EQ(r.turns.front(), (std::array<float, 3>{200, 150, 2}));
  EXPECT_EQ(r.turns.back(), (std::array<float, 3>{300, 250, 1}));
  bool saw_resized = false;
  for (const auto& t : r.turns)
    saw_resized |= t == std::array<float, 3>{300, 250, 2};
  EXPECT_TRUE(saw_resized);
  const auto w = sim::window(1);
  EXPECT_EQ(w->frame_size, (os::window::PhysicalSize{300, 250}));
  EXPECT_EQ(r.timeline().back(), (std::pair{K::Presented, 0.2}));
}

// While the user drags an edge (the window's view in live resize) each frame presents with
// the enclosing transaction; the first frame after it presents on its own again.
TEST_F(HostTest, FramesDuringALiveResizePresentWithTheTransaction) {
  std::vector<bool> transactional;
  Trial r;
  const auto look = [&] {
    transactional.push_back(r.host->win()->layer->presents_with_transaction);
  };
  sim::run_at(t0 + 40ms, look);
  sim::run_at(t0 + 50ms, [&] {
    r.host->win()->window->ns_window()->in_live_resize = true;
    sim::resize(1, {500, 400});
  });
  sim::run_at(t0 + 80ms, look);
  sim::run_at(t0 + 90ms, [&] {
    r.host->win()->window->ns_window()->in_live_resize = false;
    sim::resize(1, {520, 420});
  });
  sim::run_at(t0 + 120ms, look);
  refresh(130ms);
  run(settings_of("main"), r);
  EXPECT_EQ(transactional, (std::vector<bool>{false, true, false}));
}

// A window that asks to be a panel: its view moves into a nonactivating panel that keeps the
// window's chrome and takes the native options; the window is shown through the panel and
// draws into the view there. A panel that cannot be made fails the window with its line.
TEST_F(HostTest, AWindowThatAsksToBeAPanelShowsThroughANonactivatingPanel) {
  struct Look {
    std::string cls;
    int64_t level = 0;
    bool shadow = true, panel_visible = false, window_visible = false, view_in_panel = false;
    uint8_t sharing = 9;
  };
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "no panel" : "panel");
    TearDown();
    SetUp();
    std::vector<std::string> lines;
    base::set_log_sink([&](std::string_view line) { lines.emplace_back(line); });
    // The event-loop window is made first, the panel after it.
    if (fails) os::appkit::sim::force_next_window_number(0, 1);
    std::optional<Look> look;
    Trial r;
    sim::run_at(t0 + 50ms, [&] {
      Win* w = r.host ? r.host->win() : nullptr;
      if (!w || !w->adopted) return;
      const auto& panel = *w->adopted->panel();
      look = Look{panel.object_class()->name, panel.level,
                  panel.has_shadow,           panel.visible,
                  sim::window(1)->visible,    sim::content_view(1)->window() == &panel,
                  panel.sharing_type};
    });
    WindowSettings settings = settings_of("main");
    settings.panel = true;
    settings.options.native.level = 8;
    settings.options.native.shadow = false;
    settings.options.native.capture_exclusion = true;
    run(settings, r);
    base::set_log_sink({});
    if (fails) {
      EXPECT_FALSE(look);
      EXPECT_EQ(r.shared->last_error, "could not create nonactivating panel");
      EXPECT_NE(
          std::find(lines.begin(), lines.end(), "quon: could not create nonactivating panel\n"),
          lines.end());
      continue;
    }
    ASSERT_TRUE(look);
    EXPECT_EQ(look->cls, "QuonOverlayPanel");
    EXPECT_EQ(look->level, 8);
    EXPECT_FALSE(look->shadow);
    EXPECT_EQ(look->sharing, 0) << "shown and out of capture";
    EXPECT_TRUE(look->panel_visible);
    EXPECT_TRUE(look->window_visible);
    EXPECT_TRUE(look->view_in_panel);
    EXPECT_GE(sim::window(1)->frames_shown, 1u);
  }
}

// The system lays the title bar out again at the end of a full-screen transition, after the
// window heard of its new size: the window is drawn again; in full screen the buttons keep the
// system's place, outside it they go back to the inset; the runtime's inset is the buttons'
// width outside full screen and none inside it. The window's watch goes away with the window.
TEST_F(HostTest, AFullScreenTransitionPlacesTheTitleBarButtonsAgain) {
  WindowSettings settings = settings_of("main");
  settings.options.chrome.custom_titlebar = true;
  settings.options.chrome.titlebar_inset = window::Size2{16, 20};
  struct Seen {
    std::optional<std::pair<float, float>> buttons;
    double zoom_x = 0;
    float inset = -1;
    os::window::PhysicalSize size;
    uint32_t shown = 0;
  };
  std::map<int, Seen> seen;
  const size_t observers = os::appkit::notification_center::observer_count();
  size_t watching = 0;
  Trial r;
  const auto note = [&](int ms) {
    sim::run_at(t0 + std::chrono::milliseconds(ms), [&, ms] {
      const auto ns = r.host->win()->window->ns_window();
      const auto w = sim::window(1);
      const auto close = os::appkit::standard_window_button(*ns, 0);
      const auto zoom = os::appkit::standard_window_button(*ns, 2);
      seen[ms] = {close ? std::optional(std::pair{float(close->frame.x), float(close->frame.y)})
                        : std::nullopt,
                  zoom ? zoom->frame.x : 0, r.rt->window_state.titlebar_inset, w->size,
                  w->frames_shown};
      watching = os::appkit::notification_center::observer_count() - observers;
    });
  };
  // Each transition's animation ends 300 ms after it starts.
  note(50);
  sim::run_at(t0 + 100ms, [] { sim::set_full_screen(1, true); });
  note(450);
  sim::run_at(t0 + 500ms, [] { sim::set_full_screen(1, false); });
  note(850);
  refresh(900ms);
  run(settings, r);

  const std::pair<float, float> inset{16, 20};
  // The zoom button is the third, 40 points right of the inset, 14 points wide.
  const float width = 16 + 40 + 14;
  EXPECT_EQ(seen[50].buttons, inset);
  EXPECT_EQ(seen[50].inset, width);
  EXPECT_EQ(seen[450].size, (os::window::PhysicalSize{1600, 1200})) << "the display's size";
  EXPECT_EQ(seen[450].buttons, (std::pair{7.0f, 6.0f})) << "the system's place";
  EXPECT_EQ(seen[450].zoom_x, 47);
  EXPECT_EQ(seen[450].inset, 0) << "full screen leaves no buttons beside the content";
  EXPECT_GT(seen[450].shown, seen[50].shown);
  EXPECT_EQ(seen[850].size, (os::window::PhysicalSize{400, 300}));
  EXPECT_EQ(seen[850].buttons, inset);
  EXPECT_EQ(seen[850].zoom_x, 56);
  EXPECT_EQ(seen[850].inset, width);
  EXPECT_GT(seen[850].shown, seen[450].shown);
  EXPECT_EQ(watching, 2u) << "one observer for entering, one for leaving";
  EXPECT_EQ(os::appkit::notification_center::observer_count(), observers)
      << "the watch's observers went with the window";
}

// The simulated keyboard reports macOS virtual key codes; the runtime gets the key's place in
// the physical numbering in byte 7 of the key word and the key in its logged debug form.
TEST_F(HostTest, KeyEventsReachTheRuntimeWithTheirCodesAndMappedKeys) {
  namespace vk = os::cg::key;
  using WKey = os::window::Key;
  sim::send_at(t0 + 10ms, 1,
               os::window::event::ModifiersChanged{os::window::kSuper | os::window::kShift});
  sim::send_at(t0 + 20ms, 1, sim::key(vk::kLetters[0], WKey::character("A"), WKey::character("a")));
  sim::send_at(t0 + 30ms, 1, os::window::event::ModifiersChanged{0});
  sim::send_at(t0 + 40ms, 1, sim::key(vk::kReturn, WKey::named("Enter"), WKey::named("Enter")));
  sim::send_at(t0 + 45ms, 1,
               sim::key(vk::kFunctions[12], WKey::named("F13"), WKey::named("F13"), true, true));
  sim::send_at(t0 + 50ms, 1, sim::key(vk::kSpace, WKey::named("Space"), WKey::named("Space")));
  refresh(100ms);
  Trial r;
  run(settings_of("main"), r);
  std::vector<InputRecord> keys;
  for (const auto& d : r.delivered)
    if (d.kind == InputRecord::Kind::Key || d.kind == InputRecord::Kind::KeyEvent)
      keys.push_back(d);
  ASSERT_EQ(keys.size(), 4u);
  struct Want {
    std::string key;
    element::Modifiers modifiers;
    uint64_t word;
  };
  const uint64_t down = 1ull << 40, repeat = 1ull << 48;
  // Shift in byte 0, command in byte 1, super in byte 4.
  const uint64_t shift_cmd = 0x0000'0001'0000'0101ull;
  const Want want[] = {
      {"Command('a')", {.shift = true, .cmd = true, .logo = true}, shift_cmd | down | 19ull << 56},
      {"Enter", {}, down | 57ull << 56},
      {"Function(13)", {}, down | repeat | 171ull << 56},
      {"Text(\" \")", {}, down | 62ull << 56},
  };
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(keys[i].kind, InputRecord::Kind::Key) << i;
    ASSERT_TRUE(keys[i].key) << i;
    EXPECT_EQ(element::debug_text(keys[i].key->key), want[i].key);
    EXPECT_EQ(keys[i].key->modifiers, want[i].modifiers) << want[i].key;
    EXPECT_EQ(keys[i].word, want[i].word) << want[i].key;
  }
  EXPECT_EQ(keys[0].base, U'a');
  // Input within a frame of the last present waits for the display's next refresh: each key
  // is taken on the tick after it, and since none changes what the view paints, those ticks
  // present nothing new.
  EXPECT_EQ(r.timeline(),
            (std::vector<std::pair<K, double>>{
                {K::Presented, 0}, {K::Idle, 0.0167}, {K::Idle, 0.0333}, {K::Idle, 0.05}}));
}

// The image page the test's frame draws, filled with one colour.
void fill_page(media::ImagePages& atlas, std::array<uint8_t, 4> rgba) {
  if (atlas.pages.empty()) atlas.pages.emplace_back(media::ImagePage{});
  auto& page = atlas.pages.front();
  page.width = page.height = 16;
  page.pixels.resize(16 * 16 * 4);
  for (size_t i = 0; i < page.pixels.size(); ++i)
    page.pixels[i] = rgba[i % 4];
  page.mark_all_dirty();
}

TEST_F(HostTest, IdenticalFramesAreSkippedButAnImageReplacedInPlaceIsDrawn) {
  Trial r;
  // Wakes with nothing changed skip their frame; at 1 s the image is replaced in place while
  // the paint records stay the same.
  sim::run_at(t0 + 1s, [&r] { fill_page(r.rt->pictures, {250, 10, 10, 255}); });
  refresh(1100ms);
  run(settings_of("main"), r, [](ScriptRuntime& rt) {
    fill_page(rt.pictures, {10, 250, 10, 255});
    rt.wake_times = {0.005, 0.5, 1.0};
    rt.paint_fn = [](ScriptRuntime&) { return std::vector{image(0, 0, 16, 16, 0)}; };
  });
  // A wake 5 ms after the first frame falls before the next tick: that frame is drawn, not
  // skipped, and the display's next refresh serves the wake. Later wakes find the window idle.
  EXPECT_EQ(r.timeline(),
            (std::vector<std::pair<K, double>>{
                {K::Presented, 0}, {K::Presented, 0.0167}, {K::Idle, 0.5}, {K::Presented, 1}}));
  const auto w = sim::window(1);
  EXPECT_EQ(w->frames_shown, 3u);
  EXPECT_EQ(w->frame[0], 250);
  EXPECT_EQ(w->frame[1], 10);
}

// A timer that fires before the instant the loop asked for (the system coalesces timers) makes
// that turn paced: the redraw it leads to is not counted as unpaced.
TEST_F(HostTest, ATurnWhoseTimerFiredEarlyCountsItsRedrawAsPaced) {
  struct Case {
    std::chrono::nanoseconds lead;
    uint64_t unpaced_from_wakes;
  };
  for (const Case& c : {Case{0ns, 2}, Case{2ms, 0}}) {
    SCOPED_TRACE(c.lead.count());
    TearDown();
    SetUp();
    sim::set_timer_lead(c.lead);
    // Without a display link nothing else paces the window's frames.
    os::cv::sim::remove_displays();
    Trial r;
    uint64_t before = 0, after = 0;
    auto unpaced = [&r] { return r.host->meter().counts()[render::surface_stats::kUnpaced]; };
    sim::run_at(t0 + 100ms, [&] { before = unpaced(); });
    sim::run_at(t0 + 1100ms, [&] { after = unpaced(); });
    run(settings_of("main"), r, [](ScriptRuntime& rt) { rt.wake_times = {0.5, 1.0}; });
    EXPECT_EQ(r.timeline(),
              (std::vector<std::pair<K, double>>{{K::Presented, 0}, {K::Idle, 0.5}, {K::Idle, 1}}));
    EXPECT_EQ(after - before, c.unpaced_from_wakes);
  }
}

TEST_F(HostTest, AHiddenWindowDrawsItsChangesAtMostFourTimesASecond) {
  WindowSettings settings = settings_of("main");
  settings.hidden_until_first_frame = true;
  settings.options.visible = false;  // drawn ahead, never revealed
  Trial r;
  run(settings, r, [](ScriptRuntime& rt) {
    for (int i = 1; i <= 12; ++i)
      rt.wake_times.push_back(0.05 * i);
  });
  // Wakes every 50 ms change the runtime; the hidden pace draws their result 250 ms apart.
  EXPECT_EQ(
      r.timeline(),
      (std::vector<std::pair<K, double>>{
          {K::Presented, 0}, {K::Presented, 0.25}, {K::Presented, 0.5}, {K::Presented, 0.75}}));
  EXPECT_EQ(r.visible_at_present, (std::vector<bool>{false, false, false, false}));
}

TEST_F(HostTest, AnAnimatedFrameRequestMovesTheWindowFramePacedUntilItSettles) {
  WindowSettings settings = settings_of("main");
  settings.options.min_inner_size.reset();  // the minimum falls back to 420 x 400
  settings.options.borderless = true;
  WindowHandle handle("main");
  // Centred on the 800 x 600 point display: a quarter of the free height from the top.
  sim::run_at(t0 + 100ms, [handle]() mutable { handle.request_frame({{100, 100}}, true, true); });
  refresh(1500ms);
  Trial r;
  // The window's own layer presents with transactions while the spring runs, and no longer.
  std::optional<bool> transactional_while_moving, transactional_after;
  auto transactional = [&r] { return r.host->win()->layer->presents_with_transaction; };
  sim::run_at(t0 + 200ms, [&] { transactional_while_moving = transactional(); });
  sim::run_at(t0 + 1400ms, [&] { transactional_after = transactional(); });
  run(settings, r, {}, handle);
  EXPECT_EQ(transactional_while_moving, true);
  EXPECT_EQ(transactional_after, false);
  const auto w = sim::window(1);
  EXPECT_EQ(w->size, (os::window::PhysicalSize{840, 800}));
  EXPECT_EQ(w->position, (os::window::PhysicalPosition{380, 100}));
  // Frames came one 60 Hz period apart while the spring ran, then the window went idle.
  const auto t = r.timeline();
  ASSERT_GT(t.size(), 6u);
  for (size_t i = 2; i < t.size(); ++i) {
    EXPECT_EQ(t[i].first, K::Presented);
    EXPECT_NEAR(t[i].second - t[i - 1].second, 0.0167, 0.0002) << i;
  }
  EXPECT_LT(t.back().second, 0.1 + 0.3 * 2) << "the spring settled";
}

// A bar that springs from 40 to 180 points wide when its state says so.
struct Bar {
  bool wide = false;
};

El bar_view(const Bar& b, runtime::Cx&) {
  return el::col()
      .key("root")
      .size(200, 150)
      .bg({1, 1, 1, 1})
      .child(el::row().key("bar").size(b.wide ? 180 : 40, 40).bg({0, 0, 1, 1}).spring(0.2f, 0));
}

TEST_F(HostTest, AnAnimatedElementPresentsOnSuccessiveTicksAndThenGoesIdle) {
  runtime::Runtime<Bar> core(runtime::testing::shared_text(), Bar{}, bar_view, false, 200, 150, 2);
  Trial r;
  sim::run_at(t0 + 100ms, [&core] {
    core.state.wide = true;
    runtime::host::invalidate(core);
    sim::send(1, os::window::event::RedrawRequested{});
  });
  // Long after the spring settled: what the host counted, and whether it still paces.
  std::optional<render::surface_stats::Pacing> pacing_while_moving, pacing_at_2s;
  sim::run_at(t0 + 150ms, [&] { pacing_while_moving = r.host->meter().pacing(); });
  uint64_t presents_at_1s = 0, presents_at_2s = 0;
  bool idle_at_2s = false, ticking_at_2s = true;
  sim::run_at(t0 + 1s,
              [&] { presents_at_1s = r.host->meter().counts()[render::surface_stats::kPresents]; });
  sim::run_at(t0 + 2s, [&] {
    presents_at_2s = r.host->meter().counts()[render::surface_stats::kPresents];
    idle_at_2s = r.host->idle();
    pacing_at_2s = r.host->meter().pacing();
    ticking_at_2s = r.host->display_link() && r.host->display_link()->running();
  });
  refresh(2100ms);
  run(settings_of("main"), r, {}, {}, [&core] { return std::make_unique<CoreRuntime>(core); });
  const auto t = r.timeline();
  ASSERT_GT(t.size(), 6u) << "the spring was drawn frame by frame";
  EXPECT_EQ(t[0], (std::pair{K::Presented, 0.0}));
  EXPECT_EQ(t[1], (std::pair{K::Presented, 0.1}));
  for (size_t i = 2; i < t.size(); ++i) {
    EXPECT_EQ(t[i].first, K::Presented) << i;
    EXPECT_NEAR(t[i].second - t[i - 1].second, 0.0167, 0.0002) << i;
  }
  EXPECT_LT(t.back().second, 0.1 + 0.2 * 3) << "the frames ended once the spring settled";
  EXPECT_EQ(presents_at_1s, t.size());
  EXPECT_EQ(presents_at_2s, presents_at_1s) << "no frame was drawn after the motion settled";
  EXPECT_TRUE(idle_at_2s);
  EXPECT_FALSE(ticking_at_2s) << "the display link stopped";
  using Pacing = render::surface_stats::Pacing;
  EXPECT_EQ(pacing_while_moving, Pacing{Pacing::Kind::DisplayLink});
  EXPECT_EQ(pacing_at_2s, Pacing{Pacing::Kind::Idle});
  // The last frame shows the bar at its full width.
  const auto w = sim::window(1);
  gpu::testing::expect_golden({w->frame_size.width, w->frame_size.height, w->frame},
                              std::string(VORLANE_SOURCE_DIR) + "/quon/window/tests/goldens",
                              "settled_bar");
}

// The runtime's own frame turn builds the paint list and the host draws it where it is: each
// frame that shows the change (its colour moves over several) builds it once, and a redraw
// with nothing changed draws the standing list and builds none.
TEST_F(HostTest, EachFrameThatPaintsBuildsThePaintListOnceAndAnUnchangedFrameNone) {
  const auto flat = [](const Bar& b, runtime::Cx&) -> El {
    return el::col().key("root").size(200, 150).bg(b.wide ? Color{0, 0, 1, 1} : Color{1, 1, 1, 1});
  };
  runtime::Runtime<Bar> core(runtime::testing::shared_text(), Bar{}, flat, false, 200, 150, 2);
  Trial r;
  // Builds so far at each instant: before the change, once it settled, after an idle redraw.
  std::array<uint64_t, 3> builds{};
  sim::run_at(t0 + 50ms, [&] { builds[0] = core.paint_state.paint_builds; });
  sim::run_at(t0 + 100ms, [&core] {
    core.state.wide = true;
    runtime::host::invalidate(core);
    sim::send(1, os::window::event::RedrawRequested{});
  });
  sim::run_at(t0 + 900ms, [&] { builds[1] = core.paint_state.paint_builds; });
  sim::run_at(t0 + 1000ms, [] { sim::send(1, os::window::event::RedrawRequested{}); });
  sim::run_at(t0 + 1100ms, [&] { builds[2] = core.paint_state.paint_builds; });
  refresh(1200ms);
  run(settings_of("main"), r, {}, {}, [&core] { return std::make_unique<CoreRuntime>(core); });
  const auto t = r.timeline();
  const auto between = [&t](double from, double to, K kind) {
    return uint64_t(std::count_if(t.begin(), t.end(), [&](const auto& e) {
      return e.first == kind && e.second >= from && e.second < to;
    }));
  };
  ASSERT_GT(builds[0], 0u) << "the first frames were painted";
  const uint64_t shown = between(0.05, 0.9, K::Presented);
  EXPECT_GT(shown, 0u) << "the change was shown";
  EXPECT_EQ(builds[1] - builds[0], shown) << "one paint list for each frame that showed it";
  EXPECT_EQ(between(0.9, 1.1, K::Presented) + between(0.9, 1.1, K::Idle), 1u)
      << "the redraw ran one frame";
  EXPECT_EQ(builds[2], builds[1]) << "a frame with nothing to paint builds no paint list";
}

// Help regions reach the content view's tooltips after each frame: a frame that changes only a
// colour leaves both tooltips with their tags, and one that changes a tooltip's text removes
// that one and adds it again, leaving the other alone.
struct Tips {
  bool blue = false;
  bool wide = false;
};

TEST_F(HostTest, AfterEachFrameOnlyTooltipsWhoseRegionChangedAreAddedAgain) {
  const auto view = [](const Tips& t, runtime::Cx&) -> El {
    return el::col()
        .key("root")
        .size(200, 150)
        .bg(t.blue ? Color{0, 0, 1, 1} : Color{1, 1, 1, 1})
        .child(el::row().key("save").size(40, 20).tooltip("Save"))
        .child(el::row().key("mode").size(60, 20).tooltip(t.wide ? "Wide" : "Narrow"));
  };
  runtime::Runtime<Tips> core(runtime::testing::shared_text(), Tips{}, view, false, 200, 150, 2);
  Trial r;
  using os::appkit::sim::ToolTip;
  using os::appkit::sim::ToolTipCalls;
  std::vector<std::pair<std::vector<ToolTip>, ToolTipCalls>> seen;
  const auto look = [&] {
    const os::appkit::NSView& v = *r.host->win()->window->ns_window()->content_view;
    seen.emplace_back(os::appkit::sim::tool_tips(v), os::appkit::sim::tool_tip_calls(v));
  };
  const auto change = [&core](bool Tips::*field) {
    return [&core, field] {
      core.state.*field = true;
      runtime::host::invalidate(core);
      sim::send(1, os::window::event::RedrawRequested{});
    };
  };
  sim::run_at(t0 + 100ms, look);
  sim::run_at(t0 + 150ms, change(&Tips::blue));
  sim::run_at(t0 + 300ms, look);
  sim::run_at(t0 + 350ms, change(&Tips::wide));
  sim::run_at(t0 + 500ms, look);
  refresh(600ms);
  run(settings_of("main"), r, {}, {}, [&core] { return std::make_unique<CoreRuntime>(core); });
  EXPECT_EQ(core.paint_state.help.entries.size(), 2u);
  const std::vector<ToolTip> first{{1, {0, 0, 40, 20}, "Save"}, {2, {0, 20, 60, 20}, "Narrow"}};
  const std::vector<std::pair<std::vector<ToolTip>, ToolTipCalls>> want{
      {first, {2, 0, 0}},
      {first, {2, 0, 0}},
      {{{1, {0, 0, 40, 20}, "Save"}, {3, {0, 20, 60, 20}, "Wide"}}, {3, 1, 0}},
  };
  EXPECT_EQ(seen, want);
}

// The input method follows the focused field's caret: a field focused by the application
// turns it on with the candidate window at the caret, and removing the field turns it off.
struct Field {
  bool shown = true;
};

TEST_F(HostTest, TheInputMethodIsOnWithItsCandidateWindowAtTheFocusedFieldsCaret) {
  const auto view = [](const Field& f, runtime::Cx&) -> El {
    El col = el::col().key("root").size(200, 150).child(el::row().key("gap").size(200, 30));
    if (!f.shown) return col;
    edit::TextEdit model("text");
    model.focused = true;
    El field = el::text_input(model, text::Font{}).key("name").w(120).h(20);
    field.input->hooks[0] = Rc<std::function<void()>>::make([] {});
    return std::move(col).child(std::move(field));
  };
  runtime::Runtime<Field> core(runtime::testing::shared_text(), Field{}, view, false, 200, 150, 2);
  Trial r;
  using Seen = std::pair<bool, std::optional<std::array<float, 4>>>;
  std::vector<Seen> seen;
  const auto look = [&seen] {
    const auto w = sim::window(1);
    seen.emplace_back(w->ime_allowed, w->ime_area);
  };
  // The caret stands after "text" at the end of the field's one line, 1.5 points wide and as tall
  // as the line, 30 points down.
  std::array<float, 4> caret{};
  sim::run_at(t0 + 100ms, [&] {
    look();
    for (const runtime::Node& n : core.nodes) {
      if (n.key_path != "root/name" || !n.text_layout) continue;
      const text::LayoutLine& line = n.text_layout->lines.at(0);
      caret = {line.advance / 2, 30 + line.top / 2, 1.5f, (line.bottom - line.top) / 2};
    }
  });
  sim::run_at(t0 + 150ms, [&core] {
    core.state.shown = false;
    runtime::host::invalidate(core);
    sim::send(1, os::window::event::RedrawRequested{});
  });
  sim::run_at(t0 + 300ms, look);
  refresh(400ms);
  run(settings_of("main"), r, {}, {}, [&core] { return std::make_unique<CoreRuntime>(core); });
  ASSERT_GT(caret[0], 0);
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& one : seen) {
    ASSERT_TRUE(one.second);
    for (size_t i = 0; i < 4; ++i)
      EXPECT_NEAR((*one.second)[i], caret[i], 0.01f) << i;
  }
  EXPECT_EQ(seen[0].first, true);
  EXPECT_EQ(seen[1].first, false);
}

// A window's first frame with a row far wider than the window, clipped at the rasterizer's
// guard band, then text, an image and a translucent group, whose draws need more room for
// triangles than the frame pass had before: the clipped row still draws, and the group's
// halves show at half opacity over the white column.
TEST_F(HostTest, AFirstFrameWithARowFarWiderThanTheWindowDrawsItAndTheGroupAfterIt) {
  sim::set_displays({sim::Display{.size = {1600, 1200}, .scale = 1}});
  const auto view = [](const Bar&, runtime::Cx&) -> El {
    static const Pixels picture = [] {
      Pixels p = media::new_pixels();
      media::set(p, 32, 32, std::vector<uint8_t>(32 * 32 * 4, 255));
      return p;
    }();
    return el::col()
        .key("root")
        .size(400, 300)
        .bg({1, 1, 1, 1})
        .child(el::row().key("wide").size(4000, 20).bg({0, 0, 1, 1}))
        .child(el::text("Dictation history, styles and settings").key("text").h(20))
        .child(El().key("picture").size(32, 32).pixels(picture))
        .child(el::row()
                   .key("group")
                   .size(200, 40)
                   .group_opacity(0.5f, 0.5f)
                   .child(el::row().key("red").size(100, 40).bg({1, 0, 0, 1}))
                   .child(el::row().key("blue").size(100, 40).bg({0, 0, 1, 1})));
  };
  runtime::Runtime<Bar> core(runtime::testing::shared_text(), Bar{}, view, false, 400, 300, 1);
  WindowSettings settings = settings_of("main");
  settings.requested_inner_size = {400, 300};
  Trial r;
  refresh(100ms);
  run(settings, r, {}, {}, [&core] { return std::make_unique<CoreRuntime>(core); });
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.events.front().kind, K::Presented);
  const auto w = sim::window(1);
  ASSERT_EQ(w->frame_size.width, 400u);
  ASSERT_EQ(w->frame_size.height, 300u);
  const auto at = [&w](uint32_t x, uint32_t y) {
    const uint8_t* p = &w->frame[(size_t{y} * 400 + x) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  for (uint32_t x : {0u, 200u, 399u})
    EXPECT_EQ(at(x, 10), (std::array<int, 3>{0, 0, 255})) << "the wide row at x " << x;
  // Half of a pure colour over white in linear light: the other channels are 0.5, which
  // 8-bit sRGB stores as 187.5; one step either way is the encoder's rounding.
  const std::array<std::array<int, 3>, 2> halves{{{255, 188, 188}, {188, 188, 255}}};
  for (int i = 0; i < 2; ++i) {
    const auto got = at(50 + 100 * i, 92);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(got[c], halves[i][c], 1) << "group child " << i << " channel " << c;
  }
}

TEST_F(HostTest, MaterialDrawsOfATransparentWindowHostTheirViewsAndKeepItsFramesFromBeingSkipped) {
  WindowSettings settings = settings_of("main");
  settings.options.transparent = true;
  Trial r;
  std::vector<std::optional<size_t>> views_at_present;
  std::vector<bool> active_at_present;
  // At 1 s the materials leave the paint list; the wakes at 0.5 s and 1.5 s change nothing.
  sim::run_at(t0 + 1s, [&r] {
    r.rt->materials.clear();
    r.rt->invalidate();
    sim::send(1, os::window::event::RedrawRequested{});
  });
  refresh(1600ms);
  run(settings, r, [&](ScriptRuntime& rt) {
    rt.materials = {{10.2f, 10, 50, 20, 6, 1}};
    rt.wake_times = {0.5, 1.5};
    rt.paint_fn = [&](ScriptRuntime& rt) {
      active_at_present.push_back(rt.window_state.materials_active);
      Win* win = r.host ? r.host->win() : nullptr;
      auto ns = win ? win->window->ns_window() : nullptr;
      views_at_present.push_back(
          ns && ns->material_host ? std::optional(ns->material_host->views.size()) : std::nullopt);
      return std::vector{box(0, 0, 100, 100, {0.2f, 0.4f, 0.8f, 0.5f})};
    };
  });
  // The first frame turns the materials on and is made again with them; while they show, a
  // wake that changed nothing is drawn, since the views may have to follow; once they are
  // gone the same wake is an idle frame again.
  EXPECT_EQ(r.timeline(),
            (std::vector<std::pair<K, double>>{
                {K::Presented, 0}, {K::Presented, 0.5}, {K::Presented, 1}, {K::Idle, 1.5}}));
  ASSERT_GE(active_at_present.size(), 2u);
  EXPECT_FALSE(active_at_present[0]);
  EXPECT_TRUE(active_at_present[1]) << "the frame turn ran again with the materials on";
  EXPECT_EQ(views_at_present[1], std::nullopt) << "the host view comes with the first present";
  ASSERT_GE(views_at_present.size(), 3u);
  EXPECT_EQ(views_at_present[2], std::optional<size_t>(1)) << "the frame's view";
  const auto w = sim::window(1);
  EXPECT_EQ(w->frames_shown, 3u);
}

// A transparent window without decorations is rounded when it is made, and its shadow is
// recomputed once, after its first frame is displayed; the frames after it, with no new pixels
// wholesale, leave it alone.
TEST_F(HostTest, ATransparentWindowsShadowIsRecomputedOnceItsFirstFrameIsDisplayed) {
  WindowSettings settings = settings_of("main");
  settings.options.transparent = true;
  settings.options.borderless = true;
  settings.options.corner_radius = 12;
  Trial r;
  std::vector<uint32_t> at_present;
  std::optional<os::appkit::ViewLayer> layer;
  std::string gravity;
  refresh(600ms);
  run(settings, r, [&](ScriptRuntime& rt) {
    rt.wake_times = {0.2, 0.4};
    rt.paint_fn = [&](ScriptRuntime&) {
      Win* win = r.host ? r.host->win() : nullptr;
      if (win && win->layer) gravity = win->layer->contents_gravity;
      auto ns = win ? win->window->ns_window() : nullptr;
      at_present.push_back(ns ? ns->shadow_invalidations : 99);
      if (ns && ns->content_view->layer) layer = *ns->content_view->layer;
      // Each frame differs from the last, so that none is skipped as a copy.
      return std::vector{box(0, 0, 100, 100, {0.2f, 0.4f, 0.8f, 0.3f + 0.1f * at_present.size()})};
    };
  });
  ASSERT_GE(at_present.size(), 2u);
  EXPECT_EQ(at_present[0], 0u) << "not before the first frame is on screen";
  EXPECT_EQ(at_present.back(), 1u);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->corner_radius, 12) << "the borderless window's corners are rounded";
  EXPECT_EQ(layer->corner_curve, os::appkit::kCornerCurveContinuous);
  EXPECT_TRUE(layer->masks_to_bounds);
  EXPECT_EQ(gravity, os::quartzcore::kGravityTopLeft) << "contents pinned for live resizes";
}

TEST_F(HostTest, MaterialViewsFollowTheDrawsInPointsAndHideWhenTheyGo) {
  WindowSettings settings = settings_of("main");
  settings.options.transparent = true;
  Trial r;
  std::vector<os::appkit::EffectView> views, after;
  sim::run_at(t0 + 100ms, [&r, &views] {
    auto ns = r.host->win()->window->ns_window();
    for (const auto& v : ns->material_host->views)
      views.push_back(*v);
    r.rt->materials.clear();
    r.rt->invalidate();
    sim::send(1, os::window::event::RedrawRequested{});
  });
  sim::run_at(t0 + 200ms, [&r, &after] {
    for (const auto& v : r.host->win()->window->ns_window()->material_host->views)
      after.push_back(*v);
  });
  refresh(300ms);
  run(settings, r, [](ScriptRuntime& rt) {
    // Device pixels at scale 2: glass, then the visual-effect material with continuous corners.
    rt.materials = {
        {.x = 20.4f, .y = 20, .width = 100, .height = 40, .id = 6, .radius = 12, .alpha = 0.5f},
        {.x = 0, .y = 0, .width = 400, .height = 56, .id = 7, .legacy = 1, .continuous = 1}};
  });
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].kind, os::appkit::EffectView::Kind::Glass);
  EXPECT_EQ(views[0].frame, (os::appkit::Rect{double(20.4f) / 2, 10, 50, 20}));
  EXPECT_EQ(views[0].corner_radius, 6);
  EXPECT_EQ(views[0].alpha, 0.5);
  EXPECT_EQ(views[1].kind, os::appkit::EffectView::Kind::VisualEffect);
  EXPECT_EQ(views[1].frame, (os::appkit::Rect{0, 0, 200, 28}));
  EXPECT_EQ(views[1].corner_curve, os::appkit::kCornerCurveContinuous);
  // Without draws the views are hidden and kept, one idle view of each kind.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].alpha, 0);
  EXPECT_EQ(after[1].alpha, 0);
}

// A hook that clears the frame to one colour and wants `frames` frames in all.
struct ClearHook : RenderHook {
  int frames = 3;
  int drawn = 0;
  std::vector<double> times;
  bool had_renderer = false;
  void draw(const RenderHookFrame& f) override {
    ++drawn;
    times.push_back(std::round(f.time * 1e4) / 1e4);
    had_renderer = true;
    gpu::RenderPassDescriptor d;
    d.label = "hook";
    d.color_attachments.push_back(
        {f.target, {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, gpu::Color{0, 1, 0, 1}});
    auto pass = f.encoder.begin_render_pass(d);
    pass.end();
  }
  bool wants_frames() const override { return drawn < frames; }
};

TEST_F(HostTest, ARenderHookDrawsInPlaceOfTheRendererAndIsPacedWhileItWantsFrames) {
  WindowSettings settings = settings_of("main");
  auto hook = std::make_shared<ClearHook>();
  settings.render_hook = hook;
  refresh(700ms);
  Trial r;
  run(settings, r, [](ScriptRuntime& rt) { rt.wake_times = {0.5}; });
  // Three frames on successive ticks while the hook wants them; then idle, and the wake that
  // changed nothing is drawn all the same: the hook's frames are never compared.
  EXPECT_EQ(
      r.timeline(),
      (std::vector<std::pair<K, double>>{
          {K::Presented, 0}, {K::Presented, 0.0167}, {K::Presented, 0.0333}, {K::Presented, 0.5}}));
  // A paced frame is timed at the display refresh it is drawn for, one period after its tick.
  EXPECT_EQ(hook->times, (std::vector<double>{0, 0.0333, 0.05, 0.5}));
  const auto w = sim::window(1);
  ASSERT_EQ(w->frame.size(), 400u * 300 * 4);
  EXPECT_EQ(w->frame[0], 0);
  EXPECT_EQ(w->frame[1], 255);
  EXPECT_EQ(w->frame[2], 0);
}

TEST_F(HostTest, AJustShownWindowTheSystemCallsOccludedDrawsItsFirstFramesAsIfShown) {
  WindowSettings settings = settings_of("main");
  Trial r;
  std::shared_ptr<os::quartzcore::MetalLayer> layer;
  std::shared_ptr<os::quartzcore::LayerDelegate> view;
  std::vector<bool> presumed_at_present;
  settings.on_created = [&](const WindowHandle&) {
    // The window's own layer, and a window the system has not reported on screen yet.
    layer = r.host->win()->layer;
    ASSERT_TRUE(layer);
    view = layer->delegate;
    sim::set_occluded_unreported(1, true);
  };
  sim::run_at(t0 + 450ms, [] {
    sim::set_occluded(1, false);
    sim::send(1, os::window::event::RedrawRequested{});
  });
  refresh(600ms);
  uint64_t skipped = 0;
  sim::run_at(t0 + 440ms,
              [&] { skipped = r.host->meter().counts()[render::surface_stats::kSkipped]; });
  run(settings, r, [&](ScriptRuntime& rt) {
    rt.wake_times = {0.1, 0.2, 0.3, 0.4};
    rt.paint_fn = [&](ScriptRuntime& rt) {
      presumed_at_present.push_back(layer && layer->delegate != view);
      return std::vector{box(0, 0, rt.window_state.view[0] * rt.window_state.scale,
                             rt.window_state.view[1] * rt.window_state.scale,
                             {0.2f, 0.4f, 0.8f, 1})};
    };
  });
  // Three frames drawn as if shown; the wakes after them find the window occluded until the
  // system reports it visible.
  const auto t = r.timeline();
  ASSERT_GE(t.size(), 4u);
  EXPECT_EQ(
      std::vector(t.begin(), t.begin() + 4),
      (std::vector<std::pair<K, double>>{
          {K::Presented, 0}, {K::Presented, 0.1}, {K::Presented, 0.2}, {K::Presented, 0.45}}));
  EXPECT_GE(skipped, 2u);
  EXPECT_EQ(layer->delegate, view) << "the window's view is the layer's delegate again";
  EXPECT_EQ(layer->presented_count(),
            size_t(std::count_if(t.begin(), t.end(),
                                 [](const auto& e) { return e.first == K::Presented; })))
      << "each presented frame reached the layer";
}

TEST_F(HostTest, AWindowWithoutALayerCannotPresumeItselfShownAndSkipsThoseFrames) {
  WindowSettings settings = settings_of("main");
  Trial r;
  settings.on_created = [&r](const WindowHandle&) {
    r.host->win()->layer = nullptr;
    sim::set_occluded_unreported(1, true);
  };
  sim::run_at(t0 + 100ms, [] {
    sim::set_occluded(1, false);
    sim::send(1, os::window::event::RedrawRequested{});
  });
  uint64_t skipped = 0;
  sim::run_at(t0 + 50ms,
              [&] { skipped = r.host->meter().counts()[render::surface_stats::kSkipped]; });
  refresh(200ms);
  run(settings, r);
  EXPECT_EQ(r.timeline(), (std::vector<std::pair<K, double>>{{K::Presented, 0.1}}));
  EXPECT_EQ(skipped, 1u) << "the frame drawn at creation";
}

TEST_F(HostTest, WheelLinesScrollFortyPointsAndPixelsAreDividedByTheScale) {
  namespace e = os::window::event;
  sim::send_at(t0 + 10ms, 1, e::CursorMoved{20, 30});
  sim::send_at(t0 + 20ms, 1, e::MouseWheel{0, 2, false});
  sim::send_at(t0 + 30ms, 1, e::MouseWheel{10, -6, true});
  sim::send_at(t0 + 40ms, 1, e::CursorLeft{});
  sim::send_at(t0 + 50ms, 1, e::MouseWheel{0, 1, false});  // outside: nothing reaches the runtime
  Trial r;
  run(settings_of("main"), r);
  std::vector<std::array<float, 2>> wheels;
  std::optional<std::array<float, 2>> pointer;
  for (const auto& d : r.delivered) {
    if (d.kind == InputRecord::Kind::Wheel) wheels.push_back({d.x, d.y});
    if (d.kind == InputRecord::Kind::PointerMove) pointer = std::array{d.x, d.y};
  }
  EXPECT_EQ(pointer, (std::array<float, 2>{10, 15}));
  EXPECT_EQ(wheels, (std::vector<std::array<float, 2>>{{0, 80}, {5, -3}}));
}

TEST_F(HostTest, InputCarriesTheAgeOfTheEventTheApplicationIsHandling) {
  os::window::KeyEvent k;
  k.logical = k.without_modifiers = os::window::Key::character("x");
  k.code = os::window::KeyCode::KeyX;
  // The key's NSEvent was stamped 30 ms before the uptime the desktop reports at 100 ms; the
  // pointer move has no matching NSEvent, so it carries the time it was handled.
  sim::run_at(t0 + 100ms, [] {
    os::appkit::sim::set_system_uptime(500.0);
    os::appkit::NSApplication::shared().set_current_event(
        os::appkit::NSEvent{os::appkit::EventType::KeyDown, 499.97});
  });
  sim::send_at(t0 + 100ms, 1, os::window::event::KeyboardInput{k});
  sim::send_at(t0 + 100ms, 1, os::window::event::CursorMoved{4, 4});
  // A focus change is no input: what its handling queues carries no input time.
  sim::send_at(t0 + 100ms, 1, os::window::event::Focused{false});
  Trial r;
  run(settings_of("main"), r);
  std::map<InputRecord::Kind, std::optional<double>> at;
  for (const auto& d : r.delivered)
    at[d.kind] = d.time ? std::optional(d.time->seconds() - input_seconds(t0)) : std::nullopt;
  ASSERT_TRUE(at.at(InputRecord::Kind::Key) && at.at(InputRecord::Kind::PointerMove));
  EXPECT_NEAR(*at.at(InputRecord::Kind::Key), 0.070, 1e-6);
  EXPECT_NEAR(*at.at(InputRecord::Kind::PointerMove), 0.100, 1e-6);
  EXPECT_EQ(at.at(InputRecord::Kind::Ime), std::nullopt);
}

TEST_F(HostTest, FnTransitionsReachTheRuntimeAsKeysOfThePhysicalKeyFnWithTheModifiers) {
  static_assert(uint8_t(os::window::KeyCode::Fn) == 115);
  Trial r;
  sim::send_at(t0 + 40ms, 1, os::window::event::ModifiersChanged{os::window::kShift});
  // Pressed and released twice before the host's next step, with a press of another window
  // (a number no window of this host has) between them.
  sim::run_at(t0 + 50ms, [&r] {
    const uint32_t own = r.host->win()->window->ns_window()->window_number;
    const auto fn = [](uint32_t window, bool down) {
      return os::appkit::NSEvent{os::appkit::EventType::FlagsChanged, 0, os::appkit::kVkFunction,
                                 down ? os::appkit::kEventModifierFlagFunction : 0, window};
    };
    for (const auto& e :
         {fn(own, true), fn(own, false), fn(own + 1, true), fn(own, true), fn(own, false)})
      os::appkit::sim::receive_event(e);
  });
  refresh(100ms);
  run(settings_of("main"), r);
  std::vector<uint64_t> words;
  for (const auto& d : r.delivered)
    if (d.kind == InputRecord::Kind::Key) {
      words.push_back(d.word);
      EXPECT_FALSE(d.key) << "the fn key has no logical key";
    }
  const uint64_t fn = uint64_t(os::window::KeyCode::Fn) << 56, shift = 1, down = 1ull << 40;
  EXPECT_EQ(words,
            (std::vector<uint64_t>{fn | shift | down, fn | shift, fn | shift | down, fn | shift}));
  EXPECT_EQ(os::appkit::sim::local_monitor_count(), 0u) << "the watcher went with the window";
}

// The first request is refused and the next step asks again; the guard lets go while the
// field shows its text, while another application has the focus and once the window hides.
TEST_F(HostTest, SecureEntryIsHeldWhileTheFocusedWindowsFocusedFieldIsConcealed) {
  os::carbon::sim::fail_secure_event_input(-25293);
  Trial r;
  std::map<int, uint32_t> held;
  const auto read = [&](int ms) {
    sim::run_at(t0 + std::chrono::milliseconds(ms),
                [&held, ms] { held[ms] = os::carbon::sim::secure_event_input_count(); });
  };
  const auto conceal = [&](int ms, bool on) {
    sim::run_at(t0 + std::chrono::milliseconds(ms), [&r, on] { r.rt->concealed_focus = on; });
  };
  read(40);
  conceal(50, true);
  read(60);
  read(70);
  conceal(80, false);
  read(90);
  conceal(100, true);
  read(110);
  sim::run_at(t0 + 120ms, [] { sim::unfocus(1); });
  read(130);
  sim::run_at(t0 + 140ms, [] { sim::focus(1); });
  read(150);
  sim::run_at(t0 + 160ms, [] { sim::request_close(1); });  // hides the window
  read(170);
  WindowSettings settings = settings_of("main");
  settings.hide_on_close = true;
  run(settings, r);
  EXPECT_EQ(held, (std::map<int, uint32_t>{
                      {40, 0}, {60, 0}, {70, 1}, {90, 0}, {110, 1}, {130, 0}, {150, 1}, {170, 0}}));
  EXPECT_EQ(os::carbon::sim::secure_event_input_calls().enables, 4u);
}

// Files dragged over a window of 300 × 400 points reach the runtime as its view's drop steps,
// at points from the top left; two moves between frames arrive as the latest.
TEST_F(HostTest, FileDragStepsReachTheRuntimeAtPointsFromTheTopLeft) {
  Trial r;
  const std::vector<os::appkit::DraggingItem> files{test_rig::file_item("/tmp/a.txt")};
  sim::run_at(t0 + 50ms, [&] { test_rig::drag_over(test_rig::drag_at(25, 390, files)); });
  sim::run_at(t0 + 70ms, [&] {
    test_rig::drag_over(test_rig::drag_at(28, 310, files));
    test_rig::drag_over(test_rig::drag_at(30, 300, files));
  });
  sim::run_at(t0 + 90ms, [&] { test_rig::drop_on(test_rig::drag_at(30, 300, files)); });
  refresh(150ms);
  WindowSettings settings = settings_of("main");
  settings.requested_inner_size = {300, 400};
  run(settings, r);
  using Kind = InputRecord::Kind;
  std::vector<std::tuple<Kind, float, float>> drag;
  for (const auto& d : r.delivered)
    if (d.kind == Kind::DragEnter || d.kind == Kind::DragMove || d.kind == Kind::Drop)
      drag.emplace_back(d.kind, d.x, d.y);
  EXPECT_EQ(drag,
            (std::vector<std::tuple<Kind, float, float>>{
                {Kind::DragEnter, 25, 390}, {Kind::DragMove, 30, 300}, {Kind::Drop, 30, 300}}));
}

TEST_F(HostTest, ResizingToZeroStopsDrawingAndMarksTheHostIdle) {
  sim::run_at(t0 + 10ms, [] { sim::resize(1, {0, 0}); });
  sim::send_at(t0 + 20ms, 1, os::window::event::RedrawRequested{});
  Trial r;
  run(settings_of("main"), r);
  EXPECT_EQ(r.timeline(), (std::vector<std::pair<K, double>>{{K::Presented, 0}}));
}

TEST_F(HostTest, AFailedCreationIsPrintedStoredAndLeavesTheHostWithoutAWindow) {
  sim::fail_next_window("no room on the desktop");
  Trial r;
  run(settings_of("main"), r);
  EXPECT_TRUE(r.events.empty());
  EXPECT_EQ(r.shared->last_error,
            std::optional<std::string>("could not create the window main: no room on the desktop"));
}

TEST_F(HostTest, AClosedWindowEndsTheLoopWhenNoHostKeepsRunning) {
  sim::send_at(sim::now() + 50ms, 1, os::window::event::CloseRequested{});
  sim::set_idle_wait(2000ms);  // without the close the loop would wait for more input
  Trial r;
  bool closed_hook = false;
  WindowSettings settings = settings_of("main");
  settings.close_hook = [&](HostRuntime&) { closed_hook = true; };
  run(settings, r);
  EXPECT_TRUE(closed_hook);
  EXPECT_FALSE(sim::window(1)->visible);
}

using base::testing::file_lines;

// The `--trace` writer over a file in the test's temporary folder.
class TraceTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    tooling::trace::install();
    path =
        std::filesystem::path(::testing::TempDir()) /
        (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".jsonl");
    std::filesystem::remove(path);
  }
  void TearDown() override {
    trace::set_opener({});
    std::filesystem::remove(path);
    HostTest::TearDown();
  }
  std::filesystem::path path;
};

TEST_F(TraceTest, AFrameLimitClosesTheWindowAfterThatManyFramesEachWithItsPresentTime) {
  WindowSettings settings = settings_of("main");
  settings.trace = TraceSettings{path.string(), 5};
  Trial r;
  refresh(1000ms);
  ::testing::internal::CaptureStderr();
  run(settings, r);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Kept paced while the trace runs, although nothing changes; closed right after frame 5.
  const auto t = r.timeline();
  ASSERT_EQ(t.size(), 5u);
  for (size_t i = 0; i < t.size(); ++i)
    EXPECT_EQ(t[i], (std::pair<K, double>{K::Presented, std::round(i * 166.66667) / 1e4})) << i;
  EXPECT_FALSE(r.shared->window_visible.load());

  const auto lines = file_lines(path);
  ASSERT_EQ(lines.size(), 6u);
  // The display link's period gives the rate, within a microhertz of 60.
  const std::string& header = lines[0];
  EXPECT_TRUE(header.starts_with("{\"clock\":\"wall\",\"height\":150.0,\"hz\":60.00000")) << header;
  EXPECT_TRUE(
      header.ends_with(",\"launch\":\"quon\",\"platform\":\"quon\",\"scale\":2.0,"
                       "\"timestamp\":\"cpu-submit\",\"type\":\"header\",\"units\":\"pt\","
                       "\"width\":200.0}"))
      << header;
  for (int i = 1; i <= 5; ++i) {
    const std::string& line = lines[size_t(i)];
    EXPECT_TRUE(line.starts_with("{\"n\":1,\"quality\":")) << line;
    // Frames are shown when presented, on the loop's clock: one period apart after the first.
    EXPECT_NE(line.find("\"present_ms\":"), std::string::npos) << line;
    if (i > 1) {
      const size_t dt = line.find("\"present_dt_ms\":");
      ASSERT_NE(dt, std::string::npos) << line;
      EXPECT_NEAR(std::stod(line.substr(dt + 16)), 16.667, 0.0015) << line;
    }
  }
  // The surface's statistics close the run on standard error.
  EXPECT_NE(err.find("quon: frames "), std::string::npos) << err;
  EXPECT_NE(err.find("totals 5 presents"), std::string::npos) << err;
  EXPECT_NE(err.find("present: 5 frames, 5 presented"), std::string::npos) << err;
}

TEST_F(TraceTest, NoFrameIsSkippedAsIdenticalWhileATraceIsOpenOrAskedFor) {
  struct Case {
    bool traced;
    K at_wake;
  };
  for (const Case& c : {Case{false, K::Idle}, Case{true, K::Presented}}) {
    SCOPED_TRACE(c.traced);
    TearDown();
    SetUp();
    WindowSettings settings = settings_of("main");
    if (c.traced) settings.trace = TraceSettings{path.string(), std::nullopt};
    settings.trace_buffer = std::make_shared<trace::Buffer>();
    Trial r;
    run(settings, r, [](ScriptRuntime& rt) { rt.wake_times = {0.5}; });
    EXPECT_EQ(r.timeline(),
              (std::vector<std::pair<K, double>>{{K::Presented, 0}, {c.at_wake, 0.5}}));
    // The host kept the same events in its trace buffer.
    ASSERT_EQ(settings.trace_buffer->events.size(), 2u);
    EXPECT_EQ(settings.trace_buffer->events[1].kind, c.at_wake);
    // The header and the two frame lines.
    EXPECT_EQ(file_lines(path).size(), c.traced ? 3u : 0u);
  }
}

}  // namespace
}  // namespace quon::window
