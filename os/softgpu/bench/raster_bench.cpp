// The rasterizer alone on a 1920 x 1080 target: 4,000 premultiplied quads of mixed sizes with a
// fragment stage (box coverage from flat varyings, or a colour interpolated from the corners),
// called per fragment or per span, into the window's 8-bit sRGB format, 8-bit linear and
// half-float targets. The label ends in an FNV-1a hash of the target's bytes, which tells
// whether two builds draw the same image.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "os/softgpu/render.h"

namespace os::softgpu {
namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080, kQuads = 4000;

const Format kFormats[] = {Format::Bgra8UnormSrgb, Format::Rgba8Unorm, Format::Rgba16Float};

struct Scene {
  std::shared_ptr<Texture> target;
  RenderPass pass;
  double fragments = 0;

  Scene(Format format, bool smooth, bool span) {
    target = std::make_shared<Texture>(format, Extent3d{kWidth, kHeight, 1}, 1);
    auto pipeline = std::make_shared<RenderPipelineState>();
    // Per vertex: x, y in pixels, a premultiplied colour and the quad's rectangle.
    pipeline->buffers = {{40,
                          StepMode::Vertex,
                          {{VertexFormat::Float32x2, 0, 0},
                           {VertexFormat::Float32x4, 8, 1},
                           {VertexFormat::Float32x4, 24, 2}}}};
    pipeline->vertex.varying_count = 8;
    pipeline->vertex.flat_mask = smooth ? 0xf0 : 0xff;
    pipeline->vertex.run = [](const Bindings&, const VertexInput& in, VertexOutput& out) {
      Vec4 p = in.f(0), c = in.f(1), r = in.f(2);
      out.position = {p.x / kWidth * 2 - 1, 1 - p.y / kHeight * 2, 0, 1};
      for (int i = 0; i < 4; ++i) {
        out.varyings[i] = c[i];
        out.varyings[4 + i] = r[i];
      }
    };
    static constexpr auto shade = [](Vec4 position, const float* v) {
      float hx = v[6] * 0.5f, hy = v[7] * 0.5f;
      float qx = std::fabs(position.x - v[4] - hx) - hx;
      float qy = std::fabs(position.y - v[5] - hy) - hy;
      float coverage = std::clamp(0.5f - std::max(qx, qy), 0.0f, 1.0f);
      return Vec4{v[0], v[1], v[2], v[3]} * coverage;
    };
    pipeline->fragment =
        FragmentEntry{[](const Bindings&, const FragmentInput& in, FragmentOutput& out) {
          out.color[0] = shade(in.position, in.varyings);
          return true;
        }};
    if (span) {
      pipeline->fragment->span = [](const Bindings&, const FragmentSpan& s, FragmentOutput* out,
                                    bool* keep) {
        for (uint32_t j = 0; j < s.count; ++j) {
          out[j].color[0] = shade(s.position[j], s.varyings + j * s.stride);
          keep[j] = true;
        }
      };
    }
    pipeline->targets = {{format, kPremultipliedOver, kWriteAll}};

    std::vector<float> vertices;
    uint32_t seed = 1;
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (uint32_t i = 0; i < kQuads; ++i) {
      uint32_t kind = next() % 100;
      float size = kind < 70 ? 4 + next() % 28 : kind < 97 ? 32 + next() % 160 : 200 + next() % 400;
      float w = size, h = size * (0.5f + (next() % 100) / 100.0f);
      float x = float(next() % kWidth) - w / 2, y = float(next() % kHeight) - h / 2;
      float corners[4][2] = {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}};
      float colour[4][4];
      for (auto& c : colour) {
        float a = 0.25f + (next() % 75) / 100.0f;
        c[0] = a * (next() % 256) / 255.0f;
        c[1] = a * (next() % 256) / 255.0f;
        c[2] = a * (next() % 256) / 255.0f;
        c[3] = a;
      }
      for (int k : {0, 1, 2, 2, 1, 3}) {
        vertices.insert(vertices.end(), {corners[k][0], corners[k][1]});
        vertices.insert(vertices.end(), colour[k], colour[k] + 4);
        vertices.insert(vertices.end(), {x, y, w, h});
      }
      float x0 = std::max(x, 0.0f), x1 = std::min(x + w, float(kWidth));
      float y0 = std::max(y, 0.0f), y1 = std::min(y + h, float(kHeight));
      if (x1 > x0 && y1 > y0) fragments += double(x1 - x0) * (y1 - y0);
    }
    auto vb = std::make_shared<Buffer>(vertices.size() * 4);
    std::memcpy(vb->bytes().data(), vertices.data(), vb->size());
    auto state = std::make_shared<DrawState>();
    state->pipeline = pipeline;
    state->vertex_buffers = {{vb, 0, vb->size()}};
    state->viewport = {0, 0, float(kWidth), float(kHeight), 0, 1};
    state->scissor = {0, 0, kWidth, kHeight};
    pass.attachments = {
        {View{target, format}, LoadOp::Clear, StoreOp::Store, {0.1f, 0.1f, 0.1f, 1}}};
    pass.draws = {{state, false, static_cast<uint32_t>(vertices.size() / 10)}};
  }
};

uint32_t image_hash(const Texture& t) {
  const std::byte* p = t.texel(0, 0, 0, 0);
  const size_t n = t.row_pitch(0) * t.size().height;
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i)
    h = (h ^ std::to_integer<uint32_t>(p[i])) * 16777619u;
  return h;
}

// Arguments: the target format (an index into kFormats), flat (0) or smooth (1) colour, the
// stage per fragment (0) or per span (1), threads.
void BM_PerFragmentQuads(benchmark::State& state) {
  Format format = kFormats[state.range(0)];
  bool smooth = state.range(1) != 0;
  bool span = state.range(2) != 0;
  unsigned threads = static_cast<unsigned>(state.range(3));
  static std::map<unsigned, std::unique_ptr<WorkerPool>> pools;
  auto& pool = pools[threads];
  if (!pool) pool = std::make_unique<WorkerPool>(threads);
  Scene scene(format, smooth, span);
  for (auto _ : state)
    run_render_pass(scene.pass, *pool);
  char hash[16];
  std::snprintf(hash, sizeof hash, " %08x", image_hash(*scene.target));
  state.SetLabel(std::string(format_name(format)) + (smooth ? " smooth" : " flat") +
                 (span ? " span" : "") + hash);
  state.counters["fragments_per_s_per_core"] =
      benchmark::Counter(scene.fragments / threads, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_PerFragmentQuads)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace os::softgpu
