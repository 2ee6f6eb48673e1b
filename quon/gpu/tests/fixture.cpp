// Test shaders and the device fixture.
#include "quon/gpu/tests/fixture.h"

#include <algorithm>
#include <cmath>

#include "os/softgpu/shader.h"

namespace quon::gpu::testing {
namespace sg = os::softgpu;

const char* const kTriangleWgsl = R"(
struct VsOut {
  @builtin(position) position: vec4<f32>,
  @location(0) color: vec4<f32>,
};

@vertex
fn vs(@builtin(vertex_index) i: u32) -> VsOut {
  var corners = array<vec2<f32>, 3>(vec2(-0.8, -0.9), vec2(0.9, -0.5), vec2(-0.2, 0.85));
  var colors = array<vec4<f32>, 3>(vec4(1.0, 0.0, 0.0, 1.0), vec4(0.0, 1.0, 0.0, 1.0),
                                   vec4(0.0, 0.0, 1.0, 1.0));
  var out: VsOut;
  out.position = vec4(corners[i], 0.0, 1.0);
  out.color = colors[i];
  return out;
}

@fragment
fn fs(in: VsOut) -> @location(0) vec4<f32> {
  return in.color;
}
)";

const char* const kQuadsWgsl = R"(
struct Globals {
  viewport: vec2<f32>,
  radius: f32,
  pad: f32,
};
@group(0) @binding(0) var<uniform> g: Globals;

struct Quad {
  @location(0) rect: vec4<f32>,
  @location(1) color: vec4<f32>,
};

struct VsOut {
  @builtin(position) position: vec4<f32>,
  @location(0) @interpolate(flat) color: vec4<f32>,
  @location(1) @interpolate(flat) rect: vec4<f32>,
};

@vertex
fn vs(@builtin(vertex_index) v: u32, q: Quad) -> VsOut {
  let corner = vec2(f32(v & 1u), f32(v >> 1u));
  let p = q.rect.xy + corner * q.rect.zw;
  var out: VsOut;
  out.position = vec4(p.x / g.viewport.x * 2.0 - 1.0, 1.0 - p.y / g.viewport.y * 2.0, 0.0, 1.0);
  out.color = q.color;
  out.rect = q.rect;
  return out;
}

// Coverage of a rounded rectangle at the pixel centre, one pixel of antialiasing.
@fragment
fn fs(in: VsOut) -> @location(0) vec4<f32> {
  let half = in.rect.zw * 0.5;
  let r = min(g.radius, min(half.x, half.y));
  let q = abs(in.position.xy - (in.rect.xy + half)) - half + vec2(r);
  let d = min(max(q.x, q.y), 0.0) + length(max(q, vec2(0.0))) - r;
  return in.color * clamp(0.5 - d, 0.0, 1.0);
}
)";

namespace {

struct Globals {
  float viewport[2];
  float radius;
  float pad;
};

void triangle_vs(const sg::Bindings&, const sg::VertexInput& in, sg::VertexOutput& out) {
  static const float corners[3][2] = {{-0.8f, -0.9f}, {0.9f, -0.5f}, {-0.2f, 0.85f}};
  static const sg::Vec4 colors[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  uint32_t i = in.vertex_index % 3;
  out.position = {corners[i][0], corners[i][1], 0, 1};
  for (int c = 0; c < 4; ++c)
    out.varyings[c] = colors[i][c];
}

bool triangle_fs(const sg::Bindings&, const sg::FragmentInput& in, sg::FragmentOutput& out) {
  out.color[0] = {in.varyings[0], in.varyings[1], in.varyings[2], in.varyings[3]};
  return true;
}

void quads_vs(const sg::Bindings& b, const sg::VertexInput& in, sg::VertexOutput& out) {
  Globals g = b.uniform<Globals>(0, 0);
  sg::Vec4 rect = in.f(0), color = in.f(1);
  float cx = float(in.vertex_index & 1u), cy = float(in.vertex_index >> 1u);
  float px = rect.x + cx * rect.z, py = rect.y + cy * rect.w;
  out.position = {px / g.viewport[0] * 2 - 1, 1 - py / g.viewport[1] * 2, 0, 1};
  for (int c = 0; c < 4; ++c) {
    out.varyings[c] = color[c];
    out.varyings[4 + c] = rect[c];
  }
}

bool quads_fs(const sg::Bindings& b, const sg::FragmentInput& in, sg::FragmentOutput& out) {
  Globals g = b.uniform<Globals>(0, 0);
  const float* v = in.varyings;
  float hx = v[6] * 0.5f, hy = v[7] * 0.5f;
  float r = std::min(g.radius, std::min(hx, hy));
  float qx = std::fabs(in.position.x - (v[4] + hx)) - hx + r;
  float qy = std::fabs(in.position.y - (v[5] + hy)) - hy + r;
  float mx = std::max(qx, 0.0f), my = std::max(qy, 0.0f);
  float d = std::min(std::max(qx, qy), 0.0f) + std::sqrt(mx * mx + my * my) - r;
  float coverage = std::clamp(0.5f - d, 0.0f, 1.0f);
  out.color[0] = sg::Vec4{v[0], v[1], v[2], v[3]} * coverage;
  return true;
}

}  // namespace

void register_test_shaders() {
  sg::register_entry(kTriangleWgsl, "vs", sg::VertexEntry{triangle_vs, 4, 0});
  sg::register_entry(kTriangleWgsl, "fs", sg::FragmentEntry{triangle_fs});
  sg::register_entry(kQuadsWgsl, "vs", sg::VertexEntry{quads_vs, 8, 0xff});
  sg::register_entry(kQuadsWgsl, "fs", sg::FragmentEntry{quads_fs});
}

GpuContext::GpuContext(unsigned threads) : instance(builtin::create_instance({threads})) {
  register_test_shaders();
  auto adapter = instance.request_adapter();
  // The tests exercise timestamps and immediates, so the device is asked for both.
  auto pair = adapter->request_device(
      {"test", Features::TimestampQuery | Features::Immediates, adapter->limits()});
  device = pair->first;
  queue = pair->second;
}

Buffer GpuContext::buffer(uint64_t size, BufferUsage usage, std::string label) {
  auto b = device.create_buffer({std::move(label), size, usage});
  EXPECT_TRUE(b) << b.error().message();
  return *b;
}

Texture GpuContext::texture(uint32_t w, uint32_t h, TextureFormat format, TextureUsage usage) {
  auto t = device.create_texture({"test", {w, h, 1}, 1, 1, format, usage});
  EXPECT_TRUE(t) << t.error().message();
  return *t;
}

Image GpuContext::read_back(const Texture& texture) {
  uint32_t w = texture.width(), h = texture.height();
  uint32_t pitch = (w * 4 + 255) / 256 * 256;
  Buffer out =
      buffer(uint64_t{pitch} * h, BufferUsage::CopyDst | BufferUsage::MapRead, "read back");
  auto encoder = device.create_command_encoder();
  encoder->copy_texture_to_buffer({texture}, {out, {0, pitch, 0}}, {w, h, 1});
  auto cb = encoder->finish();
  EXPECT_TRUE(cb) << cb.error().message();
  CommandBuffer buffers[] = {*cb};
  EXPECT_TRUE(queue.submit(buffers));
  MapStatus status = MapStatus::Error;
  out.map_async(MapMode::Read, 0, out.size(), [&](MapStatus s, const std::string&) { status = s; });
  device.poll(true);
  EXPECT_EQ(status, MapStatus::Success);
  auto bytes = out.mapped_range(0, out.size());
  Image image{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
  bool bgra = texture.format() == TextureFormat::Bgra8Unorm ||
              texture.format() == TextureFormat::Bgra8UnormSrgb;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const std::byte* p = bytes.data() + size_t{y} * pitch + x * 4;
      uint8_t* q = image.rgba.data() + (size_t{y} * w + x) * 4;
      for (int c = 0; c < 4; ++c)
        q[c] = std::to_integer<uint8_t>(p[c]);
      if (bgra) std::swap(q[0], q[2]);
    }
  }
  out.unmap();
  return image;
}

ShaderModule GpuContext::module(const char* wgsl, std::string label) {
  auto m = device.create_shader_module({std::move(label), wgsl});
  EXPECT_TRUE(m) << m.error().message();
  return *m;
}

void expect_golden(const Image& image, const std::string& name) {
  expect_golden(image, std::string(VORLANE_SOURCE_DIR) + "/quon/gpu/tests/goldens", name);
}

}  // namespace quon::gpu::testing
