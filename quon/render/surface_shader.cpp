// The surface shader's WGSL text and its port, step for step in f32 as the WGSL has them.
#include "quon/render/surface_shader.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "os/softgpu/shader.h"
#include "quon/render/span_port.h"
#include "quon/render/uber.h"

namespace quon::render::surface {
namespace {

const char* const kSurfaceWgsl = R"(
struct SurfaceUniforms {
  viewport: vec4<f32>,
  node: vec4<f32>,
  image: vec4<f32>,
  radii: vec4<f32>,
  clip: vec4<f32>,
  fade: vec4<u32>,
  color: vec4<f32>,
  sampling: vec4<f32>,
  orient: vec4<f32>,
};

@group(0) @binding(0) var<uniform> u: SurfaceUniforms;
@group(0) @binding(1) var plane0: texture_2d<f32>;
@group(0) @binding(2) var plane1: texture_2d<f32>;
@group(0) @binding(3) var linear_sampler: sampler;

@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  let corner = vec2<f32>(f32(i & 1u), f32(i >> 1u));
  let q = u.node.xy + corner * u.node.zw - u.viewport.zw;
  return vec4<f32>(q.x / u.viewport.x * 2.0 - 1.0, 1.0 - q.y / u.viewport.y * 2.0, 0.0, 1.0);
}

fn to_linear(v: vec3<f32>) -> vec3<f32> {
  let x = clamp(v, vec3<f32>(0.0), vec3<f32>(1.0));
  if (u.color.z > 1.5) {
    return x;
  }
  if (u.color.z < 0.5) {
    return select(pow((x + 0.055) / 1.055, vec3<f32>(2.4)), x / 12.92, x <= vec3<f32>(0.04045));
  }
  return select(pow((x + 0.099) / 1.099, vec3<f32>(1.0 / 0.45)), x / 4.5, x < vec3<f32>(0.081));
}

// BGRA texels hold premultiplied colour: the transfer is undone on the unpremultiplied value.
fn convert(a: vec4<f32>, chroma: vec2<f32>) -> vec4<f32> {
  if (u.color.x < 0.5) {
    if (a.a <= 0.0) {
      return vec4<f32>(0.0);
    }
    return vec4<f32>(to_linear(a.rgb / a.a) * a.a, a.a);
  }
  var y = a.r;
  var c = chroma - vec2<f32>(128.0 / 255.0);
  if (u.color.x < 1.5) {
    y = (y - 16.0 / 255.0) * (255.0 / 219.0);
    c = c * (255.0 / 224.0);
  }
  let kr = select(0.299, 0.2126, u.color.y > 0.5);
  let kb = select(0.114, 0.0722, u.color.y > 0.5);
  let r = y + 2.0 * (1.0 - kr) * c.y;
  let b = y + 2.0 * (1.0 - kb) * c.x;
  let g = (y - kr * r - kb * b) / (1.0 - kr - kb);
  return vec4<f32>(to_linear(vec3<f32>(r, g, b)), 1.0);
}

@fragment
fn fs(@builtin(position) frag: vec4<f32>) -> @location(0) vec4<f32> {
  let p = frag.xy + u.viewport.zw;
  var local = p - u.image.xy;
  let inside = local / u.image.zw;
  if (inside.x < 0.0 || inside.x >= 1.0 || inside.y < 0.0 || inside.y >= 1.0) {
    discard;
  }
  if (u.sampling.w > 0.5) {
    local.x = u.image.z - local.x;
  }
  let o = u.orient;
  let size = vec2<f32>(abs(o.x) * u.image.z + abs(o.y) * u.image.w,
                       abs(o.z) * u.image.z + abs(o.w) * u.image.w);
  let centred = local - u.image.zw * 0.5;
  let buffer = vec2<f32>(o.x * centred.x + o.y * centred.y, o.z * centred.x + o.w * centred.y) +
               size * 0.5;
  let uv = buffer / size;
  var colour = vec4<f32>(0.0);
  if (u.sampling.x > 0.5) {
    let texel = vec2<i32>(floor(buffer));
    colour = convert(textureLoad(plane0, texel, 0), textureLoad(plane1, texel / 2, 0).rg);
  } else {
    let n = clamp(ceil(u.sampling.yz / size), vec2<f32>(1.0), vec2<f32>(8.0));
    for (var ty = 0.0; ty < n.y; ty += 1.0) {
      for (var tx = 0.0; tx < n.x; tx += 1.0) {
        let at = uv + ((vec2<f32>(tx + 0.5, ty + 0.5) / n) - 0.5) / size;
        colour += convert(textureSampleLevel(plane0, linear_sampler, at, 0.0),
                          textureSampleLevel(plane1, linear_sampler, at, 0.0).rg);
      }
    }
    colour = colour / (n.x * n.y);
  }
  let half = u.node.zw * 0.5;
  let coverage = clamp(0.5 - sd_rounded(p - u.node.xy - half, half, u.radii), 0.0, 1.0);
  return colour * (coverage * clip_alpha(p, u.clip, u.fade) * u.color.w);
}
)";

namespace sg = os::softgpu;

void vs(const sg::Bindings& b, const sg::VertexInput& in, sg::VertexOutput& out) {
  const auto u = b.uniform<SurfaceUniforms>(0, 0);
  const float cx = float(in.vertex_index & 1u), cy = float(in.vertex_index >> 1u);
  const float qx = u.node[0] + cx * u.node[2] - u.viewport[2];
  const float qy = u.node[1] + cy * u.node[3] - u.viewport[3];
  out.position = {qx / u.viewport[0] * 2.0f - 1.0f, 1.0f - qy / u.viewport[1] * 2.0f, 0, 1};
}

struct Fs {
  SurfaceUniforms u;
  TexelPlane plane0, plane1;
  PlaneSampler sample0, sample1;
  uber::ClipFade fade;
  float kr, kb;

  explicit Fs(const sg::Bindings& b)
      : u(b.uniform<SurfaceUniforms>(0, 0)),
        plane0(b.texture(0, 1)),
        plane1(b.texture(0, 2)),
        sample0(b.texture(0, 1), b.sampler(0, 3)),
        sample1(b.texture(0, 2), b.sampler(0, 3)),
        fade(uber::decode_fade_port(u.fade.data())),
        kr(u.color[1] > 0.5f ? 0.2126f : 0.299f),
        kb(u.color[1] > 0.5f ? 0.0722f : 0.114f) {}

  float to_linear(float v) const {
    const float x = std::clamp(v, 0.0f, 1.0f);
    const float transfer = u.color[2];
    if (transfer > 1.5f) return x;
    if (transfer < 0.5f) return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
    return x < 0.081f ? x / 4.5f : std::pow((x + 0.099f) / 1.099f, 1.0f / 0.45f);
  }

  sg::Vec4 convert(sg::Vec4 a, float cb, float cr) const {
    if (u.color[0] < 0.5f) {
      if (a.w <= 0.0f) return {};
      return {to_linear(a.x / a.w) * a.w, to_linear(a.y / a.w) * a.w, to_linear(a.z / a.w) * a.w,
              a.w};
    }
    float y = a.x;
    cb = cb - 128.0f / 255.0f;
    cr = cr - 128.0f / 255.0f;
    if (u.color[0] < 1.5f) {
      y = (y - 16.0f / 255.0f) * (255.0f / 219.0f);
      cb = cb * (255.0f / 224.0f);
      cr = cr * (255.0f / 224.0f);
    }
    const float r = y + 2.0f * (1.0f - kr) * cr;
    const float b = y + 2.0f * (1.0f - kb) * cb;
    const float g = (y - kr * r - kb * b) / (1.0f - kr - kb);
    return {to_linear(r), to_linear(g), to_linear(b), 1.0f};
  }

  bool shade(sg::Vec4 frag, const float*, sg::Vec4& out) const {
    const float px = frag.x + u.viewport[2], py = frag.y + u.viewport[3];
    float lx = px - u.image[0], ly = py - u.image[1];
    const float ix = lx / u.image[2], iy = ly / u.image[3];
    if (ix < 0.0f || ix >= 1.0f || iy < 0.0f || iy >= 1.0f) return false;
    if (u.sampling[3] > 0.5f) lx = u.image[2] - lx;
    const float a = u.orient[0], b = u.orient[1], c = u.orient[2], d = u.orient[3];
    const float sx = std::fabs(a) * u.image[2] + std::fabs(b) * u.image[3];
    const float sy = std::fabs(c) * u.image[2] + std::fabs(d) * u.image[3];
    const float ox = lx - u.image[2] * 0.5f, oy = ly - u.image[3] * 0.5f;
    const float bx = (a * ox + b * oy) + sx * 0.5f, by = (c * ox + d * oy) + sy * 0.5f;
    sg::Vec4 colour{};
    if (u.sampling[0] > 0.5f) {
      const int32_t tx = int32_t(std::floor(bx)), ty = int32_t(std::floor(by));
      const sg::Vec4 chroma = plane1.load(tx / 2, ty / 2);
      colour = convert(plane0.load(tx, ty), chroma.x, chroma.y);
    } else {
      const float u0 = bx / sx, v0 = by / sy;
      const float nx = std::clamp(std::ceil(u.sampling[1] / sx), 1.0f, 8.0f);
      const float ny = std::clamp(std::ceil(u.sampling[2] / sy), 1.0f, 8.0f);
      for (float ty = 0.0f; ty < ny; ty += 1.0f) {
        for (float tx = 0.0f; tx < nx; tx += 1.0f) {
          const sg::Vec2 at{u0 + ((tx + 0.5f) / nx - 0.5f) / sx,
                            v0 + ((ty + 0.5f) / ny - 0.5f) / sy};
          const sg::Vec4 chroma = sample1(at);
          colour = colour + convert(sample0(at), chroma.x, chroma.y);
        }
      }
      const float taps = nx * ny;
      colour = {colour.x / taps, colour.y / taps, colour.z / taps, colour.w / taps};
    }
    const float hx = u.node[2] * 0.5f, hy = u.node[3] * 0.5f;
    const float coverage =
        std::clamp(0.5f - uber::sd_rounded_port(px - u.node[0] - hx, py - u.node[1] - hy, hx, hy,
                                                u.radii.data()),
                   0.0f, 1.0f);
    out = colour * (coverage * uber::clip_alpha_port(px, py, u.clip.data(), fade) * u.color[3]);
    return true;
  }
};

}  // namespace

const std::string& shader_source() {
  static const std::string source = std::string(uber::kClipWgsl) + kSurfaceWgsl;
  return source;
}

void register_ports() {
  static std::once_flag once;
  std::call_once(once, [] {
    sg::register_entry(shader_source(), "vs", sg::VertexEntry{vs, 0, 0});
    sg::register_entry(shader_source(), "fs", fragment_entry<Fs>());
  });
}

}  // namespace quon::render::surface
