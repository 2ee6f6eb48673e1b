// One frame of the heads-up display's runtime while the pill is shown and its bars move with
// the level (the poll's tick, the view, the commit and the paint list), on a stepped clock at
// 60 frames a second: the main thread's share of what a held hotkey costs per display tick.
// In the running app the 16 ms between two frames leave the caches to other work, so the row
// that sweeps 8 MiB (outside the timing) before each frame is the nearer one. The drawn rows
// also draw each frame on the soft GPU into two drawables in turn that keep their pixels, as the
// overlay's surface hands them out: only what changed since a drawable's last frame is drawn,
// over the pill's pixels kept from an earlier frame (the share of such frames: "underlaid").
// The entrance row draws the frames of the pill's entrance, scaled and faded in, started again
// every 25 frames.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "apps/desktop/hud/hud.h"
#include "base/testing/manual_clock.h"
#include "quon/render/device_choice.h"
#include "quon/render/offscreen.h"
#include "quon/render/renderer.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/runtime.h"
#include "quon/text/text_system.h"
#include "quon/window/present.h"

namespace vorlane::hud {
namespace hud_frame_bench {
namespace {

using Rt = quon::runtime::Runtime<Overlay>;
constexpr std::chrono::nanoseconds kTick{16'666'667};

// The soft GPU's renderer and two drawables of the panel's pixel size, taken in turn.
struct Drawing {
  quon::render::Gpu gpu;
  quon::render::Renderer renderer;
  std::array<quon::render::Offscreen, 2> drawables;
  size_t next = 0;
};

std::optional<Drawing> make_drawing(uint32_t width, uint32_t height) {
  auto gpu = quon::render::Gpu::try_for(quon::render::generic_instance(), nullptr, 0, 0, true);
  if (!gpu) return std::nullopt;
  constexpr auto format = quon::gpu::TextureFormat::Rgba8Unorm;
  auto renderer = quon::render::Renderer::create(gpu->device, format);
  auto a = quon::render::Offscreen::with_format(gpu->device, width, height, format);
  auto b = quon::render::Offscreen::with_format(gpu->device, width, height, format);
  if (!renderer || !a || !b) return std::nullopt;
  return Drawing{std::move(*gpu), std::move(*renderer), {std::move(*a), std::move(*b)}};
}

// The last turn's frame into the next drawable, submitted and waited for.
bool draw(Drawing& d, Rt& rt, uint32_t width, uint32_t height) {
  quon::render::Offscreen& into = d.drawables[d.next];
  d.next = (d.next + 1) % d.drawables.size();
  auto encoder = d.gpu.device.create_command_encoder({"frame"});
  if (!encoder) return false;
  quon::window::PresentFrame frame =
      quon::window::frame_of(d.gpu.device, d.gpu.queue, d.renderer, rt, into.view,
                             quon::gpu::TextureFormat::Rgba8Unorm, width, height);
  frame.kept = &into.texture;
  if (!quon::window::encode(frame, *encoder)) return false;
  if (!d.renderer.submit(d.gpu.queue, *encoder)) return false;
  (void)d.gpu.device.poll(true);
  return true;
}

enum class Span : uint8_t { Recording, Entrance };

// Frames of the pill's entrance (its first kEnterSeconds) start again every this many ticks.
constexpr int kEntranceTicks = int(kEnterSeconds * 60);

void run_frames(benchmark::State& st, bool cold, bool drawn, Span span = Span::Recording) {
  auto clock = std::make_shared<base::testing::ManualClock>();
  Overlay overlay(clock);
  overlay.hud.sync(true, false, true, overlay.seconds());
  overlay.hud.set_level(0.4f);
  auto fonts = std::make_unique<quon::text::TextSystem>(
      std::span<const quon::text::FontFile>{}, "Inter", "Inter",
      quon::text::TextSystemOptions{.system_fallback = false});
  constexpr float kScale = 2.0f;
  Rt rt(
      std::move(fonts), std::move(overlay),
      [](const Overlay& o, quon::runtime::Cx&) { return overlay_view(o); }, true, kWidth, kHeight,
      kScale);
  rt.poll = [](Overlay& o, quon::element::Tx& tx, double) { return overlay_poll(o, tx); };
  const auto width = uint32_t(kWidth * kScale), height = uint32_t(kHeight * kScale);
  std::optional<Drawing> drawing;
  if (drawn) {
    drawing = make_drawing(width, height);
    if (!drawing) {
      st.SkipWithError("no soft GPU");
      return;
    }
  }
  // Past the pill's entrance, into the steady recording.
  for (int i = 0; i < 60; ++i) {
    clock->advance(kTick);
    quon::runtime::frame::run(rt, 0, i == 0 ? 0.0 : 1.0 / 60);
    if (drawing && !draw(*drawing, rt, width, height)) {
      st.SkipWithError("the soft GPU refused a frame");
      return;
    }
  }
  std::vector<char> sweep(cold ? size_t{8} << 20 : 0);
  const quon::render::KeptFigures before =
      drawing ? drawing->renderer.kept_figures() : quon::render::KeptFigures{};
  int tick = 0;
  for (auto _ : st) {
    if (span == Span::Entrance && tick++ % kEntranceTicks == 0) {
      // The recording stops and starts again: the leaving pill enters from the start.
      HudState& hud = rt.state.hud;
      hud.sync(false, false, true, rt.state.seconds());
      hud.sync(true, false, true, rt.state.seconds());
      hud.set_level(0.4f);
    }
    if (cold) {
      st.PauseTiming();
      for (size_t i = 0; i < sweep.size(); i += 64)
        ++sweep[i];
      st.ResumeTiming();
    }
    clock->advance(kTick);
    quon::runtime::frame::run(rt, 0, 1.0 / 60);
    if (drawing) (void)draw(*drawing, rt, width, height);
  }
  // The share of frames drawn over the pill's kept pixels.
  if (drawing && st.iterations() > 0)
    st.counters["underlaid"] =
        double(drawing->renderer.kept_figures().underlays_used - before.underlays_used) /
        double(st.iterations());
}

void BM_HudFrameWhileRecording(benchmark::State& st) {
  run_frames(st, false, false);
}
BENCHMARK(BM_HudFrameWhileRecording)->Unit(benchmark::kMicrosecond);

void BM_HudFrameWhileRecordingCold(benchmark::State& st) {
  run_frames(st, true, false);
}
BENCHMARK(BM_HudFrameWhileRecordingCold)->Unit(benchmark::kMicrosecond);

void BM_HudFrameDrawnWhileRecording(benchmark::State& st) {
  run_frames(st, false, true);
}
BENCHMARK(BM_HudFrameDrawnWhileRecording)->Unit(benchmark::kMicrosecond);

void BM_HudFrameDrawnWhileRecordingCold(benchmark::State& st) {
  run_frames(st, true, true);
}
BENCHMARK(BM_HudFrameDrawnWhileRecordingCold)->Unit(benchmark::kMicrosecond);

// The pill's entrance, scaled and faded in: each of its frames is drawn whole.
void BM_HudEntranceDrawn(benchmark::State& st) {
  run_frames(st, false, true, Span::Entrance);
}
BENCHMARK(BM_HudEntranceDrawn)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace hud_frame_bench
}  // namespace vorlane::hud
