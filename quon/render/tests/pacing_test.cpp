// Window pacing: acquisition outcomes and retries on a scripted surface, back-offs after a
// miss, the hidden throttle, the frame clock, launch drawables, and the surface meter's
// roll-ups, spin warning and stale reads.
#include <gtest/gtest.h>

#include <deque>

#include "base/testing/log_capture.h"
#include "base/testing/manual_clock.h"
#include "os/quartzcore/quartzcore.h"
#include "quon/gpu/backend.h"
#include "quon/render/pacing.h"

namespace quon::render::pacing {
namespace {

using namespace std::chrono_literals;
using gpu::SurfaceStatus;

// A surface that answers get_current_texture from a script and counts reconfigurations.
struct ScriptedSurface : gpu::backend::Surface {
  static inline const gpu::backend::TypeId kType{"scripted surface"};
  const gpu::backend::TypeId& type() const override { return kType; }
  std::deque<SurfaceStatus> script;
  int configures = 0;
  bool refuse = false;
  gpu::SurfaceCapabilities capabilities(const gpu::backend::Adapter&) const override { return {}; }
  std::expected<void, gpu::Error> configure(const gpu::SurfaceConfiguration&) override {
    ++configures;
    if (refuse) return std::unexpected(gpu::Error("the format is not supported"));
    return {};
  }
  std::expected<gpu::SurfaceTexture, gpu::Error> get_current_texture() override {
    SurfaceStatus s = script.empty() ? SurfaceStatus::Good : script.front();
    if (!script.empty()) script.pop_front();
    return gpu::SurfaceTexture{{}, s};
  }
  void present() override {}
};

struct Delegate : os::quartzcore::LayerDelegate {
  std::optional<uint32_t> state;
  std::optional<uint32_t> window_occlusion_state() const override { return state; }
};

struct Pacing : ::testing::Test {
  std::shared_ptr<base::testing::ManualClock> clock =
      std::make_shared<base::testing::ManualClock>();
  std::shared_ptr<surface_stats::Shared> shared = std::make_shared<surface_stats::Shared>();
  SurfaceMeter meter{"main", shared, clock};
  std::shared_ptr<ScriptedSurface> impl = std::make_shared<ScriptedSurface>();
  gpu::Surface surface{impl};
  gpu::SurfaceConfiguration config;
};

TEST_F(Pacing, AcquisitionOutcomesAndWhatTheyCount) {
  using surface_stats::Count;
  struct Case {
    const char* name;
    std::deque<SurfaceStatus> script;
    uint32_t retries;
    bool refuse;
    std::optional<Failure> failure;  // empty: a texture
    int configures;
    uint64_t occluded, timeouts, outdated;
  };
  const Case cases[] = {
      {"good", {SurfaceStatus::Good}, 1, false, {}, 0, 0, 0, 0},
      {"suboptimal is used as is", {SurfaceStatus::Suboptimal}, 1, false, {}, 0, 0, 0, 0},
      {"occluded", {SurfaceStatus::Occluded}, 1, false, Failure::Occluded, 0, 1, 0, 0},
      {"timeout", {SurfaceStatus::Timeout}, 1, false, Failure::TimedOut, 0, 0, 1, 0},
      {"outdated, reconfigured, then a texture",
       {SurfaceStatus::Outdated, SurfaceStatus::Good},
       1,
       false,
       {},
       1,
       0,
       0,
       1},
      {"lost with no retries left", {SurfaceStatus::Lost}, 0, false, Failure::Outdated, 1, 0, 0, 1},
      {"outdated twice with one retry",
       {SurfaceStatus::Outdated, SurfaceStatus::Outdated},
       1,
       false,
       Failure::Outdated,
       2,
       0,
       0,
       2},
      {"a refused configuration", {SurfaceStatus::Outdated}, 1, true, Failure::Refused, 1, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::testing::LogCapture log;
    auto fresh = std::make_shared<ScriptedSurface>();
    fresh->script = c.script;
    fresh->refuse = c.refuse;
    SurfaceMeter m{"main", std::make_shared<surface_stats::Shared>(), clock};
    auto got = acquire(gpu::Surface{fresh}, config, c.retries, m, nullptr);
    if (c.failure) {
      ASSERT_TRUE(std::holds_alternative<Failure>(got));
      EXPECT_EQ(std::get<Failure>(got), *c.failure);
    } else {
      EXPECT_TRUE(std::holds_alternative<gpu::SurfaceTexture>(got));
    }
    EXPECT_EQ(fresh->configures, c.configures);
    EXPECT_EQ(m.counts()[Count::kOccluded], c.occluded);
    EXPECT_EQ(m.counts()[Count::kTimeouts], c.timeouts);
    EXPECT_EQ(m.counts()[Count::kOutdated], c.outdated);
    EXPECT_EQ(
        log.contains("quon: a surface refused its configuration: the format is not supported"),
        c.refuse);
  }
}

TEST_F(Pacing, AnOccludedWindowCountsASkipWithoutTouchingTheSurface) {
  auto layer = os::quartzcore::MetalLayer::create();
  auto view = std::make_shared<os::quartzcore::Layer>();
  auto delegate = std::make_shared<Delegate>();
  view->delegate = delegate;
  layer->superlayer = view;
  delegate->state = 0;
  impl->script = {SurfaceStatus::Good};
  auto got = acquire(surface, config, 1, meter, layer.get());
  ASSERT_TRUE(std::holds_alternative<Failure>(got));
  EXPECT_EQ(std::get<Failure>(got), Failure::Occluded);
  EXPECT_EQ(meter.counts()[surface_stats::kSkipped], 1u);
  EXPECT_EQ(meter.counts()[surface_stats::kOccluded], 0u);
  EXPECT_EQ(impl->script.size(), 1u);
  delegate->state = os::quartzcore::kWindowOcclusionStateVisible;
  EXPECT_TRUE(
      std::holds_alternative<gpu::SurfaceTexture>(acquire(surface, config, 1, meter, layer.get())));
  // Without the check, or when no window is known, the window counts as visible.
  delegate->state = 0;
  EXPECT_TRUE(std::holds_alternative<gpu::SurfaceTexture>(
      acquire_checked(surface, config, 1, meter, false, layer.get())));
  delegate->state.reset();
  EXPECT_TRUE(layer_visible(layer.get()));
}

TEST(Missed, NextAttemptsAndTheOcclusionBackoff) {
  const Instant now = Instant{} + 1h;
  std::chrono::nanoseconds backoff = 250ms;
  std::vector<std::chrono::milliseconds> waits;
  for (int i = 0; i < 5; ++i) {
    auto at = Missed::retry(Failure::Occluded, true, now, backoff);
    ASSERT_TRUE(at);
    waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(*at - now));
  }
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{250ms, 500ms, 1000ms, 2000ms, 2000ms}));
  struct Case {
    Failure kind;
    bool running;
    std::optional<std::chrono::milliseconds> wait;
  };
  for (auto c : {Case{Failure::TimedOut, true, {}}, Case{Failure::TimedOut, false, 16ms},
                 Case{Failure::Outdated, true, 250ms}, Case{Failure::Refused, false, 250ms}}) {
    auto b = std::chrono::nanoseconds(250ms);
    auto at = Missed::retry(c.kind, c.running, now, b);
    EXPECT_EQ(at.has_value(), c.wait.has_value());
    if (at && c.wait) {
      EXPECT_EQ(*at - now, *c.wait);
    }
  }
}

TEST(HiddenPace, ThrottlesToFourRedrawsASecond) {
  const Instant t0 = Instant{} + 1h;
  HiddenPace h;
  EXPECT_TRUE(h.changed(t0));  // no hidden draw yet
  h.last_hidden_draw = t0;
  EXPECT_FALSE(h.changed(t0 + 100ms));
  EXPECT_FALSE(h.changed(t0 + 200ms));
  EXPECT_TRUE(h.due);
  EXPECT_EQ(h.deadline(), t0 + 250ms);
  EXPECT_FALSE(h.take_due(t0 + 249ms));
  EXPECT_TRUE(h.take_due(t0 + 250ms));
  EXPECT_FALSE(h.take_due(t0 + 300ms));
  EXPECT_FALSE(h.deadline());
  EXPECT_TRUE(h.changed(t0 + 260ms));
}

TEST(FrameClock, StepsSplitRealTimeAndFixTheStepOtherwise) {
  const Instant t0 = Instant{} + 1h;
  FrameClock c{t0};
  auto [rest, first] = c.step(t0 + 1s, true);
  EXPECT_NEAR(rest, 0.25 - 1.0 / 120, 1e-12);
  EXPECT_NEAR(first, 1.0 / 120, 1e-12);
  auto [small_rest, small_first] = c.step(t0 + 1s + 5ms, true);
  EXPECT_EQ(small_rest, 0);
  EXPECT_NEAR(small_first, 0.005, 1e-9);
  auto fixed = c.step(t0 + 3s, false);
  EXPECT_EQ(fixed.first, 0);
  EXPECT_EQ(fixed.second, 1.0 / 120);
  c.hold(t0);  // never backwards
  EXPECT_EQ(c.last, t0 + 3s);
  auto back = c.step(t0 + 2s, true);
  EXPECT_EQ(back.first + back.second, 0);
}

TEST(LaunchDrawables, SettlesWhenIdleOrAfterOneSecond) {
  const Instant t0 = Instant{} + 1h;
  LaunchDrawables busy{false, 3, {}};
  EXPECT_FALSE(busy.settle(false, t0));
  EXPECT_FALSE(busy.settle(false, t0 + 900ms));
  EXPECT_EQ(busy.settle(false, t0 + 1s), 3u);
  EXPECT_FALSE(busy.settle(true, t0 + 2s));
  LaunchDrawables idle{false, 2, {}};
  EXPECT_EQ(idle.settle(true, t0), 2u);
  EXPECT_FALSE(idle.settle(true, t0));
}

TEST_F(Pacing, MeterRollsUpOnceASecondAndReadsGoStaleAfterTwo) {
  meter.set_pacing(surface_stats::Pacing{surface_stats::Pacing::Kind::DisplayLink});
  for (int i = 0; i < 60; ++i) {
    meter.turn(i % 2 == 0, true);
    meter.redraw(true);
    meter.presented();
    clock->advance(16'666'667ns);
  }
  meter.skipped();  // at 1.000000020 s: the roll-up
  auto s = surface_stats::read(*shared, clock->now());
  EXPECT_EQ(s.name, "main");
  EXPECT_EQ(s.rates[surface_stats::kRedraws], 60u);
  EXPECT_EQ(s.rates[surface_stats::kPresents], 60u);
  EXPECT_EQ(s.rates[surface_stats::kWakes], 30u);
  EXPECT_EQ(s.rates[surface_stats::kUnpaced], 0u);
  EXPECT_EQ(s.line,
            "main: 60 redraws/s (0 unpaced), 60 presents/s, 0 failed acquires/s (occluded 0, "
            "timeout 0, outdated 0), 1 skipped/s, 60 loop turns/s (30 wakes); totals 60 presents, "
            "0 failed, 1 skipped; pacing: display link");
  clock->advance(2s);
  EXPECT_EQ(surface_stats::read(*shared, clock->now()).rates[surface_stats::kRedraws], 60u);
  clock->advance(500ms);
  auto stale = surface_stats::read(*shared, clock->now());
  EXPECT_EQ(stale.rates[surface_stats::kRedraws], 0u);
  EXPECT_EQ(stale.totals[surface_stats::kRedraws], 60u);
}

TEST_F(Pacing, UnpacedRedrawsCountUnlessTheTurnWasPaced) {
  meter.turn(false, true);
  meter.redraw(false);  // the turn's timer fired early: counts as paced
  meter.redraw(false);
  meter.redraw(true);
  EXPECT_EQ(meter.counts()[surface_stats::kRedraws], 3u);
  EXPECT_EQ(meter.counts()[surface_stats::kUnpaced], 1u);
}

TEST_F(Pacing, ASpinningSurfaceWarnsOnceAtItsSecondRollup) {
  base::testing::LogCapture log;
  for (int second = 0; second < 5; ++second) {
    for (int i = 0; i < 500; ++i) {
      meter.redraw(false);
      clock->advance(2ms);
    }
    meter.turn(false, false);
    EXPECT_EQ(meter.spin_seconds(), uint32_t(second + 1));
    EXPECT_EQ(log.count("quon: surface has spun for"), second >= 1 ? 1u : 0u);
  }
  EXPECT_TRUE(log.contains(
      "quon: surface has spun for 2 s, a bug in Quon: main: 500 redraws/s (500 unpaced)"));
}

}  // namespace
}  // namespace quon::render::pacing
