// The backdrop pyramid and composite shaders (WGSL and their soft GPU ports) and resources.
#include "quon/render/backdrop_pyramid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>

#include "base/fatal.h"
#include "os/softgpu/sampler.h"
#include "os/softgpu/shader.h"
#include "quon/display/fields.h"
#include "quon/render/instance_layout.h"
#include "quon/render/renderer_state.h"
#include "quon/render/span_port.h"
#include "quon/render/uber.h"

namespace quon::render::backdrop_blur {

const char* const kPyramidWgsl = R"(struct Level {
  w: vec4<f32>,
  region: vec4<f32>,
  map: vec4<f32>,
  place: vec4<f32>,
};

@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var fine: texture_2d<f32>;
@group(0) @binding(2) var blur_sampler: sampler;
@group(0) @binding(3) var<uniform> level: Level;

struct VsOut {
  @builtin(position) position: vec4<f32>,
  @location(0) uv: vec2<f32>,
};

@vertex
fn vs(@builtin(vertex_index) vi: u32) -> VsOut {
  let p = vec2<f32>(f32((vi << 1u) & 2u), f32(vi & 2u));
  var out: VsOut;
  out.position = vec4<f32>(p * 2.0 - vec2<f32>(1.0), 0.0, 1.0);
  out.uv = vec2<f32>(p.x, 1.0 - p.y);
  return out;
}

fn tap(uv: vec2<f32>) -> vec4<f32> {
  return textureSampleLevel(src, blur_sampler, clamp(uv, level.region.xy, level.region.zw), 0.0);
}

@fragment
fn fs_down(in: VsOut) -> @location(0) vec4<f32> {
  let t = 1.0 / vec2<f32>(textureDimensions(src));
  let uv = in.uv * level.map.xy + level.map.zw;
  let a = tap(uv + t * vec2<f32>(-2.0, -2.0));
  let b = tap(uv + t * vec2<f32>(0.0, -2.0));
  let c = tap(uv + t * vec2<f32>(2.0, -2.0));
  let d = tap(uv + t * vec2<f32>(-1.0, -1.0));
  let e = tap(uv + t * vec2<f32>(1.0, -1.0));
  let f = tap(uv + t * vec2<f32>(-2.0, 0.0));
  let g = tap(uv);
  let h = tap(uv + t * vec2<f32>(2.0, 0.0));
  let i = tap(uv + t * vec2<f32>(-1.0, 1.0));
  let j = tap(uv + t * vec2<f32>(1.0, 1.0));
  let k = tap(uv + t * vec2<f32>(-2.0, 2.0));
  let l = tap(uv + t * vec2<f32>(0.0, 2.0));
  let m = tap(uv + t * vec2<f32>(2.0, 2.0));
  return (d + e + i + j) * 0.125 + (a + b + g + f) * 0.03125 + (b + c + h + g) * 0.03125 +
         (f + g + l + k) * 0.03125 + (g + h + m + l) * 0.03125;
}

@fragment
fn fs_up(in: VsOut) -> @location(0) vec4<f32> {
  let t = 1.0 / vec2<f32>(textureDimensions(src));
  let uv = in.uv * level.map.xy + level.map.zw;
  let axis = tap(uv + vec2<f32>(t.x, 0.0)) + tap(uv - vec2<f32>(t.x, 0.0)) +
             tap(uv + vec2<f32>(0.0, t.y)) + tap(uv - vec2<f32>(0.0, t.y));
  let diagonal = tap(uv + t) + tap(uv - t) + tap(uv + vec2<f32>(t.x, -t.y)) +
                 tap(uv + vec2<f32>(-t.x, t.y));
  let c = (4.0 * tap(uv) + 2.0 * axis + diagonal) / 16.0;
  let f = textureSampleLevel(fine, blur_sampler, clamp(uv, level.region.xy, level.region.zw), 0.0);
  return mix(f, c, level.w.x);
}
)";

const char* const kCompositeWgsl = R"(
struct Globals {
  viewport: vec2<f32>,
  pad: vec2<f32>,
  flags: vec4<f32>,
};

struct Level {
  w: vec4<f32>,
  region: vec4<f32>,
  map: vec4<f32>,
  place: vec4<f32>,
};

@group(0) @binding(0) var<uniform> g: Globals;
@group(0) @binding(1) var atlas: texture_2d<f32>;
@group(0) @binding(2) var images: texture_2d<f32>;
@group(0) @binding(3) var<uniform> projection: vec4<f32>;
@group(1) @binding(0) var blurred: texture_2d<f32>;
@group(1) @binding(1) var blur_sampler: sampler;
@group(1) @binding(2) var<uniform> level: Level;

)";

// After the record's declaration.
const char* const kCompositeWgslTail = R"(
struct VsOut {
  @builtin(position) position: vec4<f32>,
  @location(0) p: vec2<f32>,
  @location(1) @interpolate(flat) rect: vec4<f32>,
  @location(2) @interpolate(flat) radii: vec4<f32>,
  @location(3) @interpolate(flat) alpha: f32,
  @location(4) @interpolate(flat) clip: vec4<f32>,
  @location(5) @interpolate(flat) fade: vec4<u32>,
};

@vertex
fn vs(@builtin(vertex_index) vi: u32, inst: Instance) -> VsOut {
  let corner = vec2<f32>(f32(vi & 1u), f32((vi >> 1u) & 1u));
  let p = inst.rect.xy - vec2<f32>(1.0) + corner * (inst.rect.zw + vec2<f32>(2.0));
  var size_px = g.viewport;
  var origin = vec2<f32>(0.0);
  if (projection.z > 0.0) {
    size_px = projection.zw;
    origin = projection.xy;
  }
  let local = p - origin;
  var out: VsOut;
  out.position = vec4<f32>(local.x / size_px.x * 2.0 - 1.0, 1.0 - local.y / size_px.y * 2.0, 0.0, 1.0);
  out.p = p;
  out.rect = inst.rect;
  out.radii = inst.radii;
  out.alpha = inst.fill.a;
  out.clip = inst.clip;
  out.fade = inst.fade;
  return out;
}

@fragment
fn fs(in: VsOut) -> @location(0) vec4<f32> {
  let half = in.rect.zw * 0.5;
  let d = sd_rounded(in.p - in.rect.xy - half, half, in.radii);
  let coverage = clamp(0.5 - d, 0.0, 1.0) * clip_alpha(in.p, in.clip, in.fade) * in.alpha;
  let colour = textureSampleLevel(blurred, blur_sampler, (in.p - level.place.xy) / level.place.zw, 0.0);
  return colour * coverage;
}
)";

const std::string& composite_source() {
  static const std::string source =
      uber::kClipWgsl + (kCompositeWgsl + display::instance_wgsl()) + kCompositeWgslTail;
  return source;
}

namespace {

namespace sg = os::softgpu;

struct Level {
  sg::Vec4 w, region, map, place;
};

sg::Vec4 add(sg::Vec4 a, sg::Vec4 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
sg::Vec4 mul(sg::Vec4 a, float s) {
  return {a.x * s, a.y * s, a.z * s, a.w * s};
}

// Bilinear taps of a level, clamped to the region it holds.
struct Taps {
  PlaneSampler sample;
  const Level& level;
  sg::Vec4 at(float u, float v) const {
    return sample({std::clamp(u, level.region.x, level.region.z),
                   std::clamp(v, level.region.y, level.region.w)});
  }
};

void pyramid_vs(const sg::Bindings&, const sg::VertexInput& in, sg::VertexOutput& out) {
  const uint32_t vi = in.vertex_index;
  const float px = float((vi << 1) & 2u), py = float(vi & 2u);
  out.position = {px * 2 - 1, py * 2 - 1, 0, 1};
  out.varyings[0] = px;
  out.varyings[1] = 1 - py;
}

// What both pyramid stages read once: the level record, the source taps and its texel size.
struct PyramidStage {
  Level level;
  Taps tap;
  float tx, ty;
  explicit PyramidStage(const sg::Bindings& b)
      : level(b.uniform<Level>(0, 3)),
        tap{{b.texture(0, 0), b.sampler(0, 2)}, level},
        tx(1.0f / float(b.texture(0, 0).size().width)),
        ty(1.0f / float(b.texture(0, 0).size().height)) {}
  PyramidStage(const PyramidStage& o) = delete;
};

struct Down : PyramidStage {
  using PyramidStage::PyramidStage;
  bool shade(sg::Vec4, const float* varyings, sg::Vec4& out) const {
    const float u = varyings[0] * level.map.x + level.map.z;
    const float v = varyings[1] * level.map.y + level.map.w;
    auto s = [&](float dx, float dy) { return tap.at(u + tx * dx, v + ty * dy); };
    const sg::Vec4 a = s(-2, -2), bb = s(0, -2), c = s(2, -2), d = s(-1, -1), e = s(1, -1);
    const sg::Vec4 f = s(-2, 0), g = s(0, 0), h = s(2, 0), i = s(-1, 1), j = s(1, 1);
    const sg::Vec4 k = s(-2, 2), l = s(0, 2), m = s(2, 2);
    sg::Vec4 r = mul(add(add(add(d, e), i), j), 0.125f);
    r = add(r, mul(add(add(add(a, bb), g), f), 0.03125f));
    r = add(r, mul(add(add(add(bb, c), h), g), 0.03125f));
    r = add(r, mul(add(add(add(f, g), l), k), 0.03125f));
    r = add(r, mul(add(add(add(g, h), m), l), 0.03125f));
    out = r;
    return true;
  }
};

struct Up : PyramidStage {
  Taps fine;
  explicit Up(const sg::Bindings& b)
      : PyramidStage(b), fine{{b.texture(0, 1), b.sampler(0, 2)}, level} {}
  bool shade(sg::Vec4, const float* varyings, sg::Vec4& out) const {
    const float u = varyings[0] * level.map.x + level.map.z;
    const float v = varyings[1] * level.map.y + level.map.w;
    const sg::Vec4 axis =
        add(add(add(tap.at(u + tx, v), tap.at(u - tx, v)), tap.at(u, v + ty)), tap.at(u, v - ty));
    const sg::Vec4 diagonal =
        add(add(add(tap.at(u + tx, v + ty), tap.at(u - tx, v - ty)), tap.at(u + tx, v - ty)),
            tap.at(u - tx, v + ty));
    const sg::Vec4 c = mul(add(add(mul(tap.at(u, v), 4), mul(axis, 2)), diagonal), 1.0f / 16);
    const sg::Vec4 f = fine.at(u, v);
    const float w = level.w.x;
    out = add(f, mul(add(c, mul(f, -1)), w));
    return true;
  }
};

// Varyings: p (2), rect (4), radii (4), alpha (1), clip (4), fade (4 words as floats).
constexpr uint32_t kCompositeVaryings = 19;
constexpr uint64_t kCompositeFlat = ((uint64_t{1} << kCompositeVaryings) - 1) & ~uint64_t{3};

struct Globals {
  float viewport[2];
  float pad[2];
  float flags[4];
};

void composite_vs(const sg::Bindings& b, const sg::VertexInput& in, sg::VertexOutput& out) {
  const auto g = b.uniform<Globals>(0, 0);
  const auto projection = b.uniform<sg::Vec4>(0, 3);
  const sg::Vec4 rect = in.f(0), radii = in.f(1), fill = in.f(2), clip = in.f(6);
  const uint32_t vi = in.vertex_index;
  const float cx = float(vi & 1u), cy = float((vi >> 1) & 1u);
  const float px = rect.x - 1 + cx * (rect.z + 2), py = rect.y - 1 + cy * (rect.w + 2);
  float sx = g.viewport[0], sy = g.viewport[1], ox = 0, oy = 0;
  if (projection.z > 0) {
    sx = projection.z;
    sy = projection.w;
    ox = projection.x;
    oy = projection.y;
  }
  const float lx = px - ox, ly = py - oy;
  out.position = {lx / sx * 2 - 1, 1 - ly / sy * 2, 0, 1};
  float* v = out.varyings.data();
  v[0] = px;
  v[1] = py;
  for (int i = 0; i < 4; ++i) {
    v[2 + i] = rect[i];
    v[6 + i] = radii[i];
    v[11 + i] = clip[i];
    v[15 + i] = std::bit_cast<float>(in.u(7, i));
  }
  v[10] = fill.w;
}

struct Composite {
  Level level;
  PlaneSampler blurred;
  explicit Composite(const sg::Bindings& b)
      : level(b.uniform<Level>(1, 2)), blurred(b.texture(1, 0), b.sampler(1, 1)) {}
  bool shade(sg::Vec4, const float* v, sg::Vec4& out) const {
    const float px = v[0], py = v[1];
    const float hx = v[4] * 0.5f, hy = v[5] * 0.5f;
    const float d = uber::sd_rounded_port(px - v[2] - hx, py - v[3] - hy, hx, hy, v + 6);
    uint32_t fade[4];
    for (int i = 0; i < 4; ++i)
      fade[i] = std::bit_cast<uint32_t>(v[15 + i]);
    const float coverage =
        std::clamp(0.5f - d, 0.0f, 1.0f) * uber::clip_alpha_port(px, py, v + 11, fade) * v[10];
    const sg::Vec2 uv{(px - level.place.x) / level.place.z, (py - level.place.y) / level.place.w};
    out = mul(blurred(uv), coverage);
    return true;
  }
};

}  // namespace

void register_ports() {
  static std::once_flag once;
  std::call_once(once, [] {
    sg::register_entry(kPyramidWgsl, "vs", sg::VertexEntry{pyramid_vs, 2, 0});
    sg::register_entry(kPyramidWgsl, "fs_down", fragment_entry<Down>());
    sg::register_entry(kPyramidWgsl, "fs_up", fragment_entry<Up>());
    sg::register_entry(composite_source(), "vs",
                       sg::VertexEntry{composite_vs, kCompositeVaryings, kCompositeFlat});
    sg::register_entry(composite_source(), "fs", fragment_entry<Composite>());
  });
}

std::expected<Pyramid, gpu::Error> Pyramid::create(const gpu::Device& device,
                                                   const gpu::BindGroupLayout& uber_layout) {
  register_ports();
  using gpu::ShaderStage;
  Pyramid p;
  const gpu::BufferBindingLayout level_binding{gpu::BufferBindingType::Uniform, true, 64};
  auto level =
      device.create_bind_group_layout({"backdrop blur level",
                                       {{0, ShaderStage::Fragment, gpu::TextureBindingLayout{}},
                                        {1, ShaderStage::Fragment, gpu::TextureBindingLayout{}},
                                        {2, ShaderStage::Fragment, gpu::SamplerBindingLayout{}},
                                        {3, ShaderStage::Fragment, level_binding}}});
  if (!level) return std::unexpected(level.error());
  p.level_layout = *level;
  auto result =
      device.create_bind_group_layout({"backdrop blur result",
                                       {{0, ShaderStage::Fragment, gpu::TextureBindingLayout{}},
                                        {1, ShaderStage::Fragment, gpu::SamplerBindingLayout{}},
                                        {2, ShaderStage::Fragment, level_binding}}});
  if (!result) return std::unexpected(result.error());
  p.result_layout = *result;
  auto module = device.create_shader_module({"backdrop blur", kPyramidWgsl});
  if (!module) return std::unexpected(module.error());
  p.module = *module;
  auto layout = device.create_pipeline_layout({"backdrop blur", {p.level_layout}});
  if (!layout) return std::unexpected(layout.error());
  p.layout = *layout;
  for (auto [entry, pipeline] : {std::pair{"fs_down", &p.down}, std::pair{"fs_up", &p.up}}) {
    gpu::RenderPipelineDescriptor d;
    d.label = "backdrop blur";
    d.layout = p.layout;
    d.vertex = {p.module, "vs", {}, {}};
    d.fragment =
        gpu::FragmentState{p.module, entry, {}, {{gpu::TextureFormat::Rgba16Float, std::nullopt}}};
    auto made = device.create_render_pipeline(d);
    if (!made) return std::unexpected(made.error());
    *pipeline = *made;
  }
  auto cm = device.create_shader_module({"backdrop blur composite", composite_source()});
  if (!cm) return std::unexpected(cm.error());
  p.composite_module = *cm;
  auto cl =
      device.create_pipeline_layout({"backdrop blur composite", {uber_layout, p.result_layout}});
  if (!cl) return std::unexpected(cl.error());
  p.composite_layout = *cl;
  auto sampler = device.create_sampler({"backdrop blur", gpu::AddressMode::ClampToEdge,
                                        gpu::AddressMode::ClampToEdge,
                                        gpu::AddressMode::ClampToEdge, gpu::FilterMode::Linear,
                                        gpu::FilterMode::Linear, gpu::FilterMode::Nearest, 0, 32});
  if (!sampler) return std::unexpected(sampler.error());
  p.sampler = *sampler;
  auto stand_in = device.create_texture({"backdrop blur stand-in",
                                         {1, 1, 1},
                                         1,
                                         1,
                                         gpu::TextureFormat::Rgba16Float,
                                         gpu::TextureUsage::TextureBinding});
  if (!stand_in) return std::unexpected(stand_in.error());
  p.stand_in = *stand_in;
  p.stand_in_view = *p.stand_in.create_view();
  auto levels = device.create_buffer({"backdrop blur levels", kLevelsBytes,
                                      gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  if (!levels) return std::unexpected(levels.error());
  p.levels = *levels;
  return p;
}

const gpu::RenderPipeline& Pyramid::composite_pipeline(const gpu::Device& device,
                                                       gpu::TextureFormat format) {
  for (const auto& [f, pipeline] : composites)
    if (f == format) return pipeline;
  gpu::RenderPipelineDescriptor d;
  d.label = "backdrop blur composite";
  d.layout = composite_layout;
  d.vertex = {composite_module, "vs", {}, {instance_vertex_layout()}};
  d.primitive.topology = gpu::PrimitiveTopology::TriangleStrip;
  d.fragment = gpu::FragmentState{composite_module, "fs", {}, {{format, gpu::kPremultipliedOver}}};
  auto made = device.create_render_pipeline(d);
  if (!made)
    base::fatal("quon: the backdrop blur composite could not be made: " + made.error().message());
  composites.emplace_back(format, *made);
  return composites.back().second;
}

void Pyramid::source_group(const gpu::Device& device, gpu::TextureFormat format,
                           const gpu::TextureView& backdrop) {
  auto g = device.create_bind_group(
      {"backdrop blur level",
       level_layout,
       {{0, backdrop}, {1, stand_in_view}, {2, sampler}, {3, gpu::BufferBinding{levels, 0, 64}}}});
  if (!g) return;
  for (auto& [f, group] : sources) {
    if (f == format) {
      group = *g;
      return;
    }
  }
  sources.emplace_back(format, *g);
}

const gpu::BindGroup* Pyramid::source(gpu::TextureFormat format) const {
  for (const auto& [f, group] : sources)
    if (f == format) return &group;
  return nullptr;
}

void Pyramid::resize(const gpu::Device& device, std::array<uint32_t, 2> to) {
  size = to;
  auto make = [&](const char* label) {
    return *device.create_texture(
        {label,
         {to[0], to[1], 1},
         kMips,
         1,
         gpu::TextureFormat::Rgba16Float,
         gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment});
  };
  down_texture = make("backdrop blur down");
  up_texture = make("backdrop blur up");
  for (uint32_t k = 0; k < kMips; ++k) {
    down_views[k] = *down_texture.create_view({"backdrop blur down", {}, k, 1});
    up_views[k] = *up_texture.create_view({"backdrop blur up", {}, k, 1});
  }
  auto group = [&](const gpu::TextureView& src, const gpu::TextureView& fine) {
    return *device.create_bind_group(
        {"backdrop blur level",
         level_layout,
         {{0, src}, {1, fine}, {2, sampler}, {3, gpu::BufferBinding{levels, 0, 64}}}});
  };
  for (uint32_t k = 0; k < kMips; ++k) {
    down_groups[k] = group(k == 0 ? stand_in_view : down_views[k - 1], stand_in_view);
    // The chain starts at the coarsest level from its own downsample; the levels below it
    // upsample the level above and may crossfade with their own downsample.
    top_up_groups[k] = group(down_views[k], down_views[k]);
    up_groups[k] = group(k + 1 < kMips ? up_views[k + 1] : down_views[k], down_views[k]);
  }
  result = *device.create_bind_group(
      {"backdrop blur result",
       result_layout,
       {{0, up_views[0]}, {1, sampler}, {2, gpu::BufferBinding{levels, 0, 64}}}});
}

}  // namespace quon::render::backdrop_blur
