// The raster grid of a 2,000-record paint list at 1024 × 768 points, scale 2, beside the
// renderer drawing the same list on the soft GPU (the raster must stay a small share of a
// frame), and series events over 600 frames of 5,000 cells.
#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <vector>

#include "quon/gpu/builtin.h"
#include "quon/motion_gate/check/raster.h"
#include "quon/motion_gate/check/series.h"
#include "quon/render/offscreen.h"
#include "quon/render/renderer.h"

namespace quon::motion_gate::check {
namespace {

using display::Instance;

constexpr float kWidth = 1024, kHeight = 768, kScale = 2;

// Groups of ten in a layer each: shadows, bordered cards, glyphs and strokes; 2,000 records.
std::vector<Instance> frame_list() {
  std::mt19937 rng(2000);
  std::uniform_real_distribution<float> u(0, 1);
  auto base = [](float kind) {
    Instance r;
    r.params = {0, kind, 0, 1};
    r.clip = display::kNoClip;
    return r;
  };
  std::vector<Instance> out;
  while (out.size() < 2000) {
    const float x = u(rng) * kWidth * kScale, y = u(rng) * kHeight * kScale;
    const float w = 40 + u(rng) * 400, h = 20 + u(rng) * 200;
    const size_t kind = out.size() % 10;
    if (kind == 0) {
      out.push_back(Instance::begin_layer({x, y, w, h}, {x, y, x + w, y + h}, {.opacity = 0.7f}));
    } else if (kind == 9) {
      out.push_back(Instance::end_layer_record());
    } else if (kind < 3) {
      Instance s = base(1);
      s.rect = {x, y + 8, w, h};
      s.radii = {12, 0, 0, 0};
      s.fill = {0, 0, 0, 0.25f};
      s.params[2] = 12;
      out.push_back(s);
    } else if (kind < 6) {
      Instance r = base(0);
      r.rect = {x, y, w, h};
      r.radii = {8, 8, 8, 8};
      r.fill = {u(rng), u(rng), u(rng), 1};
      r.border = {0.2f, 0.2f, 0.2f, 1};
      r.params[0] = 1;
      out.push_back(r);
    } else if (kind < 8) {
      Instance g = base(2);
      g.rect = {x, y, 18, 32};
      g.fill = {0.1f, 0.1f, 0.1f, 1};
      g.params = {0, 2, 1, 1};
      out.push_back(g);
    } else {
      Instance s = base(5);
      s.radii = {x, y, x + w, y + h};
      s.rect = {x - 2, y - 2, w + 4, h + 4};
      s.fill = {0.3f, 0.5f, 0.9f, 1};
      s.params[0] = 2;
      out.push_back(s);
    }
  }
  return out;
}

void BM_RasterizeWith(benchmark::State& state) {
  const auto list = frame_list();
  for (auto _ : state)
    benchmark::DoNotOptimize(raster::rasterize_with(list, {}, kWidth, kHeight, kScale));
  state.counters["records"] = double(list.size());
}
BENCHMARK(BM_RasterizeWith)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The peer: the renderer drawing the same list into a 2048 × 1536 target on the soft GPU.
void BM_SoftGpuFrame(benchmark::State& state) {
  const uint32_t w = uint32_t(kWidth * kScale), h = uint32_t(kHeight * kScale);
  gpu::Instance instance = gpu::builtin::create_instance({0});
  auto pair = instance.request_adapter()->request_device();
  gpu::Device device = pair->first;
  gpu::Queue queue = pair->second;
  render::Renderer renderer =
      std::move(*render::Renderer::create(device, gpu::TextureFormat::Bgra8UnormSrgb));
  render::Offscreen target =
      *render::Offscreen::with_format(device, w, h, gpu::TextureFormat::Bgra8UnormSrgb);
  text::Atlas atlas;
  auto list = frame_list();
  float tint = 0;
  for (auto _ : state) {
    // Every frame changes, as every rasterised frame has.
    tint = tint > 0.5f ? 0 : tint + 0.001f;
    for (auto& r : list)
      r.fill[0] = tint * r.fill[3];
    renderer.prepare(device, queue, atlas, list, w, h);
    auto encoder = device.create_command_encoder({"frame"});
    (void)renderer.draw(*encoder, target.view, gpu::TextureFormat::Bgra8UnormSrgb,
                        gpu::Color{0.9f, 0.9f, 0.92f, 1});
    gpu::CommandBuffer buffers[] = {*encoder->finish()};
    (void)queue.submit(buffers);
    device.poll(true);
  }
  state.counters["records"] = double(list.size());
}
BENCHMARK(BM_SoftGpuFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 5,000 cells of 600 frames: still mostly, with steps, flashes and slow glides.
void BM_SeriesEvents(benchmark::State& state) {
  constexpr size_t kCells = 5000, kFrames = 600;
  std::mt19937 rng(600);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<std::vector<std::optional<paint::PaintVec>>> cells(kCells);
  for (auto& s : cells) {
    paint::PaintVec v{u(rng) * 8, u(rng), u(rng), 0, 0, 0};
    for (size_t f = 0; f < kFrames; ++f) {
      const float pick = u(rng);
      if (pick < 0.01f)
        v[0] += 3;  // a step
      else if (pick < 0.2f)
        v[1] += 0.05f;  // a glide
      paint::PaintVec shown = v;
      if (pick > 0.995f) shown[2] += 4;  // a one-frame flash
      s.push_back(shown);
    }
  }
  const series::Settings settings{
      .min_rest = 2, .twice_window = 15, .flash_window = 24, .snap = 1, .flash = 1, .rest = 0.06f};
  const series::Weight one = [](uint64_t) { return 1.0f; };
  size_t found = 0;
  for (auto _ : state) {
    for (const auto& s : cells)
      found += series::events(s, settings, one).size();
  }
  benchmark::DoNotOptimize(found);
  state.counters["cells"] = double(kCells);
}
BENCHMARK(BM_SeriesEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quon::motion_gate::check
