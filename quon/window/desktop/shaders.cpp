// The compositor's WGSL module and its C++ port for the soft GPU.
#include "quon/window/desktop/shaders.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <immintrin.h>
#include <mutex>
#include <vector>

#include "os/softgpu/shader.h"
#include "quon/render/span_port.h"

namespace quon::window::desktop {

const char* const kDesktopWgsl = R"(struct W {
  origin: vec2<f32>,
  size: vec2<f32>,
  out_size: vec2<f32>,
  shadow_offset: vec2<f32>,
  mask_size: vec2<f32>,
  radius: f32,
  pad: f32,
  sigma: f32,
  opacity: f32,
  unused: vec2<f32>,
};

@group(0) @binding(0) var<uniform> w: W;
@group(0) @binding(1) var tex: texture_2d<f32>;
@group(0) @binding(2) var samp: sampler;

const DOWN: f32 = 4.0;

fn corner(i: u32) -> vec2<f32> {
  var c = array<vec2<f32>, 6>(vec2<f32>(0.0, 0.0), vec2<f32>(1.0, 0.0), vec2<f32>(0.0, 1.0),
                              vec2<f32>(0.0, 1.0), vec2<f32>(1.0, 0.0), vec2<f32>(1.0, 1.0));
  return c[i];
}

fn clip(p: vec2<f32>) -> vec4<f32> {
  return vec4<f32>(p.x / w.out_size.x * 2.0 - 1.0, 1.0 - p.y / w.out_size.y * 2.0, 0.0, 1.0);
}

fn rounded(p: vec2<f32>) -> f32 {
  let half = w.size * 0.5;
  let r = min(w.radius, min(half.x, half.y));
  let q = abs(p - half) - half + vec2<f32>(r, r);
  return length(max(q, vec2<f32>(0.0, 0.0))) + min(max(q.x, q.y), 0.0) - r;
}

fn blur(p: vec2<f32>, axis: vec2<i32>) -> vec4<f32> {
  let c = vec2<i32>(floor(p));
  let dims = vec2<i32>(textureDimensions(tex));
  let s = max(w.sigma, 0.5);
  let n = i32(ceil(s * 3.0));
  var sum = 0.0;
  var total = 0.0;
  for (var k = -n; k <= n; k++) {
    let weight = exp(-f32(k * k) / (2.0 * s * s));
    total += weight;
    let tap = c + axis * k;
    if (all(tap >= vec2<i32>(0, 0)) && all(tap < dims)) {
      sum += weight * textureLoad(tex, tap, 0).r;
    }
  }
  return vec4<f32>(sum / total, 0.0, 0.0, 1.0);
}

@vertex
fn vs_full(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  var v = array<vec2<f32>, 3>(vec2<f32>(-1.0, -1.0), vec2<f32>(3.0, -1.0), vec2<f32>(-1.0, 3.0));
  return vec4<f32>(v[i], 0.0, 1.0);
}

@vertex
fn vs_window(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  return clip(w.origin + corner(i) * w.size);
}

@vertex
fn vs_shadow(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  let pad = vec2<f32>(w.pad, w.pad);
  return clip(w.origin + w.shadow_offset - pad + corner(i) * (w.size + 2.0 * pad));
}

@fragment
fn fs_backdrop(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  return textureLoad(tex, vec2<i32>(floor(pos.xy)), 0);
}

@fragment
fn fs_window(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  let local = pos.xy - w.origin;
  let colour = textureLoad(tex, vec2<i32>(floor(local)), 0);
  return colour * clamp(0.5 - rounded(local), 0.0, 1.0);
}

@fragment
fn fs_mask(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  let base = floor(pos.xy) * DOWN - vec2<f32>(w.pad, w.pad);
  var sum = 0.0;
  for (var y = 0; y < 4; y++) {
    for (var x = 0; x < 4; x++) {
      let q = base + vec2<f32>(f32(x), f32(y));
      if (all(q >= vec2<f32>(0.0, 0.0)) && all(q < w.size)) {
        let a = textureLoad(tex, vec2<i32>(q), 0).a;
        sum += a * clamp(0.5 - rounded(q + vec2<f32>(0.5, 0.5)), 0.0, 1.0);
      }
    }
  }
  return vec4<f32>(sum / 16.0, 0.0, 0.0, 1.0);
}

@fragment
fn fs_blur_x(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  return blur(pos.xy, vec2<i32>(1, 0));
}

@fragment
fn fs_blur_y(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  return blur(pos.xy, vec2<i32>(0, 1));
}

@fragment
fn fs_shadow(@builtin(position) pos: vec4<f32>) -> @location(0) vec4<f32> {
  let pad = vec2<f32>(w.pad, w.pad);
  let m = (pos.xy - w.origin - w.shadow_offset + pad) / DOWN;
  let a = textureSample(tex, samp, m / w.mask_size).r * w.opacity;
  return vec4<f32>(0.0, 0.0, 0.0, a);
}
)";

namespace {

namespace sg = os::softgpu;
using render::PlaneSampler;
using render::TexelPlane;

constexpr float kCorners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}};

W uniforms(const sg::Bindings& b) {
  return b.uniform<W>(0, 0);
}

sg::Vec4 clip(const W& w, float px, float py) {
  return {px / w.out_size[0] * 2 - 1, 1 - py / w.out_size[1] * 2, 0, 1};
}

// floor(v) as an integer; through truncation where v is well inside the integers' range, as
// a floor call costs more than the shading around it.
int32_t pixel(float v) {
  if (!(v > -2e9f && v < 2e9f)) return static_cast<int32_t>(std::floor(v));
  const auto t = static_cast<int32_t>(v);
  return static_cast<float>(t) > v ? t - 1 : t;
}

void vs_full(const sg::Bindings&, const sg::VertexInput& in, sg::VertexOutput& out) {
  constexpr float v[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
  out.position = {v[in.vertex_index % 3][0], v[in.vertex_index % 3][1], 0, 1};
}

void vs_window(const sg::Bindings& b, const sg::VertexInput& in, sg::VertexOutput& out) {
  const W w = uniforms(b);
  const auto& c = kCorners[in.vertex_index % 6];
  out.position = clip(w, w.origin[0] + c[0] * w.size[0], w.origin[1] + c[1] * w.size[1]);
}

void vs_shadow(const sg::Bindings& b, const sg::VertexInput& in, sg::VertexOutput& out) {
  const W w = uniforms(b);
  const auto& c = kCorners[in.vertex_index % 6];
  out.position = clip(w, w.origin[0] + w.shadow_offset[0] - w.pad + c[0] * (w.size[0] + 2 * w.pad),
                      w.origin[1] + w.shadow_offset[1] - w.pad + c[1] * (w.size[1] + 2 * w.pad));
}

// Each fragment stage reads its uniforms and bindings when made and shades fragments after.
struct Backdrop {
  TexelPlane tex;
  explicit Backdrop(const sg::Bindings& b) : tex(b.texture(0, 1)) {}
  bool shade(sg::Vec4 pos, const float*, sg::Vec4& out) const {
    out = tex.load(pixel(pos.x), pixel(pos.y));
    return true;
  }
};

// unorm8()[c] is c / 255.0f, as an 8-bit unorm texel loads.
const std::array<float, 256>& unorm8() {
  static const auto table = [] {
    std::array<float, 256> t;
    for (int c = 0; c < 256; ++c)
      t[size_t(c)] = uint8_t(c) / 255.0f;
    return t;
  }();
  return table;
}

// Where a window record's rounded coverage is exactly 1 (a cross two texels and more inside
// its straight edges, clear of its corners along one axis), for a record of the usual kind:
// a whole-pixel origin, the texture's size and a finite radius of at least 0.
struct Limits {
  bool usual = false;
  int32_t edge = 0, corner = 0;
};

Limits limits(const W& w, const TexelPlane& tex) {
  constexpr float kLimit = 1e6f;
  const float ox = w.origin[0], oy = w.origin[1];
  if (!(std::fabs(ox) < kLimit && std::fabs(oy) < kLimit) || ox != std::floor(ox) ||
      oy != std::floor(oy) || w.size[0] != float(tex.width()) || w.size[1] != float(tex.height()) ||
      !(w.radius >= 0 && w.radius < kLimit)) {
    return {};
  }
  const float r = std::min(w.radius, std::min(w.size[0] * 0.5f, w.size[1] * 0.5f));
  return {true, 2, static_cast<int32_t>(std::ceil(r)) + 2};
}

// Texels x0 .. x1 of row y lie in the cross of `limits`; none (x0 > x1) outside it or where
// the record is out of the ordinary.
struct Cross {
  int32_t y = 0, x0 = 0, x1 = -1;
};
Cross cross_row(const Limits& l, const TexelPlane& tex, int32_t y) {
  const Cross none{y, 0, -1};
  if (!l.usual || y < l.edge || y > tex.height() - 1 - l.edge) return none;
  const bool middle = y >= l.corner && y <= tex.height() - 1 - l.corner;
  const int32_t inset = middle ? l.edge : l.corner;
  return {y, inset, tex.width() - 1 - inset};
}

// Whether a texel's byte 3 is its alpha as a unorm: the 8-bit colour formats.
bool alpha_in_byte_3(sg::Format f) {
  return f == sg::Format::Rgba8UnormSrgb || f == sg::Format::Rgba8Unorm ||
         f == sg::Format::Bgra8UnormSrgb || f == sg::Format::Bgra8Unorm;
}

const bool kHasF16c = [] {
  __builtin_cpu_init();  // may run before the runtime's own initialisation
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("f16c");
}();

// The x or y of eight fragment positions, one lane each.
[[gnu::target("avx2,f16c"), gnu::always_inline]] inline __m256 lane_x(const sg::Vec4* p) {
  return _mm256_i32gather_ps(&p[0].x, _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28), 4);
}
[[gnu::target("avx2,f16c"), gnu::always_inline]] inline __m256 lane_y(const sg::Vec4* p) {
  return _mm256_i32gather_ps(&p[0].y, _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28), 4);
}

// Eight colours, one register per channel, into the first colour of out[0] .. out[7], kept.
[[gnu::target("avx2,f16c"), gnu::always_inline]] inline void lanes_out(__m256 r, __m256 g, __m256 b,
                                                                       __m256 a,
                                                                       sg::FragmentOutput* out,
                                                                       bool* keep) {
  const __m256 rg_lo = _mm256_unpacklo_ps(r, g), rg_hi = _mm256_unpackhi_ps(r, g);
  const __m256 ba_lo = _mm256_unpacklo_ps(b, a), ba_hi = _mm256_unpackhi_ps(b, a);
  // Fragments 0, 4 / 1, 5 / 2, 6 / 3, 7 in the halves of each.
  const __m256 e04 = _mm256_shuffle_ps(rg_lo, ba_lo, 0x44),
               e15 = _mm256_shuffle_ps(rg_lo, ba_lo, 0xee);
  const __m256 e26 = _mm256_shuffle_ps(rg_hi, ba_hi, 0x44),
               e37 = _mm256_shuffle_ps(rg_hi, ba_hi, 0xee);
  _mm_storeu_ps(&out[0].color[0].x, _mm256_castps256_ps128(e04));
  _mm_storeu_ps(&out[1].color[0].x, _mm256_castps256_ps128(e15));
  _mm_storeu_ps(&out[2].color[0].x, _mm256_castps256_ps128(e26));
  _mm_storeu_ps(&out[3].color[0].x, _mm256_castps256_ps128(e37));
  _mm_storeu_ps(&out[4].color[0].x, _mm256_extractf128_ps(e04, 1));
  _mm_storeu_ps(&out[5].color[0].x, _mm256_extractf128_ps(e15, 1));
  _mm_storeu_ps(&out[6].color[0].x, _mm256_extractf128_ps(e26, 1));
  _mm_storeu_ps(&out[7].color[0].x, _mm256_extractf128_ps(e37, 1));
  std::memset(keep, 1, 8);
}

// Eight fragments at the centres of texels x .. x + 7 of row y (false where they are not)
// whose coverage is 1: each is its texel, the colour channels through `colour` (decode_srgb8's
// or the unorm values) and alpha as a unorm. A coverage of 1 leaves the colour as it is.
[[gnu::target("avx2,f16c"), gnu::always_inline]] inline bool window_lanes(
    const sg::Vec4* p, float origin_x, float origin_y, int32_t x, int32_t y,
    const std::byte* texels, const float* colour, sg::FragmentOutput* out, bool* keep) {
  const __m256 px = lane_x(p), py = lane_y(p);
  // pixel() of each lane's local position, which is floor() there.
  const __m256i lx =
      _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_sub_ps(px, _mm256_set1_ps(origin_x))));
  const __m256i ly =
      _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_sub_ps(py, _mm256_set1_ps(origin_y))));
  const __m256i want =
      _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i same =
      _mm256_and_si256(_mm256_cmpeq_epi32(lx, want), _mm256_cmpeq_epi32(ly, _mm256_set1_epi32(y)));
  if (_mm256_movemask_epi8(same) != -1) return false;
  const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels));
  // unorm[c] is c / 255.0f.
  const __m256 a =
      _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(t, 24)), _mm256_set1_ps(255.0f));
  const auto texel = static_cast<uint32_t>(_mm256_cvtsi256_si32(t));
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(t, _mm256_set1_epi32(static_cast<int32_t>(texel)))) ==
      -1) {
    // One texel (a flat fill): its channels looked up once.
    lanes_out(_mm256_set1_ps(colour[texel & 0xff]), _mm256_set1_ps(colour[(texel >> 8) & 0xff]),
              _mm256_set1_ps(colour[(texel >> 16) & 0xff]), a, out, keep);
    return true;
  }
  const __m256i byte = _mm256_set1_epi32(0xff);
  const __m256i codes[3] = {_mm256_and_si256(t, byte),
                            _mm256_and_si256(_mm256_srli_epi32(t, 8), byte),
                            _mm256_and_si256(_mm256_srli_epi32(t, 16), byte)};
  __m256 c[3];
  for (int k = 0; k < 3; ++k) {
    // A channel of the codes of the one before (a neutral colour) takes its values.
    c[k] = k > 0 && _mm256_movemask_epi8(_mm256_cmpeq_epi32(codes[k], codes[k - 1])) == -1
               ? c[k - 1]
               : _mm256_i32gather_ps(colour, codes[k], 4);
  }
  lanes_out(c[0], c[1], c[2], a, out, keep);
  return true;
}

// Eight fragments of one row (the caller's to check) over a half-float mask, each lane taking
// Shadow::shade's operations in their order with the mask rows `top` and `bottom` at weight
// `row_f`, eight texels from the first lane's tap on read at once. False, leaving them to
// the caller, where the taps reach past those eight or an edge, a coordinate is far out, or one
// of the texels is not a finite half (F16C quiets a signalling NaN that the table keeps).
[[gnu::target("avx2,f16c"), gnu::always_inline]] inline bool shadow_lanes(
    const sg::Vec4* p, const W& w, int32_t width, const std::byte* top, const std::byte* bottom,
    float row_f, sg::FragmentOutput* out, bool* keep) {
  const __m256 px = lane_x(p);
  // Over DOWN, 4: times a quarter is the same division, exactly.
  static_assert(kDown == 4.0f);
  const __m256 mx =
      _mm256_mul_ps(_mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(px, _mm256_set1_ps(w.origin[0])),
                                                _mm256_set1_ps(w.shadow_offset[0])),
                                  _mm256_set1_ps(w.pad)),
                    _mm256_set1_ps(0.25f));
  const __m256 u = _mm256_div_ps(mx, _mm256_set1_ps(w.mask_size[0]));
  const __m256 v = _mm256_sub_ps(_mm256_mul_ps(u, _mm256_set1_ps(static_cast<float>(width))),
                                 _mm256_set1_ps(0.5f));
  const __m256 near = _mm256_and_ps(_mm256_cmp_ps(v, _mm256_set1_ps(-1e9f), _CMP_GT_OQ),
                                    _mm256_cmp_ps(v, _mm256_set1_ps(1e9f), _CMP_LT_OQ));
  if (_mm256_movemask_ps(near) != 0xff) return false;
  const __m256 whole = _mm256_floor_ps(v);
  const __m256i i = _mm256_cvttps_epi32(whole);
  const __m256 f = _mm256_sub_ps(v, whole);
  // Every lane's two taps among the eight texels from the first lane's on (or the row's last
  // eight), inside the row: none is clamped.
  const int32_t first = std::min(_mm256_cvtsi256_si32(i), width - 8);
  const __m256i a_at = _mm256_sub_epi32(i, _mm256_set1_epi32(first));
  const __m256i b_at = _mm256_add_epi32(a_at, _mm256_set1_epi32(1));
  const __m256i apart = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), a_at),
                                        _mm256_cmpgt_epi32(b_at, _mm256_set1_epi32(7)));
  if (first < 0 || !_mm256_testz_si256(apart, apart)) return false;
  const __m128i upper_halves =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + size_t(first) * 2));
  const __m128i lower_halves =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + size_t(first) * 2));
  const __m128i exponent = _mm_set1_epi16(0x7c00);
  const __m128i special =
      _mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(upper_halves, exponent), exponent),
                   _mm_cmpeq_epi16(_mm_and_si128(lower_halves, exponent), exponent));
  if (!_mm_testz_si128(special, special)) return false;
  const __m256 upper_row = _mm256_cvtph_ps(upper_halves), lower_row = _mm256_cvtph_ps(lower_halves);
  const __m256 a = _mm256_permutevar8x32_ps(upper_row, a_at);
  const __m256 b = _mm256_permutevar8x32_ps(upper_row, b_at);
  const __m256 c = _mm256_permutevar8x32_ps(lower_row, a_at);
  const __m256 e = _mm256_permutevar8x32_ps(lower_row, b_at);
  const __m256 upper = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), f));
  const __m256 lower = _mm256_add_ps(c, _mm256_mul_ps(_mm256_sub_ps(e, c), f));
  const __m256 red =
      _mm256_add_ps(upper, _mm256_mul_ps(_mm256_sub_ps(lower, upper), _mm256_set1_ps(row_f)));
  const __m256 alpha = _mm256_mul_ps(red, _mm256_set1_ps(w.opacity));
  const __m256 zero = _mm256_setzero_ps();
  lanes_out(zero, zero, zero, alpha, out, keep);
  return true;
}

// window_lanes over up to `blocks` eights one after the other, from texel x of row y on, until
// one is not what it takes: the fragments it shaded.
[[gnu::target("avx2,f16c")]] uint32_t window_blocks(const sg::Vec4* p, uint32_t blocks,
                                                    float origin_x, float origin_y, int32_t x,
                                                    int32_t y, const std::byte* texels,
                                                    const float* colour, sg::FragmentOutput* out,
                                                    bool* keep) {
  uint32_t j = 0;
  for (uint32_t block = 0; block < blocks; ++block, j += 8) {
    if (!window_lanes(p + j, origin_x, origin_y, x + int32_t(j), y, texels + size_t(j) * 4, colour,
                      out + j, keep + j)) {
      break;
    }
  }
  return j;
}

// shadow_lanes over up to `blocks` eights one after the other, each on the row whose y has the
// bits `y_bits`, until one is not what it takes: the fragments it shaded.
[[gnu::target("avx2,f16c")]] uint32_t shadow_blocks(const sg::Vec4* p, uint32_t blocks,
                                                    uint32_t y_bits, const W& w, int32_t width,
                                                    const std::byte* top, const std::byte* bottom,
                                                    float row_f, sg::FragmentOutput* out,
                                                    bool* keep) {
  const __m256i row = _mm256_set1_epi32(static_cast<int32_t>(y_bits));
  // A copy that the stores into `out` cannot be taken to change.
  const W record = w;
  uint32_t j = 0;
  for (uint32_t block = 0; block < blocks; ++block, j += 8) {
    const __m256i ys = _mm256_castps_si256(lane_y(p + j));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(ys, row)) != -1 ||
        !shadow_lanes(p + j, record, width, top, bottom, row_f, out + j, keep + j)) {
      break;
    }
  }
  return j;
}

struct Window {
  W w;
  TexelPlane tex;
  Limits cross_limits;
  explicit Window(const sg::Bindings& b)
      : w(uniforms(b)), tex(b.texture(0, 1)), cross_limits(limits(w, tex)) {}
  bool shade(sg::Vec4 pos, const float*, sg::Vec4& out) const {
    const float lx = pos.x - w.origin[0], ly = pos.y - w.origin[1];
    const sg::Vec4 colour = tex.load(pixel(lx), pixel(ly));
    out = colour * std::clamp(0.5f - shader::rounded(w, lx, ly), 0.0f, 1.0f);
    return true;
  }
  // The texture's usual formats decoded inline through tables of the same values, and the
  // rounded coverage taken as 1 inside the cross `window_opaque` claims.
  void run(const sg::FragmentSpan& span, sg::FragmentOutput* out, bool* keep) const {
    switch (tex.format()) {
      case sg::Format::Rgba8UnormSrgb:
        return run_as<true>(span, out, keep);
      case sg::Format::Rgba8Unorm:
        return run_as<false>(span, out, keep);
      default:
        for (uint32_t j = 0; j < span.count; ++j)
          keep[j] = shade(span.position[j], nullptr, out[j].color[0]);
    }
  }
  template <bool Srgb>
  void run_as(const sg::FragmentSpan& span, sg::FragmentOutput* out, bool* keep) const {
    const std::array<float, 256>& unorm = unorm8();
    const auto channel = [&](std::byte b) {
      const uint8_t c = std::to_integer<uint8_t>(b);
      return Srgb ? sg::decode_srgb8(c) : unorm[c];
    };
    const Cross cross =
        cross_row(cross_limits, tex, span.count > 0 ? pixel(span.position[0].y - w.origin[1]) : 0);
    const float* colours = Srgb ? sg::detail::kSrgbTables.decode.data() : unorm.data();
    for (uint32_t j = 0; j < span.count; ++j) {
      const float lx = span.position[j].x - w.origin[0], ly = span.position[j].y - w.origin[1];
      const int32_t x = pixel(lx), y = pixel(ly);
      // Eights inside the cross at once.
      if (kHasF16c && j + 8 <= span.count && y == cross.y && x >= cross.x0 && x + 7 <= cross.x1) {
        const uint32_t blocks = std::min((span.count - j) / 8, uint32_t(cross.x1 - x + 1) / 8);
        const uint32_t done =
            window_blocks(span.position + j, blocks, w.origin[0], w.origin[1], x, y,
                          tex.row(y) + size_t(x) * 4, colours, out + j, keep + j);
        if (done > 0) {
          j += done - 1;
          continue;
        }
      }
      sg::Vec4 colour{};
      if (x >= 0 && y >= 0 && x < tex.width() && y < tex.height()) {
        const std::byte* t = tex.row(y) + size_t(x) * 4;
        colour = {channel(t[0]), channel(t[1]), channel(t[2]),
                  unorm[std::to_integer<uint8_t>(t[3])]};
      }
      const bool whole = y == cross.y && x >= cross.x0 && x <= cross.x1;
      const float coverage =
          whole ? 1.0f : std::clamp(0.5f - shader::rounded(w, lx, ly), 0.0f, 1.0f);
      out[j].color[0] = colour * coverage;
      keep[j] = true;
    }
  }
};

// The bits that all `count` 4-byte texels from `row` on have set, eight at a time.
[[gnu::target("avx2,f16c")]] uint32_t common_bits_lanes(const std::byte* row, int32_t count) {
  __m256i all = _mm256_set1_epi32(-1);
  int32_t x = 0;
  for (; x + 8 <= count; x += 8)
    all = _mm256_and_si256(all, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row) + x / 8));
  const __m128i half = _mm_and_si128(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1));
  const __m128i quarter = _mm_and_si128(half, _mm_unpackhi_epi64(half, half));
  auto bits = static_cast<uint32_t>(
      _mm_cvtsi128_si32(_mm_and_si128(quarter, _mm_shuffle_epi32(quarter, 1))));
  for (; x < count; ++x) {
    uint32_t texel;
    std::memcpy(&texel, row + size_t(x) * 4, 4);
    bits &= texel;
  }
  return bits;
}

// Whether byte 3 (alpha) of every 4-byte texel of rows y0..y1, columns x0..x1 is 255.
bool opaque_texels(const TexelPlane& tex, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  for (int32_t y = y0; y <= y1; ++y) {
    const std::byte* row = tex.row(y) + size_t(x0) * 4;
    uint32_t all = 0xff000000u;
    if (kHasF16c && x1 >= x0) {
      all &= common_bits_lanes(row, x1 - x0 + 1);
    } else {
      for (int32_t x = x0; x <= x1; ++x, row += 4) {
        uint32_t texel;
        std::memcpy(&texel, row, 4);
        all &= texel;
      }
    }
    if ((all & 0xff000000u) != 0xff000000u) return false;
  }
  return true;
}

// Pixels where fs_window's fragments come out with alpha 1: the cross of `limits`, over texels
// that are all opaque. Records out of the ordinary claim nothing.
void window_opaque(const sg::Bindings& b, const sg::OpaqueQuery&, sg::OpaqueClaim& claim) {
  const W w = uniforms(b);
  const TexelPlane tex(b.texture(0, 1));
  if (!alpha_in_byte_3(tex.format())) return;
  const Limits l = limits(w, tex);
  if (!l.usual) return;
  const int32_t width = tex.width(), height = tex.height();
  const int32_t edge = l.edge, corner = l.corner;
  const auto x = static_cast<int32_t>(w.origin[0]), y = static_cast<int32_t>(w.origin[1]);
  int n = 0;
  for (auto [ix, iy] : {std::pair{corner, edge}, std::pair{edge, corner}}) {
    const int32_t x0 = ix, x1 = width - 1 - ix, y0 = iy, y1 = height - 1 - iy;
    if (x0 > x1 || y0 > y1) continue;
    claim.rects[n++] = {x + x0, y + y0, x + x1, y + y1};
  }
  if (n == 0) return;
  // The cross's texels: the middle band whole, the bands above and below between the corners.
  const int32_t cy0 = std::min(corner, height), cy1 = std::max(height - 1 - corner, cy0 - 1);
  const bool opaque =
      opaque_texels(tex, edge, width - 1 - edge, std::max(edge, cy0),
                    std::min(height - 1 - edge, cy1)) &&
      opaque_texels(tex, corner, width - 1 - corner, edge, std::min(cy0 - 1, height - 1 - edge)) &&
      opaque_texels(tex, corner, width - 1 - corner, std::max(cy1 + 1, edge), height - 1 - edge);
  claim.count = opaque ? n : 0;
}

// Eight mask texels side by side whose 4 x 4 window pixels all lie in the cross, from the
// texels of `rows[y]` at x0 on: each lane's sixteen alphas (as unorms, times a coverage of 1)
// added in the order fs_mask adds them, over 16.
[[gnu::target("avx2,f16c")]] void mask_lanes(const std::byte* const (&rows)[4], int32_t x0,
                                             sg::FragmentOutput* out, bool* keep) {
  __m256 sum = _mm256_setzero_ps();
  for (const std::byte* row : rows) {
    const std::byte* t = row + size_t(x0) * 4;
    // Lane l's four texels are 4l .. 4l + 3: the four loads' halves, regrouped so that r[x]
    // holds the alpha of texel 4l + x in lane l.
    const auto* texels = reinterpret_cast<const __m256i*>(t);
    const __m256i t0 = _mm256_srli_epi32(_mm256_loadu_si256(texels), 24),
                  t1 = _mm256_srli_epi32(_mm256_loadu_si256(texels + 1), 24),
                  t2 = _mm256_srli_epi32(_mm256_loadu_si256(texels + 2), 24),
                  t3 = _mm256_srli_epi32(_mm256_loadu_si256(texels + 3), 24);
    const __m256i u0 = _mm256_permute2x128_si256(t0, t2, 0x20),
                  u1 = _mm256_permute2x128_si256(t0, t2, 0x31);
    const __m256i u2 = _mm256_permute2x128_si256(t1, t3, 0x20),
                  u3 = _mm256_permute2x128_si256(t1, t3, 0x31);
    const __m256i v0 = _mm256_unpacklo_epi32(u0, u1), v1 = _mm256_unpackhi_epi32(u0, u1);
    const __m256i v2 = _mm256_unpacklo_epi32(u2, u3), v3 = _mm256_unpackhi_epi32(u2, u3);
    const __m256i r[4] = {_mm256_unpacklo_epi64(v0, v2), _mm256_unpackhi_epi64(v0, v2),
                          _mm256_unpacklo_epi64(v1, v3), _mm256_unpackhi_epi64(v1, v3)};
    for (const __m256i& alpha : r)
      sum = _mm256_add_ps(sum, _mm256_div_ps(_mm256_cvtepi32_ps(alpha), _mm256_set1_ps(255.0f)));
  }
  const __m256 zero = _mm256_setzero_ps();
  lanes_out(_mm256_div_ps(sum, _mm256_set1_ps(16.0f)), zero, zero, _mm256_set1_ps(1.0f), out, keep);
}

struct Mask {
  W w;
  TexelPlane tex;
  explicit Mask(const sg::Bindings& b) : w(uniforms(b)), tex(b.texture(0, 1)) {}
  bool shade(sg::Vec4 pos, const float*, sg::Vec4& out) const {
    const float bx = std::floor(pos.x) * kDown - w.pad;
    const float by = std::floor(pos.y) * kDown - w.pad;
    float sum = 0;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        const float qx = bx + static_cast<float>(x), qy = by + static_cast<float>(y);
        if (qx >= 0 && qy >= 0 && qx < w.size[0] && qy < w.size[1]) {
          const float a = tex.load(static_cast<int32_t>(qx), static_cast<int32_t>(qy)).w;
          sum += a * std::clamp(0.5f - shader::rounded(w, qx + 0.5f, qy + 0.5f), 0.0f, 1.0f);
        }
      }
    }
    out = {sum / 16.0f, 0, 0, 1};
    return true;
  }
  // Alphas read from their bytes, and the rounded coverage taken as 1 inside the cross.
  void run(const sg::FragmentSpan& span, sg::FragmentOutput* out, bool* keep) const {
    if (!alpha_in_byte_3(tex.format())) {
      for (uint32_t j = 0; j < span.count; ++j)
        keep[j] = shade(span.position[j], nullptr, out[j].color[0]);
      return;
    }
    const std::array<float, 256>& unorm = unorm8();
    const Limits l = limits(w, tex);
    // The cross's rows under the fragment's four sample rows, for the last row of fragments.
    Cross crosses[4];
    uint32_t crosses_for = 0;
    bool crossed = false;
    for (uint32_t j = 0; j < span.count; ++j) {
      const float bx = std::floor(span.position[j].x) * kDown - w.pad;
      const float by = std::floor(span.position[j].y) * kDown - w.pad;
      if (!crossed || std::bit_cast<uint32_t>(by) != crosses_for) {
        for (int y = 0; y < 4; ++y) {
          const float qy = by + static_cast<float>(y);
          if (qy >= 0 && qy < w.size[1]) crosses[y] = cross_row(l, tex, static_cast<int32_t>(qy));
        }
        crosses_for = std::bit_cast<uint32_t>(by);
        crossed = true;
      }
      if (j + 8 <= span.count) {
        const Block block = kHasF16c ? block_of(span.position + j, bx, by, crosses) : Block::Apart;
        if (block == Block::Cross) {
          const auto x0 = static_cast<int32_t>(bx), y0 = static_cast<int32_t>(by);
          const std::byte* const rows[4] = {tex.row(y0), tex.row(y0 + 1), tex.row(y0 + 2),
                                            tex.row(y0 + 3)};
          mask_lanes(rows, x0, out + j, keep + j);
          j += 7;
          continue;
        }
        if (block == Block::Outside) {
          // No tap inside: each sum stays 0.
          for (uint32_t l = 0; l < 8; ++l) {
            out[j + l].color[0] = {0.0f / 16.0f, 0, 0, 1};
            keep[j + l] = true;
          }
          j += 7;
          continue;
        }
      }
      float sum = 0;
      for (int y = 0; y < 4; ++y) {
        const float qy = by + static_cast<float>(y);
        if (!(qy >= 0 && qy < w.size[1])) continue;
        const auto ty = static_cast<int32_t>(qy);
        const Cross& cross = crosses[y];
        for (int x = 0; x < 4; ++x) {
          const float qx = bx + static_cast<float>(x);
          if (!(qx >= 0 && qx < w.size[0])) continue;
          const auto tx = static_cast<int32_t>(qx);
          float a = 0.0f;
          if (tx < tex.width() && ty < tex.height())
            a = unorm[std::to_integer<uint8_t>(tex.row(ty)[size_t(tx) * 4 + 3])];
          const bool whole = tx >= cross.x0 && tx <= cross.x1;
          sum +=
              a * (whole ? 1.0f
                         : std::clamp(0.5f - shader::rounded(w, qx + 0.5f, qy + 0.5f), 0.0f, 1.0f));
        }
      }
      out[j].color[0] = {sum / 16.0f, 0, 0, 1};
      keep[j] = true;
    }
  }
  // Eight fragments from `p` (the first one's samples from bx, by on, whole window pixels)
  // when they are the mask texels side by side of one row: with every sample in the cross
  // rows `crosses` give, or with none inside the window; apart otherwise.
  enum class Block { Apart, Cross, Outside };
  Block block_of(const sg::Vec4* p, float bx, float by, const Cross (&crosses)[4]) const {
    if (bx != std::floor(bx) || by != std::floor(by) || !(std::fabs(bx) < 1e6f) ||
        !(std::fabs(by) < 1e6f)) {
      return Block::Apart;
    }
    const float fx = std::floor(p[0].x), fy = std::floor(p[0].y);
    for (uint32_t l = 1; l < 8; ++l) {
      if (std::floor(p[l].x) != fx + static_cast<float>(l) || std::floor(p[l].y) != fy)
        return Block::Apart;
    }
    if (by + 3 < 0 || by >= w.size[1] || bx + 31 < 0 || bx >= w.size[0]) return Block::Outside;
    if (by < 0 || by + 3 >= w.size[1]) return Block::Apart;
    const auto x0 = static_cast<int32_t>(bx), y0 = static_cast<int32_t>(by);
    for (int32_t y = 0; y < 4; ++y) {
      const Cross& c = crosses[y];
      if (c.y != y0 + y || x0 < c.x0 || x0 + 31 > c.x1) return Block::Apart;
    }
    return Block::Cross;
  }
};

// The weighted sums of `count` taps over eight half floats side by side, tap i's eight at
// first + i * step, converted eight at a time with F16C and added in tap order as the scalar
// loop adds them; each lane's sum over total into mean. F16C quiets a signalling NaN where
// half_to_float keeps it, but each tap is multiplied first, which quiets it with the same payload.
[[gnu::target("avx2,f16c")]] void blur_lanes_f16c(const std::byte* first, ptrdiff_t step,
                                                  const float* weights, int32_t count, float total,
                                                  float* mean) {
  __m256 sum = _mm256_setzero_ps();
  for (int32_t i = 0; i < count; ++i, first += step) {
    const __m256 v = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first)));
    sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(weights[i]), v));
  }
  _mm256_storeu_ps(mean, _mm256_div_ps(sum, _mm256_set1_ps(total)));
}

// The Gaussian's weights are those of the draw's sigma, computed when the stage is made.
template <int Ax, int Ay>
struct Blur {
  TexelPlane tex;
  int32_t n = 0;
  std::vector<float> weights;  // taps -n .. n
  float total = 0;
  explicit Blur(const sg::Bindings& b) : tex(b.texture(0, 1)) {
    const float s = std::max(uniforms(b).sigma, 0.5f);
    n = static_cast<int32_t>(std::ceil(s * 3.0f));
    weights.resize(size_t(2 * n + 1));
    for (int32_t k = -n; k <= n; ++k) {
      const float weight = std::exp(-static_cast<float>(k * k) / (2.0f * s * s));
      weights[size_t(k + n)] = weight;
      total += weight;
    }
  }
  bool shade(sg::Vec4 pos, const float*, sg::Vec4& out) const {
    const int32_t cx = pixel(pos.x), cy = pixel(pos.y);
    float sum = 0;
    // Taps outside the texture add nothing: the loop runs over the ones inside, in order.
    const int32_t across = Ax ? cy : cx, along = Ax ? cx : cy;
    const int32_t side = Ax ? tex.height() : tex.width(), length = Ax ? tex.width() : tex.height();
    if (across >= 0 && across < side) {
      const int32_t lo = std::max(-n, -along), hi = std::min(n, length - 1 - along);
      for (int32_t k = lo; k <= hi; ++k)
        sum += weights[size_t(k + n)] * tex.red(cx + Ax * k, cy + Ay * k);
    }
    out = {sum / total, 0, 0, 1};
    return true;
  }
  // Eight pixels side by side whose taps all lie inside, one lane each, with each lane's sum
  // taken in the order `shade` takes it; the other pixels one by one.
  void run(const sg::FragmentSpan& span, sg::FragmentOutput* out, bool* keep) const {
    using F8 = float __attribute__((vector_size(32)));
    constexpr uint32_t kLanes = 8;
    const bool halves = tex.format() == sg::Format::R16Float;
    const std::array<float, 65536>& value = TexelPlane::halves();
    // Blurring along x with F16C, eight pixels side by side take their taps from the row with
    // n zero halves on either side, copied when the first eight of the row need it: taps
    // outside the texture read zeros. Each adds +0 to a sum that is never -0 (it starts at
    // +0), which leaves the sum as the loop that skips those taps has it.
    static thread_local std::vector<uint16_t> padded;
    int32_t padded_row = -1;
    uint32_t j = 0;
    while (j < span.count) {
      int32_t lo = 0, hi = -1;
      const int32_t cx = pixel(span.position[j].x), cy = pixel(span.position[j].y);
      if (Ax && halves && kHasF16c && j + kLanes <= span.count &&
          lanes_in_row(span.position + j, cx, cy)) {
        if (padded_row != cy) {
          padded.assign(size_t(tex.width() + 2 * n), 0);
          std::memcpy(padded.data() + n, tex.row(cy), size_t(tex.width()) * 2);
          padded_row = cy;
        }
        float means[kLanes];
        blur_lanes_f16c(reinterpret_cast<const std::byte*>(padded.data() + cx), 2, weights.data(),
                        2 * n + 1, total, means);
        for (uint32_t l = 0; l < kLanes; ++l) {
          out[j + l].color[0] = {means[l], 0, 0, 1};
          keep[j + l] = true;
        }
        j += kLanes;
        continue;
      }
      if (halves && j + kLanes <= span.count && lanes_inside(span.position + j, cx, cy, lo, hi)) {
        float means[kLanes];
        if (kHasF16c) {
          const std::byte* first = tex.row(cy + Ay * lo) + size_t(cx + Ax * lo) * 2;
          const ptrdiff_t step = Ax ? 2 : static_cast<ptrdiff_t>(tex.width()) * 2;
          blur_lanes_f16c(first, step, weights.data() + (lo + n), hi - lo + 1, total, means);
        } else {
          F8 sum{};
          for (int32_t k = lo; k <= hi; ++k) {
            const std::byte* t = tex.row(cy + Ay * k) + size_t(cx + Ax * k) * 2;
            uint16_t h[kLanes];
            std::memcpy(h, t, sizeof h);
            F8 v;
            for (uint32_t l = 0; l < kLanes; ++l)
              v[l] = value[h[l]];
            sum = sum + weights[size_t(k + n)] * v;
          }
          const F8 mean = sum / total;
          std::memcpy(means, &mean, sizeof means);
        }
        for (uint32_t l = 0; l < kLanes; ++l) {
          out[j + l].color[0] = {means[l], 0, 0, 1};
          keep[j + l] = true;
        }
        j += kLanes;
        continue;
      }
      keep[j] = shade(span.position[j], nullptr, out[j].color[0]);
      ++j;
    }
  }
  // Whether eight fragments from `p` are the pixels cx .. cx + 7 of row cy, inside the texture.
  bool lanes_in_row(const sg::Vec4* p, int32_t cx, int32_t cy) const {
    for (int32_t l = 1; l < 8; ++l) {
      if (pixel(p[l].x) != cx + l || pixel(p[l].y) != cy) return false;
    }
    return cy >= 0 && cy < tex.height() && cx >= 0 && cx + 7 < tex.width();
  }
  // Whether eight fragments from `p` are the pixels cx .. cx + 7 of row cy and their taps
  // span the same range lo .. hi, inside the texture.
  bool lanes_inside(const sg::Vec4* p, int32_t cx, int32_t cy, int32_t& lo, int32_t& hi) const {
    for (int32_t l = 1; l < 8; ++l) {
      if (pixel(p[l].x) != cx + l || pixel(p[l].y) != cy) return false;
    }
    if (Ax) {
      if (cy < 0 || cy >= tex.height() || cx - n < 0 || cx + 7 + n > tex.width() - 1) return false;
      lo = -n;
      hi = n;
      return true;
    }
    if (cx < 0 || cx + 7 >= tex.width()) return false;
    lo = std::max(-n, -cy);
    hi = std::min(n, tex.height() - 1 - cy);
    return true;
  }
};

// The mask's v depends on the fragment's y alone: it is kept for the last y seen.
struct Shadow {
  W w;
  PlaneSampler mask;
  mutable float row_y = std::numeric_limits<float>::quiet_NaN(), row_v = 0;
  explicit Shadow(const sg::Bindings& b) : w(uniforms(b)), mask(b.texture(0, 1), b.sampler(0, 2)) {}
  bool shade(sg::Vec4 pos, const float*, sg::Vec4& out) const {
    if (std::bit_cast<uint32_t>(pos.y) != std::bit_cast<uint32_t>(row_y)) {
      const float my = (pos.y - w.origin[1] - w.shadow_offset[1] + w.pad) / kDown;
      row_v = my / w.mask_size[1];
      row_y = pos.y;
    }
    const float mx = (pos.x - w.origin[0] - w.shadow_offset[0] + w.pad) / kDown;
    out = {0, 0, 0, mask.red({mx / w.mask_size[0], row_v}) * w.opacity};
    return true;
  }
  // Eight fragments of one row at a time over a half-float mask, each lane taking the
  // operations of `shade` in their order (with AVX2 and F16C where the taps allow); the others
  // one by one.
  void run(const sg::FragmentSpan& span, sg::FragmentOutput* out, bool* keep) const {
    using F8 = float __attribute__((vector_size(32)));
    using I8 = int32_t __attribute__((vector_size(32)));
    constexpr uint32_t kLanes = 8;
    const TexelPlane* plane = mask.bilinear_plane();
    const bool halves = plane && plane->format() == sg::Format::R16Float;
    const std::array<float, 65536>& value = TexelPlane::halves();
    uint32_t j = 0;
    while (j + kLanes <= span.count && halves) {
      const sg::Vec4* p = span.position + j;
      const uint32_t y_bits = std::bit_cast<uint32_t>(p[0].y);
      bool one_row = true;
      for (uint32_t l = 1; l < kLanes; ++l)
        one_row = one_row && std::bit_cast<uint32_t>(p[l].y) == y_bits;
      if (!one_row) break;
      if (std::bit_cast<uint32_t>(row_y) != y_bits) {
        const float my = (p[0].y - w.origin[1] - w.shadow_offset[1] + w.pad) / kDown;
        row_v = my / w.mask_size[1];
        row_y = p[0].y;
      }
      if (kHasF16c) {
        const TexelPlane::Axis& r = mask.row(row_v);
        const uint32_t done =
            shadow_blocks(p, (span.count - j) / kLanes, y_bits, w, plane->width(), plane->row(r.a),
                          plane->row(r.b), r.f, out + j, keep + j);
        if (done > 0) {
          j += done;
          continue;
        }
      }
      F8 x;
      for (uint32_t l = 0; l < kLanes; ++l)
        x[l] = p[l].x;
      const F8 mx = (x - w.origin[0] - w.shadow_offset[0] + w.pad) / kDown;
      const F8 u = mx / w.mask_size[0];
      const F8 v = u * static_cast<float>(plane->width()) - 0.5f;
      // floor through truncation, exact where |v| < 2^31; the sampler's saturation is for
      // values far beyond these.
      bool near = true;
      for (uint32_t l = 0; l < kLanes; ++l)
        near = near && v[l] > -1e9f && v[l] < 1e9f;
      if (!near) break;
      const I8 t = __builtin_convertvector(v, I8);
      const F8 tf = __builtin_convertvector(t, F8);
      const I8 below = tf > v;  // -1 where truncation went up
      const I8 i = t + below;
      const F8 whole = __builtin_convertvector(i, F8);
      const F8 f = v - whole;
      const TexelPlane::Axis& r = mask.row(row_v);
      const std::byte* top_row = plane->row(r.a);
      const std::byte* bottom_row = plane->row(r.b);
      const int32_t last = plane->width() - 1;
      F8 a, b, c, d;
      for (uint32_t l = 0; l < kLanes; ++l) {
        const int32_t xa = std::clamp(i[l], 0, last), xb = std::clamp(i[l] + 1, 0, last);
        uint16_t h[4];
        std::memcpy(&h[0], top_row + size_t(xa) * 2, 2);
        std::memcpy(&h[1], top_row + size_t(xb) * 2, 2);
        std::memcpy(&h[2], bottom_row + size_t(xa) * 2, 2);
        std::memcpy(&h[3], bottom_row + size_t(xb) * 2, 2);
        a[l] = value[h[0]];
        b[l] = value[h[1]];
        c[l] = value[h[2]];
        d[l] = value[h[3]];
      }
      const F8 top = a + (b - a) * f, bottom = c + (d - c) * f;
      const F8 red = top + (bottom - top) * r.f;
      const F8 alpha = red * w.opacity;
      for (uint32_t l = 0; l < kLanes; ++l) {
        out[j + l].color[0] = {0, 0, 0, alpha[l]};
        keep[j + l] = true;
      }
      j += kLanes;
    }
    for (; j < span.count; ++j)
      keep[j] = shade(span.position[j], nullptr, out[j].color[0]);
  }
};

}  // namespace

float shader::rounded(const W& w, float px, float py) {
  const float hx = w.size[0] * 0.5f, hy = w.size[1] * 0.5f;
  const float r = std::min(w.radius, std::min(hx, hy));
  const float qx = std::abs(px - hx) - hx + r, qy = std::abs(py - hy) - hy + r;
  const float mx = std::max(qx, 0.0f), my = std::max(qy, 0.0f);
  // Inside the corners' reach both are zero and so is the length, without the root.
  const float length = mx == 0.0f && my == 0.0f ? 0.0f : std::sqrt(mx * mx + my * my);
  return length + std::min(std::max(qx, qy), 0.0f) - r;
}

void register_ports() {
  static std::once_flag once;
  std::call_once(once, [] {
    sg::register_entry(kDesktopWgsl, "vs_full", sg::VertexEntry{vs_full, 0, 0});
    sg::register_entry(kDesktopWgsl, "vs_window", sg::VertexEntry{vs_window, 0, 0});
    sg::register_entry(kDesktopWgsl, "vs_shadow", sg::VertexEntry{vs_shadow, 0, 0});
    sg::register_entry(kDesktopWgsl, "fs_backdrop", render::fragment_entry<Backdrop>());
    sg::FragmentEntry window = render::fragment_entry<Window>();
    window.opaque = window_opaque;
    sg::register_entry(kDesktopWgsl, "fs_window", window);
    sg::register_entry(kDesktopWgsl, "fs_mask", render::fragment_entry<Mask>());
    sg::register_entry(kDesktopWgsl, "fs_blur_x", render::fragment_entry<Blur<1, 0>>());
    sg::register_entry(kDesktopWgsl, "fs_blur_y", render::fragment_entry<Blur<0, 1>>());
    sg::register_entry(kDesktopWgsl, "fs_shadow", render::fragment_entry<Shadow>());
  });
}

}  // namespace quon::window::desktop
