// The uber shader's WGSL: shared clip maths, the uber text and the GPU-spring text. What runs
// on the soft GPU is the port in uber_port.cpp, which follows these texts step by step.
#include <string>

#include "quon/render/uber.h"

#include "quon/display/fields.h"
#include "quon/render/instance_layout.h"

namespace quon::render::uber {

const char* const kClipWgsl = R"(// Clip maths shared by the uber, compositor and backdrop shaders.
fn sd_continuous(p: vec2<f32>, half: vec2<f32>, r: f32) -> f32 {
  let e = 1.52866483 * r;
  let q = half - abs(p);
  let v = vec2<f32>(e) - q;
  if (v.x <= 0.0 || v.y <= 0.0) {
    return max(-q.x, -q.y);
  }
  let u = atan2(v.y, v.x) * 4.0 / 3.14159265 - 1.0;
  let u2 = u * u;
  return length(v) - e * (1.14602295 + u2 * (-0.37573161 + u2 * (0.30796609 - 0.07724354 * u2)));
}

fn sd_rounded(p: vec2<f32>, half: vec2<f32>, radii: vec4<f32>) -> f32 {
  var r = radii.x;
  if (p.x > 0.0) {
    r = select(radii.y, radii.z, p.y > 0.0);
  } else {
    r = select(radii.x, radii.w, p.y > 0.0);
  }
  let m = min(half.x, half.y);
  if (r < 0.0) {
    return sd_continuous(p, half, min(-r, m));
  }
  let rr = min(r, m);
  let q = abs(p) - half + vec2<f32>(rr);
  return min(max(q.x, q.y), 0.0) + length(max(q, vec2<f32>(0.0))) - rr;
}

fn ramp(d: f32, w: f32) -> f32 {
  if (w == 0.0) {
    return clamp(d + 0.5, 0.0, 1.0);
  }
  let x = clamp(d / abs(w), 0.0, 1.0);
  if (w < 0.0) {
    return x;
  }
  return x * x * (3.0 - 2.0 * x);
}

fn unpack_clip_radii(word: u32) -> vec4<f32> {
  if (word == 0u) {
    return vec4<f32>(0.0);
  }
  if ((word & 0x60000000u) != 0x60000000u) {
    return vec4<f32>(bitcast<f32>(word));
  }
  let step = select(0.5, 2.0, (word & 0x10000000u) != 0u);
  let sign = select(1.0, -1.0, (word & 0x80000000u) != 0u);
  let counts = vec4<f32>(f32(word & 127u), f32((word >> 7u) & 127u), f32((word >> 14u) & 127u),
                         f32((word >> 21u) & 127u));
  return counts * (step * sign);
}

fn clip_alpha(p: vec2<f32>, clip: vec4<f32>, fade: vec4<u32>) -> f32 {
  let widths = vec4<f32>(unpack2x16float(fade.x), unpack2x16float(fade.y));
  let offsets = unpack4x8unorm(fade.z);
  let hard = vec4<f32>(p.x - clip.x, p.y - clip.y, clip.z - p.x, clip.w - p.y);
  var alpha = 1.0;
  for (var i = 0; i < 4; i++) {
    let w = widths[i];
    let o = offsets[i];
    var a = ramp(hard[i], w);
    if (o >= 1.0) {
      a = ramp(hard[i], 0.0);
    } else if (o > 0.0) {
      a = min(ramp(hard[i], 0.0), ramp(hard[i] + o * abs(w), w));
    }
    alpha = alpha * a;
  }
  if (fade.w != 0u) {
    let h = (clip.zw - clip.xy) * 0.5;
    alpha = alpha * clamp(0.5 - sd_rounded(p - clip.xy - h, h, unpack_clip_radii(fade.w)), 0.0, 1.0);
  }
  return alpha;
}
)";

const char* const kUberWgsl = R"(
struct Globals {
  viewport: vec2<f32>,
  pad: vec2<f32>,
  flags: vec4<f32>,
};

@group(0) @binding(0) var<uniform> g: Globals;
@group(0) @binding(1) var atlas: texture_2d<f32>;
@group(0) @binding(2) var images: texture_2d<f32>;
@group(0) @binding(3) var<uniform> projection: vec4<f32>;

)";

// After the record's declaration.
const char* const kUberWgslTail = R"(
struct VsOut {
  @builtin(position) position: vec4<f32>,
  @location(0) p: vec2<f32>,
  @location(1) @interpolate(flat) rect: vec4<f32>,
  @location(2) @interpolate(flat) radii: vec4<f32>,
  @location(3) @interpolate(flat) fill: vec4<f32>,
  @location(4) @interpolate(flat) border: vec4<f32>,
  @location(5) @interpolate(flat) params: vec4<f32>,
  @location(6) @interpolate(flat) uv: vec4<f32>,
  @location(7) @interpolate(flat) clip: vec4<f32>,
  @location(8) @interpolate(flat) fade: vec4<u32>,
};

fn rotate(v: vec2<f32>, a: f32) -> vec2<f32> {
  let c = cos(a);
  let s = sin(a);
  return vec2<f32>(v.x * c - v.y * s, v.x * s + v.y * c);
}

fn base_vs(vi: u32, inst: Instance) -> VsOut {
  let corner = vec2<f32>(f32(vi & 1u), f32((vi >> 1u) & 1u));
  let kind = inst.params.y;
  // The margins use the softness the fragment stage uses, so a negative value cannot shrink
  // the quad below the shape it draws.
  var grow = 1.0 + 2.0 * max(inst.params.z, 0.5);
  if (kind > 0.5 && kind < 1.5) {
    grow = 3.0 * max(inst.params.z, 0.01) + 1.0;
  } else if (kind > 1.5 && kind < 2.5) {
    grow = 0.0;
  } else if (kind > 2.5 && kind < 3.5) {
    grow = 1.0;
  } else if (kind > 4.5 && kind < 9.5) {
    grow = 1.0;
  }
  var lo = inst.rect.xy - vec2<f32>(grow);
  var size = inst.rect.zw + vec2<f32>(2.0 * grow);
  if (kind > 11.5) {
    size = vec2<f32>(0.0);
  }
  var hi = lo + size;
  if (kind < 1.5 && inst.uv.z < 0.0) {
    lo = max(lo, inst.rect.xy + inst.uv.xy);
    hi = max(min(hi, inst.rect.xy + vec2<f32>(-inst.uv.z, inst.uv.w)), lo);
  }
  let p = mix(lo, hi, corner);
  var screen = p;
  if (kind > 1.5 && kind < 2.5 && inst.params.x != 0.0) {
    let c = inst.rect.xy + inst.rect.zw * 0.5;
    screen = c + rotate(p - c, inst.params.x);
  } else if (kind > 7.5 && kind < 8.5 && inst.border.y != 0.0) {
    screen = inst.border.zw + rotate(p - inst.border.zw, inst.border.y);
  }
  var size_px = g.viewport;
  var origin = vec2<f32>(0.0);
  if (projection.z > 0.0) {
    size_px = projection.zw;
    origin = projection.xy;
  }
  let local = screen - origin;
  var out: VsOut;
  out.position = vec4<f32>(local.x / size_px.x * 2.0 - 1.0, 1.0 - local.y / size_px.y * 2.0, 0.0, 1.0);
  out.p = p;
  out.rect = inst.rect;
  out.radii = inst.radii;
  out.fill = inst.fill;
  out.border = inst.border;
  out.params = inst.params;
  out.uv = inst.uv;
  out.clip = inst.clip;
  out.fade = inst.fade;
  return out;
}

@vertex
fn vs(@builtin(vertex_index) vi: u32, inst: Instance) -> VsOut {
  return base_vs(vi, inst);
}

fn cov(d: f32, soft: f32) -> f32 {
  return clamp(0.5 - d / (2.0 * soft), 0.0, 1.0);
}

fn erf_approx(x: f32) -> f32 {
  let a = abs(x);
  var r = 1.0 + (0.278393 + (0.230389 + 0.078108 * a * a) * a) * a;
  r = r * r;
  r = r * r;
  return sign(x) * (1.0 - 1.0 / r);
}

fn gauss(x: f32, sigma: f32) -> f32 {
  return exp(-(x * x) / (2.0 * sigma * sigma)) / (sqrt(2.0 * 3.14159265) * sigma);
}

fn edge_e(z: f32, sigma: f32) -> f32 {
  return 0.5 + 0.5 * erf_approx(z * sqrt(0.5) / sigma);
}

fn shadow_row(x: f32, y: f32, half: vec2<f32>, sigma: f32, corner: f32) -> f32 {
  let delta = min(half.y - corner - abs(y), 0.0);
  let curved = half.x - corner + sqrt(max(0.0, corner * corner - delta * delta));
  return edge_e(x + curved, sigma) - edge_e(x - curved, sigma);
}

// A Gaussian-blurred rounded box: exact across x, four midpoint samples across y.
fn shadow(p: vec2<f32>, half: vec2<f32>, sigma: f32, corner: f32) -> f32 {
  if (abs(p.x) <= half.x - 6.0 * sigma && abs(p.y) <= half.y - corner - 6.0 * sigma) {
    return 0.99863125;
  }
  let lo = p.y - half.y;
  let hi = p.y + half.y;
  let start = clamp(-3.0 * sigma, lo, hi);
  let end = clamp(3.0 * sigma, lo, hi);
  let step = (end - start) / 4.0;
  var sum = 0.0;
  for (var i = 0; i < 4; i++) {
    let y = start + step * (f32(i) + 0.5);
    sum = sum + shadow_row(p.x, p.y - y, half, sigma, corner) * gauss(y, sigma) * step;
  }
  return sum;
}

fn segment(p: vec2<f32>, a: vec2<f32>, b: vec2<f32>, hw: f32, round_caps: bool) -> f32 {
  let w = max(hw, 0.5);
  let weight = min(2.0 * hw, 1.0);
  let ab = b - a;
  let len = length(ab);
  var d = 0.0;
  if (len < 0.0001) {
    if (!round_caps) {
      return 0.0;
    }
    d = length(p - a) - w;
  } else {
    let dir = ab / len;
    let pa = p - a;
    let along = dot(pa, dir);
    if (round_caps) {
      d = length(pa - dir * clamp(along, 0.0, len)) - w;
    } else {
      let across = abs(dir.x * pa.y - dir.y * pa.x);
      let q = vec2<f32>(abs(along - len * 0.5) - len * 0.5, across - w);
      d = min(max(q.x, q.y), 0.0) + length(max(q, vec2<f32>(0.0)));
    }
  }
  return clamp(0.5 - d, 0.0, 1.0) * weight;
}

fn cross2(a: vec2<f32>, b: vec2<f32>) -> f32 {
  return a.x * b.y - a.y * b.x;
}

fn soft_edge(p: vec2<f32>, s: vec2<f32>, e_end: vec2<f32>, opposite: vec2<f32>) -> f32 {
  let e = e_end - s;
  let n = vec2<f32>(-e.y, e.x) / max(length(e), 0.000001);
  var dist = dot(p - s, n);
  if (dot(opposite - s, n) < 0.0) {
    dist = -dist;
  }
  let t = dot(p - s, e) / max(dot(e, e), 0.000001);
  if (t < 0.0 || t > 1.0) {
    return select(0.0, 1.0, dist >= 0.0);
  }
  return clamp(dist + 0.5, 0.0, 1.0);
}

fn owned(p: vec2<f32>, s: vec2<f32>, e: vec2<f32>, opposite: vec2<f32>) -> bool {
  var lo = s;
  var hi = e;
  if (s.x > e.x || (s.x == e.x && s.y > e.y)) {
    lo = e;
    hi = s;
  }
  let side = cross2(hi - lo, opposite - lo);
  let v = cross2(hi - lo, p - lo);
  return (side > 0.0 && v >= 0.0) || (side <= 0.0 && v < 0.0);
}

fn triangle(p: vec2<f32>, a: vec2<f32>, b: vec2<f32>, c: vec2<f32>, flags: u32) -> f32 {
  var cv = 1.0;
  if ((flags & 1u) != 0u) {
    cv = cv * soft_edge(p, a, b, c);
  } else if (!owned(p, a, b, c)) {
    return 0.0;
  }
  if ((flags & 2u) != 0u) {
    cv = cv * soft_edge(p, b, c, a);
  } else if (!owned(p, b, c, a)) {
    return 0.0;
  }
  if ((flags & 4u) != 0u) {
    cv = cv * soft_edge(p, c, a, b);
  } else if (!owned(p, c, a, b)) {
    return 0.0;
  }
  return cv;
}

struct Arc {
  s: f32,
  total: f32,
};

// Arc length along the centre line of a bw-wide ring, clockwise from the end of the top-left
// corner.
fn ring_arc(p: vec2<f32>, size: vec2<f32>, radii: vec4<f32>, bw: f32) -> Arc {
  let h = bw * 0.5;
  let rc = max(min(abs(radii), vec4<f32>(min(size.x, size.y) * 0.5)) - vec4<f32>(h), vec4<f32>(0.0));
  let e = rc + vec4<f32>(h);
  let arc = rc * 1.5707964;
  let s_tr = max(size.x - bw - rc.x - rc.y, 0.0);
  let s_r = s_tr + arc.y;
  let s_br = s_r + max(size.y - bw - rc.y - rc.z, 0.0);
  let s_b = s_br + arc.z;
  let s_bl = s_b + max(size.x - bw - rc.z - rc.w, 0.0);
  let s_l = s_bl + arc.w;
  let s_tl = s_l + max(size.y - bw - rc.w - rc.x, 0.0);
  let total = s_tl + arc.x;
  let top = p.x - e.x;
  let right = s_r + p.y - e.y;
  let bottom = s_b + size.x - e.z - p.x;
  let left = s_l + size.y - e.w - p.y;
  var s = 0.0;
  if (p.x >= size.x * 0.5) {
    if (p.y >= size.y * 0.5) {
      let v = p - (size - vec2<f32>(e.z));
      if (v.x >= 0.0 && v.y >= 0.0) {
        s = s_br + atan2(v.y, v.x) * rc.z;
      } else {
        s = select(bottom, right, size.x - p.x < size.y - p.y);
      }
    } else {
      let v = vec2<f32>(p.x - (size.x - e.y), e.y - p.y);
      if (v.x >= 0.0 && v.y >= 0.0) {
        s = s_tr + atan2(v.x, v.y) * rc.y;
      } else {
        s = select(top, right, size.x - p.x < p.y);
      }
    }
  } else {
    if (p.y >= size.y * 0.5) {
      let v = vec2<f32>(e.w - p.x, p.y - (size.y - e.w));
      if (v.x >= 0.0 && v.y >= 0.0) {
        s = s_bl + atan2(v.x, v.y) * rc.w;
      } else {
        s = select(bottom, left, p.x < size.y - p.y);
      }
    } else {
      let v = vec2<f32>(e.x - p.x, e.x - p.y);
      if (v.x >= 0.0 && v.y >= 0.0) {
        s = s_tl + atan2(v.y, v.x) * rc.x;
      } else {
        s = select(top, left, p.x < p.y);
      }
    }
  }
  return Arc(s, total);
}

fn dash_coverage(s: f32, total: f32, pattern: vec3<f32>) -> f32 {
  let nominal = pattern.x + pattern.y;
  let k = max(total, 0.001) / (max(floor(total / nominal + 0.5), 1.0) * nominal);
  let period = nominal * k;
  let dash = pattern.x * k;
  let a = s + pattern.z * k - dash * 0.5;
  let m = a - period * floor(a / period + 0.5);
  return clamp(dash * 0.5 - abs(m) + 0.5, 0.0, 1.0);
}

fn srgb_encode(x: vec3<f32>) -> vec3<f32> {
  let v = clamp(x, vec3<f32>(0.0), vec3<f32>(1.0));
  return select(1.055 * pow(v, vec3<f32>(1.0 / 2.4)) - vec3<f32>(0.055), v * 12.92,
                v <= vec3<f32>(0.0031308));
}

fn image_texel(t: vec2<i32>, premultiplied: bool) -> vec4<f32> {
  let c = textureLoad(images, t, 0);
  if (g.flags.x > 0.5) {
    if (c.a <= 0.0) {
      return vec4<f32>(0.0);
    }
    var lin = c.rgb;
    if (premultiplied) {
      lin = c.rgb / c.a;
    }
    return vec4<f32>(srgb_encode(lin) * c.a, c.a);
  }
  if (premultiplied) {
    return c;
  }
  return vec4<f32>(c.rgb * c.a, c.a);
}

fn layer_texel(t: vec2<i32>, size: vec2<f32>) -> vec4<f32> {
  if (t.x < 0 || t.y < 0 || f32(t.x) >= size.x || f32(t.y) >= size.y) {
    return vec4<f32>(0.0);
  }
  return textureLoad(images, t, 0);
}

fn layer_bilinear(local: vec2<f32>, size: vec2<f32>) -> vec4<f32> {
  let base = floor(local);
  let f = local - base;
  let t = vec2<i32>(base);
  let a = mix(layer_texel(t, size), layer_texel(t + vec2<i32>(1, 0), size), f.x);
  let b = mix(layer_texel(t + vec2<i32>(0, 1), size), layer_texel(t + vec2<i32>(1, 1), size), f.x);
  return mix(a, b, f.y);
}

fn atlas_red(t: vec2<i32>) -> f32 {
  return textureLoad(atlas, t, 0).r;
}

@fragment
fn fs(in: VsOut) -> @location(0) vec4<f32> {
  let kind = in.params.y;
  let soft = max(in.params.z, 0.5);
  let half = in.rect.zw * 0.5;
  let centre = in.rect.xy + half;
  let p = in.p;
  let frag = in.position.xy + projection.xy;

  if (kind == 8.0) {
    let screen = frag;
    var lp = screen - in.rect.xy;
    var colour = vec4<f32>(0.0);
    if (in.border.y != 0.0) {
      lp = in.border.zw + rotate(screen - in.border.zw, -in.border.y) - in.rect.xy;
      colour = layer_bilinear(lp - vec2<f32>(0.5), in.rect.zw);
    } else if (lp.x < 0.0 || lp.y < 0.0 || lp.x >= in.rect.z || lp.y >= in.rect.w) {
      discard;
    } else if (in.uv.z > 0.0) {
      let local = lp * in.uv.zw / in.rect.zw - vec2<f32>(0.5);
      let hi = in.uv.zw - vec2<f32>(1.0);
      let base = floor(local);
      let f = local - base;
      let t0 = vec2<i32>(clamp(base, vec2<f32>(0.0), hi));
      let t1 = vec2<i32>(clamp(base + vec2<f32>(1.0), vec2<f32>(0.0), hi));
      let a = mix(textureLoad(images, t0, 0), textureLoad(images, vec2<i32>(t1.x, t0.y), 0), f.x);
      let b = mix(textureLoad(images, vec2<i32>(t0.x, t1.y), 0), textureLoad(images, t1, 0), f.x);
      colour = mix(a, b, f.y);
    } else {
      colour = textureLoad(images, vec2<i32>(floor(lp)), 0);
    }
    if (in.params.x == 1.0) {
      colour = clamp(colour, vec4<f32>(0.0), vec4<f32>(1.0));
    }
    return colour * in.fill.a * clip_alpha(screen, in.clip, in.fade);
  }
  if (kind > 11.5) {
    discard;
  }
  if (kind < 0.5) {
    let d = sd_rounded(p - centre, half, in.radii);
    let bw = in.params.x;
    var colour = in.fill * cov(d, soft);
    if (bw > 0.0) {
      let inner = cov(d + bw, soft);
      colour = in.fill * inner + in.border * (cov(d, soft) - inner);
    }
    return colour * clip_alpha(p, in.clip, in.fade);
  }
  if (kind < 1.5) {
    let sigma = max(in.params.z, 0.01);
    let corner = min(abs(in.radii.x), min(half.x, half.y));
    var colour = in.fill * shadow(p - centre, half, sigma, corner);
    if (in.uv.z > 0.0) {
      let hole_half = in.uv.zw * 0.5;
      let hole = in.rect.xy + in.uv.xy + hole_half;
      colour = colour * clamp(0.5 + sd_rounded(p - hole, hole_half, vec4<f32>(in.radii.w)), 0.0, 1.0);
    }
    return colour * clip_alpha(p, in.clip, in.fade);
  }
  if (kind > 6.5) {
    let d = sd_rounded(p - centre, half, in.radii);
    if (kind > 10.5) {
      var t0 = in.params.x;
      var t1 = in.params.w;
      let lower_open = t0 >= 1.5;
      let upper_open = t1 >= 1.5;
      if (lower_open) {
        t0 = t0 - 2.0;
      }
      if (upper_open) {
        t1 = t1 - 2.0;
      }
      var t = 0.5 + dot(p - centre, in.uv.xy);
      if (in.uv.z > 0.0) {
        t = length((p - in.rect.xy - in.uv.xy) / in.uv.zw);
      }
      if ((lower_open && t < t0) || (upper_open && t >= t1)) {
        return vec4<f32>(0.0);
      }
      var u = select(0.0, 1.0, t >= t0);
      if (t1 > t0 + 0.000001) {
        u = clamp((t - t0) / (t1 - t0), 0.0, 1.0);
      }
      return mix(in.fill, in.border, u) * cov(d, soft) * clip_alpha(p, in.clip, in.fade);
    }
    if (kind > 9.5) {
      let ring = cov(d, soft) - cov(d + in.params.x, soft);
      let t = clamp((p.y - in.rect.y) / max(in.rect.w, 1.0), 0.0, 1.0);
      let arc = ring_arc(frag - in.rect.xy, in.rect.zw, in.radii, in.params.x);
      let colour = mix(in.fill, in.border, t) * ring * dash_coverage(arc.s, arc.total, in.uv.xyz);
      return colour * clip_alpha(p, in.clip, in.fade);
    }
    let local = (p - in.rect.xy) * in.uv.zw / in.rect.zw - vec2<f32>(0.5);
    let lo = vec2<i32>(in.uv.xy);
    let hi = lo + vec2<i32>(in.uv.zw) - vec2<i32>(1);
    let base = floor(local);
    let f = local - base;
    let t0 = clamp(lo + vec2<i32>(base), lo, hi);
    let t1 = clamp(lo + vec2<i32>(base) + vec2<i32>(1), lo, hi);
    let pre = in.params.z > 0.5;
    let a = mix(image_texel(t0, pre), image_texel(vec2<i32>(t1.x, t0.y), pre), f.x);
    let b = mix(image_texel(vec2<i32>(t0.x, t1.y), pre), image_texel(t1, pre), f.x);
    let colour = mix(a, b, f.y) * in.fill.a * clamp(0.5 - d, 0.0, 1.0);
    return colour * clip_alpha(p, in.clip, in.fade);
  }
  if (kind > 4.5 && kind < 5.5) {
    let colour = in.fill * segment(frag, in.radii.xy, in.radii.zw, in.params.x, in.params.z > 0.5);
    return colour * clip_alpha(p, in.clip, in.fade);
  }
  if (kind > 5.5) {
    let flags = u32(in.params.x + 0.5);
    let colour = in.fill * triangle(frag, in.radii.xy, in.radii.zw, in.uv.xy, flags);
    return colour * clip_alpha(p, in.clip, in.fade);
  }
  if (kind > 2.5) {
    let d = sd_rounded(p - centre, half, in.radii);
    if (kind < 3.5) {
      let spread = in.params.x;
      let ih = max(half - vec2<f32>(spread), vec2<f32>(0.0));
      let q = p - centre - in.uv.xy;
      var lit = 0.0;
      if (in.params.z < 0.3) {
        let r = sign(in.radii) * max(abs(in.radii) - vec4<f32>(spread), vec4<f32>(0.0));
        lit = clamp(0.5 - sd_rounded(q, ih, r), 0.0, 1.0);
      } else {
        lit = shadow(q, ih, in.params.z, max(min(abs(in.radii.x) - spread, min(ih.x, ih.y)), 0.0));
      }
      let colour = in.fill * clamp(0.5 - d, 0.0, 1.0) * (1.0 - clamp(lit, 0.0, 1.0));
      return colour * clip_alpha(p, in.clip, in.fade);
    }
    let t = clamp((p.y - in.rect.y) / max(in.rect.w, 1.0), 0.0, 1.0);
    let bw = in.params.x;
    var colour = mix(in.fill, in.uv, t) * cov(d, soft);
    if (bw > 0.0) {
      let inner = cov(d + bw, soft);
      colour = in.fill * inner + mix(in.border, in.uv, t) * (cov(d, soft) - inner);
    }
    return colour * clip_alpha(p, in.clip, in.fade);
  }
  // Glyph or icon from the glyph atlas.
  let turned = in.params.x != 0.0;
  var clip_point = p;
  if (turned) {
    clip_point = frag;
  }
  var coverage = 0.0;
  if (in.uv.z > 0.0 || turned) {
    var sample_point = frag;
    if (turned) {
      sample_point = p;
    }
    var span = in.rect.zw;
    if (in.uv.z > 0.0) {
      span = in.uv.zw;
    }
    let local = (sample_point - in.rect.xy) * span / in.rect.zw - vec2<f32>(0.5);
    let base = floor(local);
    let f = local - base;
    let t = vec2<i32>(in.uv.xy + base);
    let a = mix(atlas_red(t), atlas_red(t + vec2<i32>(1, 0)), f.x);
    let b = mix(atlas_red(t + vec2<i32>(0, 1)), atlas_red(t + vec2<i32>(1, 1)), f.x);
    coverage = mix(a, b, f.y);
  } else {
    coverage = atlas_red(vec2<i32>(in.uv.xy + floor(frag - in.rect.xy)));
  }
  return in.fill * pow(coverage, in.params.w) * clip_alpha(clip_point, in.clip, in.fade);
}
)";

const char* const kSpringWgsl = R"(struct SpringTrack {
  abcd: vec4<f32>,
  rates: vec2<f32>,
  goal: f32,
  kind: u32,
  start: vec2<f32>,
  duration: f32,
  pad: f32,
};

struct SpringNode {
  x: SpringTrack,
  y: SpringTrack,
  opacity: SpringTrack,
};

@group(1) @binding(0) var<storage, read> spring_nodes: array<SpringNode>;
@group(1) @binding(1) var<storage, read> spring_ids: array<u32>;

// An exponential computed step for step like the motion engine's, since near-critical
// over-damped coefficients amplify any difference.
fn spring_exp(x: f32) -> f32 {
  if (x < -87.0) {
    return 0.0;
  }
  let xc = clamp(x, -87.0, 88.0);
  let k = round(xc * 1.4426950408889634);
  let r = fma(-k, 0.0000014286068, fma(-k, 0.69314575, xc));
  let r2 = r * r;
  let b = r / 6.0 + 0.5;
  let c = r / 120.0 + 1.0 / 24.0;
  let poly = (1.0 + r) + r2 * (b + r2 * (c + r2 / 720.0));
  return poly * bitcast<f32>(u32(i32(k) + 127) << 23u);
}

// Value and velocity of a track at (whole seconds, fraction).
fn spring_sample(s: SpringTrack, time: vec2<f32>) -> vec2<f32> {
  let t = max(f32(i32(time.x) - i32(s.start.x)) + (time.y - s.start.y), 0.0);
  if (s.kind == 0u || t >= s.duration) {
    return vec2<f32>(s.goal, 0.0);
  }
  if (s.kind == 1u) {
    let e = exp(-s.rates.x * t);
    let cs = cos(s.rates.y * t);
    let sn = sin(s.rates.y * t);
    return vec2<f32>(s.goal + e * (s.abcd.x * cs + s.abcd.y * sn), e * (s.abcd.z * cs + s.abcd.w * sn));
  }
  if (s.kind == 2u) {
    let e = exp(-s.rates.x * t);
    return vec2<f32>(s.goal + (s.abcd.x + s.abcd.y * t) * e, (s.abcd.z + s.abcd.w * t) * e);
  }
  let e1 = spring_exp(s.abcd.z * t);
  let e2 = spring_exp(s.abcd.w * t);
  return vec2<f32>(s.goal + s.abcd.x * e1 + s.abcd.y * e2,
                   s.abcd.x * s.abcd.z * e1 + s.abcd.y * s.abcd.w * e2);
}

@vertex
fn vs_springs(@builtin(vertex_index) vi: u32, @builtin(instance_index) ii: u32, inst: Instance) -> VsOut {
  let node = spring_nodes[spring_ids[ii]];
  let time = g.pad;
  let offset = vec2<f32>(spring_sample(node.x, time).x, spring_sample(node.y, time).x);
  let alpha = clamp(spring_sample(node.opacity, time).x, 0.0, 1.0);
  var moved = inst;
  moved.rect = vec4<f32>(inst.rect.xy + offset, inst.rect.zw);
  moved.fill = inst.fill * alpha;
  moved.border = inst.border * alpha;
  let kind = inst.params.y;
  if (kind > 3.5 && kind < 4.5) {
    moved.uv = inst.uv * alpha;
  }
  if (kind > 4.5 && kind < 6.5) {
    moved.radii = inst.radii + vec4<f32>(offset, offset);
  }
  if (kind > 5.5 && kind < 6.5) {
    moved.uv = vec4<f32>(inst.uv.xy + offset, inst.uv.zw);
  }
  return base_vs(vi, moved);
}
)";

std::string uber_text() {
  return kUberWgsl + display::instance_wgsl() + kUberWgslTail;
}

const std::string& plain_source() {
  static const std::string source = kClipWgsl + uber_text();
  return source;
}

const std::string& spring_source() {
  static const std::string source = kClipWgsl + uber_text() + "\n" + kSpringWgsl;
  return source;
}

}  // namespace quon::render::uber
