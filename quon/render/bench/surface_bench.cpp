// A 1920 x 1080 NV12 video frame (BT.709, video range) drawn full-screen through the renderer
// on the soft GPU, a new frame imported each time or the same frame again (a steady picture,
// whose import is reused); with every core and with one. The peer is a
// plain loop converting the same frame to RGBA8 on one core with the same arithmetic (matrix,
// range, sRGB transfer there and back), the work a straightforward CPU path would do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "quon/gpu/builtin.h"
#include "quon/media/native_surface.h"
#include "quon/render/offscreen.h"
#include "quon/render/renderer.h"
#include "quon/text/atlas.h"

namespace quon::render::surface_bench {
namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

// Two frames of smooth gradients with some texture, so that neither is constant.
std::shared_ptr<const media::SurfaceFrame> video_frame(uint32_t seed) {
  auto f = std::make_shared<media::SurfaceFrame>();
  std::vector<uint8_t> luma(size_t{kWidth} * kHeight), chroma(size_t{kWidth} * kHeight / 2);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x)
      luma[size_t{y} * kWidth + x] = uint8_t(16 + (x / 9 + y / 5 + seed + (x * y) % 7) % 220);
  for (size_t i = 0; i < chroma.size(); ++i)
    chroma[i] = uint8_t(16 + (i / 13 + seed * 3) % 225);
  f->pixels = media::CpuPlanes{std::move(luma), std::move(chroma)};
  f->width = kWidth;
  f->height = kHeight;
  f->layout = media::PixelFormatKind::Nv12Video;
  f->bt709_matrix = true;
  return f;
}

struct Bench {
  explicit Bench(unsigned threads) : instance(gpu::builtin::create_instance({threads})) {
    auto adapter = instance.request_adapter();
    auto pair = adapter->request_device();
    device = pair->first;
    queue = pair->second;
    renderer.emplace(std::move(*Renderer::create(device, gpu::TextureFormat::Rgba8UnormSrgb)));
    target.emplace(
        *Offscreen::with_format(device, kWidth, kHeight, gpu::TextureFormat::Rgba8UnormSrgb));
    surface = std::make_shared<media::NativeSurfaceState>();
    frames = {video_frame(0), video_frame(1)};
  }
  void frame(size_t i, bool steady = false) {
    surface->publish(frames[steady ? 0 : i % 2]);
    SurfaceDraw d;
    d.rect = {0, 0, float(kWidth), float(kHeight)};
    d.surface = surface;
    const SurfaceDraw draws[] = {d};
    renderer->prepare_surfaces(device, queue, draws, kWidth, kHeight);
    renderer->prepare(device, queue, atlas, {}, kWidth, kHeight);
    auto encoder = device.create_command_encoder({"frame"});
    (void)renderer->draw(*encoder, target->view, gpu::TextureFormat::Rgba8UnormSrgb,
                         gpu::Color{0, 0, 0, 1});
    (void)renderer->submit(queue, *encoder);
    device.poll(true);
  }
  gpu::Instance instance;
  gpu::Device device;
  gpu::Queue queue;
  std::optional<Renderer> renderer;
  std::optional<Offscreen> target;
  text::Atlas atlas;
  std::shared_ptr<media::NativeSurfaceState> surface;
  std::vector<std::shared_ptr<const media::SurfaceFrame>> frames;
};

// Rasterizer threads: 0 is one per core.
void BM_Nv12Frame1080p(benchmark::State& state) {
  Bench b(unsigned(state.range(0)));
  size_t i = 0;
  for (auto _ : state)
    b.frame(i++);
}
BENCHMARK(BM_Nv12Frame1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SteadyNv12Frame1080p(benchmark::State& state) {
  Bench b(unsigned(state.range(0)));
  size_t i = 0;
  for (auto _ : state)
    b.frame(i++, true);
}
BENCHMARK(BM_SteadyNv12Frame1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

float srgb_to_linear(float x) {
  return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}
float linear_to_srgb(float x) {
  return x <= 0.0031308f ? x * 12.92f : 1.055f * std::pow(x, 1 / 2.4f) - 0.055f;
}

void BM_PlainConversionPeer(benchmark::State& state) {
  const auto frame = video_frame(0);
  const auto& planes = std::get<media::CpuPlanes>(frame->pixels);
  std::vector<uint8_t> rgba(size_t{kWidth} * kHeight * 4);
  const float kr = 0.2126f, kb = 0.0722f;
  for (auto _ : state) {
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        const float l = (planes.plane0[size_t{y} * kWidth + x] / 255.0f - 16.0f / 255) * 255 / 219;
        const size_t c = size_t{y / 2} * kWidth + (x / 2) * 2;
        const float cb = (planes.plane1[c] / 255.0f - 128.0f / 255) * 255 / 224;
        const float cr = (planes.plane1[c + 1] / 255.0f - 128.0f / 255) * 255 / 224;
        const float r = l + 2 * (1 - kr) * cr, b = l + 2 * (1 - kb) * cb;
        const float g = (l - kr * r - kb * b) / (1 - kr - kb);
        uint8_t* out = &rgba[(size_t{y} * kWidth + x) * 4];
        const float v[3] = {r, g, b};
        for (int k = 0; k < 3; ++k) {
          const float lin = srgb_to_linear(std::clamp(v[k], 0.0f, 1.0f));
          out[k] = uint8_t(std::lround(linear_to_srgb(lin) * 255));
        }
        out[3] = 255;
      }
    benchmark::DoNotOptimize(rgba.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainConversionPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quon::render::surface_bench
