// One frame of the heads-up display's runtime while the pill is shown and its bars move with
// the level (the poll's tick, the view, the commit and the paint list), on a stepped clock at
// 60 frames a second: the main thread's share of what a held hotkey costs per display tick.
// In the running app the 16 ms between two frames leave the caches to other work, so the row
// that sweeps 8 MiB (outside the timing) before each frame is the nearer one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "apps/desktop/hud/hud.h"
#include "base/testing/manual_clock.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/runtime.h"
#include "quon/text/text_system.h"

namespace vorlane::hud {
namespace hud_frame_bench {
namespace {

using Rt = quon::runtime::Runtime<Overlay>;
constexpr std::chrono::nanoseconds kTick{16'666'667};

void run_frames(benchmark::State& st, bool cold) {
  auto clock = std::make_shared<base::testing::ManualClock>();
  Overlay overlay(clock);
  overlay.hud.sync(true, false, true, overlay.seconds());
  overlay.hud.set_level(0.4f);
  auto fonts = std::make_unique<quon::text::TextSystem>(
      std::span<const quon::text::FontFile>{}, "Inter", "Inter",
      quon::text::TextSystemOptions{.system_fallback = false});
  Rt rt(
      std::move(fonts), std::move(overlay),
      [](const Overlay& o, quon::runtime::Cx&) { return overlay_view(o); }, true, kWidth, kHeight,
      2.0f);
  rt.poll = [](Overlay& o, quon::element::Tx& tx, double) { return overlay_poll(o, tx); };
  // Past the pill's entrance, into the steady recording.
  for (int i = 0; i < 60; ++i) {
    clock->advance(kTick);
    quon::runtime::frame::run(rt, 0, i == 0 ? 0.0 : 1.0 / 60);
  }
  std::vector<char> sweep(cold ? size_t{8} << 20 : 0);
  for (auto _ : st) {
    if (cold) {
      st.PauseTiming();
      for (size_t i = 0; i < sweep.size(); i += 64)
        ++sweep[i];
      st.ResumeTiming();
    }
    clock->advance(kTick);
    quon::runtime::frame::run(rt, 0, 1.0 / 60);
  }
}

void BM_HudFrameWhileRecording(benchmark::State& st) {
  run_frames(st, false);
}
BENCHMARK(BM_HudFrameWhileRecording)->Unit(benchmark::kMicrosecond);

void BM_HudFrameWhileRecordingCold(benchmark::State& st) {
  run_frames(st, true);
}
BENCHMARK(BM_HudFrameWhileRecordingCold)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace hud_frame_bench
}  // namespace vorlane::hud
