// 10,000 alpha-blended instanced quads of mixed sizes on a 1920x1080 target through the
// built-in backend, on one thread and on every core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "os/softgpu/shader.h"
#include "quon/gpu/bench/quads_scene.h"
#include "quon/gpu/builtin.h"

namespace quon::gpu {
namespace {
namespace sg = os::softgpu;

const char* const kWgsl = R"(
@group(0) @binding(0) var<uniform> viewport: vec4<f32>;
struct VsOut {
  @builtin(position) position: vec4<f32>,
  @location(0) @interpolate(flat) color: vec4<f32>,
  @location(1) @interpolate(flat) rect: vec4<f32>,
};
@vertex fn vs(@builtin(vertex_index) v: u32, @location(0) rect: vec4<f32>,
              @location(1) color: vec4<f32>) -> VsOut {
  let p = rect.xy + vec2(f32(v & 1u), f32(v >> 1u)) * rect.zw;
  var out: VsOut;
  out.position = vec4(p.x / viewport.x * 2.0 - 1.0, 1.0 - p.y / viewport.y * 2.0, 0.0, 1.0);
  out.color = color;
  out.rect = rect;
  return out;
}
// Box coverage with a one-pixel ramp at the edges.
@fragment fn fs(in: VsOut) -> @location(0) vec4<f32> {
  let half = in.rect.zw * 0.5;
  let q = abs(in.position.xy - in.rect.xy - half) - half;
  return in.color * clamp(0.5 - max(q.x, q.y), 0.0, 1.0);
}
)";

void register_ports() {
  sg::register_entry(
      kWgsl, "vs",
      sg::VertexEntry{[](const sg::Bindings& b, const sg::VertexInput& in, sg::VertexOutput& out) {
                        sg::Vec4 vp = b.uniform<sg::Vec4>(0, 0), rect = in.f(0), color = in.f(1);
                        float x = rect.x + float(in.vertex_index & 1u) * rect.z;
                        float y = rect.y + float(in.vertex_index >> 1u) * rect.w;
                        out.position = {x / vp.x * 2 - 1, 1 - y / vp.y * 2, 0, 1};
                        for (int c = 0; c < 4; ++c) {
                          out.varyings[c] = color[c];
                          out.varyings[4 + c] = rect[c];
                        }
                      },
                      8, 0xff});
  sg::register_entry(kWgsl, "fs",
                     sg::FragmentEntry{[](const sg::Bindings&, const sg::FragmentInput& in,
                                          sg::FragmentOutput& out) {
                       const float* v = in.varyings;
                       float hx = v[6] * 0.5f, hy = v[7] * 0.5f;
                       float qx = std::fabs(in.position.x - v[4] - hx) - hx;
                       float qy = std::fabs(in.position.y - v[5] - hy) - hy;
                       float coverage = std::clamp(0.5f - std::max(qx, qy), 0.0f, 1.0f);
                       out.color[0] = sg::Vec4{v[0], v[1], v[2], v[3]} * coverage;
                       return true;
                     }});
}

struct Frame {
  Device device;
  Queue queue;
  Texture target;
  RenderPipeline pipeline;
  Buffer instances;
  BindGroup globals;

  explicit Frame(unsigned threads) {
    register_ports();
    auto instance = builtin::create_instance({threads});
    auto pair = *instance.request_adapter()->request_device();
    device = pair.first;
    queue = pair.second;
    const TextureFormat format = TextureFormat::Bgra8UnormSrgb;
    target = *device.create_texture({"frame",
                                     {bench::kWidth, bench::kHeight, 1},
                                     1,
                                     1,
                                     format,
                                     TextureUsage::RenderAttachment,
                                     {}});
    auto module = *device.create_shader_module({"quads", kWgsl});
    RenderPipelineDescriptor d;
    d.label = "quads";
    d.vertex = {module,
                "vs",
                {},
                {{32,
                  VertexStepMode::Instance,
                  {{VertexFormat::Float32x4, 0, 0}, {VertexFormat::Float32x4, 16, 1}}}}};
    d.primitive.topology = PrimitiveTopology::TriangleStrip;
    d.fragment = FragmentState{module, "fs", {}, {{format, kPremultipliedOver, kColorWriteAll}}};
    pipeline = *device.create_render_pipeline(d);
    auto quads = bench::quads();
    instances = *device.create_buffer({"instances", quads.size() * sizeof(bench::Quad),
                                       BufferUsage::Vertex | BufferUsage::CopyDst, false});
    queue.write_buffer(instances, 0, std::as_bytes(std::span(quads)));
    float vp[4] = {float(bench::kWidth), float(bench::kHeight), 0, 0};
    auto uniforms =
        *device.create_buffer({"globals", 16, BufferUsage::Uniform | BufferUsage::CopyDst, false});
    queue.write_buffer(uniforms, 0, std::as_bytes(std::span(vp)));
    globals = *device.create_bind_group(
        {"globals", *pipeline.get_bind_group_layout(0), {{0, BufferBinding{uniforms, 0, {}}}}});
  }

  void draw() {
    auto encoder = *device.create_command_encoder({"frame"});
    {
      auto pass = encoder.begin_render_pass(
          {"frame",
           {{*target.create_view(), {}, LoadOp::Clear, StoreOp::Store, {0.1f, 0.1f, 0.1f, 1}}},
           {}});
      pass.set_pipeline(pipeline);
      pass.set_bind_group(0, globals);
      pass.set_vertex_buffer(0, instances);
      pass.draw(4, bench::kQuads);
    }
    CommandBuffer buffers[] = {*encoder.finish()};
    (void)queue.submit(buffers);
    device.poll(true);
  }
};

void BM_InstancedQuads1080p(benchmark::State& state) {
  unsigned threads = static_cast<unsigned>(state.range(0));
  static std::map<unsigned, std::unique_ptr<Frame>> frames;
  auto& frame = frames[threads];
  if (!frame) frame = std::make_unique<Frame>(threads);
  for (auto _ : state)
    frame->draw();
  double fragments = bench::fragments();
  state.counters["threads"] = threads;
  state.counters["fragments_per_s_per_core"] =
      benchmark::Counter(fragments / threads, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_InstancedQuads1080p)
    ->Apply(bench::thread_counts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

bench::Side bench::soft_gpu_frame(unsigned threads) {
  auto frame = std::make_shared<Frame>(threads);
  return {[frame] { frame->draw(); },
          [frame] {
            // The target is BGRA.
            const auto texels = builtin::texels(frame->target);
            std::vector<uint8_t> rgba(texels.size());
            for (size_t i = 0; i + 3 < texels.size(); i += 4) {
              rgba[i] = std::to_integer<uint8_t>(texels[i + 2]);
              rgba[i + 1] = std::to_integer<uint8_t>(texels[i + 1]);
              rgba[i + 2] = std::to_integer<uint8_t>(texels[i]);
              rgba[i + 3] = std::to_integer<uint8_t>(texels[i + 3]);
            }
            return rgba;
          }};
}

}  // namespace quon::gpu
