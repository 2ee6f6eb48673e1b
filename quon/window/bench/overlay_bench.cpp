// One paced frame of a heads-up overlay at rest (a 200 x 120 pt pill with seven level bars at
// scale 2), against its peer in the same run: the frame that moves only the motion clock and
// keeps the last paint list, and the one that runs the runtime's turn. Each comes alone (the
// runtime's step) and with the paint list drawn into an offscreen target on the soft GPU.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "quon/render/device_choice.h"
#include "quon/render/offscreen.h"
#include "quon/render/renderer.h"
#include "quon/runtime/runtime.h"
#include "quon/window/overlay/host.h"
#include "quon/window/present.h"

namespace quon::window::overlay {
namespace {

struct Hud {
  int level = 7;
};

El hud_view(const Hud& h, runtime::Cx&) {
  El row = el::row().key("bars").gap(6).h_full().px(24);
  for (int i = 0; i < h.level; ++i)
    row = std::move(row).child(el::col()
                                   .key("bar" + std::to_string(i))
                                   .w(8)
                                   .h(float(16 + 6 * i))
                                   .rounded(3)
                                   .bg(Color{0.35f, 0.75f, 1.0f, 1}));
  return el::col()
      .key("pill")
      .w_full()
      .h_full()
      .rounded(60)
      .bg(Color{0.08f, 0.09f, 0.12f, 0.85f})
      .child(std::move(row));
}

constexpr float kWidth = 200, kHeight = 120, kScale = 2;

// The overlay's record and its runtime as the overlay's host makes it, after its first frame,
// at rest.
struct Resting {
  std::unique_ptr<runtime::Runtime<Hud>> record;
  std::unique_ptr<CoreRuntime> rt;
};

Resting resting_runtime() {
  auto text =
      std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter",
                                         text::TextSystemOptions{.system_fallback = false});
  Resting r;
  r.record = std::make_unique<runtime::Runtime<Hud>>(std::move(text), Hud{}, hud_view, true, kWidth,
                                                     kHeight, kScale);
  r.rt = std::make_unique<CoreRuntime>(*r.record, overlay_options(false));
  r.rt->set_viewport(kWidth, kHeight, kScale);
  r.rt->window().visible = true;
  r.rt->frame(0.0);
  r.rt->frame(1.0 / 60);
  return r;
}

// The soft GPU's renderer and an offscreen target of the overlay's pixel size.
struct Drawing {
  render::Gpu gpu;
  render::Renderer renderer;
  render::Offscreen target;
};

std::optional<Drawing> make_drawing() {
  auto gpu = render::Gpu::try_for(render::generic_instance(), nullptr, 0, 0, true);
  if (!gpu) return std::nullopt;
  constexpr auto format = gpu::TextureFormat::Rgba8Unorm;
  auto renderer = render::Renderer::create(gpu->device, format);
  auto target = render::Offscreen::with_format(gpu->device, uint32_t(kWidth * kScale),
                                               uint32_t(kHeight * kScale), format);
  if (!renderer || !target) return std::nullopt;
  return Drawing{std::move(*gpu), std::move(*renderer), std::move(*target)};
}

void draw(Drawing& d, HostRuntime& rt) {
  auto encoder = d.gpu.device.create_command_encoder({"frame"});
  const PresentFrame frame{.device = d.gpu.device,
                           .queue = d.gpu.queue,
                           .renderer = d.renderer,
                           .view = d.target.view,
                           .format = gpu::TextureFormat::Rgba8Unorm,
                           .width = uint32_t(kWidth * kScale),
                           .height = uint32_t(kHeight * kScale),
                           .glyphs = rt.glyphs(),
                           .images = rt.images(),
                           .paint = rt.paint_list(),
                           .clear = rt.clear_color()};
  (void)encode(frame, *encoder);
  auto commands = encoder->finish();
  const gpu::CommandBuffer buffers[] = {std::move(*commands)};
  (void)d.gpu.queue.submit(buffers);
  (void)d.gpu.device.poll(true);
}

// Argument 0: the runtime's step alone; 1: with the frame drawn.
void frames(benchmark::State& state, bool motion_only) {
  Resting resting = resting_runtime();
  CoreRuntime* rt = resting.rt.get();
  if (!rt->quiet()) {
    state.SkipWithError("the runtime did not come to rest");
    return;
  }
  std::optional<Drawing> drawing;
  if (state.range(0) == 1) {
    drawing = make_drawing();
    if (!drawing) {
      state.SkipWithError("no soft GPU");
      return;
    }
  }
  double t = 1.0 / 60;
  for (auto _ : state) {
    t += 1.0 / 60;
    if (motion_only)
      rt->advance_motion(t, 1.0 / 120);
    else
      rt->frame(t);
    if (drawing) draw(*drawing, *rt);
    benchmark::DoNotOptimize(rt->paint_list().data());
  }
}

void BM_OverlayFrameMotionOnly(benchmark::State& state) {
  frames(state, true);
}
void BM_OverlayFrameFullTurn(benchmark::State& state) {
  frames(state, false);
}
BENCHMARK(BM_OverlayFrameMotionOnly)->Arg(0)->Arg(1);
BENCHMARK(BM_OverlayFrameFullTurn)->Arg(0)->Arg(1);

}  // namespace
}  // namespace quon::window::overlay
