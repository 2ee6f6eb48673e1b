// The un-premultiply pass and its soft-GPU port.
#include "quon/render/surface_alpha.h"

#include <algorithm>
#include <mutex>

#include "os/softgpu/shader.h"
#include "quon/render/span_port.h"

namespace quon::render::surface_alpha {

const char* const kStraightAlphaWgsl = R"(
@group(0) @binding(0) var source: texture_2d<f32>;

struct VsOut {
  @builtin(position) position: vec4<f32>,
};

@vertex
fn vs(@builtin(vertex_index) vi: u32) -> VsOut {
  var corners = array<vec2<f32>, 3>(vec2<f32>(-1.0, -1.0), vec2<f32>(3.0, -1.0),
                                    vec2<f32>(-1.0, 3.0));
  var out: VsOut;
  out.position = vec4<f32>(corners[vi], 0.0, 1.0);
  return out;
}

@fragment
fn fs(in: VsOut) -> @location(0) vec4<f32> {
  let c = textureLoad(source, vec2<i32>(in.position.xy), 0);
  if (c.a > 0.0) {
    return vec4<f32>(c.rgb / c.a, c.a);
  }
  return vec4<f32>(0.0);
}
)";

namespace {

namespace sg = os::softgpu;

void vs(const sg::Bindings&, const sg::VertexInput& in, sg::VertexOutput& out) {
  static const float corners[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
  uint32_t i = in.vertex_index % 3;
  out.position = {corners[i][0], corners[i][1], 0, 1};
}

struct Fs {
  TexelPlane source;
  explicit Fs(const sg::Bindings& b) : source(b.texture(0, 0)) {}
  bool shade(sg::Vec4 pos, const float*, sg::Vec4& out) const {
    const sg::Vec4 c = source.load(int32_t(pos.x), int32_t(pos.y));
    out = c.w > 0.0f ? sg::Vec4{c.x / c.w, c.y / c.w, c.z / c.w, c.w} : sg::Vec4{};
    return true;
  }
};

void register_ports() {
  static std::once_flag once;
  std::call_once(once, [] {
    sg::register_entry(kStraightAlphaWgsl, "vs", sg::VertexEntry{vs, 0, 0});
    sg::register_entry(kStraightAlphaWgsl, "fs", fragment_entry<Fs>());
  });
}

}  // namespace

std::expected<AlphaSurface, gpu::Error> AlphaSurface::create(const gpu::Device& device,
                                                             gpu::TextureFormat format,
                                                             uint32_t width, uint32_t height) {
  register_ports();
  AlphaSurface a;
  a.format_ = format;
  auto layout = device.create_bind_group_layout(
      {"alpha source",
       {{0, gpu::ShaderStage::Fragment,
         gpu::TextureBindingLayout{gpu::TextureSampleType::UnfilterableFloat}}}});
  if (!layout) return std::unexpected(layout.error());
  a.layout_ = *layout;
  auto pl = device.create_pipeline_layout({"alpha conversion", {a.layout_}});
  if (!pl) return std::unexpected(pl.error());
  auto module = device.create_shader_module({"straight alpha", kStraightAlphaWgsl});
  if (!module) return std::unexpected(module.error());
  gpu::RenderPipelineDescriptor d;
  d.label = "straight alpha";
  d.layout = *pl;
  d.vertex = {*module, "vs"};
  d.primitive.topology = gpu::PrimitiveTopology::TriangleList;
  d.primitive.cull_mode = gpu::CullMode::None;
  d.fragment = gpu::FragmentState{*module, "fs", {}, {{format, std::nullopt}}};
  auto pipeline = device.create_render_pipeline(d);
  if (!pipeline) return std::unexpected(pipeline.error());
  a.pipeline_ = *pipeline;
  if (auto made = a.make_target(device, width, height); !made) return std::unexpected(made.error());
  return a;
}

std::expected<void, gpu::Error> AlphaSurface::make_target(const gpu::Device& device, uint32_t width,
                                                          uint32_t height) {
  width = std::max<uint32_t>(width, 1);
  height = std::max<uint32_t>(height, 1);
  auto t = device.create_texture({"premultiplied composition",
                                  {width, height, 1},
                                  1,
                                  1,
                                  format_,
                                  gpu::TextureUsage::CopySrc | gpu::TextureUsage::TextureBinding |
                                      gpu::TextureUsage::RenderAttachment});
  if (!t) return std::unexpected(t.error());
  auto v = t->create_view();
  if (!v) return std::unexpected(v.error());
  auto g = device.create_bind_group({"alpha source", layout_, {{0, *v}}});
  if (!g) return std::unexpected(g.error());
  texture_ = *t;
  view_ = *v;
  group_ = *g;
  width_ = width;
  height_ = height;
  return {};
}

void AlphaSurface::draw(const gpu::CommandEncoder& encoder, const gpu::TextureView& surface) const {
  auto pass = encoder.begin_render_pass(
      {"straight alpha", {{surface, {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 0, 0}}}});
  pass.set_pipeline(pipeline_);
  pass.set_bind_group(0, group_);
  pass.draw(3, 1);
  pass.end();
}

std::expected<void, gpu::Error> AlphaSurface::resize(const gpu::Device& device, uint32_t width,
                                                     uint32_t height) {
  if (std::max<uint32_t>(width, 1) == width_ && std::max<uint32_t>(height, 1) == height_) return {};
  return make_target(device, width, height);
}

}  // namespace quon::render::surface_alpha
