// The layer Gaussian: WGSL text, its C++ port for the soft GPU, and its GPU resources.
#include "quon/render/layer_blur.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "os/softgpu/sampler.h"
#include "os/softgpu/shader.h"
#include "quon/render/span_port.h"

namespace quon::render::layer_blur {

const char* const kGaussianWgsl = R"(override MODE: u32 = 0u;
override ADDITIVE: bool = false;

struct Uniforms {
  config: vec4<f32>,
  mapping: vec4<f32>,
  taps: array<vec4<f32>, 128>,
};

@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var taps_sampler: sampler;
@group(0) @binding(2) var<uniform> u: Uniforms;

@vertex
fn vs(@builtin(vertex_index) v: u32) -> @builtin(position) vec4<f32> {
  let p = vec2<f32>(f32((v << 1u) & 2u), f32(v & 2u));
  return vec4<f32>(p * 2.0 - vec2<f32>(1.0), 0.0, 1.0);
}

fn bounded(q: vec2<i32>) -> vec4<f32> {
  let size = vec2<i32>(u.config.xy);
  if (q.x < 0 || q.y < 0 || q.x >= size.x || q.y >= size.y) {
    return vec4<f32>(0.0);
  }
  let t = textureLoad(src, q, 0);
  if (ADDITIVE) {
    return clamp(t, vec4<f32>(0.0), vec4<f32>(1.0));
  }
  return t;
}

fn zero_extended(p: vec2<f32>) -> vec4<f32> {
  if (ADDITIVE) {
    let c = p - vec2<f32>(0.5);
    let b = floor(c);
    let f = c - b;
    let q = vec2<i32>(b);
    let top = mix(bounded(q), bounded(q + vec2<i32>(1, 0)), f.x);
    let bottom = mix(bounded(q + vec2<i32>(0, 1)), bounded(q + vec2<i32>(1, 1)), f.x);
    return mix(top, bottom, f.y);
  }
  let used = u.config.xy;
  let edge = clamp(p + vec2<f32>(0.5), vec2<f32>(0.0), vec2<f32>(1.0)) *
             clamp(used + vec2<f32>(0.5) - p, vec2<f32>(0.0), vec2<f32>(1.0));
  let uv = clamp(p, vec2<f32>(0.5), used - vec2<f32>(0.5)) / vec2<f32>(textureDimensions(src));
  return textureSampleLevel(src, taps_sampler, uv, 0.0) * edge.x * edge.y;
}

fn prefilter(p: vec2<f32>) -> vec4<f32> {
  let lo = (p - vec2<f32>(0.5)) * u.mapping.xy;
  let hi = (p + vec2<f32>(0.5)) * u.mapping.xy;
  var sum = vec4<f32>(0.0);
  for (var y = i32(floor(lo.y)); y < i32(ceil(hi.y)); y++) {
    let wy = min(hi.y, f32(y + 1)) - max(lo.y, f32(y));
    for (var x = i32(floor(lo.x)); x < i32(ceil(hi.x)); x++) {
      let wx = min(hi.x, f32(x + 1)) - max(lo.x, f32(x));
      sum += bounded(vec2<i32>(x, y)) * (wx * wy);
    }
  }
  return sum / (u.mapping.x * u.mapping.y);
}

@fragment
fn fs(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  let p = pos.xy;
  if (MODE == 2u) {
    return prefilter(p);
  }
  if (MODE == 3u) {
    return zero_extended(p * u.mapping.xy);
  }
  var axis = vec2<f32>(1.0, 0.0);
  if (u.config.z > 0.5) {
    axis = vec2<f32>(0.0, 1.0);
  }
  var colour = zero_extended(p) * u.taps[0].y;
  for (var i = 1; i < i32(u.config.w); i++) {
    let t = u.taps[i];
    colour += (zero_extended(p + axis * t.x) + zero_extended(p - axis * t.x)) * t.y;
  }
  return colour;
}
)";

namespace {

namespace sg = os::softgpu;

struct Uniforms {
  sg::Vec4 config;
  sg::Vec4 mapping;
  sg::Vec4 taps[128];
};

sg::Vec4 mix4(sg::Vec4 a, sg::Vec4 b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
          a.w + (b.w - a.w) * t};
}

sg::Vec4 scale4(sg::Vec4 a, float s) {
  return {a.x * s, a.y * s, a.z * s, a.w * s};
}

sg::Vec4 add4(sg::Vec4 a, sg::Vec4 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

// The stage with its uniforms, constants and bindings read once.
struct Fs {
  Uniforms u;
  uint32_t mode;
  bool additive;
  TexelPlane src;
  PlaneSampler taps;

  explicit Fs(const sg::Bindings& b)
      : u(b.uniform<Uniforms>(0, 2)),
        mode(static_cast<uint32_t>(b.constant("MODE", 0))),
        additive(b.constant("ADDITIVE", 0) != 0),
        src(b.texture(0, 0)),
        taps(b.texture(0, 0), b.sampler(0, 1)) {}

  sg::Vec4 bounded(int32_t x, int32_t y) const {
    const auto w = static_cast<int32_t>(u.config.x), h = static_cast<int32_t>(u.config.y);
    if (x < 0 || y < 0 || x >= w || y >= h) return {};
    sg::Vec4 t = src.load(x, y);
    if (additive) {
      for (int i = 0; i < 4; ++i)
        t[i] = std::clamp(t[i], 0.0f, 1.0f);
    }
    return t;
  }

  sg::Vec4 zero_extended(float px, float py) const {
    if (additive) {
      const float cx = px - 0.5f, cy = py - 0.5f;
      const float bx = std::floor(cx), by = std::floor(cy);
      const float fx = cx - bx, fy = cy - by;
      const auto qx = static_cast<int32_t>(bx), qy = static_cast<int32_t>(by);
      const sg::Vec4 top = mix4(bounded(qx, qy), bounded(qx + 1, qy), fx);
      const sg::Vec4 bottom = mix4(bounded(qx, qy + 1), bounded(qx + 1, qy + 1), fx);
      return mix4(top, bottom, fy);
    }
    const float ux = u.config.x, uy = u.config.y;
    const float ex = std::clamp(px + 0.5f, 0.0f, 1.0f) * std::clamp(ux + 0.5f - px, 0.0f, 1.0f);
    const float ey = std::clamp(py + 0.5f, 0.0f, 1.0f) * std::clamp(uy + 0.5f - py, 0.0f, 1.0f);
    const sg::Vec2 uv{std::clamp(px, 0.5f, ux - 0.5f) / float(src.width()),
                      std::clamp(py, 0.5f, uy - 0.5f) / float(src.height())};
    return scale4(scale4(taps(uv), ex), ey);
  }

  sg::Vec4 prefilter(float px, float py) const {
    const float lox = (px - 0.5f) * u.mapping.x, loy = (py - 0.5f) * u.mapping.y;
    const float hix = (px + 0.5f) * u.mapping.x, hiy = (py + 0.5f) * u.mapping.y;
    sg::Vec4 sum{};
    for (auto y = static_cast<int32_t>(std::floor(loy)); y < static_cast<int32_t>(std::ceil(hiy));
         ++y) {
      const float wy = std::min(hiy, float(y + 1)) - std::max(loy, float(y));
      for (auto x = static_cast<int32_t>(std::floor(lox)); x < static_cast<int32_t>(std::ceil(hix));
           ++x) {
        const float wx = std::min(hix, float(x + 1)) - std::max(lox, float(x));
        sum = add4(sum, scale4(bounded(x, y), wx * wy));
      }
    }
    return scale4(sum, 1 / (u.mapping.x * u.mapping.y));
  }

  bool shade(sg::Vec4 pos, const float*, sg::Vec4& out) const {
    const float px = pos.x, py = pos.y;
    if (mode == 2) {
      out = prefilter(px, py);
      return true;
    }
    if (mode == 3) {
      out = zero_extended(px * u.mapping.x, py * u.mapping.y);
      return true;
    }
    const bool vertical = u.config.z > 0.5f;
    const float ax = vertical ? 0.0f : 1.0f, ay = vertical ? 1.0f : 0.0f;
    sg::Vec4 colour = scale4(zero_extended(px, py), u.taps[0].y);
    const auto count = static_cast<int32_t>(u.config.w);
    for (int32_t i = 1; i < count && i < 128; ++i) {
      const sg::Vec4 t = u.taps[i];
      const sg::Vec4 pair = add4(zero_extended(px + ax * t.x, py + ay * t.x),
                                 zero_extended(px - ax * t.x, py - ay * t.x));
      colour = add4(colour, scale4(pair, t.y));
    }
    out = colour;
    return true;
  }
};

void vs(const sg::Bindings&, const sg::VertexInput& in, sg::VertexOutput& out) {
  const uint32_t v = in.vertex_index;
  const float px = float((v << 1) & 2u), py = float(v & 2u);
  out.position = {px * 2 - 1, py * 2 - 1, 0, 1};
}

}  // namespace

void register_ports() {
  static std::once_flag once;
  std::call_once(once, [] {
    sg::register_entry(kGaussianWgsl, "vs", sg::VertexEntry{vs, 0, 0});
    sg::register_entry(kGaussianWgsl, "fs", fragment_entry<Fs>());
  });
}

std::expected<Gaussian, gpu::Error> Gaussian::create(const gpu::Device& device) {
  register_ports();
  Gaussian g;
  auto module = device.create_shader_module({"layer gaussian", kGaussianWgsl});
  if (!module) return std::unexpected(module.error());
  g.module = *module;
  auto inputs = device.create_bind_group_layout(
      {"gaussian inputs",
       {{0, gpu::ShaderStage::Fragment, gpu::TextureBindingLayout{}},
        {1, gpu::ShaderStage::Fragment, gpu::SamplerBindingLayout{}},
        {2, gpu::ShaderStage::Fragment,
         gpu::BufferBindingLayout{gpu::BufferBindingType::Uniform}}}});
  if (!inputs) return std::unexpected(inputs.error());
  g.inputs = *inputs;
  auto layout = device.create_pipeline_layout({"gaussian", {g.inputs}});
  if (!layout) return std::unexpected(layout.error());
  g.layout = *layout;
  const std::array<std::pair<double, double>, 5> modes{{{0, 0}, {0, 1}, {2, 0}, {2, 1}, {3, 0}}};
  for (size_t i = 0; i < modes.size(); ++i) {
    gpu::RenderPipelineDescriptor d;
    d.label = "layer gaussian";
    d.layout = g.layout;
    d.vertex = {g.module, "vs", {}, {}};
    d.primitive.topology = gpu::PrimitiveTopology::TriangleList;
    d.fragment = gpu::FragmentState{g.module,
                                    "fs",
                                    {{"MODE", modes[i].first}, {"ADDITIVE", modes[i].second}},
                                    {{gpu::TextureFormat::Rgba16Float, std::nullopt}}};
    auto p = device.create_render_pipeline(d);
    if (!p) return std::unexpected(p.error());
    g.pipelines[i] = *p;
  }
  auto sampler = device.create_sampler({"gaussian linear taps", gpu::AddressMode::ClampToEdge,
                                        gpu::AddressMode::ClampToEdge,
                                        gpu::AddressMode::ClampToEdge, gpu::FilterMode::Linear,
                                        gpu::FilterMode::Linear, gpu::FilterMode::Nearest, 0, 32});
  if (!sampler) return std::unexpected(sampler.error());
  g.sampler = *sampler;
  return g;
}

std::expected<gpu::BindGroup, gpu::Error> Gaussian::input(const gpu::Device& device,
                                                          const gpu::TextureView& source,
                                                          const gpu::Buffer& taps,
                                                          std::string label) const {
  return device.create_bind_group(
      {std::move(label), inputs, {{0, source}, {1, sampler}, {2, gpu::BufferBinding{taps}}}});
}

}  // namespace quon::render::layer_blur
