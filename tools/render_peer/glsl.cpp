// The uber shader's branches in GLSL, step for step as the WGSL text, each kind a program of
// its own, and the composite of an isolated group. The vertex stage places framebuffer row 0 at
// the top, so gl_FragCoord is the WGSL position and a read-back frame comes out top row first,
// as the renderer's does; the target block places a group's target at its box in the window.
#include "tools/render_peer/glsl.h"

namespace render_peer {
namespace {

const char* const kVertex = R"(#version 450 core
layout(location = 0) in vec4 rect;
layout(location = 1) in vec4 radii;
layout(location = 2) in vec4 fill;
layout(location = 3) in vec4 border;
layout(location = 4) in vec4 params;
layout(location = 5) in vec4 uv;
layout(location = 6) in vec4 clip;
layout(location = 7) in uvec4 fade;
layout(std140, binding = 0) uniform Target {
  vec4 target;  // the target's origin in the window and its size, in pixels
};
out vec2 v_p;
flat out vec4 v_rect;
flat out vec4 v_radii;
flat out vec4 v_fill;
flat out vec4 v_border;
flat out vec4 v_params;
flat out vec4 v_uv;
flat out vec4 v_clip;
flat out uvec4 v_fade;

vec2 rotate(vec2 v, float a) {
  float c = cos(a);
  float s = sin(a);
  return vec2(v.x * c - v.y * s, v.x * s + v.y * c);
}

void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  float kind = params.y;
  float grow = 1.0 + 2.0 * max(params.z, 0.5);
  if (kind > 0.5 && kind < 1.5) {
    grow = 3.0 * max(params.z, 0.01) + 1.0;
  } else if (kind > 1.5 && kind < 2.5) {
    grow = 0.0;
  } else if (kind > 2.5 && kind < 3.5) {
    grow = 1.0;
  } else if (kind > 4.5 && kind < 9.5) {
    grow = 1.0;
  }
  vec2 lo = rect.xy - vec2(grow);
  vec2 size = rect.zw + vec2(2.0 * grow);
  if (kind > 11.5) {
    size = vec2(0.0);
  }
  vec2 hi = lo + size;
  if (kind < 1.5 && uv.z < 0.0) {
    lo = max(lo, rect.xy + uv.xy);
    hi = max(min(hi, rect.xy + vec2(-uv.z, uv.w)), lo);
  }
  vec2 p = mix(lo, hi, corner);
  vec2 screen = p;
  if (kind > 1.5 && kind < 2.5 && params.x != 0.0) {
    vec2 c = rect.xy + rect.zw * 0.5;
    screen = c + rotate(p - c, params.x);
  }
  vec2 local = (screen - target.xy) / target.zw;
  gl_Position = vec4(local.x * 2.0 - 1.0, local.y * 2.0 - 1.0, 0.0, 1.0);
  v_p = p;
  v_rect = rect;
  v_radii = radii;
  v_fill = fill;
  v_border = border;
  v_params = params;
  v_uv = uv;
  v_clip = clip;
  v_fade = fade;
}
)";

// The clip maths and the helpers the ported kinds use. `half` is reserved in GLSL: `h`.
const char* const kFragmentHead = R"(#version 450 core
in vec2 v_p;
flat in vec4 v_rect;
flat in vec4 v_radii;
flat in vec4 v_fill;
flat in vec4 v_border;
flat in vec4 v_params;
flat in vec4 v_uv;
flat in vec4 v_clip;
flat in uvec4 v_fade;
layout(std140, binding = 0) uniform Target {
  vec4 target;
};
uniform sampler2D atlas;
uniform sampler2D images;
uniform sampler2D layer;  // a group's target, for its composite
uniform float not_srgb;
uniform float counting;  // 1: the store bound instead of the colour (kCountingTail)
layout(location = 0) out vec4 frag_colour;

float sd_continuous(vec2 p, vec2 h, float r) {
  float e = 1.52866483 * r;
  vec2 q = h - abs(p);
  vec2 v = vec2(e) - q;
  if (v.x <= 0.0 || v.y <= 0.0) {
    return max(-q.x, -q.y);
  }
  float u = atan(v.y, v.x) * 4.0 / 3.14159265 - 1.0;
  float u2 = u * u;
  return length(v) - e * (1.14602295 + u2 * (-0.37573161 + u2 * (0.30796609 - 0.07724354 * u2)));
}

float sd_rounded(vec2 p, vec2 h, vec4 radii) {
  float r = radii.x;
  if (p.x > 0.0) {
    r = p.y > 0.0 ? radii.z : radii.y;
  } else {
    r = p.y > 0.0 ? radii.w : radii.x;
  }
  float m = min(h.x, h.y);
  if (r < 0.0) {
    return sd_continuous(p, h, min(-r, m));
  }
  float rr = min(r, m);
  vec2 q = abs(p) - h + vec2(rr);
  return min(max(q.x, q.y), 0.0) + length(max(q, vec2(0.0))) - rr;
}

float ramp(float d, float w) {
  if (w == 0.0) {
    return clamp(d + 0.5, 0.0, 1.0);
  }
  float x = clamp(d / abs(w), 0.0, 1.0);
  if (w < 0.0) {
    return x;
  }
  return x * x * (3.0 - 2.0 * x);
}

vec4 unpack_clip_radii(uint word) {
  if (word == 0u) {
    return vec4(0.0);
  }
  if ((word & 0x60000000u) != 0x60000000u) {
    return vec4(uintBitsToFloat(word));
  }
  float step_ = (word & 0x10000000u) != 0u ? 2.0 : 0.5;
  float sign_ = (word & 0x80000000u) != 0u ? -1.0 : 1.0;
  vec4 counts = vec4(float(word & 127u), float((word >> 7u) & 127u), float((word >> 14u) & 127u),
                     float((word >> 21u) & 127u));
  return counts * (step_ * sign_);
}

float clip_alpha(vec2 p, vec4 clip, uvec4 fade) {
  vec4 widths = vec4(unpackHalf2x16(fade.x), unpackHalf2x16(fade.y));
  vec4 offsets = unpackUnorm4x8(fade.z);
  vec4 hard = vec4(p.x - clip.x, p.y - clip.y, clip.z - p.x, clip.w - p.y);
  float alpha = 1.0;
  for (int i = 0; i < 4; i++) {
    float w = widths[i];
    float o = offsets[i];
    float a = ramp(hard[i], w);
    if (o >= 1.0) {
      a = ramp(hard[i], 0.0);
    } else if (o > 0.0) {
      a = min(ramp(hard[i], 0.0), ramp(hard[i] + o * abs(w), w));
    }
    alpha = alpha * a;
  }
  if (fade.w != 0u) {
    vec2 h = (clip.zw - clip.xy) * 0.5;
    alpha = alpha * clamp(0.5 - sd_rounded(p - clip.xy - h, h, unpack_clip_radii(fade.w)), 0.0, 1.0);
  }
  return alpha;
}

float cov(float d, float soft) {
  return clamp(0.5 - d / (2.0 * soft), 0.0, 1.0);
}

float erf_approx(float x) {
  float a = abs(x);
  float r = 1.0 + (0.278393 + (0.230389 + 0.078108 * a * a) * a) * a;
  r = r * r;
  r = r * r;
  return sign(x) * (1.0 - 1.0 / r);
}

float gauss(float x, float sigma) {
  return exp(-(x * x) / (2.0 * sigma * sigma)) / (sqrt(2.0 * 3.14159265) * sigma);
}

float edge_e(float z, float sigma) {
  return 0.5 + 0.5 * erf_approx(z * sqrt(0.5) / sigma);
}

float shadow_row(float x, float y, vec2 h, float sigma, float corner) {
  float delta = min(h.y - corner - abs(y), 0.0);
  float curved = h.x - corner + sqrt(max(0.0, corner * corner - delta * delta));
  return edge_e(x + curved, sigma) - edge_e(x - curved, sigma);
}

float shadow(vec2 p, vec2 h, float sigma, float corner) {
  if (abs(p.x) <= h.x - 6.0 * sigma && abs(p.y) <= h.y - corner - 6.0 * sigma) {
    return 0.99863125;
  }
  float lo = p.y - h.y;
  float hi = p.y + h.y;
  float start = clamp(-3.0 * sigma, lo, hi);
  float end = clamp(3.0 * sigma, lo, hi);
  float step_ = (end - start) / 4.0;
  float sum = 0.0;
  for (int i = 0; i < 4; i++) {
    float y = start + step_ * (float(i) + 0.5);
    sum = sum + shadow_row(p.x, p.y - y, h, sigma, corner) * gauss(y, sigma) * step_;
  }
  return sum;
}

float atlas_red(ivec2 t) {
  return texelFetch(atlas, t, 0).r;
}

vec3 srgb_encode(vec3 x) {
  vec3 v = clamp(x, vec3(0.0), vec3(1.0));
  return mix(1.055 * pow(v, vec3(1.0 / 2.4)) - vec3(0.055), v * 12.92,
             lessThanEqual(v, vec3(0.0031308)));
}

vec4 image_texel(ivec2 t, bool premultiplied) {
  vec4 c = texelFetch(images, t, 0);
  if (not_srgb > 0.5) {
    if (c.a <= 0.0) {
      return vec4(0.0);
    }
    vec3 lin = c.rgb;
    if (premultiplied) {
      lin = c.rgb / c.a;
    }
    return vec4(srgb_encode(lin) * c.a, c.a);
  }
  if (premultiplied) {
    return c;
  }
  return vec4(c.rgb * c.a, c.a);
}

float segment(vec2 p, vec2 a, vec2 b, float hw, bool round_caps) {
  float w = max(hw, 0.5);
  float weight = min(2.0 * hw, 1.0);
  vec2 ab = b - a;
  float len = length(ab);
  float d = 0.0;
  if (len < 0.0001) {
    if (!round_caps) {
      return 0.0;
    }
    d = length(p - a) - w;
  } else {
    vec2 dir = ab / len;
    vec2 pa = p - a;
    float along = dot(pa, dir);
    if (round_caps) {
      d = length(pa - dir * clamp(along, 0.0, len)) - w;
    } else {
      float across = abs(dir.x * pa.y - dir.y * pa.x);
      vec2 q = vec2(abs(along - len * 0.5) - len * 0.5, across - w);
      d = min(max(q.x, q.y), 0.0) + length(max(q, vec2(0.0)));
    }
  }
  return clamp(0.5 - d, 0.0, 1.0) * weight;
}

float cross2(vec2 a, vec2 b) {
  return a.x * b.y - a.y * b.x;
}

float soft_edge(vec2 p, vec2 s, vec2 e_end, vec2 opposite) {
  vec2 e = e_end - s;
  vec2 n = vec2(-e.y, e.x) / max(length(e), 0.000001);
  float dist = dot(p - s, n);
  if (dot(opposite - s, n) < 0.0) {
    dist = -dist;
  }
  float t = dot(p - s, e) / max(dot(e, e), 0.000001);
  if (t < 0.0 || t > 1.0) {
    return dist >= 0.0 ? 1.0 : 0.0;
  }
  return clamp(dist + 0.5, 0.0, 1.0);
}

// A hard edge shared by two triangles belongs to one of them: a point on the edge goes to the
// triangle whose third corner is on the positive side of the edge run from its lesser end.
bool owned(vec2 p, vec2 s, vec2 e, vec2 opposite) {
  vec2 lo = s;
  vec2 hi = e;
  if (s.x > e.x || (s.x == e.x && s.y > e.y)) {
    lo = e;
    hi = s;
  }
  float side = cross2(hi - lo, opposite - lo);
  float v = cross2(hi - lo, p - lo);
  return (side > 0.0 && v >= 0.0) || (side <= 0.0 && v < 0.0);
}

float triangle(vec2 p, vec2 a, vec2 b, vec2 c, uint flags) {
  float cv = 1.0;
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

void shade() {
  float soft = max(v_params.z, 0.5);
  vec2 h = v_rect.zw * 0.5;
  vec2 centre = v_rect.xy + h;
  vec2 p = v_p;
  vec2 frag = gl_FragCoord.xy + target.xy;
)";

const char* const kRoundedRect = R"(
  float d = sd_rounded(p - centre, h, v_radii);
  float bw = v_params.x;
  vec4 colour = v_fill * cov(d, soft);
  if (bw > 0.0) {
    float inner = cov(d + bw, soft);
    colour = v_fill * inner + v_border * (cov(d, soft) - inner);
  }
  frag_colour = colour * clip_alpha(p, v_clip, v_fade);
}
)";

const char* const kShadow = R"(
  float sigma = max(v_params.z, 0.01);
  float corner = min(abs(v_radii.x), min(h.x, h.y));
  vec4 colour = v_fill * shadow(p - centre, h, sigma, corner);
  if (v_uv.z > 0.0) {
    vec2 hole_half = v_uv.zw * 0.5;
    vec2 hole = v_rect.xy + v_uv.xy + hole_half;
    colour = colour * clamp(0.5 + sd_rounded(p - hole, hole_half, vec4(v_radii.w)), 0.0, 1.0);
  }
  frag_colour = colour * clip_alpha(p, v_clip, v_fade);
}
)";

const char* const kGlyph = R"(
  bool turned = v_params.x != 0.0;
  vec2 clip_point = turned ? frag : p;
  float coverage = 0.0;
  if (v_uv.z > 0.0 || turned) {
    vec2 sample_point = turned ? p : frag;
    vec2 span = v_uv.z > 0.0 ? v_uv.zw : v_rect.zw;
    vec2 local = (sample_point - v_rect.xy) * span / v_rect.zw - vec2(0.5);
    vec2 base = floor(local);
    vec2 f = local - base;
    ivec2 t = ivec2(v_uv.xy + base);
    float a = mix(atlas_red(t), atlas_red(t + ivec2(1, 0)), f.x);
    float b = mix(atlas_red(t + ivec2(0, 1)), atlas_red(t + ivec2(1, 1)), f.x);
    coverage = mix(a, b, f.y);
  } else {
    coverage = atlas_red(ivec2(v_uv.xy + floor(frag - v_rect.xy)));
  }
  frag_colour = v_fill * pow(coverage, v_params.w) * clip_alpha(clip_point, v_clip, v_fade);
}
)";

const char* const kInsetShadow = R"(
  float d = sd_rounded(p - centre, h, v_radii);
  float spread = v_params.x;
  vec2 ih = max(h - vec2(spread), vec2(0.0));
  vec2 q = p - centre - v_uv.xy;
  float lit = 0.0;
  if (v_params.z < 0.3) {
    vec4 r = sign(v_radii) * max(abs(v_radii) - vec4(spread), vec4(0.0));
    lit = clamp(0.5 - sd_rounded(q, ih, r), 0.0, 1.0);
  } else {
    lit = shadow(q, ih, v_params.z, max(min(abs(v_radii.x) - spread, min(ih.x, ih.y)), 0.0));
  }
  vec4 colour = v_fill * clamp(0.5 - d, 0.0, 1.0) * (1.0 - clamp(lit, 0.0, 1.0));
  frag_colour = colour * clip_alpha(p, v_clip, v_fade);
}
)";

const char* const kGradient = R"(
  float d = sd_rounded(p - centre, h, v_radii);
  float t = clamp((p.y - v_rect.y) / max(v_rect.w, 1.0), 0.0, 1.0);
  float bw = v_params.x;
  vec4 colour = mix(v_fill, v_uv, t) * cov(d, soft);
  if (bw > 0.0) {
    float inner = cov(d + bw, soft);
    colour = v_fill * inner + mix(v_border, v_uv, t) * (cov(d, soft) - inner);
  }
  frag_colour = colour * clip_alpha(p, v_clip, v_fade);
}
)";

const char* const kImage = R"(
  float d = sd_rounded(p - centre, h, v_radii);
  vec2 local = (p - v_rect.xy) * v_uv.zw / v_rect.zw - vec2(0.5);
  ivec2 lo = ivec2(v_uv.xy);
  ivec2 hi = lo + ivec2(v_uv.zw) - ivec2(1);
  vec2 base = floor(local);
  vec2 f = local - base;
  ivec2 t0 = clamp(lo + ivec2(base), lo, hi);
  ivec2 t1 = clamp(lo + ivec2(base) + ivec2(1), lo, hi);
  bool pre = v_params.z > 0.5;
  vec4 a = mix(image_texel(t0, pre), image_texel(ivec2(t1.x, t0.y), pre), f.x);
  vec4 b = mix(image_texel(ivec2(t0.x, t1.y), pre), image_texel(t1, pre), f.x);
  vec4 colour = mix(a, b, f.y) * v_fill.a * clamp(0.5 - d, 0.0, 1.0);
  frag_colour = colour * clip_alpha(p, v_clip, v_fade);
}
)";

const char* const kStroke = R"(
  vec4 colour = v_fill * segment(frag, v_radii.xy, v_radii.zw, v_params.x, v_params.z > 0.5);
  frag_colour = colour * clip_alpha(p, v_clip, v_fade);
}
)";

const char* const kTriangle = R"(
  uint flags = uint(v_params.x + 0.5);
  vec4 colour = v_fill * triangle(frag, v_radii.xy, v_radii.zw, v_uv.xy, flags);
  frag_colour = colour * clip_alpha(p, v_clip, v_fade);
}
)";

// A group's target texel at the pixel, as it was drawn (additive groups clamped), times the
// group's opacity and clip; nothing outside the box.
const char* const kComposite = R"(
  vec2 lp = frag - v_rect.xy;
  if (lp.x < 0.0 || lp.y < 0.0 || lp.x >= v_rect.z || lp.y >= v_rect.w) {
    discard;
  }
  vec4 colour = texelFetch(layer, ivec2(floor(lp)), 0);
  if (v_params.x == 1.0) {
    colour = clamp(colour, vec4(0.0), vec4(1.0));
  }
  frag_colour = colour * v_fill.a * clip_alpha(frag, v_clip, v_fade);
}
)";

const char* const kGradientStop = R"(
  float d = sd_rounded(p - centre, h, v_radii);
  float t0 = v_params.x;
  float t1 = v_params.w;
  bool lower_open = t0 >= 1.5;
  bool upper_open = t1 >= 1.5;
  if (lower_open) {
    t0 = t0 - 2.0;
  }
  if (upper_open) {
    t1 = t1 - 2.0;
  }
  float t = 0.5 + dot(p - centre, v_uv.xy);
  if (v_uv.z > 0.0) {
    t = length((p - v_rect.xy - v_uv.xy) / v_uv.zw);
  }
  if ((lower_open && t < t0) || (upper_open && t >= t1)) {
    frag_colour = vec4(0.0);
    return;
  }
  float u = t >= t0 ? 1.0 : 0.0;
  if (t1 > t0 + 0.000001) {
    u = clamp((t - t0) / (t1 - t0), 0.0, 1.0);
  }
  frag_colour = mix(v_fill, v_border, u) * cov(d, soft) * clip_alpha(p, v_clip, v_fade);
}
)";

// Every kind's main: its colour, or with `counting` set the bound of how far two faithful 8-bit
// stores of it can differ, for a float target blending over (frame_check.h): a fragment that
// changes the pixel adds a code, and scales the bound beneath by (1 - alpha)^(1/2.4).
const char* const kCountingTail = R"(
void main() {
  shade();
  if (counting > 0.5) {
    float a = clamp(frag_colour.a, 0.0, 1.0);
    frag_colour = vec4(a > 0.0 ? 1.0 : 0.0, 0.0, 0.0, 1.0 - pow(1.0 - a, 1.0 / 2.4));
  }
}
)";

}  // namespace

const std::string& vertex_text() {
  static const std::string text = kVertex;
  return text;
}

std::optional<std::string> fragment_text(int kind) {
  const char* body = nullptr;
  switch (kind) {
    case 0:
      body = kRoundedRect;
      break;
    case 1:
      body = kShadow;
      break;
    case 2:
      body = kGlyph;
      break;
    case 3:
      body = kInsetShadow;
      break;
    case 4:
      body = kGradient;
      break;
    case 5:
      body = kStroke;
      break;
    case 6:
      body = kTriangle;
      break;
    case 7:
      body = kImage;
      break;
    case 8:
      body = kComposite;
      break;
    case 11:
      body = kGradientStop;
      break;
    default:
      return std::nullopt;
  }
  return std::string(kFragmentHead) + body + kCountingTail;
}

const char* ported_kinds() {
  return "rounded boxes, shadows, glyphs, inset shadows, gradients, strokes, triangles, images, "
         "layers and gradient stops";
}

}  // namespace render_peer
