// The HUD's overlay: the panel's position rule, showing and hiding through the overlay handle,
// updates from HudHandle applied on the overlay's turn, the poll that animates until the pill
// has left, and the whole path on the simulated desktop through the application builder.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "apps/desktop/hud/hud.h"
#include "base/testing/manual_clock.h"
#include "base/testing/scoped_env.h"
#include "os/cv/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/app/overlay.h"
#include "quon/app/run.h"

namespace vorlane::hud {
namespace overlay_test {

using namespace std::chrono_literals;
namespace ov = quon::window::overlay;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(HudPosition, CentredNearTheBottomOfTheMainDisplay) {
  struct Case {
    double w, h;
    std::optional<std::pair<float, float>> want;
  };
  const std::vector<Case> cases = {
      {1440, 900, std::pair{620.0f, 687.0f}},
      {1920, 1080, std::pair{860.0f, 836.4f}},
      {150, 60, std::pair{0.0f, 0.0f}},  // smaller than the panel: pinned to the origin
      {0, 900, std::nullopt},
      {1440, -1, std::nullopt},
      {kNaN, 900, std::nullopt},
      {1440, kInf, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = overlay_position(c.w, c.h);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.w << " × " << c.h;
    if (!got) continue;
    EXPECT_FLOAT_EQ(got->first, c.want->first) << c.w << " × " << c.h;
    EXPECT_FLOAT_EQ(got->second, c.want->second) << c.w << " × " << c.h;
  }
}

// An overlay handle that no loop has attached: its requests stay in the shared record, where
// the test reads them, and its updates are applied by hand as the overlay's turn would.
class HudOverlay : public ::testing::Test {
 protected:
  HudOverlay()
      : handle(std::make_shared<ov::Shared<Overlay>>()), state(clock, [this] { return bounds; }) {}

  // What the overlay's turn does with the queued updates; true when one asked for a frame.
  bool apply_updates(std::vector<quon::element::Tx>* sinks = nullptr) {
    ov::OverlayRequests<Overlay> block = handle.shared()->take_requests();
    pending = std::move(block);
    bool asked = false;
    for (auto& update : pending.updates) {
      quon::element::Tx tx;
      asked = update(state, tx) || asked;
      if (sinks) sinks->push_back(std::move(tx));
    }
    pending.updates.clear();
    return asked;
  }
  ov::OverlayRequests<Overlay> take() { return handle.shared()->take_requests(); }

  std::shared_ptr<base::testing::ManualClock> clock =
      std::make_shared<base::testing::ManualClock>();
  ov::OverlayHandle<Overlay> handle;
  std::optional<std::pair<double, double>> bounds = std::pair{1440.0, 900.0};
  Overlay state;
  ov::OverlayRequests<Overlay> pending;
};

TEST_F(HudOverlay, ShowPlacesThePanelFreelyAtItsRectAndHideHidesItOnce) {
  show_or_hide_overlay(state, Action::Show);
  EXPECT_FALSE(state.visible) << "without an overlay handle nothing shows";
  state.overlay = handle;

  show_or_hide_overlay(state, Action::Show);
  EXPECT_TRUE(state.visible);
  ov::OverlayRequests<Overlay> shown = take();
  ASSERT_TRUE(shown.placement);
  EXPECT_EQ(shown.placement->kind, ov::Placement::Kind::Primary);
  EXPECT_FALSE(shown.placement->monitor) << "no monitor is named";
  ASSERT_TRUE(shown.rect && *shown.rect);
  EXPECT_EQ(
      **shown.rect,
      (ov::OverlayRect{.kind = ov::OverlayRect::Kind::At, .a = 620, .b = 687, .c = 200, .d = 120}));
  EXPECT_EQ(shown.visible, std::optional<bool>(true));

  show_or_hide_overlay(state, Action::Nothing);
  EXPECT_FALSE(take().visible);

  show_or_hide_overlay(state, Action::Hide);
  EXPECT_FALSE(state.visible);
  EXPECT_EQ(take().visible, std::optional<bool>(false));
  show_or_hide_overlay(state, Action::Hide);
  EXPECT_FALSE(take().visible) << "a hidden panel is not hidden again";
}

TEST_F(HudOverlay, DisplayBoundsThatAreNotPositiveGiveNoPosition) {
  state.overlay = handle;
  bounds = std::pair{0.0, 0.0};
  show_or_hide_overlay(state, Action::Show);
  ov::OverlayRequests<Overlay> shown = take();
  ASSERT_TRUE(shown.rect);
  EXPECT_FALSE(*shown.rect) << "the framework's own placement applies";
  EXPECT_EQ(shown.size, (std::optional<ov::SizePoints>(ov::SizePoints{200, 120})));
  EXPECT_EQ(shown.visible, std::optional<bool>(true));
}

TEST_F(HudOverlay, TheHandleQueuesUpdatesThatTheOverlaysTurnApplies) {
  HudHandle hud(handle);
  EXPECT_FALSE(apply_updates()) << "handing over the handle changes nothing shown";
  ASSERT_TRUE(state.overlay);

  clock->advance(2s);
  hud.set_level(3);
  hud.sync(true, false, true);
  EXPECT_EQ(state.hud.phase, Phase::Hidden) << "nothing happens before the overlay's turn";
  std::vector<quon::element::Tx> sinks;
  EXPECT_TRUE(apply_updates(&sinks));
  EXPECT_EQ(state.hud.phase, Phase::Entering);
  EXPECT_DOUBLE_EQ(state.hud.phase_start, 2.0);
  EXPECT_EQ(state.hud.level, 0.0f) << "entering from idle resets the level set before";
  ASSERT_EQ(sinks.size(), 2u);
  EXPECT_TRUE(sinks[0].wakes.empty()) << "a level asks for no frame";
  EXPECT_EQ(sinks[1].wakes, (std::vector<quon::element::el::tx::Delay>{{0, 0}}));
  EXPECT_TRUE(state.visible);
  EXPECT_EQ(take().visible, std::optional<bool>(true));

  hud.set_level(kInf);
  hud.set_level(0.5f);
  EXPECT_FALSE(apply_updates());
  EXPECT_EQ(state.hud.level, 0.5f);

  hud.sync(true, false, false);
  apply_updates();
  EXPECT_EQ(state.hud.phase, Phase::Hidden);
  EXPECT_FALSE(state.visible);
  EXPECT_EQ(take().visible, std::optional<bool>(false));
}

TEST_F(HudOverlay, ThePollAnimatesUntilThePillHasLeftThenHides) {
  state.overlay = handle;
  quon::element::Tx idle;
  EXPECT_FALSE(overlay_poll(state, idle)) << "a hidden pill does not animate";
  EXPECT_TRUE(idle.wakes.empty());

  clock->advance(1s);
  show_or_hide_overlay(state, state.hud.sync(true, false, true, state.seconds()));
  take();
  state.hud.set_level(0.3f);
  std::array<float, 5> first{};
  for (int frame = 1; frame <= 30; ++frame) {  // half a second at 60 Hz
    clock->advance(16'666'667ns);
    quon::element::Tx tx;
    EXPECT_TRUE(overlay_poll(state, tx));
    EXPECT_EQ(tx.wakes.size(), 1u) << "the next frame at once";
    if (frame == 1) first = state.hud.bars;
  }
  EXPECT_EQ(state.hud.phase, Phase::Shown);
  EXPECT_NE(state.hud.bars, first) << "the bars move with the level";
  EXPECT_GT(state.hud.bars[0], 0.5f) << "a level of 0.3 saturates the level term";

  show_or_hide_overlay(state, state.hud.sync(false, false, true, state.seconds()));
  EXPECT_EQ(state.hud.phase, Phase::Leaving);
  const double left = state.seconds();
  int frames = 0;
  while (state.hud.phase != Phase::Hidden && frames < 100) {
    clock->advance(16'666'667ns);
    quon::element::Tx tx;
    EXPECT_TRUE(overlay_poll(state, tx));
    ++frames;
    if (state.hud.phase == Phase::Hidden) {
      EXPECT_TRUE(tx.wakes.empty()) << "the last frame";
    }
  }
  EXPECT_EQ(state.hud.phase, Phase::Hidden);
  EXPECT_GE(state.seconds() - left, 0.34);
  EXPECT_LT(state.seconds() - left, 0.34 + 0.017);
  EXPECT_FALSE(state.visible);
  EXPECT_EQ(take().visible, std::optional<bool>(false));
}

// The overlay clock on the simulated desktop: the loop's stepped time.
class SimClock final : public base::Clock {
 public:
  Instant now() override { return os::window::sim::now(); }
  WallTime wall_now() override { return base::system_clock()->wall_now(); }
  void sleep_for(std::chrono::nanoseconds p) override { base::system_clock()->sleep_for(p); }
  bool wait_for_stop(base::Receiver<base::StopSignal>& stop, std::chrono::nanoseconds p) override {
    return base::system_clock()->wait_for_stop(stop, p);
  }
  std::expected<void, std::string> spawn(std::string name, std::function<void()> body) override {
    return base::system_clock()->spawn(std::move(name), std::move(body));
  }
};

std::optional<std::pair<double, double>> sim_main_display() {
  const auto displays = os::window::sim::displays();
  if (displays.empty()) return std::nullopt;
  const auto& d = displays.front();
  return std::pair{d.size.width / d.scale, d.size.height / d.scale};
}

// The main window's state: the shell's HUD control, as the entry puts it there.
struct Main {
  std::unique_ptr<shell::HudControl> hud;
};

std::optional<OverlayHandle> g_hud;

Main init_main() {
  return {g_hud ? std::make_unique<HudHandle>(*g_hud) : nullptr};
}
El main_view(const Main&, quon::runtime::Cx&) {
  return El().key("root").w_full().h_full().bg(quon::element::Color{0.1f, 0.1f, 0.1f, 1});
}

std::optional<os::window::sim::WindowState> hud_window() {
  for (os::window::WindowId id = 1; id < 32; ++id)
    if (auto w = os::window::sim::window(id); w && w->title == kOverlayKey) return w;
  return std::nullopt;
}

class HudOnTheDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    os::cv::sim::set_stepped(true);
    os::window::sim::set_displays({os::window::sim::Display{.size = {2880, 1800}, .scale = 2}});
    t0 = os::window::sim::now();
    g_hud.reset();
  }
  void TearDown() override {
    g_hud.reset();
    os::sim::reset();
  }
  void refresh(std::chrono::milliseconds until) {
    for (auto t = 16'666'667ns; t < until; t += 16'666'667ns)
      os::window::sim::run_at(t0 + t, [] { os::cv::sim::step(1); });
  }
  os::window::Instant t0;
};

struct Seen {
  bool visible = false;
  os::window::PhysicalPosition position;
  uint32_t frames = 0;
  std::array<uint8_t, 4> centre{};
  size_t icon_accent = 0;  // accent-coloured pixels in the icon's box
};

// The pill is 85 × 38 points (padding 13 and 15, the 20-point icon, gap 10, five 3-point bars
// 3 apart) centred in the 200 × 120 panel: the icon's box spans x 70.5 to 90.5 and y 41 to 61,
// at scale 2 in pixels. The accent is far greener than the pill's near-black.
size_t icon_accent_pixels(const os::window::sim::WindowState& w) {
  size_t n = 0;
  for (uint32_t y = 84; y < 120; ++y)
    for (uint32_t x = 143; x < 179; ++x) {
      const size_t at = (size_t(y) * w.frame_size.width + x) * 4;
      if (at + 4 > w.frame.size()) return n;
      if (w.frame[at + 1] > w.frame[at] + 60 && w.frame[at + 1] > 120) ++n;
    }
  return n;
}

Seen look() {
  Seen s;
  const auto w = hud_window();
  if (!w) return s;
  s.visible = w->visible;
  s.position = w->position;
  s.frames = w->frames_shown;
  const size_t at =
      (size_t(w->frame_size.height / 2) * w->frame_size.width + w->frame_size.width / 2) * 4;
  if (at + 4 <= w->frame.size())
    s.centre = {w->frame[at], w->frame[at + 1], w->frame[at + 2], w->frame[at + 3]};
  s.icon_accent = icon_accent_pixels(*w);
  return s;
}

// The main window's spec: a plain grey view over the shell's HUD control.
quon::app::AppSpec<Main> main_spec() {
  quon::app::AppSpec<Main> spec;
  spec.title = "Main";
  spec.init = init_main;
  spec.view = main_view;
  spec.size = {300, 200};
  return spec;
}

// Registers the HUD's overlay with the application, as the entry does, on the simulated clock.
void add_hud(quon::app::App<Main>& app) {
  ov::OverlaySpec<Overlay> hud;
  hud.key = kOverlayKey;
  hud.size = {kWidth, kHeight};
  hud.setup = overlay_setup;
  hud.view = [](const Overlay& o, quon::runtime::Cx&) { return overlay_view(o); };
  g_hud = app.add_overlay(
      std::move(hud), Overlay(std::make_shared<SimClock>(), sim_main_display),
      [](Overlay& o, quon::element::Tx& tx, double) { return overlay_poll(o, tx); });
}

TEST_F(HudOnTheDesktop, ARecordingShowsThePillWhichAnimatesAndLeavesWhenIdle) {
  quon::app::App<Main> app(main_spec());
  app.args = std::vector<std::string>{};
  add_hud(app);
  quon::app::AppHandle handle = app.handle();
  const auto sync = [&](bool recording, bool busy) {
    handle.with([=](Main& m, quon::element::Tx&) {
      m.hud->sync(recording, busy, true);
      m.hud->set_level(0.4f);
      return false;
    });
  };

  std::optional<Seen> before, entering, shown, later, transcribing, leaving, after;
  namespace sim = os::window::sim;
  sim::run_at(t0 + 100ms, [&] {
    before = look();
    sync(true, false);
  });
  sim::run_at(t0 + 250ms, [&] { entering = look(); });
  sim::run_at(t0 + 600ms, [&] { shown = look(); });
  sim::run_at(t0 + 800ms, [&] {
    later = look();
    sync(false, true);
  });
  sim::run_at(t0 + 1000ms, [&] { transcribing = look(); });
  sim::run_at(t0 + 1100ms, [&] { sync(false, false); });
  sim::run_at(t0 + 1300ms, [&] { leaving = look(); });
  sim::run_at(t0 + 1600ms, [&] { after = look(); });
  sim::run_at(t0 + 1700ms, [] { sim::request_close(1); });
  refresh(1750ms);
  ASSERT_TRUE(std::move(app).run());

  ASSERT_TRUE(before && entering && shown && later && transcribing && leaving && after);
  EXPECT_FALSE(before->visible) << "the pill waits for dictation";
  EXPECT_TRUE(entering->visible);
  // 1440 × 900 points: the panel's origin at (620, 687) points, at scale 2.
  EXPECT_EQ(entering->position, (os::window::PhysicalPosition{1240, 1374}));
  EXPECT_TRUE(shown->visible);
  EXPECT_GT(shown->frames, entering->frames) << "frames advance while recording";
  EXPECT_GT(later->frames, shown->frames);
  EXPECT_GT(shown->centre[3], 100) << "the pill is drawn at the panel's centre";
  EXPECT_GT(shown->icon_accent, 40u) << "the icon shows the accent through its mask";
  EXPECT_TRUE(transcribing->visible) << "the pill stays while the recording is transcribed";
  EXPECT_GT(transcribing->frames, later->frames);
  EXPECT_TRUE(leaving->visible) << "0.2 s into the 0.34 s leave";
  EXPECT_FALSE(after->visible) << "hidden once the leave completed";
}

// The frame the panel shows at each display tick of a recording, by the tick's number. The
// panel presents on another thread: each tick waits (a second at most) for the frame of the
// tick before it, which is the frame then shown.
std::map<uint32_t, std::vector<uint8_t>> recorded_frames(os::window::Instant t0) {
  quon::app::App<Main> app(main_spec());
  app.args = std::vector<std::string>{};
  add_hud(app);
  quon::app::AppHandle handle = app.handle();
  namespace sim = os::window::sim;
  std::map<uint32_t, std::vector<uint8_t>> frames;
  sim::run_at(t0 + 100ms, [&] {
    handle.with([](Main& m, quon::element::Tx&) {
      m.hud->sync(true, false, true);
      m.hud->set_level(0.4f);
      return false;
    });
  });
  // From the enter animation into the steady pill, whose bars move on every tick.
  std::optional<uint32_t> shown_at_last_tick;
  uint32_t tick = 0;
  for (auto t = 16'666'667ns; t < 2000ms; t += 16'666'667ns)
    sim::run_at(t0 + t, [&, number = tick++] {
      std::optional<sim::WindowState> w = hud_window();
      if (w && w->visible && shown_at_last_tick) {
        const auto until = std::chrono::steady_clock::now() + 1s;
        while (w && w->frames_shown == *shown_at_last_tick &&
               std::chrono::steady_clock::now() < until) {
          std::this_thread::yield();
          w = hud_window();
        }
      }
      if (w && w->visible) {
        frames.emplace(number, w->frame);
        shown_at_last_tick = w->frames_shown;
      }
      os::cv::sim::step(1);
    });
  sim::run_at(t0 + 2000ms, [] { sim::request_close(1); });
  EXPECT_TRUE(std::move(app).run());
  g_hud.reset();
  return frames;
}

// The panel redraws only its moving bars into the drawables it keeps; each frame it shows must
// equal the same frame drawn whole.
TEST_F(HudOnTheDesktop, EachFrameDrawnInPartEqualsTheFrameDrawnWhole) {
  const std::map<uint32_t, std::vector<uint8_t>> in_part = recorded_frames(t0);
  std::map<uint32_t, std::vector<uint8_t>> whole;
  {
    TearDown();
    SetUp();
    base::testing::ScopedEnv full("QUON_FULL_REDRAW", "1");
    whole = recorded_frames(t0);
  }
  // 2 s at 60 Hz. The enter animation (0.42 s from the show at 0.1 s) starts when the show is
  // handled, which a busy machine may put off by a few ticks; from 1 s the steady pill's bars
  // follow the overlay's clock alone. A busy machine may also show a tick's frame at a
  // neighbouring tick, so each frame drawn in part must be one drawn whole within three ticks.
  constexpr uint32_t kSteady = 60, kNear = 3;
  // The icon comes from an image thread at a time the machine decides: its box (x 70 to 91,
  // y 41 to 61 points) is left out.
  auto without_icon = [](std::vector<uint8_t> frame) {
    for (uint32_t y = 82; y < 122 && frame.size() == size_t{400} * 240 * 4; ++y)
      std::fill_n(frame.begin() + (size_t{y} * 400 + 140) * 4, 42 * 4, uint8_t{0});
    return frame;
  };
  size_t compared = 0, moved = 0;
  std::optional<std::vector<uint8_t>> last;
  for (const auto& [tick, shown] : in_part) {
    if (tick < kSteady) continue;
    const std::vector<uint8_t> frame = without_icon(shown);
    bool found = false;
    for (uint32_t k = tick - kNear; k <= tick + kNear && !found; ++k)
      if (const auto it = whole.find(k); it != whole.end())
        found = without_icon(it->second) == frame;
    EXPECT_TRUE(found) << "tick " << tick << ": a frame drawn in part that no frame drawn whole "
                       << "near it equals";
    ++compared;
    if (last && *last != frame) ++moved;
    last = frame;
  }
  EXPECT_GT(compared, 50u);
  EXPECT_GT(moved, compared / 2) << "the bars move from frame to frame";
}

}  // namespace overlay_test
}  // namespace vorlane::hud
