// A text-heavy 1920 x 1080 frame (about 5,000 records: glyphs, rounded boxes, shadows) through
// the renderer on the soft GPU with every core. Peers in the same run split the time: the same
// quads with a flat-colour fragment stage (rasterising and blending without coverage maths),
// preparation alone for a changed and an unchanged frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "os/softgpu/shader.h"
#include "quon/gpu/builtin.h"
#include "quon/render/offscreen.h"
#include "quon/render/renderer.h"

namespace quon::render {
namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

Instance base(float kind) {
  Instance r;
  r.params = {0, kind, 0, 1};
  r.clip = {-1000000, -1000000, 1000000, 1000000};
  return r;
}

// Glyph cells of 9 x 16 texels in the primary atlas page: a ring and a stem, antialiased.
void fill_atlas(text::Atlas& atlas) {
  auto& page = atlas.primary;
  page.pixels.assign(size_t{text::Atlas::kWidth} * 2048, 0);
  for (uint32_t g = 0; g < 96; ++g) {
    uint32_t ox = (g % 64) * 10, oy = (g / 64) * 18;
    for (uint32_t y = 0; y < 16; ++y) {
      for (uint32_t x = 0; x < 9; ++x) {
        float dx = x + 0.5f - 4.5f, dy = y + 0.5f - 9.0f - float(g % 3);
        float ring = std::fabs(std::sqrt(dx * dx + dy * dy) - 3.2f) - 0.7f;
        float stem = std::max(std::fabs(dx - 3.0f + float(g % 5)) - 0.7f, std::fabs(dy + 2) - 6);
        float c = std::clamp(0.5f - std::min(ring, stem), 0.0f, 1.0f);
        page.pixels[size_t{oy + y} * text::Atlas::kWidth + ox + x] = uint8_t(c * 255);
      }
    }
  }
  page.dirty = true;
  page.dirty_from = 0;
  page.dirty_to = 2048;
}

std::vector<Instance> text_frame() {
  std::vector<Instance> out;
  // Six cards with shadows, each holding lines of text and a few buttons.
  for (int card = 0; card < 6; ++card) {
    float cx = 40.0f + (card % 3) * 620, cy = 40.0f + (card / 3) * 520;
    Instance shadow = base(1);
    shadow.rect = {cx, cy + 8, 580, 480};
    shadow.radii = {16, 0, 0, 0};
    shadow.fill = {0, 0, 0, 0.25f};
    shadow.params[2] = 12;
    out.push_back(shadow);
    Instance panel = base(0);
    panel.rect = {cx, cy, 580, 480};
    panel.radii = {16, 16, 16, 16};
    panel.fill = {0.98f, 0.98f, 0.99f, 1};
    panel.border = {0.8f, 0.8f, 0.82f, 1};
    panel.params[0] = 1;
    out.push_back(panel);
    for (int line = 0; line < 15; ++line) {
      for (int ch = 0; ch < 60; ++ch) {
        if ((ch * 7 + line * 3) % 11 == 0) continue;  // spaces
        Instance g = base(2);
        g.rect = {cx + 20 + ch * 9.0f, cy + 20 + line * 22.0f, 9, 16};
        g.fill = {0.08f, 0.08f, 0.1f, 1};
        g.params = {0, 2, 1, 1};
        uint32_t glyph = uint32_t(ch * 13 + line * 7) % 96;
        g.uv = {float((glyph % 64) * 10), float((glyph / 64) * 18), 0, 0};
        out.push_back(g);
      }
    }
    for (int b = 0; b < 8; ++b) {
      Instance s = base(1);
      s.rect = {cx + 20 + b * 70.0f, cy + 412, 60, 32};
      s.radii = {8, 0, 0, 0};
      s.fill = {0, 0, 0, 0.2f};
      s.params[2] = 3;
      out.push_back(s);
      Instance button = base(0);
      button.rect = {cx + 20 + b * 70.0f, cy + 410, 60, 32};
      button.radii = {8, 8, 8, 8};
      button.fill = {0.1f, 0.4f, 0.9f, 1};
      out.push_back(button);
    }
  }
  return out;
}

struct Bench {
  explicit Bench(unsigned threads) : instance(gpu::builtin::create_instance({threads})) { init(); }
  gpu::Instance instance;
  gpu::Device device;
  gpu::Queue queue;
  std::optional<Renderer> renderer;
  std::optional<Offscreen> target;
  text::Atlas atlas;
  std::vector<Instance> frame = text_frame();

  void init() {
    auto pair = instance.request_adapter()->request_device();
    device = pair->first;
    queue = pair->second;
    renderer.emplace(std::move(*Renderer::create(device, gpu::TextureFormat::Bgra8UnormSrgb)));
    target.emplace(
        *Offscreen::with_format(device, kWidth, kHeight, gpu::TextureFormat::Bgra8UnormSrgb));
    fill_atlas(atlas);
  }

  void draw_and_wait() {
    auto encoder = device.create_command_encoder({"frame"});
    (void)renderer->draw(*encoder, target->view, gpu::TextureFormat::Bgra8UnormSrgb,
                         gpu::Color{0.9f, 0.9f, 0.92f, 1});
    gpu::CommandBuffer buffers[] = {*encoder->finish()};
    (void)queue.submit(buffers);
    device.poll(true);
  }
};

// With VORLANE_BENCH_FRAME set to a path, the frame is also written there as a PNG: speed work
// must leave it byte for byte as it was.
void write_frame(Bench& b) {
  const char* path = std::getenv("VORLANE_BENCH_FRAME");
  if (!path) return;
  b.renderer->prepare(b.device, b.queue, b.atlas, b.frame, kWidth, kHeight);
  b.draw_and_wait();
  auto encoder = b.device.create_command_encoder({"read back"});
  b.target->copy_to(*encoder, b.target->readback);
  gpu::CommandBuffer buffers[] = {*encoder->finish()};
  (void)b.queue.submit(buffers);
  const gpu::Buffer& readback = b.target->readback;
  readback.map_async(gpu::MapMode::Read, 0, readback.size(),
                     [](gpu::MapStatus, const std::string&) {});
  b.device.poll(true);
  auto bytes = readback.mapped_range(0, readback.size());
  std::vector<uint8_t> rgba(size_t{kWidth} * kHeight * 4);
  for (uint32_t y = 0; y < kHeight; ++y) {
    const auto* row =
        reinterpret_cast<const uint8_t*>(bytes.data()) + size_t{y} * b.target->padded_pitch;
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t* out = &rgba[(size_t{y} * kWidth + x) * 4];
      const uint8_t* in = row + size_t{x} * 4;  // BGRA
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = in[3];
    }
  }
  readback.unmap();
  (void)write_png(path, kWidth, kHeight, rgba);
}

// Rasterizer threads: 0 is one per core; 1 gives the work a frame takes on one core.
Bench& bench(unsigned threads = 0) {
  static Bench all(0);
  static Bench one(1);
  static std::once_flag written;
  std::call_once(written, [] { write_frame(all); });
  return threads == 1 ? one : all;
}

void per_record(benchmark::State& state, size_t records) {
  state.counters["records"] = double(records);
  state.counters["per_record"] =
      benchmark::Counter(double(records) * double(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every frame changes every record's colour a little: full upload, plan reused.
void BM_TextFrame(benchmark::State& state) {
  Bench& b = bench(unsigned(state.range(0)));
  const std::vector<Instance> kept = b.frame;  // the rows after this one draw the frame as made
  float tint = 0;
  for (auto _ : state) {
    tint = tint > 0.5f ? 0 : tint + 0.001f;
    for (auto& r : b.frame)
      r.fill[0] = tint * r.fill[3];
    b.renderer->prepare(b.device, b.queue, b.atlas, b.frame, kWidth, kHeight);
    b.draw_and_wait();
  }
  b.frame = kept;
  per_record(state, b.frame.size());
}
BENCHMARK(BM_TextFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame again: nothing to upload, only drawing.
void BM_TextFrameUnchanged(benchmark::State& state) {
  Bench& b = bench(unsigned(state.range(0)));
  for (auto _ : state) {
    b.renderer->prepare(b.device, b.queue, b.atlas, b.frame, kWidth, kHeight);
    b.draw_and_wait();
  }
  per_record(state, b.frame.size());
}
BENCHMARK(BM_TextFrameUnchanged)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A pointer over one button: each frame gives the first button another fill. Drawn into three
// kept targets in turn (range(0) 0), only the button's box is redrawn; the peer row (1) draws
// the same frames whole. Every core rasterises.
void BM_TextFrameOneButtonHovered(benchmark::State& state) {
  Bench& b = bench();
  const bool whole = state.range(0) == 1;
  static std::vector<Offscreen> ring;
  if (ring.empty())
    for (int i = 0; i < 3; ++i)
      ring.push_back(
          *Offscreen::with_format(b.device, kWidth, kHeight, gpu::TextureFormat::Bgra8UnormSrgb));
  size_t button = 0;
  while (button < b.frame.size() && b.frame[button].fill != std::array{0.1f, 0.4f, 0.9f, 1.0f})
    ++button;
  if (button == b.frame.size()) {
    state.SkipWithError("the frame has no button");
    return;
  }
  const std::array<float, 4> rest = b.frame[button].fill, hovered{0.2f, 0.5f, 1, 1};
  size_t frames = 0;
  uint64_t redrawn = 0;
  for (auto _ : state) {
    b.frame[button].fill = frames % 2 ? rest : hovered;
    b.renderer->prepare(b.device, b.queue, b.atlas, b.frame, kWidth, kHeight);
    auto encoder = b.device.create_command_encoder({"frame"});
    const Offscreen& target = ring[frames++ % ring.size()];
    const gpu::Color clear{0.9f, 0.9f, 0.92f, 1};
    if (whole) {
      (void)b.renderer->draw(*encoder, target.view, gpu::TextureFormat::Bgra8UnormSrgb, clear);
    } else {
      (void)b.renderer->draw_kept(*encoder, target.texture, target.view,
                                  gpu::TextureFormat::Bgra8UnormSrgb, clear);
      if (const auto region = b.renderer->kept_region())
        redrawn += uint64_t{(*region)[2]} * (*region)[3];
      else
        redrawn += uint64_t{kWidth} * kHeight;
    }
    gpu::CommandBuffer buffers[] = {*encoder->finish()};
    (void)b.queue.submit(buffers);
    b.device.poll(true);
  }
  b.frame[button].fill = rest;
  state.counters["redrawn_px"] =
      whole ? double(kWidth) * kHeight : double(redrawn) / double(std::max<size_t>(frames, 1));
}
BENCHMARK(BM_TextFrameOneButtonHovered)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Preparation alone with every record changed: the upload by difference and the belt.
void BM_PrepareOnly(benchmark::State& state) {
  Bench& b = bench();
  const std::vector<Instance> kept = b.frame;
  float tint = 0;
  for (auto _ : state) {
    tint = tint > 0.5f ? 0 : tint + 0.001f;
    for (auto& r : b.frame)
      r.fill[1] = tint * r.fill[3];
    b.renderer->prepare(b.device, b.queue, b.atlas, b.frame, kWidth, kHeight);
    state.PauseTiming();
    b.draw_and_wait();  // returns the belt's chunks
    state.ResumeTiming();
  }
  b.frame = kept;
  per_record(state, b.frame.size());
}
BENCHMARK(BM_PrepareOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The peer: the same quads (same margins) with a fragment stage that only returns the fill,
// so the difference to BM_TextFrameUnchanged is the coverage maths.
const char* const kFlatWgsl = R"(
struct Globals { viewport: vec2<f32>, pad: vec2<f32>, flags: vec4<f32>, };
@group(0) @binding(0) var<uniform> g: Globals;
struct Instance {
  @location(0) rect: vec4<f32>,
  @location(2) fill: vec4<f32>,
  @location(4) params: vec4<f32>,
};
struct VsOut {
  @builtin(position) position: vec4<f32>,
  @location(0) @interpolate(flat) fill: vec4<f32>,
};
@vertex
fn vs(@builtin(vertex_index) vi: u32, inst: Instance) -> VsOut {
  let corner = vec2<f32>(f32(vi & 1u), f32((vi >> 1u) & 1u));
  var grow = 1.0 + 2.0 * max(inst.params.z, 0.5);
  if (inst.params.y > 0.5 && inst.params.y < 1.5) { grow = 3.0 * inst.params.z + 1.0; }
  if (inst.params.y > 1.5 && inst.params.y < 2.5) { grow = 0.0; }
  let p = inst.rect.xy - vec2<f32>(grow) + corner * (inst.rect.zw + vec2<f32>(2.0 * grow));
  var out: VsOut;
  out.position = vec4<f32>(p.x / g.viewport.x * 2.0 - 1.0, 1.0 - p.y / g.viewport.y * 2.0, 0.0, 1.0);
  out.fill = inst.fill * 0.5;
  return out;
}
@fragment
fn fs(in: VsOut) -> @location(0) vec4<f32> { return in.fill; }
)";

namespace sg = os::softgpu;

void flat_vs(const sg::Bindings& b, const sg::VertexInput& in, sg::VertexOutput& out) {
  uber::Globals g = b.uniform<uber::Globals>(0, 0);
  sg::Vec4 rect = in.f(0), fill = in.f(2), params = in.f(4);
  float grow = 1.0f + 2.0f * std::max(params.z, 0.5f);
  if (params.y > 0.5f && params.y < 1.5f) grow = 3.0f * params.z + 1.0f;
  if (params.y > 1.5f && params.y < 2.5f) grow = 0.0f;
  float cx = float(in.vertex_index & 1u), cy = float((in.vertex_index >> 1u) & 1u);
  float px = rect.x - grow + cx * (rect.z + 2 * grow),
        py = rect.y - grow + cy * (rect.w + 2 * grow);
  out.position = {px / g.viewport[0] * 2 - 1, 1 - py / g.viewport[1] * 2, 0, 1};
  for (int c = 0; c < 4; ++c)
    out.varyings[c] = fill[c] * 0.5f;
}

bool flat_fs(const sg::Bindings&, const sg::FragmentInput& in, sg::FragmentOutput& out) {
  out.color[0] = {in.varyings[0], in.varyings[1], in.varyings[2], in.varyings[3]};
  return true;
}

void BM_FlatQuadsPeer(benchmark::State& state) {
  Bench& b = bench(unsigned(state.range(0)));
  static std::once_flag once;
  std::call_once(once, [] {
    sg::register_entry(kFlatWgsl, "vs", sg::VertexEntry{flat_vs, 4, 0xf});
    sg::register_entry(kFlatWgsl, "fs", sg::FragmentEntry{flat_fs});
  });
  auto module = *b.device.create_shader_module({"flat", kFlatWgsl});
  gpu::RenderPipelineDescriptor d;
  d.label = "flat";
  d.vertex = {module,
              "vs",
              {},
              {{sizeof(Instance),
                gpu::VertexStepMode::Instance,
                {{gpu::VertexFormat::Float32x4, 0, 0},
                 {gpu::VertexFormat::Float32x4, 32, 2},
                 {gpu::VertexFormat::Float32x4, 64, 4}}}}};
  d.primitive.topology = gpu::PrimitiveTopology::TriangleStrip;
  d.fragment = gpu::FragmentState{
      module, "fs", {}, {{gpu::TextureFormat::Bgra8UnormSrgb, gpu::kPremultipliedOver}}};
  auto pipeline = *b.device.create_render_pipeline(d);
  uber::Globals g{{float(kWidth), float(kHeight)}, {0, 0}, {0, 0, 0, 0}};
  auto globals = *b.device.create_buffer(
      {"globals", 32, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  b.queue.write_buffer(globals, 0, std::as_bytes(std::span(&g, 1)));
  auto instances = *b.device.create_buffer({"instances", b.frame.size() * sizeof(Instance),
                                            gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  b.queue.write_buffer(instances, 0, std::as_bytes(std::span(b.frame)));
  auto group = *b.device.create_bind_group(
      {"globals", *pipeline.get_bind_group_layout(0), {{0, gpu::BufferBinding{globals}}}});
  for (auto _ : state) {
    auto encoder = b.device.create_command_encoder({"frame"});
    {
      auto pass = encoder->begin_render_pass({"frame",
                                              {{b.target->view,
                                                {},
                                                gpu::LoadOp::Clear,
                                                gpu::StoreOp::Store,
                                                {0.9f, 0.9f, 0.92f, 1}}}});
      pass.set_pipeline(pipeline);
      pass.set_bind_group(0, group);
      pass.set_vertex_buffer(0, instances);
      pass.draw(4, uint32_t(b.frame.size()));
    }
    gpu::CommandBuffer buffers[] = {*encoder->finish()};
    (void)b.queue.submit(buffers);
    b.device.poll(true);
  }
  per_record(state, b.frame.size());
}
BENCHMARK(BM_FlatQuadsPeer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quon::render
