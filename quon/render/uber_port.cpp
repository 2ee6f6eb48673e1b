// The C++ port of the uber shader's entry points, step for step in f32 as the WGSL has them, so
// that a real GPU running the WGSL agrees within rounding.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <span>

#include <immintrin.h>

#include "base/saturating.h"
#include "os/softgpu/format.h"
#include "os/softgpu/level_reader.h"
#include "os/softgpu/shader.h"
#include "quon/render/uber.h"

namespace quon::render::uber {
namespace {

namespace sg = os::softgpu;

struct V2 {
  float x = 0, y = 0;
};
V2 operator+(V2 a, V2 b) {
  return {a.x + b.x, a.y + b.y};
}
V2 operator-(V2 a, V2 b) {
  return {a.x - b.x, a.y - b.y};
}
V2 operator*(V2 a, V2 b) {
  return {a.x * b.x, a.y * b.y};
}
V2 operator*(V2 a, float s) {
  return {a.x * s, a.y * s};
}
V2 operator/(V2 a, V2 b) {
  return {a.x / b.x, a.y / b.y};
}
V2 operator/(V2 a, float s) {
  return {a.x / s, a.y / s};
}
V2 vabs(V2 a) {
  return {std::fabs(a.x), std::fabs(a.y)};
}
V2 vmax(V2 a, V2 b) {
  return {std::max(a.x, b.x), std::max(a.y, b.y)};
}
V2 vmin(V2 a, V2 b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y)};
}
V2 vfloor(V2 a) {
  return {std::floor(a.x), std::floor(a.y)};
}
V2 splat(float v) {
  return {v, v};
}
float dot(V2 a, V2 b) {
  return a.x * b.x + a.y * b.y;
}
float length(V2 a) {
  return std::sqrt(a.x * a.x + a.y * a.y);
}
float cross2(V2 a, V2 b) {
  return a.x * b.y - a.y * b.x;
}
V2 xy(sg::Vec4 v) {
  return {v.x, v.y};
}
V2 zw(sg::Vec4 v) {
  return {v.z, v.w};
}
float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}
float mixf(float a, float b, float t) {
  return a + (b - a) * t;
}
float sign(float v) {
  return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f);
}
V2 rotate(V2 v, float a) {
  float c = std::cos(a), s = std::sin(a);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

float sd_continuous(V2 p, V2 half, float r) {
  float e = 1.52866483f * r;
  V2 q = half - vabs(p);
  V2 v = splat(e) - q;
  if (v.x <= 0.0f || v.y <= 0.0f) return std::max(-q.x, -q.y);
  float u = std::atan2(v.y, v.x) * 4.0f / 3.14159265f - 1.0f;
  float u2 = u * u;
  return length(v) -
         e * (1.14602295f + u2 * (-0.37573161f + u2 * (0.30796609f - 0.07724354f * u2)));
}

float sd_rounded(V2 p, V2 half, sg::Vec4 radii) {
  float r = radii.x;
  if (p.x > 0.0f) {
    r = p.y > 0.0f ? radii.z : radii.y;
  } else {
    r = p.y > 0.0f ? radii.w : radii.x;
  }
  float m = std::min(half.x, half.y);
  if (r < 0.0f) return sd_continuous(p, half, std::min(-r, m));
  float rr = std::min(r, m);
  V2 q = vabs(p) - half + splat(rr);
  return std::min(std::max(q.x, q.y), 0.0f) + length(vmax(q, splat(0.0f))) - rr;
}

float ramp(float d, float w) {
  if (w == 0.0f) return clamp01(d + 0.5f);
  float x = clamp01(d / std::fabs(w));
  if (w < 0.0f) return x;
  return x * x * (3.0f - 2.0f * x);
}

sg::Vec4 unpack_clip_radii(uint32_t word) {
  if (word == 0u) return {};
  if ((word & 0x60000000u) != 0x60000000u) {
    float r = std::bit_cast<float>(word);
    return {r, r, r, r};
  }
  float step = (word & 0x10000000u) != 0u ? 2.0f : 0.5f;
  float sgn = (word & 0x80000000u) != 0u ? -1.0f : 1.0f;
  float s = step * sgn;
  return {float(word & 127u) * s, float((word >> 7u) & 127u) * s, float((word >> 14u) & 127u) * s,
          float((word >> 21u) & 127u) * s};
}

struct Fade {
  uint32_t w[4];
};

ClipFade decode_fade(const Fade& fade) {
  ClipFade c;
  c.widths[0] = sg::half_to_float(uint16_t(fade.w[0] & 0xffffu));
  c.widths[1] = sg::half_to_float(uint16_t(fade.w[0] >> 16));
  c.widths[2] = sg::half_to_float(uint16_t(fade.w[1] & 0xffffu));
  c.widths[3] = sg::half_to_float(uint16_t(fade.w[1] >> 16));
  for (int i = 0; i < 4; ++i) {
    c.opacity[i] = float((fade.w[2] >> (8 * i)) & 0xffu) / 255.0f;
    float w = c.widths[i];
    c.inside[i] = std::isfinite(w) ? std::max(0.5f, std::fabs(w)) : std::nanf("");
  }
  c.rounded = fade.w[3] != 0u;
  c.radii = unpack_clip_radii(fade.w[3]);
  return c;
}

// clip_alpha past the fast case: a fragment near an edge or in a rounded clip.
[[gnu::noinline]] float clip_alpha_near(V2 p, sg::Vec4 clip, const ClipFade& fade,
                                        const float hard[4]) {
  float alpha = 1.0f;
  if (!(hard[0] >= fade.inside[0] && hard[1] >= fade.inside[1] && hard[2] >= fade.inside[2] &&
        hard[3] >= fade.inside[3])) {
    for (int i = 0; i < 4; ++i) {
      float w = fade.widths[i];
      float o = fade.opacity[i];
      float a = ramp(hard[i], w);
      if (o >= 1.0f) {
        a = ramp(hard[i], 0.0f);
      } else if (o > 0.0f) {
        a = std::min(ramp(hard[i], 0.0f), ramp(hard[i] + o * std::fabs(w), w));
      }
      alpha = alpha * a;
    }
  }
  if (fade.rounded) {
    V2 h = (zw(clip) - xy(clip)) * 0.5f;
    alpha = alpha * clamp01(0.5f - sd_rounded(p - xy(clip) - h, h, fade.radii));
  }
  return alpha;
}

// Inline where most fragments are: deep inside a clip without rounded corners, alpha 1.
[[gnu::always_inline]] inline float clip_alpha(V2 p, sg::Vec4 clip, const ClipFade& fade) {
  const float hard[4] = {p.x - clip.x, p.y - clip.y, clip.z - p.x, clip.w - p.y};
  if (!fade.rounded && hard[0] >= fade.inside[0] && hard[1] >= fade.inside[1] &&
      hard[2] >= fade.inside[2] && hard[3] >= fade.inside[3]) {
    return 1.0f;
  }
  return clip_alpha_near(p, clip, fade, hard);
}

bool finite(sg::Vec4 v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// How far in from the box's edges along x (or y) a point must lie for sd_rounded to take the
// straight sides there whatever its other coordinate: past a round corner's radius, or past
// where a continuous corner's curve starts (1.53 radii).
float corner_extent(float r, float m) {
  return r < 0.0f ? 1.52866483f * std::min(-r, m) : std::min(r, m);
}

// Whether sd_rounded at p (from the centre) takes a continuous corner's straight-side branch,
// or a round corner's: in both its value rises with |p.x| and with |p.y| (every step is
// monotonic and so is rounding), where the continuous curve's need not.
bool monotonic_at(V2 p, V2 half, sg::Vec4 radii) {
  float r = p.x > 0.0f ? (p.y > 0.0f ? radii.z : radii.y) : (p.y > 0.0f ? radii.w : radii.x);
  if (!(r < 0.0f)) return true;
  // sd_continuous's v, as it computes it.
  float e = 1.52866483f * std::min(-r, std::min(half.x, half.y));
  V2 v = splat(e) - (half - vabs(p));
  return v.x <= 0.0f || v.y <= 0.0f;
}

// Rectangles of points where clip_alpha is exactly 1 under a rounded clip, tested before it; an
// empty one (low ends above high ones) holds nothing.
struct ClipSure {
  float x0[2], y0[2], x1[2], y1[2];
  bool holds(V2 p) const {
    return (p.x >= x0[0] && p.x <= x1[0] && p.y >= y0[0] && p.y <= y1[0]) ||
           (p.x >= x0[1] && p.x <= x1[1] && p.y >= y0[1] && p.y <= y1[1]);
  }
};

// Whether clip_alpha at p takes a rounded clip's alpha of exactly 1 on a step that is monotonic:
// every edge's fast answer, and sd_rounded's value through a round corner or a continuous
// corner's straight sides (as monotonic_at). Each edge's test is monotonic in x (or y); given
// the quadrant about the clip's centre (which picks the corner), the rest rises with the
// distance from the centre along x and along y (every step is monotonic and so is rounding).
bool sure_at(V2 p, sg::Vec4 clip, const ClipFade& fade) {
  const float hard[4] = {p.x - clip.x, p.y - clip.y, clip.z - p.x, clip.w - p.y};
  for (int i = 0; i < 4; ++i) {
    if (!(hard[i] >= fade.inside[i])) return false;
  }
  const V2 h = (zw(clip) - xy(clip)) * 0.5f;
  const V2 from = p - xy(clip) - h;
  if (!monotonic_at(from, h, fade.radii)) return false;
  return clamp01(0.5f - sd_rounded(from, h, fade.radii)) == 1.0f;
}

// A cross of two rectangles, one clear of the corners along x, one along y, each holding where
// sure_at holds at its four corners: a point inside lies in the quadrant of one of them and no
// farther from the centre along either axis, and each edge's test holds at both ends of its
// axis. Shrunk a little at a time where rounding fails a corner; none for unusual clips.
ClipSure sure_rects(sg::Vec4 clip, const ClipFade& fade) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  ClipSure s{{kInf, kInf}, {kInf, kInf}, {-kInf, -kInf}, {-kInf, -kInf}};
  constexpr float kLimit = 100000.0f;
  const sg::Vec4 r = fade.radii;
  if (!fade.rounded || !finite(clip) || !finite(r)) return s;
  for (int i = 0; i < 4; ++i) {
    if (!(std::fabs(clip[i]) <= kLimit && fade.inside[i] <= kLimit && std::fabs(r[i]) <= kLimit))
      return s;
  }
  const V2 h = (zw(clip) - xy(clip)) * 0.5f;
  const float m = std::min(h.x, h.y);
  const float* in = fade.inside;
  const float left = std::max(corner_extent(r.x, m), corner_extent(r.w, m));
  const float right = std::max(corner_extent(r.y, m), corner_extent(r.z, m));
  const float top = std::max(corner_extent(r.x, m), corner_extent(r.y, m));
  const float bottom = std::max(corner_extent(r.w, m), corner_extent(r.z, m));
  const std::array<float, 4> insets[2] = {
      {in[0], std::max(in[1], top), in[2], std::max(in[3], bottom)},
      {std::max(in[0], left), in[1], std::max(in[2], right), in[3]}};
  for (int k = 0; k < 2; ++k) {
    float x0 = clip.x + insets[k][0], y0 = clip.y + insets[k][1];
    float x1 = clip.z - insets[k][2], y1 = clip.w - insets[k][3];
    float step = 1.0f / 64.0f;
    for (int tries = 0; tries < 8 && x0 <= x1 && y0 <= y1; ++tries) {
      if (sure_at({x0, y0}, clip, fade) && sure_at({x1, y0}, clip, fade) &&
          sure_at({x0, y1}, clip, fade) && sure_at({x1, y1}, clip, fade)) {
        s.x0[k] = x0;
        s.y0[k] = y0;
        s.x1[k] = x1;
        s.y1[k] = y1;
        break;
      }
      x0 += step;
      y0 += step;
      x1 -= step;
      y1 -= step;
      step *= 2.0f;
    }
  }
  return s;
}

// sure_rects of the last clip asked for on this thread, which the records of one window share.
const ClipSure& sure_rects_kept(sg::Vec4 clip, const ClipFade& fade, const uint32_t words[4]) {
  struct Kept {
    uint32_t key[8];
    ClipSure sure;
  };
  static thread_local std::optional<Kept> kept;
  uint32_t key[8];
  std::memcpy(key, &clip, 16);
  std::memcpy(key + 4, words, 16);
  if (!kept || std::memcmp(kept->key, key, sizeof key) != 0) {
    kept.emplace();
    std::memcpy(kept->key, key, sizeof key);
    kept->sure = sure_rects(clip, fade);
  }
  return kept->sure;
}

float cov(float d, float soft) {
  return clamp01(0.5f - d / (2.0f * soft));
}

float erf_approx(float x) {
  float a = std::fabs(x);
  float r = 1.0f + (0.278393f + (0.230389f + 0.078108f * a * a) * a) * a;
  r = r * r;
  r = r * r;
  return sign(x) * (1.0f - 1.0f / r);
}

float edge_e(float z, float sigma) {
  return 0.5f + 0.5f * erf_approx(z * std::sqrt(0.5f) / sigma);
}

// Four fragments in the lanes of one vector, each lane taking exactly the scalar operations
// above in their order, so that every lane's result is the scalar one bit for bit.
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));

F4 splat4(float v) {
  return F4{v, v, v, v};
}
F4 abs4(F4 v) {
  return F4(I4(v) & 0x7fffffff);
}

// The four sample rows of a shadow fragment, and whether its y lies in the flat middle,
// depend on its y alone. The interpolated y of a pixel row takes a few values an ulp or so
// apart, so the rows of the last few y seen are kept, each term of all of them side by side
// (eight lanes take theirs with one permute). A row is written whole when first looked up: a
// record's rows start unset, which costs nothing for the many records that are no shadow (the
// permutes read unset slots but take no lane from them).
struct ShadowRows {
  static constexpr int kKept = 8;
  uint32_t y_bits[kKept];
  alignas(32) float step[kKept];
  alignas(32) float curved[4][kKept];
  alignas(32) float weight[4][kKept];
  alignas(32) int32_t middle_y[kKept];  // -1 where y lies in the flat middle, else 0
  // Lanes with |x| <= inner take band: every sample's edge terms there are exactly 1 and 0
  // (x + curved >= reach, x - curved <= -reach), so the sum is the weights' alone.
  alignas(32) float inner[kKept];
  alignas(32) float band[kKept];
  uint32_t repeats[kKept];  // bit i: curved[i] is curved[i - 1], bit for bit
  int count = 0, next = 0, last = 0;
  uint32_t reach_sigma = 0;
  // The reach of the sigma the rows are written for, where the eight-lane path takes bands;
  // zero where it does not, and no row has one.
  float band_z = 0.0f;
  std::optional<float> reach_z{};

  // Rows whose four samples lie unclamped on the straight sides: every term but middle_y is
  // the same for all of them, whatever their y. Found once for the record's runs.
  struct Straight {
    float three_sigma, sample[4], side, half_y;
    // The straight y are those from low to high: each test of holds() is monotonic in y (as
    // rounding is), so together they pass on one interval. Empty (low > high) where 0 fails.
    float low = 1.0f, high = 0.0f;
    // Their terms, copied from the first such row written.
    bool known = false;
    float step, curved[4], weight[4];
    bool holds(float y) const {
      const float lo = y - half_y, hi = y + half_y, t = three_sigma;
      bool in = !(-t < lo || hi < -t || t < lo || hi < t);
      for (float sy : sample)
        in = in && side - std::fabs(y - sy) >= 0.0f;  // false for NaN
      return in;
    }
    void keep(const ShadowRows& rows, int k) {
      step = rows.step[k];
      for (int i = 0; i < 4; ++i) {
        curved[i] = rows.curved[i][k];
        weight[i] = rows.weight[i][k];
      }
      known = true;
    }
  };
  std::optional<Straight> straight{};

  // edge_saturates(sigma), kept for the last sigma.
  float reach(float sigma);

  // The slot of y's row, found or written; a new row takes no slot whose bit is in `busy`
  // (there is one free: at most kKept rows are in use at once).
  int at(float y, V2 half, float sigma, float corner, uint32_t busy = 0) {
    const uint32_t bits = std::bit_cast<uint32_t>(y);
    if (count > 0 && y_bits[last] == bits) return last;
    for (int k = 0; k < count; ++k) {
      if (y_bits[k] == bits) return last = k;
    }
    return last = write(y, half, sigma, corner, busy);
  }

  // y's row, computed into a free slot or the oldest one not busy.
  [[gnu::noinline]] int write(float y, V2 half, float sigma, float corner, uint32_t busy) {
    int k = count;
    if (count < kKept) {
      ++count;
    } else {
      while (busy >> next & 1u)
        next = (next + 1) % kKept;
      k = next;
      next = (next + 1) % kKept;
    }
    y_bits[k] = std::bit_cast<uint32_t>(y);
    middle_y[k] = std::fabs(y) <= half.y - corner - 6.0f * sigma ? -1 : 0;
    float lo = y - half.y;
    float hi = y + half.y;
    float start = std::clamp(-3.0f * sigma, lo, hi);
    float end = std::clamp(3.0f * sigma, lo, hi);
    step[k] = (end - start) / 4.0f;
    // The four samples in the lanes of one vector, each lane the scalar steps
    //   sy = start + step * (i + 0.5)
    //   delta = min(half.y - corner - |y - sy|, 0)
    //   curved = half.x - corner + sqrt(max(0, corner * corner - delta * delta))
    //   weight = exp(-(sy * sy) / (2 * sigma * sigma)) / (sqrt(2 * pi) * sigma)
    // in their order (std::min and std::max as they choose, NaN included), exp lane by lane.
    const F4 sy = start + step[k] * F4{0.5f, 1.5f, 2.5f, 3.5f};
    const F4 side = (half.y - corner) - abs4(y - sy);
    const F4 delta = 0.0f < side ? splat4(0.0f) : side;
    const F4 square = corner * corner - delta * delta;
    const F4 root = F4(_mm_sqrt_ps(__m128(0.0f < square ? square : splat4(0.0f))));
    const F4 c = (half.x - corner) + root;
    const F4 exponent = -(sy * sy) / (2.0f * sigma * sigma);
    F4 e;
    for (int i = 0; i < 4; ++i)
      e[i] = std::exp(exponent[i]);
    const F4 w = e / (std::sqrt(2.0f * 3.14159265f) * sigma);
    for (int i = 0; i < 4; ++i) {
      curved[i][k] = c[i];
      weight[i][k] = w[i];
    }
    repeats[k] = 0;
    for (int i = 1; i < 4; ++i) {
      if (std::bit_cast<uint32_t>(curved[i][k]) == std::bit_cast<uint32_t>(curved[i - 1][k]))
        repeats[k] |= 1u << i;
    }
    inner[k] = -1.0f;
    band[k] = 0.0f;
    if (band_z > 0.0f) {
      inner[k] = band_reach(k, band_z);
      // The lanes' sum with a row of exactly 1 for every sample, in its order.
      for (int i = 0; i < 4; ++i)
        band[k] = band[k] + 1.0f * weight[i][k] * step[k];
    }
    return k;
  }

  // The largest t whose x in [-t, t] have every edge term of row k saturated, as rounding
  // gives them: x + curved is monotonic in x, so both ends decide. -1 where none is.
  float band_reach(int k, float reach) const {
    float low = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 4; ++i) {
      if (std::isnan(curved[i][k])) return -1.0f;  // its terms saturate nowhere
      low = std::min(low, curved[i][k]);
    }
    // Rounded, -t + curved and t - curved are monotonic in curved too: where the least curved
    // offset's terms have saturated, so have all the others'.
    const auto saturated = [&](float t) { return -t + low >= reach && t - low <= -reach; };
    float t = low - reach;
    // Rounding puts t at most an ulp or two too far.
    for (int tries = 0; tries < 8 && t >= 0.0f; ++tries) {
      if (saturated(t)) return t;
      t = t > 0.0f ? std::bit_cast<float>(std::bit_cast<uint32_t>(t) - 1) : -1.0f;  // toward 0
    }
    return -1.0f;
  }

  // What decides whether a y is straight, as write computes its terms: neither clamp moves
  // -3 sigma or 3 sigma (neither -3 sigma < lo, hi < -3 sigma, 3 sigma < lo nor hi < 3 sigma),
  // and side - |y - sample| >= 0 for every sample, so that each delta is zero (of either sign,
  // which squares to the same).
  Straight& straight_terms(V2 half, float sigma, float corner) {
    if (!straight) {
      Straight& s = straight.emplace();
      s.three_sigma = 3.0f * sigma;
      const float start = -3.0f * sigma, end = 3.0f * sigma;
      const float st = (end - start) / 4.0f;
      for (int i = 0; i < 4; ++i)
        s.sample[i] = start + st * (float(i) + 0.5f);
      s.side = half.y - corner;
      s.half_y = half.y;
      if (s.holds(0.0f)) {
        // Floats in order as integers (both zeros at 0), and the interval's ends found from 0.
        const auto key = [](float f) {
          const uint32_t b = std::bit_cast<uint32_t>(f);
          return b >> 31 ? -int64_t(b & 0x7fffffffu) : int64_t(b);
        };
        const auto value = [](int64_t k) {
          return std::bit_cast<float>(k < 0 ? 0x80000000u | uint32_t(-k) : uint32_t(k));
        };
        const int64_t last = key(std::numeric_limits<float>::infinity());
        // The end past 0 in direction `dir` (1 or -1), from a few ulps around where the tests
        // give out (searched from 0 where it is not there).
        const auto end = [&](float near, int64_t dir) {
          if (s.holds(value(dir * last))) return value(dir * last);
          int64_t held = 0, failed = dir * last;
          const int64_t in = key(near) - dir * 64, out = key(near) + dir * 64;
          if (dir * in > 0 && dir * out < last && s.holds(value(in)) && !s.holds(value(out))) {
            held = in;
            failed = out;
          }
          while (held - failed > 1 || failed - held > 1) {
            const int64_t mid = held + (failed - held) / 2;
            (s.holds(value(mid)) ? held : failed) = mid;
          }
          return value(held);
        };
        s.low = end(std::max(s.three_sigma - half.y, s.sample[3] - s.side), -1);
        s.high = end(std::min(half.y - s.three_sigma, s.side + s.sample[0]), 1);
      }
    }
    return *straight;
  }
};

float shadow(V2 p, V2 half, float sigma, float corner, ShadowRows& rows) {
  const int k = rows.at(p.y, half, sigma, corner);
  if (rows.middle_y[k] && std::fabs(p.x) <= half.x - 6.0f * sigma) return 0.99863125f;
  float sum = 0.0f;
  for (int i = 0; i < 4; ++i) {
    const float c = rows.curved[i][k];
    float row = edge_e(p.x + c, sigma) - edge_e(p.x - c, sigma);
    sum = sum + row * rows.weight[i][k] * rows.step[k];
  }
  return sum;
}

F4 erf_approx4(F4 x) {
  F4 a = F4(I4(x) & 0x7fffffff);
  F4 r = 1.0f + (0.278393f + (0.230389f + 0.078108f * a * a) * a) * a;
  r = r * r;
  r = r * r;
  F4 sgn = x > 0.0f ? splat4(1.0f) : (x < 0.0f ? splat4(-1.0f) : splat4(0.0f));
  return sgn * (1.0f - 1.0f / r);
}

F4 edge_e4(F4 z, float sigma) {
  return 0.5f + 0.5f * erf_approx4(z * std::sqrt(0.5f) / sigma);
}

// The smallest non-negative float at which erf_approx is exactly 1. Every step of it is
// monotonic in |x| and so is rounding, so it stays 1 (or -1 below 0) from there on.
float erf_saturates() {
  static const float at = [] {
    uint32_t lo = 0, hi = std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (erf_approx(std::bit_cast<float>(mid)) == 1.0f) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return std::bit_cast<float>(lo);
  }();
  return at;
}

// The smallest non-negative z whose edge_e argument reaches erf_saturates() for this sigma:
// from there edge_e(z) is exactly 1, and edge_e(-z) exactly 0. Infinite where none is.
float edge_saturates(float sigma) {
  const float a = erf_saturates();
  const auto reaches = [&](float z) { return z * std::sqrt(0.5f) / sigma >= a; };
  uint32_t lo = 0, hi = std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());
  if (!(sigma > 0.0f) || !reaches(std::bit_cast<float>(hi))) return std::bit_cast<float>(hi);
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (reaches(std::bit_cast<float>(mid))) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return std::bit_cast<float>(lo);
}

float ShadowRows::reach(float sigma) {
  if (!reach_z || reach_sigma != std::bit_cast<uint32_t>(sigma)) {
    reach_z = edge_saturates(sigma);
    reach_sigma = std::bit_cast<uint32_t>(sigma);
  }
  return *reach_z;
}

// edge_e4, with the lanes' values taken as 1 or 0 when all of them lie past `reach`.
F4 edge_or_step4(F4 z, float sigma, float reach) {
  const I4 far = abs4(z) >= reach;
  if ((far[0] & far[1] & far[2] & far[3]) != 0) return z > 0.0f ? splat4(1.0f) : splat4(0.0f);
  return edge_e4(z, sigma);
}

// shadow() of fragments from .. n - 1 at x[j], y[j] into out[j], four at a time. Where every
// lane's row has the curved offset of the row before (the straight sides), its edge terms are
// those of the row before and are not computed again. A lane's result is that of shadow()
// whatever lanes it is grouped with: lanes past reach are exactly 1 or 0 either way.
void shadow_run(const float* x, const float* y, uint32_t n, V2 half, float sigma, float corner,
                ShadowRows& rows, float* out) {
  const float middle_x = half.x - 6.0f * sigma;
  const float reach = rows.reach(sigma);
  uint32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    // The lanes' rows (one the lane before has is looked up once), none of them given up for
    // another lane's.
    int r[4];
    bool middle[4];
    bool all_middle = true;
    uint32_t repeats = ~0u, busy = 0;
    for (int k = 0; k < 4; ++k) {
      r[k] = k > 0 && std::bit_cast<uint32_t>(y[j + k]) == std::bit_cast<uint32_t>(y[j + k - 1])
                 ? r[k - 1]
                 : rows.at(y[j + k], half, sigma, corner, busy);
      busy |= 1u << r[k];
      middle[k] = rows.middle_y[r[k]] && std::fabs(x[j + k]) <= middle_x;
      all_middle = all_middle && middle[k];
      repeats &= rows.repeats[r[k]];
    }
    if (all_middle) {
      std::fill_n(out + j, 4, 0.99863125f);
      continue;
    }
    const auto lanes = [&](const float* field) {
      return F4{field[r[0]], field[r[1]], field[r[2]], field[r[3]]};
    };
    const F4 px{x[j], x[j + 1], x[j + 2], x[j + 3]};
    const F4 step = lanes(rows.step);
    F4 sum = splat4(0.0f);
    F4 row{};
    for (int i = 0; i < 4; ++i) {
      if (!(repeats >> i & 1)) {
        const F4 c = lanes(rows.curved[i]);
        row = edge_or_step4(px + c, sigma, reach) - edge_or_step4(px - c, sigma, reach);
      }
      sum = sum + row * lanes(rows.weight[i]) * step;
    }
    for (int k = 0; k < 4; ++k)
      out[j + k] = middle[k] ? 0.99863125f : sum[k];
  }
  for (; j < n; ++j)
    out[j] = shadow({x[j], y[j]}, half, sigma, corner, rows);
}

float segment(V2 p, V2 a, V2 b, float hw, bool round_caps) {
  float w = std::max(hw, 0.5f);
  float weight = std::min(2.0f * hw, 1.0f);
  V2 ab = b - a;
  float len = length(ab);
  float d = 0.0f;
  if (len < 0.0001f) {
    if (!round_caps) return 0.0f;
    d = length(p - a) - w;
  } else {
    V2 dir = ab / len;
    V2 pa = p - a;
    float along = dot(pa, dir);
    if (round_caps) {
      d = length(pa - dir * std::clamp(along, 0.0f, len)) - w;
    } else {
      float across = std::fabs(dir.x * pa.y - dir.y * pa.x);
      V2 q{std::fabs(along - len * 0.5f) - len * 0.5f, across - w};
      d = std::min(std::max(q.x, q.y), 0.0f) + length(vmax(q, splat(0.0f)));
    }
  }
  return clamp01(0.5f - d) * weight;
}

float soft_edge(V2 p, V2 s, V2 e_end, V2 opposite) {
  V2 e = e_end - s;
  V2 n = V2{-e.y, e.x} / std::max(length(e), 0.000001f);
  float dist = dot(p - s, n);
  if (dot(opposite - s, n) < 0.0f) dist = -dist;
  float t = dot(p - s, e) / std::max(dot(e, e), 0.000001f);
  if (t < 0.0f || t > 1.0f) return dist >= 0.0f ? 1.0f : 0.0f;
  return clamp01(dist + 0.5f);
}

bool owned(V2 p, V2 s, V2 e, V2 opposite) {
  V2 lo = s, hi = e;
  if (s.x > e.x || (s.x == e.x && s.y > e.y)) {
    lo = e;
    hi = s;
  }
  float side = cross2(hi - lo, opposite - lo);
  float v = cross2(hi - lo, p - lo);
  return (side > 0.0f && v >= 0.0f) || (side <= 0.0f && v < 0.0f);
}

float triangle(V2 p, V2 a, V2 b, V2 c, uint32_t flags) {
  float cv = 1.0f;
  if ((flags & 1u) != 0u) {
    cv = cv * soft_edge(p, a, b, c);
  } else if (!owned(p, a, b, c)) {
    return 0.0f;
  }
  if ((flags & 2u) != 0u) {
    cv = cv * soft_edge(p, b, c, a);
  } else if (!owned(p, b, c, a)) {
    return 0.0f;
  }
  if ((flags & 4u) != 0u) {
    cv = cv * soft_edge(p, c, a, b);
  } else if (!owned(p, c, a, b)) {
    return 0.0f;
  }
  return cv;
}

struct Arc {
  float s, total;
};

Arc ring_arc(V2 p, V2 size, sg::Vec4 radii, float bw) {
  float h = bw * 0.5f;
  float m = std::min(size.x, size.y) * 0.5f;
  float rc[4], e[4], arc[4];
  for (int i = 0; i < 4; ++i) {
    rc[i] = std::max(std::min(std::fabs(radii[i]), m) - h, 0.0f);
    e[i] = rc[i] + h;
    arc[i] = rc[i] * 1.5707964f;
  }
  float s_tr = std::max(size.x - bw - rc[0] - rc[1], 0.0f);
  float s_r = s_tr + arc[1];
  float s_br = s_r + std::max(size.y - bw - rc[1] - rc[2], 0.0f);
  float s_b = s_br + arc[2];
  float s_bl = s_b + std::max(size.x - bw - rc[2] - rc[3], 0.0f);
  float s_l = s_bl + arc[3];
  float s_tl = s_l + std::max(size.y - bw - rc[3] - rc[0], 0.0f);
  float total = s_tl + arc[0];
  float top = p.x - e[0];
  float right = s_r + p.y - e[1];
  float bottom = s_b + size.x - e[2] - p.x;
  float left = s_l + size.y - e[3] - p.y;
  float s = 0.0f;
  if (p.x >= size.x * 0.5f) {
    if (p.y >= size.y * 0.5f) {
      V2 v = p - (size - splat(e[2]));
      if (v.x >= 0.0f && v.y >= 0.0f) {
        s = s_br + std::atan2(v.y, v.x) * rc[2];
      } else {
        s = size.x - p.x < size.y - p.y ? right : bottom;
      }
    } else {
      V2 v{p.x - (size.x - e[1]), e[1] - p.y};
      if (v.x >= 0.0f && v.y >= 0.0f) {
        s = s_tr + std::atan2(v.x, v.y) * rc[1];
      } else {
        s = size.x - p.x < p.y ? right : top;
      }
    }
  } else {
    if (p.y >= size.y * 0.5f) {
      V2 v{e[3] - p.x, p.y - (size.y - e[3])};
      if (v.x >= 0.0f && v.y >= 0.0f) {
        s = s_bl + std::atan2(v.x, v.y) * rc[3];
      } else {
        s = p.x < size.y - p.y ? left : bottom;
      }
    } else {
      V2 v{e[0] - p.x, e[0] - p.y};
      if (v.x >= 0.0f && v.y >= 0.0f) {
        s = s_tl + std::atan2(v.y, v.x) * rc[0];
      } else {
        s = p.x < p.y ? left : top;
      }
    }
  }
  return {s, total};
}

float dash_coverage(float s, float total, float dash_len, float gap, float phase) {
  float nominal = dash_len + gap;
  float k =
      std::max(total, 0.001f) / (std::max(std::floor(total / nominal + 0.5f), 1.0f) * nominal);
  float period = nominal * k;
  float dash = dash_len * k;
  float a = s + phase * k - dash * 0.5f;
  float m = a - period * std::floor(a / period + 0.5f);
  return clamp01(dash * 0.5f - std::fabs(m) + 0.5f);
}

float srgb_encode(float x) {
  float v = clamp01(x);
  return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

// Varyings: p (2 floats), then the eight attributes, four words each, flat.
constexpr uint32_t kVaryings = 2 + 8 * 4;
constexpr uint64_t kFlatMask = ((uint64_t{1} << kVaryings) - 1) & ~uint64_t{3};

struct Record {
  sg::Vec4 rect, radii, fill, border, params, uv, clip;
  Fade fade;
};

Record read_record(const sg::VertexInput& in) {
  Record r;
  r.rect = in.f(0);
  r.radii = in.f(1);
  r.fill = in.f(2);
  r.border = in.f(3);
  r.params = in.f(4);
  r.uv = in.f(5);
  r.clip = in.f(6);
  for (int i = 0; i < 4; ++i)
    r.fade.w[i] = in.u(7, i);
  return r;
}

Record read_record(const float* v) {
  Record r;
  sg::Vec4* lanes[] = {&r.rect, &r.radii, &r.fill, &r.border, &r.params, &r.uv, &r.clip};
  for (int a = 0; a < 7; ++a)
    *lanes[a] = {v[2 + a * 4], v[3 + a * 4], v[4 + a * 4], v[5 + a * 4]};
  std::memcpy(r.fade.w, v + 2 + 7 * 4, 16);
  return r;
}

sg::Vec4 projection_of(const sg::Bindings& b) {
  return b.uniform<sg::Vec4>(0, 3);
}

}  // namespace

float vertex_margin(float kind, float softness) {
  if (kind > 0.5f && kind < 1.5f) return 3.0f * std::max(softness, 0.01f) + 1.0f;
  if (kind > 1.5f && kind < 2.5f) return 0.0f;
  if ((kind > 2.5f && kind < 3.5f) || (kind > 4.5f && kind < 9.5f)) return 1.0f;
  return 1.0f + 2.0f * std::max(softness, 0.5f);
}

namespace {

// What base_vs derives from a record and the bindings alone, once for the record's vertices.
class QuadVertices {
 public:
  QuadVertices(const sg::Bindings& b, const Record& inst) : inst_(inst) {
    Globals g = b.uniform<Globals>(0, 0);
    sg::Vec4 projection = projection_of(b);
    float kind = inst.params.y;
    const float grow = vertex_margin(kind, inst.params.z);
    lo_ = xy(inst.rect) - splat(grow);
    V2 size = zw(inst.rect) + splat(2.0f * grow);
    if (kind > 11.5f) size = splat(0.0f);
    hi_ = lo_ + size;
    if (kind < 1.5f && inst.uv.z < 0.0f) {
      lo_ = vmax(lo_, xy(inst.rect) + xy(inst.uv));
      hi_ = vmax(vmin(hi_, xy(inst.rect) + V2{-inst.uv.z, inst.uv.w}), lo_);
    }
    float angle = 0.0f;
    if (kind > 1.5f && kind < 2.5f && inst.params.x != 0.0f) {
      turned_ = true;
      pivot_ = xy(inst.rect) + zw(inst.rect) * 0.5f;
      angle = inst.params.x;
    } else if (kind > 7.5f && kind < 8.5f && inst.border.y != 0.0f) {
      turned_ = true;
      pivot_ = zw(inst.border);
      angle = inst.border.y;
    }
    if (turned_) {
      cos_ = std::cos(angle);
      sin_ = std::sin(angle);
    }
    size_px_ = {g.viewport[0], g.viewport[1]};
    if (projection.z > 0.0f) {
      size_px_ = zw(projection);
      origin_ = xy(projection);
    }
  }

  // Vertex vi's clip-space position and varyings.
  void vertex(uint32_t vi, sg::Vec4& position, float* varyings) const {
    V2 corner{float(vi & 1u), float((vi >> 1u) & 1u)};
    V2 p{mixf(lo_.x, hi_.x, corner.x), mixf(lo_.y, hi_.y, corner.y)};
    V2 screen = p;
    if (turned_) {
      // rotate(p - pivot, angle), its cosine and sine taken once.
      V2 v = p - pivot_;
      screen = pivot_ + V2{v.x * cos_ - v.y * sin_, v.x * sin_ + v.y * cos_};
    }
    V2 local = screen - origin_;
    position = {local.x / size_px_.x * 2.0f - 1.0f, 1.0f - local.y / size_px_.y * 2.0f, 0.0f, 1.0f};
    varyings[0] = p.x;
    varyings[1] = p.y;
    const sg::Vec4* lanes[] = {&inst_.rect,   &inst_.radii, &inst_.fill, &inst_.border,
                               &inst_.params, &inst_.uv,    &inst_.clip};
    for (int a = 0; a < 7; ++a)
      std::memcpy(&varyings[2 + a * 4], lanes[a], 16);
    std::memcpy(&varyings[2 + 7 * 4], inst_.fade.w, 16);
  }

 private:
  const Record& inst_;
  V2 lo_, hi_;
  bool turned_ = false;
  V2 pivot_;
  float cos_ = 1.0f, sin_ = 0.0f;
  V2 size_px_, origin_;
};

void base_vs(const sg::Bindings& b, uint32_t vi, const Record& inst, sg::VertexOutput& out) {
  QuadVertices(b, inst).vertex(vi, out.position, out.varyings.data());
}

void vs(const sg::Bindings& b, const sg::VertexInput& in, sg::VertexOutput& out) {
  base_vs(b, in.vertex_index, read_record(in), out);
}

// vs for each of an instance's vertices, the record read and its vertices' shared terms
// derived once.
void vs_instance(const sg::Bindings& b, const sg::VertexInput& in,
                 std::span<const uint32_t> vertices, float* out, size_t stride) {
  const Record inst = read_record(in);
  const QuadVertices quad(b, inst);
  for (const uint32_t vi : vertices) {
    sg::Vec4 position;
    quad.vertex(vi, position, out + 4);
    std::memcpy(out, &position, sizeof position);
    out += stride;
  }
}

// (value, velocity) of a track at (whole seconds, fraction).
float spring_exp(float x) {
  if (x < -87.0f) return 0.0f;
  float xc = std::clamp(x, -87.0f, 88.0f);
  float k = std::round(xc * 1.4426950408889634f);
  float r = std::fma(-k, 0.0000014286068f, std::fma(-k, 0.69314575f, xc));
  float r2 = r * r;
  float b = r / 6.0f + 0.5f;
  float c = r / 120.0f + 1.0f / 24.0f;
  float poly = (1.0f + r) + r2 * (b + r2 * (c + r2 / 720.0f));
  return poly * std::bit_cast<float>(uint32_t(int32_t(k) + 127) << 23u);
}

V2 spring_sample(const SpringTrack& s, const float time[2]) {
  float t = std::max(float(int32_t(time[0]) - int32_t(s.start[0])) + (time[1] - s.start[1]), 0.0f);
  if (s.kind == 0u || t >= s.duration) return {s.goal, 0.0f};
  const float* k = s.abcd;
  if (s.kind == 1u) {
    float e = std::exp(-s.rates[0] * t);
    float cs = std::cos(s.rates[1] * t);
    float sn = std::sin(s.rates[1] * t);
    return {s.goal + e * (k[0] * cs + k[1] * sn), e * (k[2] * cs + k[3] * sn)};
  }
  if (s.kind == 2u) {
    float e = std::exp(-s.rates[0] * t);
    return {s.goal + (k[0] + k[1] * t) * e, (k[2] + k[3] * t) * e};
  }
  float e1 = spring_exp(k[2] * t);
  float e2 = spring_exp(k[3] * t);
  return {s.goal + k[0] * e1 + k[1] * e2, k[0] * k[2] * e1 + k[1] * k[3] * e2};
}

void vs_springs(const sg::Bindings& b, const sg::VertexInput& in, sg::VertexOutput& out) {
  auto ids = b.buffer(1, 1);
  auto nodes = b.buffer(1, 0);
  uint32_t id = 0;
  std::memcpy(&id, ids.data() + size_t{in.instance_index} * 4, 4);
  SpringNode node;
  std::memcpy(&node, nodes.data() + size_t{id} * sizeof(SpringNode), sizeof node);
  Globals g = b.uniform<Globals>(0, 0);
  V2 offset{spring_sample(node.x, g.pad).x, spring_sample(node.y, g.pad).x};
  float alpha = clamp01(spring_sample(node.opacity, g.pad).x);
  Record moved = read_record(in);
  moved.rect.x += offset.x;
  moved.rect.y += offset.y;
  moved.fill = moved.fill * alpha;
  moved.border = moved.border * alpha;
  float kind = moved.params.y;
  if (kind > 3.5f && kind < 4.5f) moved.uv = moved.uv * alpha;
  if (kind > 4.5f && kind < 6.5f)
    moved.radii = moved.radii + sg::Vec4{offset.x, offset.y, offset.x, offset.y};
  if (kind > 5.5f && kind < 6.5f) {
    moved.uv.x += offset.x;
    moved.uv.y += offset.y;
  }
  base_vs(b, in.vertex_index, moved, out);
}

// A texel coordinate from f32 as WGSL's i32() converts it (toward zero), clamped to 2^24 past
// any texture's edge so that the sums and differences formed from it stay in range; a
// coordinate that far out loads what any out-of-range one does. NaN gives 0.
int32_t texel(float v) {
  constexpr float kFar = 16777216.0f;
  return std::isnan(v) ? 0 : static_cast<int32_t>(std::clamp(v, -kFar, kFar));
}

sg::Vec4 load(const sg::View& view, int32_t x, int32_t y) {
  return view.load(x, y);
}
sg::Vec4 load(const sg::LevelReader& level, int32_t x, int32_t y) {
  return level.load(x, y);
}

sg::Vec4 image_texel(const sg::View& images, const Globals& g, int32_t x, int32_t y,
                     bool premultiplied) {
  sg::Vec4 c = load(images, x, y);
  if (g.flags[0] > 0.5f) {
    if (c.w <= 0.0f) return {};
    sg::Vec4 lin = c;
    if (premultiplied) lin = {c.x / c.w, c.y / c.w, c.z / c.w, c.w};
    return {srgb_encode(lin.x) * c.w, srgb_encode(lin.y) * c.w, srgb_encode(lin.z) * c.w, c.w};
  }
  if (premultiplied) return c;
  return {c.x * c.w, c.y * c.w, c.z * c.w, c.w};
}

sg::Vec4 layer_texel(const sg::View& images, int32_t x, int32_t y, V2 size) {
  if (x < 0 || y < 0 || float(x) >= size.x || float(y) >= size.y) return {};
  return load(images, x, y);
}

sg::Vec4 layer_bilinear(const sg::View& images, V2 local, V2 size) {
  V2 base = vfloor(local);
  V2 f = local - base;
  int32_t tx = texel(base.x), ty = texel(base.y);
  sg::Vec4 a =
      sg::mix(layer_texel(images, tx, ty, size), layer_texel(images, tx + 1, ty, size), f.x);
  sg::Vec4 c = sg::mix(layer_texel(images, tx, ty + 1, size),
                       layer_texel(images, tx + 1, ty + 1, size), f.x);
  return sg::mix(a, c, f.y);
}

sg::Vec4 clamp4(sg::Vec4 v) {
  return {clamp01(v.x), clamp01(v.y), clamp01(v.z), clamp01(v.w)};
}

// What the fragments of one record share, read from its flat varyings and the bindings once.
struct Shading {
  Shading(const sg::Bindings& bindings, const float* varyings)
      : b(bindings),
        in(read_record(varyings)),
        g(b.uniform<Globals>(0, 0)),
        projection(projection_of(b)),
        fade(decode_fade(in.fade)) {}

  // Looked up when a fragment first needs them, as before, so an unbound texture fails only
  // for the kinds that sample it.
  const sg::View& images() const {
    if (!images_) images_ = &b.texture(0, 2);
    return *images_;
  }
  const sg::LevelReader& atlas() const {
    if (!atlas_) atlas_.emplace(b.texture(0, 1));
    return *atlas_;
  }

  // The rows of an R8 atlas's level, found once for all the record's runs; none (a null
  // first row) for another atlas, whose texels are loaded one by one.
  struct AtlasRows {
    const std::byte* first = nullptr;
    size_t pitch = 0, step = 0;
    int32_t width = 0, height = 0;
  };
  const AtlasRows& atlas_rows() const {
    if (!atlas_rows_) {
      atlas_rows_.emplace();
      const sg::View& view = b.texture(0, 1);
      if (view.format == sg::Format::R8Unorm && view.texture && view.mip_level_count > 0 &&
          view.layer_count > 0) {
        const sg::Extent3d size = view.size();
        AtlasRows& r = *atlas_rows_;
        r.width = static_cast<int32_t>(size.width);
        r.height = static_cast<int32_t>(size.height);
        if (r.width > 0) {
          r.pitch = view.texture->row_pitch(view.base_mip_level);
          r.step = r.pitch / size.width;
          r.first = view.texture->texel(view.base_mip_level, 0, 0, view.base_layer);
        }
      }
    }
    return *atlas_rows_;
  }

  // Where the record's rounded clip is surely 1, found when a fragment first asks.
  const ClipSure& sure() const {
    if (!sure_) sure_ = sure_rects_kept(in.clip, fade, in.fade.w);
    return *sure_;
  }

  const sg::Bindings& b;
  Record in;
  Globals g;
  sg::Vec4 projection;
  ClipFade fade;
  mutable ShadowRows rows;

 private:
  mutable const sg::View* images_ = nullptr;
  mutable std::optional<sg::LevelReader> atlas_;
  mutable std::optional<AtlasRows> atlas_rows_;
  mutable std::optional<ClipSure> sure_;
};

// clip_alpha of the record's clip at p, through its sure rectangles where the clip is rounded.
float clip_alpha(const Shading& sh, V2 p) {
  if (sh.fade.rounded && sh.sure().holds(p)) return 1.0f;
  return clip_alpha(p, sh.in.clip, sh.fade);
}

// A drop shadow record's terms, the same for all its fragments.
struct BoxShadow {
  V2 half, centre;
  float sigma, corner;
};

BoxShadow box_shadow(const Record& in) {
  BoxShadow s;
  s.half = zw(in.rect) * 0.5f;
  s.centre = xy(in.rect) + s.half;
  s.sigma = std::max(in.params.z, 0.01f);
  s.corner = std::min(std::fabs(in.radii.x), std::min(s.half.x, s.half.y));
  return s;
}

// A drop shadow fragment at p whose Gaussian term is `lit`.
bool shade_box_shadow(const Shading& sh, V2 p, float lit, sg::Vec4& result) {
  const Record& in = sh.in;
  sg::Vec4 colour = in.fill * lit;
  if (in.uv.z > 0.0f) {
    V2 hole_half = zw(in.uv) * 0.5f;
    V2 hole = xy(in.rect) + xy(in.uv) + hole_half;
    float w = in.radii.w;
    colour = colour * clamp01(0.5f + sd_rounded(p - hole, hole_half, {w, w, w, w}));
  }
  result = colour * clip_alpha(sh, p);
  return true;
}

// A rounded box fragment (kind 0) at p.
bool shade_box(const Shading& sh, V2 p, sg::Vec4& result) {
  const Record& in = sh.in;
  float soft = std::max(in.params.z, 0.5f);
  V2 half = zw(in.rect) * 0.5f;
  V2 centre = xy(in.rect) + half;
  float d = sd_rounded(p - centre, half, in.radii);
  float bw = in.params.x;
  sg::Vec4 colour = in.fill * cov(d, soft);
  if (bw > 0.0f) {
    float inner = cov(d + bw, soft);
    colour = in.fill * inner + in.border * (cov(d, soft) - inner);
  }
  result = colour * clip_alpha(sh, p);
  return true;
}

// A gradient box fragment (kinds 3.5 to 4.5) at p, d from the box's edge: the fill blends into
// the gradient's end colour (in uv) from the top of the box down.
bool shade_gradient(const Shading& sh, V2 p, float d, sg::Vec4& result) {
  const Record& in = sh.in;
  float soft = std::max(in.params.z, 0.5f);
  float t = clamp01((p.y - in.rect.y) / std::max(in.rect.w, 1.0f));
  float bw = in.params.x;
  sg::Vec4 colour = sg::mix(in.fill, in.uv, t) * cov(d, soft);
  if (bw > 0.0f) {
    float inner = cov(d + bw, soft);
    colour = in.fill * inner + sg::mix(in.border, in.uv, t) * (cov(d, soft) - inner);
  }
  result = colour * clip_alpha(sh, p);
  return true;
}

bool shade_gradient(const Shading& sh, V2 p, sg::Vec4& result) {
  const Record& in = sh.in;
  V2 half = zw(in.rect) * 0.5f;
  V2 centre = xy(in.rect) + half;
  return shade_gradient(sh, p, sd_rounded(p - centre, half, in.radii), result);
}

bool is_gradient(float kind) {
  return kind >= 3.5f && kind <= 4.5f;
}

// Whether a glyph record is drawn texel for texel: not turned, not scaled.
bool glyph_texels(const Record& in) {
  float kind = in.params.y;
  return kind >= 1.5f && kind <= 2.5f && !(in.uv.z > 0.0f) && in.params.x == 0.0f;
}

// A fragment of such a glyph: the atlas texel under it.
bool shade_glyph_texel(const Shading& sh, sg::Vec4 position, V2 p, sg::Vec4& result) {
  const Record& in = sh.in;
  V2 frag = V2{position.x, position.y} + xy(sh.projection);
  V2 t = xy(in.uv) + vfloor(frag - xy(in.rect));
  float coverage = load(sh.atlas(), texel(t.x), texel(t.y)).x;
  float shaped = in.params.w == 1.0f ? coverage : std::pow(coverage, in.params.w);
  result = in.fill * shaped * clip_alpha(sh, p);
  return true;
}

// Every byte's unorm value, as the atlas loads it.
const std::array<float, 256>& unorm8() {
  static const auto table = [] {
    std::array<float, 256> t;
    for (int i = 0; i < 256; ++i)
      t[i] = uint8_t(i) / 255.0f;
    return t;
  }();
  return table;
}

// shade_glyph_texel for the fragments from .. count - 1 of a run: the record's terms read once
// and, for an R8 atlas, the atlas row found once for each pixel row of the run and its bytes
// read directly.
void glyph_texel_run(const Shading& sh, const sg::FragmentSpan& span, sg::FragmentOutput* out,
                     bool* keep, uint32_t from) {
  const Record& in = sh.in;
  const Shading::AtlasRows& atlas = sh.atlas_rows();
  if (atlas.first == nullptr) {
    for (uint32_t j = from; j < span.count; ++j) {
      const float* v = span.varyings + j * span.stride;
      keep[j] = shade_glyph_texel(sh, span.position[j], V2{v[0], v[1]}, out[j].color[0]);
    }
    return;
  }
  const int32_t width = atlas.width, height = atlas.height;
  const V2 origin = xy(sh.projection), corner = xy(in.rect), cell = xy(in.uv);
  const size_t step = atlas.step;
  const std::array<float, 256>& unorm = unorm8();
  const sg::Vec4 fill = in.fill;
  const float gamma = in.params.w;
  for (uint32_t j = from; j < span.count;) {
    // The fragments from j that share its y.
    const float y = span.position[j].y;
    const uint32_t y_bits = std::bit_cast<uint32_t>(y);
    const int32_t ty = texel(cell.y + std::floor((y + origin.y) - corner.y));
    const std::byte* row = nullptr;
    if (ty >= 0 && ty < height) row = atlas.first + size_t(ty) * atlas.pitch;
    for (; j < span.count && std::bit_cast<uint32_t>(span.position[j].y) == y_bits; ++j) {
      const float* v = span.varyings + j * span.stride;
      const int32_t tx = texel(cell.x + std::floor((span.position[j].x + origin.x) - corner.x));
      float coverage = 0.0f;
      if (row && tx >= 0 && tx < width)
        coverage = unorm[std::to_integer<uint8_t>(row[size_t(tx) * step])];
      float shaped = gamma == 1.0f ? coverage : std::pow(coverage, gamma);
      out[j].color[0] = fill * shaped * clip_alpha(sh, V2{v[0], v[1]});
      keep[j] = true;
    }
  }
}

bool shade(const Shading& sh, sg::Vec4 position, V2 p, sg::Vec4& result) {
  const Record& in = sh.in;
  const Globals& g = sh.g;
  float kind = in.params.y;
  float soft = std::max(in.params.z, 0.5f);
  V2 half = zw(in.rect) * 0.5f;
  V2 centre = xy(in.rect) + half;
  V2 frag = V2{position.x, position.y} + xy(sh.projection);

  if (kind == 8.0f) {
    const sg::View& images = sh.images();
    V2 screen = frag;
    V2 lp = screen - xy(in.rect);
    sg::Vec4 colour{};
    if (in.border.y != 0.0f) {
      lp = zw(in.border) + rotate(screen - zw(in.border), -in.border.y) - xy(in.rect);
      colour = layer_bilinear(images, lp - splat(0.5f), zw(in.rect));
    } else if (lp.x < 0.0f || lp.y < 0.0f || lp.x >= in.rect.z || lp.y >= in.rect.w) {
      return false;
    } else if (in.uv.z > 0.0f) {
      V2 local = lp * zw(in.uv) / zw(in.rect) - splat(0.5f);
      V2 hi = zw(in.uv) - splat(1.0f);
      V2 base = vfloor(local);
      V2 f = local - base;
      V2 t0 = vmin(vmax(base, splat(0.0f)), hi);
      V2 t1 = vmin(vmax(base + splat(1.0f), splat(0.0f)), hi);
      int32_t x0 = texel(t0.x), y0 = texel(t0.y), x1 = texel(t1.x), y1 = texel(t1.y);
      sg::Vec4 a = sg::mix(load(images, x0, y0), load(images, x1, y0), f.x);
      sg::Vec4 c = sg::mix(load(images, x0, y1), load(images, x1, y1), f.x);
      colour = sg::mix(a, c, f.y);
    } else {
      V2 t = vfloor(lp);
      colour = load(images, texel(t.x), texel(t.y));
    }
    if (in.params.x == 1.0f) colour = clamp4(colour);
    result = colour * in.fill.w * clip_alpha(sh, screen);
    return true;
  }
  if (kind > 11.5f) return false;
  if (kind < 0.5f) return shade_box(sh, p, result);
  if (kind < 1.5f) {
    const BoxShadow bs = box_shadow(in);
    return shade_box_shadow(sh, p, shadow(p - bs.centre, bs.half, bs.sigma, bs.corner, sh.rows),
                            result);
  }
  if (kind > 6.5f) {
    float d = sd_rounded(p - centre, half, in.radii);
    if (kind > 10.5f) {
      float t0 = in.params.x;
      float t1 = in.params.w;
      bool lower_open = t0 >= 1.5f;
      bool upper_open = t1 >= 1.5f;
      if (lower_open) t0 = t0 - 2.0f;
      if (upper_open) t1 = t1 - 2.0f;
      float t = 0.5f + dot(p - centre, xy(in.uv));
      if (in.uv.z > 0.0f) t = length((p - xy(in.rect) - xy(in.uv)) / zw(in.uv));
      if ((lower_open && t < t0) || (upper_open && t >= t1)) {
        result = {};
        return true;
      }
      float u = t >= t0 ? 1.0f : 0.0f;
      if (t1 > t0 + 0.000001f) u = clamp01((t - t0) / (t1 - t0));
      result = sg::mix(in.fill, in.border, u) * cov(d, soft) * clip_alpha(sh, p);
      return true;
    }
    if (kind > 9.5f) {
      float ring = cov(d, soft) - cov(d + in.params.x, soft);
      float t = clamp01((p.y - in.rect.y) / std::max(in.rect.w, 1.0f));
      Arc arc = ring_arc(frag - xy(in.rect), zw(in.rect), in.radii, in.params.x);
      sg::Vec4 colour = sg::mix(in.fill, in.border, t) * ring *
                        dash_coverage(arc.s, arc.total, in.uv.x, in.uv.y, in.uv.z);
      result = colour * clip_alpha(sh, p);
      return true;
    }
    const sg::View& images = sh.images();
    V2 local = (p - xy(in.rect)) * zw(in.uv) / zw(in.rect) - splat(0.5f);
    int32_t lox = texel(in.uv.x), loy = texel(in.uv.y);
    int32_t hix = lox + texel(in.uv.z) - 1, hiy = loy + texel(in.uv.w) - 1;
    V2 base = vfloor(local);
    V2 f = local - base;
    int32_t bx = texel(base.x), by = texel(base.y);
    int32_t x0 = std::clamp(lox + bx, lox, hix), y0 = std::clamp(loy + by, loy, hiy);
    int32_t x1 = std::clamp(lox + bx + 1, lox, hix), y1 = std::clamp(loy + by + 1, loy, hiy);
    bool pre = in.params.z > 0.5f;
    sg::Vec4 a =
        sg::mix(image_texel(images, g, x0, y0, pre), image_texel(images, g, x1, y0, pre), f.x);
    sg::Vec4 c =
        sg::mix(image_texel(images, g, x0, y1, pre), image_texel(images, g, x1, y1, pre), f.x);
    sg::Vec4 colour = sg::mix(a, c, f.y) * in.fill.w * clamp01(0.5f - d);
    result = colour * clip_alpha(sh, p);
    return true;
  }
  if (kind > 4.5f && kind < 5.5f) {
    sg::Vec4 colour =
        in.fill * segment(frag, xy(in.radii), zw(in.radii), in.params.x, in.params.z > 0.5f);
    result = colour * clip_alpha(sh, p);
    return true;
  }
  if (kind > 5.5f) {
    uint32_t flags = base::saturating_cast<uint32_t>(in.params.x + 0.5f);
    sg::Vec4 colour = in.fill * triangle(frag, xy(in.radii), zw(in.radii), xy(in.uv), flags);
    result = colour * clip_alpha(sh, p);
    return true;
  }
  if (kind > 2.5f) {
    float d = sd_rounded(p - centre, half, in.radii);
    if (kind < 3.5f) {
      float spread = in.params.x;
      V2 ih = vmax(half - splat(spread), splat(0.0f));
      V2 q = p - centre - xy(in.uv);
      float lit = 0.0f;
      if (in.params.z < 0.3f) {
        sg::Vec4 r;
        for (int i = 0; i < 4; ++i)
          r[i] = sign(in.radii[i]) * std::max(std::fabs(in.radii[i]) - spread, 0.0f);
        lit = clamp01(0.5f - sd_rounded(q, ih, r));
      } else {
        lit = shadow(q, ih, in.params.z,
                     std::max(std::min(std::fabs(in.radii.x) - spread, std::min(ih.x, ih.y)), 0.0f),
                     sh.rows);
      }
      sg::Vec4 colour = in.fill * clamp01(0.5f - d) * (1.0f - clamp01(lit));
      result = colour * clip_alpha(sh, p);
      return true;
    }
    return shade_gradient(sh, p, d, result);
  }
  // Glyph or icon from the glyph atlas.
  const sg::LevelReader& atlas = sh.atlas();
  bool turned = in.params.x != 0.0f;
  V2 clip_point = turned ? frag : p;
  float coverage = 0.0f;
  if (in.uv.z > 0.0f || turned) {
    V2 sample_point = turned ? p : frag;
    V2 span = in.uv.z > 0.0f ? zw(in.uv) : zw(in.rect);
    V2 local = (sample_point - xy(in.rect)) * span / zw(in.rect) - splat(0.5f);
    V2 base = vfloor(local);
    V2 f = local - base;
    int32_t tx = texel(in.uv.x + base.x), ty = texel(in.uv.y + base.y);
    float a = mixf(load(atlas, tx, ty).x, load(atlas, tx + 1, ty).x, f.x);
    float c = mixf(load(atlas, tx, ty + 1).x, load(atlas, tx + 1, ty + 1).x, f.x);
    coverage = mixf(a, c, f.y);
  } else {
    return shade_glyph_texel(sh, position, p, result);
  }
  // x to the power 1 is x for every x (the usual gamma), without the call.
  float shaped = in.params.w == 1.0f ? coverage : std::pow(coverage, in.params.w);
  result = in.fill * shaped * clip_alpha(sh, clip_point);
  return true;
}

const bool kHasAvx2 = [] {
  __builtin_cpu_init();  // may run before the runtime's own initialisation
  return __builtin_cpu_supports("avx2") != 0;
}();
const bool kHasF16c = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("f16c") != 0;
}();

#define BOX_LANES __attribute__((target("avx2"), always_inline))
using F8 = float __attribute__((vector_size(32)));
using I8 = int32_t __attribute__((vector_size(32)));

// Lane helpers of the AVX2 ports: one float in every lane, a lane-wise choice, the lanes a mask
// holds, and a clamp to [0, 1] that keeps NaN.
BOX_LANES inline F8 splat8(float f) {
  return F8{f, f, f, f, f, f, f, f};
}
BOX_LANES inline F8 select8(I8 mask, F8 a, F8 b) {
  return mask ? a : b;
}
BOX_LANES inline int lanes8(I8 mask) {
  return _mm256_movemask_ps(F8(mask));
}
BOX_LANES inline F8 clamp8(F8 x) {
  return select8(x < 0.0f, splat8(0.0f), select8(1.0f < x, splat8(1.0f), x));
}
// texel() lane by lane: NaN gives 0, the rest clamped and converted toward zero.
BOX_LANES inline I8 texel8(F8 v) {
  constexpr float kFar = 16777216.0f;
  const F8 clamped = _mm256_min_ps(_mm256_max_ps(v, splat8(-kFar)), splat8(kFar));
  return I8(_mm256_cvttps_epi32(clamped)) & ~I8(v != v);
}
// std::clamp(v, lo, hi) lane by lane.
BOX_LANES inline I8 clamp_int8(I8 v, int32_t lo, int32_t hi) {
  return v < lo ? I8{} + lo : hi < v ? I8{} + hi : v;
}

// What clipped_out8 tests of a record's clip, copied where a run reads it once: the outputs
// written between its groups would have the record's own fields read again for each.
struct ClipDeep {
  sg::Vec4 clip;
  float inside[4];
  bool rounded;
  ClipSure sure{};  // a rounded clip's
  explicit ClipDeep(const Shading& sh)
      : clip(sh.in.clip),
        inside{sh.fade.inside[0], sh.fade.inside[1], sh.fade.inside[2], sh.fade.inside[3]},
        rounded(sh.fade.rounded) {
    if (rounded) sure = sh.sure();
  }
};

// Eight fragments' colours c (one vector per channel) at px, py times their clip alphas, into
// out: lanes deep inside a clip without rounded corners, or in a rounded one's sure rectangles,
// times 1, as clip_alpha decides it, and lanes of `skipped` (bit per lane) left for the caller.
// Only the first `count` are written.
BOX_LANES inline void clipped_out8(const Shading& sh, const ClipDeep& deep_in, const F8& px,
                                   const F8& py, int skipped, F8* c, sg::FragmentOutput* out,
                                   uint32_t count = 8) {
  const sg::Vec4 clip = deep_in.clip;
  const ClipFade& fade = sh.fade;
  const float* inside = deep_in.inside;
  const I8 deep = (px - clip.x >= inside[0]) & (py - clip.y >= inside[1]) &
                  (clip.z - px >= inside[2]) & (clip.w - py >= inside[3]);
  int clear = _mm256_movemask_ps(F8(deep));
  if (deep_in.rounded) {
    const ClipSure& sure = deep_in.sure;
    I8 held{};
    for (int k = 0; k < 2; ++k)
      held |= (px >= sure.x0[k]) & (px <= sure.x1[k]) & (py >= sure.y0[k]) & (py <= sure.y1[k]);
    clear = _mm256_movemask_ps(F8(held));
  }
  // Times an alpha of 1 where every lane has it: the same floats (c, the result of arithmetic,
  // holds no signalling NaN).
  if ((clear | skipped) != 0xff) {
    F8 alpha{1, 1, 1, 1, 1, 1, 1, 1};
    for (int l = 0; l < 8; ++l) {
      if (!(clear >> l & 1) && !(skipped >> l & 1))
        alpha[l] = clip_alpha(V2{px[l], py[l]}, sh.in.clip, fade);
    }
    for (int k = 0; k < 4; ++k)
      c[k] = c[k] * alpha;
  }
  // Channels by lane turned into colours by lane: lanes l and l + 4 come out together.
  const __m256 t0 = _mm256_unpacklo_ps(c[0], c[1]), t1 = _mm256_unpackhi_ps(c[0], c[1]);
  const __m256 t2 = _mm256_unpacklo_ps(c[2], c[3]), t3 = _mm256_unpackhi_ps(c[2], c[3]);
  const __m256 colours[4] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xee),
                             _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xee)};
  const auto store = [&](uint32_t l) BOX_LANES {
    const __m128 colour =
        l < 4 ? _mm256_castps256_ps128(colours[l]) : _mm256_extractf128_ps(colours[l - 4], 1);
    _mm_storeu_ps(&out[l].color[0].x, colour);
  };
  if (count == 8) {
#pragma GCC unroll 8
    for (uint32_t l = 0; l < 8; ++l)
      store(l);
  } else {
    for (uint32_t l = 0; l < count; ++l)
      store(l);
  }
}

// The points (the first two varyings, or x and y of a position) of eight fragments, lane l's at
// at(l): each read as one pair, the pairs put together in registers (lanes stored one by one and
// read back as a vector would wait for the stores).
struct RunPoints {
  F8 x, y;
};
template <typename At>
BOX_LANES inline RunPoints points8(const At& at) {
  const auto pair = [&](uint32_t l) BOX_LANES {
    double d;
    std::memcpy(&d, at(l), sizeof d);
    return _mm_castpd_ps(_mm_set_sd(d));
  };
  const __m128 p01 = _mm_movelh_ps(pair(0), pair(1)), p23 = _mm_movelh_ps(pair(2), pair(3));
  const __m128 p45 = _mm_movelh_ps(pair(4), pair(5)), p67 = _mm_movelh_ps(pair(6), pair(7));
  const __m256 a = _mm256_set_m128(p45, p01), b = _mm256_set_m128(p67, p23);
  return {F8(_mm256_shuffle_ps(a, b, 0x88)), F8(_mm256_shuffle_ps(a, b, 0xdd))};
}

// The points of eight fragments of a run from j, the lanes past its end taking its last one
// again.
BOX_LANES inline RunPoints run_points(const sg::FragmentSpan& span, uint32_t j) {
  if (j + 8 <= span.count) {
    const float* first = span.varyings + size_t(j) * span.stride;
    return points8([&](uint32_t l) { return first + size_t(l) * span.stride; });
  }
  return points8([&](uint32_t l) {
    return span.varyings + size_t(std::min(j + l, span.count - 1)) * span.stride;
  });
}

// The positions (x and y) of eight fragments of a run from j, as run_points reads its points.
BOX_LANES inline RunPoints run_positions(const sg::FragmentSpan& span, uint32_t j) {
  if (j + 8 <= span.count) return points8([&](uint32_t l) { return &span.position[j + l].x; });
  return points8([&](uint32_t l) { return &span.position[std::min(j + l, span.count - 1)].x; });
}

// clipped_out8 into the fragments from j of a run, of which fewer than eight may be left.
BOX_LANES inline void clipped_run_out8(const Shading& sh, const ClipDeep& deep, const RunPoints& p,
                                       int skipped, F8* c, const sg::FragmentSpan& span, uint32_t j,
                                       sg::FragmentOutput* out, bool* keep) {
  const uint32_t count = std::min(8u, span.count - j);
  clipped_out8(sh, deep, p.x, p.y, skipped, c, out + j, count);
  if (count == 8) {
    std::fill_n(keep + j, 8, true);
  } else {
    std::fill_n(keep + j, count, true);
  }
}
BOX_LANES inline void clipped_run_out8(const Shading& sh, const RunPoints& p, int skipped, F8* c,
                                       const sg::FragmentSpan& span, uint32_t j,
                                       sg::FragmentOutput* out, bool* keep) {
  clipped_run_out8(sh, ClipDeep(sh), p, skipped, c, span, j, out, keep);
}

// sd_rounded(p, half, radii) for eight points p = (dx, dy), lane for lane its operations;
// lanes whose corner is continuous (a negative radius) are marked in `continuous` and left to
// the scalar function.
BOX_LANES inline F8 rounded_distance8(F8 dx, F8 dy, V2 half, const sg::Vec4& radii,
                                      int& continuous) {
  // std::min and std::max lane by lane: the first argument unless the comparison picks the
  // second, NaN and signed zeros included.
  const auto lo = [&](F8 a, F8 b) BOX_LANES { return select8(b < a, b, a); };
  const auto hi = [&](F8 a, F8 b) BOX_LANES { return select8(a < b, b, a); };
  const I8 right = dx > 0.0f, below = dy > 0.0f;
  const F8 r = select8(right, select8(below, splat8(radii.z), splat8(radii.y)),
                       select8(below, splat8(radii.w), splat8(radii.x)));
  continuous = lanes8(r < 0.0f);
  const float m = std::min(half.x, half.y);
  const F8 rr = lo(r, splat8(m));
  const F8 qx = (F8(I8(dx) & 0x7fffffff) - half.x) + rr,
           qy = (F8(I8(dy) & 0x7fffffff) - half.y) + rr;
  const F8 mx = hi(qx, splat8(0.0f)), my = hi(qy, splat8(0.0f));
  const F8 length = lanes8((mx == 0.0f) & (my == 0.0f)) == 0xff
                        ? splat8(0.0f)
                        : F8(_mm256_sqrt_ps(mx * mx + my * my));
  return (lo(hi(qx, qy), splat8(0.0f)) + length) - rr;
}

// A box-shaped record's group of eight fragments of a run from j: their points, offsets from
// the centre and rounded distance, the lanes of a continuous corner marked in `continuous`.
struct BoxGroup {
  RunPoints p;
  F8 dx, dy, d;
  int continuous;
};
BOX_LANES inline BoxGroup box_group(const sg::FragmentSpan& span, uint32_t j, V2 half, V2 centre,
                                    const sg::Vec4& radii) {
  const RunPoints p = run_points(span, j);
  const F8 dx = p.x - centre.x, dy = p.y - centre.y;
  int continuous = 0;
  const F8 d = rounded_distance8(dx, dy, half, radii, continuous);
  return {p, dx, dy, d, continuous};
}

// A box-shaped record's edge softness (and its double), half size and centre, as shade() finds
// them.
struct BoxTerms {
  float soft, twice;
  V2 half, centre;
};
inline BoxTerms box_terms(const Record& in) {
  const float soft = std::max(in.params.z, 0.5f);
  const V2 half = zw(in.rect) * 0.5f;
  return {soft, 2.0f * soft, half, xy(in.rect) + half};
}

// shade_box (or with kGradient, shade_gradient) for the fragments of a run, eight at a time
// with AVX2's lanes (the lanes past its end taking its last fragment again): lane for lane the
// operations of the scalar functions in their order, so the same floats. Lanes a negative
// (continuous) corner would reach and lanes near a clip's edge are shaded by the scalar
// functions.
template <bool kGradient>
[[gnu::target("avx2"), gnu::noinline]] void box_run8(const Shading& sh,
                                                     const sg::FragmentSpan& span,
                                                     sg::FragmentOutput* out, bool* keep) {
  const Record& in = sh.in;
  const auto [soft, twice, half, centre] = box_terms(in);
  const auto coverage = [&](F8 at) BOX_LANES {
    return lanes8(at <= -twice) == 0xff ? splat8(1.0f) : clamp8(0.5f - at / twice);
  };
  const float bw = in.params.x;
  const ClipDeep deep(sh);
  for (uint32_t j = 0; j < span.count; j += 8) {
    const auto [p, dx, dy, d, continuous] = box_group(span, j, half, centre, in.radii);
    const F8 px = p.x, py = p.y;
    const F8 outer = coverage(d);
    F8 c[4];
    if constexpr (kGradient) {
      const F8 t = clamp8((py - in.rect.y) / std::max(in.rect.w, 1.0f));
      // mix(a, in.uv, t) lane by lane: a + (in.uv - a) * t.
      const auto mix = [&](const sg::Vec4& a, int k)
                           BOX_LANES { return a[k] + (in.uv[k] - a[k]) * t; };
      if (bw > 0.0f) {
        const F8 inner = coverage(d + bw);
        const F8 ring = outer - inner;
        for (int k = 0; k < 4; ++k)
          c[k] = in.fill[k] * inner + mix(in.border, k) * ring;
      } else {
        for (int k = 0; k < 4; ++k)
          c[k] = mix(in.fill, k) * outer;
      }
    } else if (bw > 0.0f) {
      const F8 inner = coverage(d + bw);
      const F8 ring = outer - inner;
      for (int k = 0; k < 4; ++k)
        c[k] = in.fill[k] * inner + in.border[k] * ring;
    } else {
      for (int k = 0; k < 4; ++k)
        c[k] = in.fill[k] * outer;
    }
    clipped_run_out8(sh, deep, p, continuous, c, span, j, out, keep);
    for (uint32_t l = 0; continuous != 0 && l < 8 && j + l < span.count; ++l) {
      if (!(continuous >> l & 1)) continue;
      if constexpr (kGradient) {
        keep[j + l] = shade_gradient(sh, V2{px[l], py[l]}, out[j + l].color[0]);
      } else {
        keep[j + l] = shade_box(sh, V2{px[l], py[l]}, out[j + l].color[0]);
      }
    }
  }
}

// shadow() for eight points (x, y) from a shadow's centre with AVX2: lane for lane its
// operations in their order, so the same floats, whatever lanes a point is grouped with.
class ShadowLanes {
 public:
  ShadowLanes(V2 half, float sigma, float corner, ShadowRows& rows)
      : half_(half),
        sigma_(sigma),
        corner_(corner),
        reach_(rows.reach(sigma)),
        middle_x_(half.x - 6.0f * sigma),
        middle_y_(half.y - corner - 6.0f * sigma),
        rows_(rows),
        straight_(rows.straight_terms(half, sigma, corner)) {
    rows.band_z = reach_;
  }

  BOX_LANES F8 operator()(F8 x, F8 y) {
    // A row's middle_y is |y| <= middle_y_ whether it is straight or kept, so lanes all in the
    // flat middle need no row (which row a lane takes changes no value, only what is kept).
    const I8 middle = (abs8(y) <= middle_y_) & (abs8(x) <= middle_x_);
    const F8 flat = splat(0.99863125f);
    if (lanes(middle) == 0xff) return flat;
    // The lanes' rows: the straight row's terms where every lane has it, else each lane's kept
    // row, found by its y's bits (none given up for another lane's).
    F8 step, curved[4], weight[4];
    if (straight(y)) {
      if (!straight_.known) straight_.keep(rows_, rows_.at(y[0], half_, sigma_, corner_));
      step = splat(straight_.step);
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        curved[i] = splat(straight_.curved[i]);
        weight[i] = splat(straight_.weight[i]);
      }
    } else {
      const I8 slot = slots(y);
      const auto take = [&](const float* field) BOX_LANES {
        return F8(_mm256_permutevar8x32_ps(_mm256_load_ps(field), __m256i(slot)));
      };
      // Lanes all in the flat middle or the band between the edges' reach: no edge terms.
      if (lanes(middle | (abs8(x) <= take(rows_.inner))) == 0xff)
        return middle ? flat : take(rows_.band);
      step = take(rows_.step);
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        curved[i] = take(rows_.curved[i]);
        weight[i] = take(rows_.weight[i]);
      }
    }
    F8 sum = splat(0.0f);
    F8 row{};
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      // Where every lane's curved offset is the one before, bit for bit, so is its edge term.
      if (i == 0 || lanes(I8(curved[i]) == I8(curved[i - 1])) != 0xff)
        row = edge(x + curved[i]) - edge(x - curved[i]);
      sum = sum + row * weight[i] * step;
    }
    return middle ? flat : sum;
  }

 private:
  BOX_LANES static F8 splat(float f) {
    return F8{f, f, f, f, f, f, f, f};
  }
  BOX_LANES static int lanes(I8 mask) {
    return _mm256_movemask_ps(F8(mask));
  }
  BOX_LANES static F8 abs8(F8 v) {
    return F8(I8(v) & 0x7fffffff);
  }

  // erf_approx4 and edge_or_step4 lane by lane.
  BOX_LANES static F8 erf_approx(F8 v) {
    F8 a = abs8(v);
    F8 r = 1.0f + (0.278393f + (0.230389f + 0.078108f * a * a) * a) * a;
    r = r * r;
    r = r * r;
    F8 sgn = v > 0.0f ? splat(1.0f) : (v < 0.0f ? splat(-1.0f) : splat(0.0f));
    return sgn * (1.0f - 1.0f / r);
  }
  BOX_LANES F8 edge(F8 z) const {
    if (lanes(abs8(z) >= reach_) == 0xff) return z > 0.0f ? splat(1.0f) : splat(0.0f);
    return 0.5f + 0.5f * erf_approx(z * std::sqrt(0.5f) / sigma_);
  }

  // Whether every lane's y is straight (ShadowRows::Straight::holds), NaN not.
  BOX_LANES bool straight(F8 y) const {
    return lanes((y >= straight_.low) & (y <= straight_.high)) == 0xff;
  }

  // The kept rows of the lanes' y, those not kept written.
  BOX_LANES I8 slots(F8 y) {
    const I8 bits = I8(y);
    // Lanes all of the last row found (the commonest case: one pixel row's y).
    if (rows_.count > 0 && lanes(bits == int32_t(rows_.y_bits[rows_.last])) == 0xff)
      return I8{} + rows_.last;
    // The lanes' distinct y one at a time (a group has a few: those of one pixel row, an ulp or
    // so apart, or of two rows), each one's row found or written, none given up for another's.
    I8 slot{};
    uint32_t busy = 0;
    I8 kept;
    std::memcpy(&kept, rows_.y_bits, sizeof kept);
    for (int left = 0xff; left != 0;) {
      const int l = __builtin_ctz(unsigned(left));
      const I8 same = bits == bits[l];
      // Its slot among those in use (at most one has its bits), else a new one.
      const int found = lanes(kept == bits[l]) & ((1 << rows_.count) - 1);
      const int k = found != 0 ? __builtin_ctz(unsigned(found))
                               : rows_.write(y[l], half_, sigma_, corner_, busy);
      if (found == 0) std::memcpy(&kept, rows_.y_bits, sizeof kept);
      busy |= 1u << k;
      slot = same ? I8{} + k : slot;
      left &= ~lanes(same);
    }
    rows_.last = slot[7];
    return slot;
  }

  V2 half_;
  float sigma_, corner_, reach_, middle_x_, middle_y_;
  ShadowRows& rows_;
  ShadowRows::Straight& straight_;
};

// A drop shadow record's fragments of a run, eight at a time with AVX2: lane for lane the
// operations of shadow() and shade_box_shadow in their order, so the same floats.
[[gnu::target("avx2"), gnu::noinline]] void box_shadow_span8(const Shading& sh,
                                                             const sg::FragmentSpan& span,
                                                             sg::FragmentOutput* out, bool* keep) {
  const BoxShadow bs = box_shadow(sh.in);
  ShadowLanes shadow_lanes(bs.half, bs.sigma, bs.corner, sh.rows);
  const bool holed = sh.in.uv.z > 0.0f;
  const ClipDeep deep(sh);
  const sg::Vec4 fill = sh.in.fill;
  // A block of groups at a time, each step over all of them: the points read, then the
  // Gaussian terms (whose long chains of independent groups overlap), then the colours stored.
  constexpr uint32_t kGroups = 8;
  RunPoints p[kGroups];
  F8 lit[kGroups];
  for (uint32_t first = 0; first < span.count; first += 8 * kGroups) {
    const uint32_t groups = std::min(kGroups, (span.count - first + 7) / 8);
    for (uint32_t g = 0; g < groups; ++g)
      p[g] = run_points(span, first + 8 * g);
    for (uint32_t g = 0; g < groups; ++g)
      lit[g] = shadow_lanes(p[g].x - bs.centre.x, p[g].y - bs.centre.y);
    for (uint32_t g = 0; g < groups; ++g) {
      const uint32_t j = first + 8 * g;
      if (holed) {
        for (uint32_t l = 0; l < 8 && j + l < span.count; ++l)
          keep[j + l] =
              shade_box_shadow(sh, V2{p[g].x[l], p[g].y[l]}, lit[g][l], out[j + l].color[0]);
        continue;
      }
      F8 c[4];
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k)
        c[k] = fill[k] * lit[g];
      clipped_run_out8(sh, deep, p[g], 0, c, span, j, out, keep);
    }
  }
}

// Groups of eight points from x, y (count a multiple of 8) through one set of kept rows, as a
// run's groups take them.
[[gnu::target("avx2"), gnu::noinline]] void shadow_lanes8(const float* x, const float* y,
                                                          size_t count, V2 half, float sigma,
                                                          float corner, ShadowRows& rows,
                                                          float* out) {
  ShadowLanes lanes(half, sigma, corner, rows);
  for (size_t j = 0; j + 8 <= count; j += 8) {
    F8 px, py;
    std::memcpy(&px, x + j, sizeof px);
    std::memcpy(&py, y + j, sizeof py);
    const F8 lit = lanes(px, py);
    std::memcpy(out + j, &lit, sizeof lit);
  }
}

// Whether an inset shadow record's fragments take inset_shadow_span8: a Gaussian one.
bool blurred_inset(const Record& in) {
  const float kind = in.params.y;
  return kind > 2.5f && kind < 3.5f && !(in.params.z < 0.3f);
}

// Such a record's fragments of a run, eight at a time with AVX2: lane for lane the operations
// of shade() for them in their order, so the same floats. Lanes the box's continuous corner
// reaches are shaded by shade().
[[gnu::target("avx2"), gnu::noinline]] void inset_shadow_span8(const Shading& sh,
                                                               const sg::FragmentSpan& span,
                                                               sg::FragmentOutput* out,
                                                               bool* keep) {
  const Record& in = sh.in;
  const V2 half = zw(in.rect) * 0.5f;
  const V2 centre = xy(in.rect) + half;
  const float spread = in.params.x;
  const V2 ih = vmax(half - splat(spread), splat(0.0f));
  const float corner =
      std::max(std::min(std::fabs(in.radii.x) - spread, std::min(ih.x, ih.y)), 0.0f);
  ShadowLanes shadow_lanes(ih, in.params.z, corner, sh.rows);
  const ClipDeep deep(sh);
  for (uint32_t j = 0; j < span.count; j += 8) {
    const auto [p, dx, dy, d, continuous] = box_group(span, j, half, centre, in.radii);
    const F8 lit = shadow_lanes(dx - in.uv.x, dy - in.uv.y);
    const F8 inside = clamp8(0.5f - d), unlit = 1.0f - clamp8(lit);
    F8 c[4];
    for (int k = 0; k < 4; ++k)
      c[k] = in.fill[k] * inside * unlit;
    clipped_run_out8(sh, deep, p, continuous, c, span, j, out, keep);
    for (uint32_t l = 0; l < 8 && j + l < span.count; ++l) {
      if (continuous >> l & 1)
        keep[j + l] = shade(sh, span.position[j + l], V2{p.x[l], p.y[l]}, out[j + l].color[0]);
    }
  }
}

// glyph_texel_run eight fragments at a time with AVX2, lane for lane its operations, each lane
// finding its own atlas texel (a glyph's pixel rows are shorter than eight), the lanes past the
// run's end taking its last fragment again: the whole run for an R8 atlas and a gamma of 1
// (answers its count), nothing otherwise (answers 0).
[[gnu::target("avx2"), gnu::noinline]] uint32_t glyph_texel_run8(const Shading& sh,
                                                                 const sg::FragmentSpan& span,
                                                                 sg::FragmentOutput* out,
                                                                 bool* keep) {
  const Record& in = sh.in;
  const Shading::AtlasRows& atlas = sh.atlas_rows();
  if (atlas.first == nullptr || in.params.w != 1.0f) return 0;
  // Every texel's place in 31 bits, for the gather's offsets.
  if (size_t(atlas.height) * atlas.pitch >= size_t{1} << 31) return 0;
  const V2 origin = xy(sh.projection), corner = xy(in.rect), cell = xy(in.uv);
  const std::array<float, 256>& unorm = unorm8();
  const int32_t width = atlas.width, height = atlas.height;
  using U8 = uint32_t __attribute__((vector_size(32)));
  const uint32_t pitch = uint32_t(atlas.pitch), step = uint32_t(atlas.step);
  const int* words = reinterpret_cast<const int*>(atlas.first);
  const ClipDeep deep(sh);
  const sg::Vec4 fill = in.fill;
  for (uint32_t j = 0; j < span.count; j += 8) {
    const auto [x, y] = run_positions(span, j);
    const I8 tx = texel8(cell.x + F8(_mm256_floor_ps((x + origin.x) - corner.x)));
    const I8 ty = texel8(cell.y + F8(_mm256_floor_ps((y + origin.y) - corner.y)));
    const I8 inside = (ty >= 0) & (ty < height) & (tx >= 0) & (tx < width);
    const I8 offset = inside & I8(U8(ty) * pitch + U8(tx) * step);  // wrapping outside
    // A texel's byte is the top one of the four that end with it, which lie in the atlas for all
    // but its first three bytes; those are read alone. Lanes outside read nothing: 0.
    const I8 first = inside & (offset < 3);
    const I8 gathered = I8(_mm256_mask_i32gather_epi32(
        _mm256_setzero_si256(), words, __m256i(offset - 3), __m256i(inside & ~first), 1));
    // unorm8() lane by lane: the byte over 255.
    F8 coverage = F8(_mm256_cvtepi32_ps(__m256i((gathered >> 24) & 0xff))) / 255.0f;
    if (const int alone = _mm256_movemask_ps(F8(first)); alone != 0) {
      for (int l = 0; l < 8; ++l) {
        if (alone >> l & 1)
          coverage[l] = unorm[std::to_integer<uint8_t>(atlas.first[size_t(offset[l])])];
      }
    }
    F8 c[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
      c[k] = fill[k] * coverage;
    clipped_run_out8(sh, deep, run_points(span, j), 0, c, span, j, out, keep);
  }
  return span.count;
}

// A triangle record's (kind 6) fragments of a run, eight at a time with AVX2: lane for lane the
// operations of triangle() in their order, the terms of each edge that do not depend on the
// point found once, the lanes past the run's end taking its last fragment again.
[[gnu::target("avx2"), gnu::noinline]] void triangle_run8(const Shading& sh,
                                                          const sg::FragmentSpan& span,
                                                          sg::FragmentOutput* out, bool* keep) {
  const Record& in = sh.in;
  const uint32_t flags = base::saturating_cast<uint32_t>(in.params.x + 0.5f);
  const V2 a = xy(in.radii), b = zw(in.radii), c = xy(in.uv);
  // soft_edge's and owned's terms of an edge from s to its end, opposite the third vertex.
  struct Edge {
    bool soft;
    V2 s, e, n;
    bool flip;
    float denom;
    V2 lo, d;
    int owner;  // owned where v >= 0 (1), where v < 0 (0), nowhere (-1: side is NaN)
  };
  const auto edge = [](bool soft, V2 s, V2 e_end, V2 opposite) {
    Edge t{};
    t.soft = soft;
    t.s = s;
    if (soft) {
      t.e = e_end - s;
      t.n = V2{-t.e.y, t.e.x} / std::max(length(t.e), 0.000001f);
      t.flip = dot(opposite - s, t.n) < 0.0f;
      t.denom = std::max(dot(t.e, t.e), 0.000001f);
      return t;
    }
    V2 lo = s, hi = e_end;
    if (s.x > e_end.x || (s.x == e_end.x && s.y > e_end.y)) {
      lo = e_end;
      hi = s;
    }
    t.lo = lo;
    t.d = hi - lo;
    const float side = cross2(t.d, opposite - lo);
    t.owner = side > 0.0f ? 1 : (side <= 0.0f ? 0 : -1);
    return t;
  };
  const Edge edges[3] = {edge((flags & 1u) != 0u, a, b, c), edge((flags & 2u) != 0u, b, c, a),
                         edge((flags & 4u) != 0u, c, a, b)};
  const V2 origin = xy(sh.projection);
  const ClipDeep deep(sh);
  const sg::Vec4 fill = in.fill;
  for (uint32_t j = 0; j < span.count; j += 8) {
    const auto [x, y] = run_positions(span, j);
    const F8 fx = x + origin.x, fy = y + origin.y;
    F8 cv = splat8(1.0f);
    I8 out_lanes{};
#pragma GCC unroll 3
    for (const Edge& t : edges) {
      const F8 px = fx - t.s.x, py = fy - t.s.y;
      if (t.soft) {
        F8 dist = px * t.n.x + py * t.n.y;
        if (t.flip) dist = -dist;
        const F8 along = (px * t.e.x + py * t.e.y) / t.denom;
        const F8 near = dist + 0.5f;
        const F8 ramp =
            select8(near < 0.0f, splat8(0.0f), select8(1.0f < near, splat8(1.0f), near));
        const I8 past = (along < 0.0f) | (along > 1.0f);
        cv = cv * select8(past, select8(dist >= 0.0f, splat8(1.0f), splat8(0.0f)), ramp);
      } else {
        const F8 v = t.d.x * (fy - t.lo.y) - t.d.y * (fx - t.lo.x);
        const I8 owned = t.owner == 1 ? I8(v >= 0.0f) : t.owner == 0 ? I8(v < 0.0f) : I8{};
        out_lanes |= ~owned;
      }
    }
    const F8 tri = select8(out_lanes, splat8(0.0f), cv);
    F8 colour[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
      colour[k] = fill[k] * tri;
    clipped_run_out8(sh, deep, run_points(span, j), 0, colour, span, j, out, keep);
  }
}

// Whether shade() draws a record of this kind as a gradient between two stops.
bool is_stops(float kind) {
  return kind > 10.5f && kind <= 11.5f;
}

// Such a record's fragments of a run, eight at a time with AVX2: lane for lane the operations
// of shade() for it in their order, the lanes past the run's end taking its last fragment
// again. Lanes past an open stop come out transparent, as shade() returns them; lanes a
// continuous corner reaches are shaded by shade().
[[gnu::target("avx2"), gnu::noinline]] void stops_run8(const Shading& sh,
                                                       const sg::FragmentSpan& span,
                                                       sg::FragmentOutput* out, bool* keep) {
  const Record& in = sh.in;
  const auto [soft, twice, half, centre] = box_terms(in);
  float t0 = in.params.x;
  float t1 = in.params.w;
  const bool lower_open = t0 >= 1.5f;
  const bool upper_open = t1 >= 1.5f;
  if (lower_open) t0 = t0 - 2.0f;
  if (upper_open) t1 = t1 - 2.0f;
  const bool radial = in.uv.z > 0.0f;
  const bool graded = t1 > t0 + 0.000001f;
  const ClipDeep deep(sh);
  for (uint32_t j = 0; j < span.count; j += 8) {
    const auto [p, dx, dy, d, continuous] = box_group(span, j, half, centre, in.radii);
    F8 t;
    if (radial) {
      const F8 ax = ((p.x - in.rect.x) - in.uv.x) / in.uv.z;
      const F8 ay = ((p.y - in.rect.y) - in.uv.y) / in.uv.w;
      t = F8(_mm256_sqrt_ps(ax * ax + ay * ay));
    } else {
      t = 0.5f + (dx * in.uv.x + dy * in.uv.y);
    }
    I8 open{};
    if (lower_open) open |= t < t0;
    if (upper_open) open |= t >= t1;
    const F8 u =
        graded ? clamp8((t - t0) / (t1 - t0)) : select8(t >= t0, splat8(1.0f), splat8(0.0f));
    const F8 coverage = clamp8(0.5f - d / twice);
    F8 c[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
      c[k] = select8(open, splat8(0.0f), (in.fill[k] + (in.border[k] - in.fill[k]) * u) * coverage);
    clipped_run_out8(sh, deep, p, continuous | lanes8(open), c, span, j, out, keep);
    for (uint32_t l = 0; continuous != 0 && l < 8 && j + l < span.count; ++l) {
      if (continuous >> l & 1)
        keep[j + l] = shade(sh, span.position[j + l], V2{p.x[l], p.y[l]}, out[j + l].color[0]);
    }
  }
}

// Asks for the cache lines a run will read of a texture of rows pitch bytes apart from base:
// first and last are the texel coordinates of the run's first and last fragment, each reading
// `taps` texels along both axes (2 for bilinear). The run's rows, and as many below for the next
// run, within texels lo .. hi, at most 128 lines: a run's rows seldom need more, and a tall thin
// run's would be mostly of no use.
void prefetch_run(const std::byte* base, size_t pitch, size_t texel_bytes, V2 first, V2 last,
                  int32_t taps, std::array<int32_t, 2> lo, std::array<int32_t, 2> hi) {
  const int32_t x0 = std::max(lo[0], texel(std::floor(std::min(first.x, last.x))));
  const int32_t x1 = std::min(hi[0], texel(std::floor(std::max(first.x, last.x))) + taps - 1);
  const int32_t y0 = std::max(lo[1], texel(std::floor(first.y)));
  const int32_t rows = texel(last.y - first.y) + 1;
  const int32_t y1 = std::min(hi[1], texel(std::floor(last.y)) + taps - 1 + rows);
  if (x0 > x1 || y0 > y1) return;
  const size_t from = size_t(x0) * texel_bytes & ~size_t{63}, end = size_t(x1 + 1) * texel_bytes;
  int lines = 128;
  for (int32_t y = y0; y <= y1; ++y) {
    const std::byte* row = base + size_t(y) * pitch;
    for (size_t at = from; at < end; at += 64) {
      if (--lines < 0) return;
      __builtin_prefetch(row + at);
    }
  }
}

// image_run (below) for an 8-bit sRGB picture without the sRGB encoding, eight fragments at a
// time with AVX2: lane for lane its operations in their order, each lane's four texels gathered
// from its own rows (a texel outside the picture reads as 0, which decodes to image_texel's
// zero), the lanes past the run's end taking its last fragment again. Lanes a continuous corner
// reaches are shaded by shade(). False, with nothing written, where the picture's bytes lie past
// the gathers' 31-bit offsets.
[[gnu::target("avx2"), gnu::noinline]] bool srgb_image_run8(const Shading& sh,
                                                            const sg::LevelReader& tex,
                                                            const sg::FragmentSpan& span,
                                                            sg::FragmentOutput* out, bool* keep) {
  if (!tex.readable() || tex.texel_size() != 4 ||
      size_t(tex.height()) * tex.pitch() >= size_t{1} << 31) {
    return false;
  }
  const Record& in = sh.in;
  const bool pre = in.params.z > 0.5f;
  const V2 half = zw(in.rect) * 0.5f;
  const V2 centre = xy(in.rect) + half;
  const int32_t lox = texel(in.uv.x), loy = texel(in.uv.y);
  const int32_t hix = lox + texel(in.uv.z) - 1, hiy = loy + texel(in.uv.w) - 1;
  const int32_t width = tex.width(), height = tex.height();
  using U8 = uint32_t __attribute__((vector_size(32)));
  const auto pitch = static_cast<uint32_t>(tex.pitch());
  const int* words = reinterpret_cast<const int*>(tex.row(0));
  const float* decode = sg::detail::kSrgbTables.decode.data();
  const float opacity = in.fill.w;
  const ClipDeep deep(sh);
  // A texel's four bytes, 0 outside the picture.
  const auto fetch = [&](I8 x, I8 y) BOX_LANES {
    const I8 inside = (y >= 0) & (y < height) & (x >= 0) & (x < width);
    const I8 offset = inside & I8(U8(y) * pitch + U8(x) * 4u);
    return I8(_mm256_mask_i32gather_epi32(_mm256_setzero_si256(), words, __m256i(offset),
                                          __m256i(inside), 1));
  };
  // load_texel_as<Rgba8UnormSrgb> lane by lane, premultiplied as image_texel has it.
  const auto colour = [&](I8 word, F8* c) BOX_LANES {
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
      c[k] = F8(_mm256_i32gather_ps(decode, __m256i((word >> (8 * k)) & 0xff), 4));
    c[3] = F8(_mm256_cvtepi32_ps(__m256i((word >> 24) & 0xff))) / 255.0f;
    if (!pre) {
#pragma GCC unroll 3
      for (int k = 0; k < 3; ++k)
        c[k] = c[k] * c[3];
    }
  };
  // A picture is mostly out of the cache, and a row of lanes reads from lines of two rows of
  // it: the lines under the run's rows, and as many rows below for the next run, are asked for
  // at once instead of a few at a time as the gathers reach them.
  if (span.count > 0) {
    const float* first = span.varyings;
    const float* last = span.varyings + size_t(span.count - 1) * span.stride;
    const auto at = [&](const float* p) {
      return V2{float(lox) + (p[0] - in.rect.x) * in.uv.z / in.rect.z - 0.5f,
                float(loy) + (p[1] - in.rect.y) * in.uv.w / in.rect.w - 0.5f};
    };
    prefetch_run(reinterpret_cast<const std::byte*>(words), pitch, 4, at(first), at(last), 2,
                 {std::max(lox, 0), std::max(loy, 0)},
                 {std::min(hix, width - 1), std::min(hiy, height - 1)});
  }
  for (uint32_t j = 0; j < span.count; j += 8) {
    const RunPoints p = run_points(span, j);
    const F8 local_y = (p.y - in.rect.y) * in.uv.w / in.rect.w - 0.5f;
    const F8 base_y = F8(_mm256_floor_ps(local_y));
    const F8 fy = local_y - base_y;
    const I8 by = texel8(base_y);
    const I8 y0 = clamp_int8(loy + by, loy, hiy), y1 = clamp_int8(loy + by + 1, loy, hiy);
    int continuous = 0;
    const F8 d = rounded_distance8(p.x - centre.x, p.y - centre.y, half, in.radii, continuous);
    const F8 local_x = (p.x - in.rect.x) * in.uv.z / in.rect.z - 0.5f;
    const F8 base_x = F8(_mm256_floor_ps(local_x));
    const F8 fx = local_x - base_x;
    const I8 bx = texel8(base_x);
    const I8 x0 = clamp_int8(lox + bx, lox, hix), x1 = clamp_int8(lox + bx + 1, lox, hix);
    F8 t00[4], t10[4], t01[4], t11[4];
    colour(fetch(x0, y0), t00);
    colour(fetch(x1, y0), t10);
    colour(fetch(x0, y1), t01);
    colour(fetch(x1, y1), t11);
    const F8 cover = clamp8(0.5f - d);
    F8 c[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const F8 a = t00[k] + (t10[k] - t00[k]) * fx;
      const F8 b = t01[k] + (t11[k] - t01[k]) * fx;
      c[k] = (a + (b - a) * fy) * opacity * cover;
    }
    clipped_run_out8(sh, deep, p, continuous, c, span, j, out, keep);
    for (uint32_t l = 0; continuous != 0 && l < 8 && j + l < span.count; ++l) {
      if (continuous >> l & 1) {
        keep[j + l] = shade(sh, span.position[j + l], V2{p.x[l], p.y[l]}, out[j + l].color[0]);
      }
    }
  }
  return true;
}

// layer_run (below) for a float16 layer neither turned nor scaled, eight fragments at a time
// with AVX2 and F16C: lane for lane its operations in their order, each lane's texel read from
// its own row (zero outside the texture), fragments outside the layer's rectangle discarded, the
// lanes past the run's end taking its last fragment again. Eight texels of one row side by side
// are loaded together. False, with nothing written, where the texture's bytes lie past the
// gathers' 31-bit offsets.
[[gnu::target("avx2,f16c"), gnu::noinline]] bool layer_run8(const Shading& sh,
                                                            const sg::LevelReader& tex,
                                                            const sg::FragmentSpan& span,
                                                            sg::FragmentOutput* out, bool* keep) {
  if (!tex.readable() || tex.texel_size() != 8 ||
      size_t(tex.height()) * tex.pitch() >= size_t{1} << 31) {
    return false;
  }
  const Record& in = sh.in;
  const V2 origin = xy(sh.projection), corner = xy(in.rect);
  const float opacity = in.fill.w;
  const int32_t width = tex.width(), height = tex.height();
  const size_t pitch = tex.pitch();
  const auto* base = reinterpret_cast<const long long*>(tex.row(0));
  const ClipDeep deep(sh);
  const I8 iota{0, 1, 2, 3, 4, 5, 6, 7};
  // A layer's texture is mostly out of the cache: each of the run's rows, and as many below for
  // the next run, is asked for at once instead of a line at a time as the loop reaches it.
  if (span.count > 0) {
    const V2 first = xy(span.position[0]) + origin - corner;
    const V2 last = xy(span.position[span.count - 1]) + origin - corner;
    prefetch_run(reinterpret_cast<const std::byte*>(base), pitch, 8, first, last, 1, {0, 0},
                 {width - 1, height - 1});
  }
  for (uint32_t j = 0; j < span.count; j += 8) {
    const RunPoints position = run_positions(span, j);
    const RunPoints screen{position.x + origin.x, position.y + origin.y};
    const F8 lx = screen.x - corner.x, ly = screen.y - corner.y;
    const I8 inside = ~((ly < 0.0f) | (ly >= in.rect.w) | (lx < 0.0f) | (lx >= in.rect.z));
    const I8 ty = texel8(F8(_mm256_floor_ps(ly))), tx = texel8(F8(_mm256_floor_ps(lx)));
    const I8 readable = (ty >= 0) & (ty < height) & (tx >= 0) & (tx < width);
    // Texels 0-1, 2-3, 4-5 and 6-7, each pair's eight halves.
    __m128i pairs[4];
    if (lanes8(readable & (ty == ty[0]) & (tx == tx[0] + iota)) == 0xff) {
      const auto* first = reinterpret_cast<const __m128i*>(
          reinterpret_cast<const std::byte*>(base) + size_t(ty[0]) * pitch + size_t(tx[0]) * 8);
      for (int k = 0; k < 4; ++k)
        pairs[k] = _mm_loadu_si128(first + k);
    } else {
      using U8 = uint32_t __attribute__((vector_size(32)));
      const I8 offset = readable & I8(U8(ty) * uint32_t(pitch) + U8(tx) * 8u);
      for (int h = 0; h < 2; ++h) {
        const __m128i at = h == 0 ? _mm256_castsi256_si128(__m256i(offset))
                                  : _mm256_extracti128_si256(__m256i(offset), 1);
        const __m128i take = h == 0 ? _mm256_castsi256_si128(__m256i(readable))
                                    : _mm256_extracti128_si256(__m256i(readable), 1);
        const __m256i four = _mm256_mask_i32gather_epi64(_mm256_setzero_si256(), base, at,
                                                         _mm256_cvtepi32_epi64(take), 1);
        pairs[2 * h] = _mm256_castsi256_si128(four);
        pairs[2 * h + 1] = _mm256_extracti128_si256(four, 1);
      }
    }
    // Each pair as (r, g, b, a) twice, then channels by lane.
    __m256 t[4];
    for (int k = 0; k < 4; ++k)
      t[k] = _mm256_cvtph_ps(pairs[k]);
    const __m256 a = _mm256_permute2f128_ps(t[0], t[2], 0x20),
                 b = _mm256_permute2f128_ps(t[0], t[2], 0x31);
    const __m256 c2 = _mm256_permute2f128_ps(t[1], t[3], 0x20),
                 d = _mm256_permute2f128_ps(t[1], t[3], 0x31);
    const __m256 ab_lo = _mm256_unpacklo_ps(a, b), ab_hi = _mm256_unpackhi_ps(a, b);
    const __m256 cd_lo = _mm256_unpacklo_ps(c2, d), cd_hi = _mm256_unpackhi_ps(c2, d);
    F8 c[4] = {F8(_mm256_shuffle_ps(ab_lo, cd_lo, 0x44)), F8(_mm256_shuffle_ps(ab_lo, cd_lo, 0xee)),
               F8(_mm256_shuffle_ps(ab_hi, cd_hi, 0x44)),
               F8(_mm256_shuffle_ps(ab_hi, cd_hi, 0xee))};
    for (int k = 0; k < 4; ++k)
      c[k] = c[k] * opacity;
    clipped_run_out8(sh, deep, screen, 0, c, span, j, out, keep);
    const int kept = lanes8(inside);
    for (uint32_t l = 0; kept != 0xff && l < 8 && j + l < span.count; ++l)
      keep[j + l] = (kept >> l & 1) != 0;
  }
  return true;
}

#undef BOX_LANES

// Rounded boxes (kind 0) or gradient boxes: eight fragments at a time where the CPU has AVX2.
template <bool kGradient>
void box_span(const Shading& sh, const sg::FragmentSpan& span, sg::FragmentOutput* out,
              bool* keep) {
  const auto one = [&](V2 p, sg::Vec4& result) {
    return kGradient ? shade_gradient(sh, p, result) : shade_box(sh, p, result);
  };
  if (kHasAvx2) {
    box_run8<kGradient>(sh, span, out, keep);
    return;
  }
  for (uint32_t j = 0; j < span.count; ++j) {
    const float* v = span.varyings + j * span.stride;
    keep[j] = one(V2{v[0], v[1]}, out[j].color[0]);
  }
}

// shade() for a layer record's fragments of a run, its operations in their order: the turn's
// cosine and sine found once, the terms of a row once for its fragments, and each texel read
// from its row and its four halves converted by `decode`.
template <class Decode>
inline void layer_run(const Shading& sh, const sg::LevelReader& tex, const sg::FragmentSpan& span,
                      sg::FragmentOutput* out, bool* keep, Decode decode) {
  const Record& in = sh.in;
  const V2 origin = xy(sh.projection), corner = xy(in.rect), size = zw(in.rect);
  const bool dissolve = in.params.x == 1.0f;
  const auto at = [&](const std::byte* row, int32_t x) {
    if (row == nullptr || x < 0 || x >= tex.width()) return sg::Vec4{};
    return decode(row + size_t(x) * tex.texel_size());
  };
  const auto write = [&](uint32_t j, sg::Vec4 colour, V2 screen) {
    if (dissolve) colour = clamp4(colour);
    out[j].color[0] = colour * in.fill.w * clip_alpha(sh, screen);
    keep[j] = true;
  };
  if (in.border.y != 0.0f) {
    const float turn = -in.border.y;
    const float c = std::cos(turn), s = std::sin(turn);
    const V2 pivot = zw(in.border);
    // layer_texel: nothing outside the layer's rectangle.
    const auto texel_at = [&](int32_t x, int32_t y) {
      if (x < 0 || y < 0 || float(x) >= size.x || float(y) >= size.y) return sg::Vec4{};
      return at(tex.row(y), x);
    };
    for (uint32_t j = 0; j < span.count; ++j) {
      const V2 screen = V2{span.position[j].x, span.position[j].y} + origin;
      const V2 v = screen - pivot;
      const V2 lp = pivot + V2{v.x * c - v.y * s, v.x * s + v.y * c} - corner;
      const V2 local = lp - splat(0.5f);
      const V2 base = vfloor(local);
      const V2 f = local - base;
      const int32_t tx = texel(base.x), ty = texel(base.y);
      const sg::Vec4 a = sg::mix(texel_at(tx, ty), texel_at(tx + 1, ty), f.x);
      const sg::Vec4 b = sg::mix(texel_at(tx, ty + 1), texel_at(tx + 1, ty + 1), f.x);
      write(j, sg::mix(a, b, f.y), screen);
    }
    return;
  }
  const bool scaled = in.uv.z > 0.0f;
  const V2 texels = zw(in.uv), hi = zw(in.uv) - splat(1.0f);
  // The row's terms: whether it lies in the layer, and its texel rows (one when nearest) and
  // the weight between them.
  uint32_t row_bits = 0;
  bool row_known = false, row_inside = false;
  float screen_y = 0, lp_y = 0, fy = 0;
  const std::byte* row0 = nullptr;
  const std::byte* row1 = nullptr;
  for (uint32_t j = 0; j < span.count; ++j) {
    const sg::Vec4 position = span.position[j];
    if (const uint32_t bits = std::bit_cast<uint32_t>(position.y); !row_known || bits != row_bits) {
      row_known = true;
      row_bits = bits;
      screen_y = position.y + origin.y;
      lp_y = screen_y - corner.y;
      row_inside = !(lp_y < 0.0f) && !(lp_y >= in.rect.w);
      if (scaled) {
        const float local = lp_y * texels.y / size.y - 0.5f;
        const float base = std::floor(local);
        fy = local - base;
        row0 = tex.row(texel(std::min(std::max(base, 0.0f), hi.y)));
        row1 = tex.row(texel(std::min(std::max(base + 1.0f, 0.0f), hi.y)));
      } else {
        row0 = tex.row(texel(std::floor(lp_y)));
      }
    }
    const float screen_x = position.x + origin.x;
    const float lp_x = screen_x - corner.x;
    if (!row_inside || lp_x < 0.0f || lp_x >= in.rect.z) {
      keep[j] = false;
      continue;
    }
    sg::Vec4 colour;
    if (scaled) {
      const float local = lp_x * texels.x / size.x - 0.5f;
      const float base = std::floor(local);
      const float fx = local - base;
      const int32_t x0 = texel(std::min(std::max(base, 0.0f), hi.x));
      const int32_t x1 = texel(std::min(std::max(base + 1.0f, 0.0f), hi.x));
      const sg::Vec4 a = sg::mix(at(row0, x0), at(row0, x1), fx);
      const sg::Vec4 b = sg::mix(at(row1, x0), at(row1, x1), fx);
      colour = sg::mix(a, b, fy);
    } else {
      colour = at(row0, texel(std::floor(lp_x)));
    }
    write(j, colour, V2{screen_x, screen_y});
  }
}

// Whether shade() draws a record of this kind as an image from the images texture.
bool is_image(float kind) {
  return kind > 6.5f && kind <= 9.5f && kind != 8.0f;
}

// shade() for an image record's fragments of a run, its operations in their order: the terms
// of a row of points (one value of p.y) once for its fragments, and each texel read from its
// row and converted by `decode`.
template <class Decode>
inline void image_run(const Shading& sh, const sg::LevelReader& tex, const sg::FragmentSpan& span,
                      sg::FragmentOutput* out, bool* keep, Decode decode) {
  const Record& in = sh.in;
  const bool encode = sh.g.flags[0] > 0.5f, pre = in.params.z > 0.5f;
  const V2 half = zw(in.rect) * 0.5f;
  const V2 centre = xy(in.rect) + half;
  const int32_t lox = texel(in.uv.x), loy = texel(in.uv.y);
  const int32_t hix = lox + texel(in.uv.z) - 1, hiy = loy + texel(in.uv.w) - 1;
  // image_texel: zero outside the texture.
  const auto at = [&](const std::byte* row, int32_t x) {
    sg::Vec4 c{};
    if (row != nullptr && x >= 0 && x < tex.width()) c = decode(row + size_t(x) * tex.texel_size());
    if (encode) {
      if (c.w <= 0.0f) return sg::Vec4{};
      sg::Vec4 lin = c;
      if (pre) lin = {c.x / c.w, c.y / c.w, c.z / c.w, c.w};
      return sg::Vec4{srgb_encode(lin.x) * c.w, srgb_encode(lin.y) * c.w, srgb_encode(lin.z) * c.w,
                      c.w};
    }
    if (pre) return c;
    return sg::Vec4{c.x * c.w, c.y * c.w, c.z * c.w, c.w};
  };
  uint32_t row_bits = 0;
  bool row_known = false;
  float fy = 0;
  const std::byte* row0 = nullptr;
  const std::byte* row1 = nullptr;
  for (uint32_t j = 0; j < span.count; ++j) {
    const float* v = span.varyings + j * span.stride;
    const V2 p{v[0], v[1]};
    if (const uint32_t bits = std::bit_cast<uint32_t>(p.y); !row_known || bits != row_bits) {
      row_known = true;
      row_bits = bits;
      const float local = (p.y - in.rect.y) * in.uv.w / in.rect.w - 0.5f;
      const float base = std::floor(local);
      fy = local - base;
      const int32_t by = texel(base);
      row0 = tex.row(std::clamp(loy + by, loy, hiy));
      row1 = tex.row(std::clamp(loy + by + 1, loy, hiy));
    }
    const float d = sd_rounded(p - centre, half, in.radii);
    const float local = (p.x - in.rect.x) * in.uv.z / in.rect.z - 0.5f;
    const float base = std::floor(local);
    const float fx = local - base;
    const int32_t bx = texel(base);
    const int32_t x0 = std::clamp(lox + bx, lox, hix), x1 = std::clamp(lox + bx + 1, lox, hix);
    const sg::Vec4 a = sg::mix(at(row0, x0), at(row0, x1), fx);
    const sg::Vec4 c = sg::mix(at(row1, x0), at(row1, x1), fx);
    const sg::Vec4 colour = sg::mix(a, c, fy) * in.fill.w * clamp01(0.5f - d);
    out[j].color[0] = colour * clip_alpha(sh, p);
    keep[j] = true;
  }
}

// layer_run (or image_run) with float16 texels converted by F16C, and with a format's scalar
// conversion.
template <bool kImage>
[[gnu::target("f16c"), gnu::flatten, gnu::noinline]] void texel_run_f16c(
    const Shading& sh, const sg::LevelReader& tex, const sg::FragmentSpan& span,
    sg::FragmentOutput* out, bool* keep) {
  const auto decode = [](const std::byte* t) __attribute__((target("f16c"))) {
    const __m128 v = _mm_cvtph_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t)));
    sg::Vec4 c;
    _mm_storeu_ps(&c.x, v);
    return c;
  };
  if constexpr (kImage) {
    image_run(sh, tex, span, out, keep, decode);
  } else {
    layer_run(sh, tex, span, out, keep, decode);
  }
}
template <bool kImage, sg::Format F>
[[gnu::noinline]] void texel_run(const Shading& sh, const sg::LevelReader& tex,
                                 const sg::FragmentSpan& span, sg::FragmentOutput* out,
                                 bool* keep) {
  const auto decode = [](const std::byte* t) { return sg::load_texel_as<F>(t); };
  if constexpr (kImage) {
    image_run(sh, tex, span, out, keep, decode);
  } else {
    layer_run(sh, tex, span, out, keep, decode);
  }
}

// A layer or image record's fragments: layer_run or image_run for a float16 texture (and an
// image's 8-bit sRGB one), shade() for any other. F16C's conversion gives the scalar one's
// floats but for a signalling NaN's quiet bit, which the arithmetic after it sets anyway,
// except where the sRGB encoding of an image's texel may pass one through: that takes the
// scalar conversion.
template <bool kImage>
void texel_span(const Shading& sh, const sg::FragmentSpan& span, sg::FragmentOutput* out,
                bool* keep) {
  if (span.count == 0) return;
  const sg::LevelReader tex(sh.images());
  if (tex.readable() && tex.format() == sg::Format::Rgba16Float) {
    // A layer neither turned, scaled nor dissolved: eight fragments at a time.
    if (!kImage && kHasAvx2 && kHasF16c && sh.in.border.y == 0.0f && !(sh.in.uv.z > 0.0f) &&
        sh.in.params.x != 1.0f && layer_run8(sh, tex, span, out, keep)) {
      return;
    }
    if (kHasF16c && !(kImage && sh.g.flags[0] > 0.5f)) {
      texel_run_f16c<kImage>(sh, tex, span, out, keep);
    } else {
      texel_run<kImage, sg::Format::Rgba16Float>(sh, tex, span, out, keep);
    }
    return;
  }
  if constexpr (kImage) {
    if (tex.readable() && tex.format() == sg::Format::Rgba8UnormSrgb) {
      if (kHasAvx2 && !(sh.g.flags[0] > 0.5f) && srgb_image_run8(sh, tex, span, out, keep)) return;
      texel_run<true, sg::Format::Rgba8UnormSrgb>(sh, tex, span, out, keep);
      return;
    }
  }
  for (uint32_t j = 0; j < span.count; ++j) {
    // A layer's point is its fragment's position: its smooth varyings may not be given.
    const float* v = span.varyings + j * span.stride;
    keep[j] = shade(sh, span.position[j], kImage ? V2{v[0], v[1]} : V2{}, out[j].color[0]);
  }
}

bool fs(const sg::Bindings& b, const sg::FragmentInput& input, sg::FragmentOutput& out) {
  Shading sh(b, input.varyings);
  return shade(sh, input.position, V2{input.varyings[0], input.varyings[1]}, out.color[0]);
}

void fs_span(const sg::Bindings& b, const sg::FragmentSpan& span, sg::FragmentOutput* out,
             bool* keep) {
  // Runs of one record follow each other: what it decodes to is kept between them.
  static thread_local std::optional<Shading> kept;
  if (!span.continues || !kept) kept.emplace(b, span.flat ? span.flat : span.varyings);
  const Shading& sh = *kept;
  const float kind = sh.in.params.y;
  if (kind >= 0.5f && kind < 1.5f) {
    if (kHasAvx2) {
      box_shadow_span8(sh, span, out, keep);
      return;
    }
    // Drop shadows: the Gaussian terms of a block of fragments at once.
    const BoxShadow bs = box_shadow(sh.in);
    constexpr uint32_t kBlock = 64;
    float x[kBlock], y[kBlock], lit[kBlock];
    for (uint32_t first = 0; first < span.count; first += kBlock) {
      const uint32_t n = std::min(kBlock, span.count - first);
      for (uint32_t j = 0; j < n; ++j) {
        const float* v = span.varyings + (first + j) * span.stride;
        V2 q = V2{v[0], v[1]} - bs.centre;
        x[j] = q.x;
        y[j] = q.y;
      }
      shadow_run(x, y, n, bs.half, bs.sigma, bs.corner, sh.rows, lit);
      for (uint32_t j = 0; j < n; ++j) {
        const float* v = span.varyings + (first + j) * span.stride;
        keep[first + j] = shade_box_shadow(sh, V2{v[0], v[1]}, lit[j], out[first + j].color[0]);
      }
    }
    return;
  }
  if (kHasAvx2 && blurred_inset(sh.in)) {
    inset_shadow_span8(sh, span, out, keep);
    return;
  }
  // The commonest kinds without the choice of kind per fragment.
  if (kind < 0.5f) {
    box_span<false>(sh, span, out, keep);
    return;
  }
  if (is_gradient(kind)) {
    box_span<true>(sh, span, out, keep);
    return;
  }
  if (glyph_texels(sh.in)) {
    const uint32_t lanes = kHasAvx2 ? glyph_texel_run8(sh, span, out, keep) : 0;
    glyph_texel_run(sh, span, out, keep, lanes);
    return;
  }
  if (kind == 8.0f) {
    texel_span<false>(sh, span, out, keep);
    return;
  }
  if (is_image(kind)) {
    texel_span<true>(sh, span, out, keep);
    return;
  }
  if (kHasAvx2 && kind > 5.5f && kind <= 6.5f) {
    triangle_run8(sh, span, out, keep);
    return;
  }
  if (kHasAvx2 && is_stops(kind)) {
    stops_run8(sh, span, out, keep);
    return;
  }
  for (uint32_t j = 0; j < span.count; ++j) {
    const float* v = span.varyings + j * span.stride;
    keep[j] = shade(sh, span.position[j], V2{v[0], v[1]}, out[j].color[0]);
  }
}

// How the vertex stage maps a target's pixel centre (x, y) to the point its fragments get
// (affine, w = 1): origin + ((x, y) - the viewport's corner) / scale. Unset where the scale or
// the origin is unusual.
struct PixelPoints {
  V2 origin{};
  double sx = 1, sy = 1;
};
std::optional<PixelPoints> pixel_points(const sg::Bindings& b, const sg::OpaqueQuery& q) {
  Globals g = b.uniform<Globals>(0, 0);
  const sg::Vec4 projection = projection_of(b);
  V2 size_px{g.viewport[0], g.viewport[1]};
  PixelPoints m;
  if (projection.z > 0.0f) {
    size_px = zw(projection);
    m.origin = xy(projection);
  }
  m.sx = double(q.viewport_width) / size_px.x;
  m.sy = double(q.viewport_height) / size_px.y;
  constexpr float kLimit = 100000.0f;
  if (!(m.sx > 1e-3 && m.sy > 1e-3 && m.sx < 1e3 && m.sy < 1e3) ||
      !(std::fabs(m.origin.x) <= kLimit) || !(std::fabs(m.origin.y) <= kLimit)) {
    return std::nullopt;
  }
  return m;
}

// Pixels where a rounded box's fragments come out as exactly the fill with alpha 1: the fill is
// opaque, both coverages are exactly 1 (so the border's share is exactly 0) and the clip's
// alpha takes its fast answer of exactly 1. Those depend on the point through steps each
// monotonic in its distance from the box's centre (or from a clip edge), so a rectangle holds
// wherever its corners do, pushed out by what the interpolated point may be off (the vertex
// grid's 1/512 pixel, float rounding of the interpolation): a cross of two rectangles, one
// clear of the corners along x, one along y, each checked at its corners with the fragment
// stage's own functions and shrunk by a pixel until it holds. A rounded clip's alpha is 1 on
// such steps too (sure_at), measured from the clip's centre: each rectangle also keeps clear of
// the clip's corners along its axis. Unusual records (huge or non-finite values) claim nothing.
int claim_box(const sg::Bindings& b, const sg::OpaqueQuery& q, sg::PixelRect* out) {
  Record in = read_record(q.varyings);
  float kind = in.params.y;
  if (!(kind < 0.5f) || !(in.fill.w >= 1.0f)) return 0;
  if (!finite(in.rect) || !finite(in.radii) || !finite(in.fill) || !finite(in.border) ||
      !finite(in.params) || !finite(in.clip)) {
    return 0;
  }
  constexpr float kLimit = 100000.0f;
  if (std::fabs(in.rect.x) > kLimit || std::fabs(in.rect.y) > kLimit || in.rect.z > kLimit ||
      in.rect.w > kLimit || std::fabs(in.params.z) > kLimit || std::fabs(in.params.x) > kLimit) {
    return 0;
  }
  ClipFade fade = decode_fade(in.fade);
  for (float inside : fade.inside) {
    if (!(inside <= kLimit)) return 0;
  }
  // A rounded clip's corners: how far in from its sides along x (or y) they reach.
  float clip_left = 0, clip_right = 0, clip_top = 0, clip_bottom = 0;
  if (fade.rounded) {
    const sg::Vec4 r = fade.radii;
    if (!finite(r)) return 0;
    for (int i = 0; i < 4; ++i) {
      if (!(std::fabs(in.clip[i]) <= kLimit && std::fabs(r[i]) <= kLimit)) return 0;
    }
    const float m = std::min(in.clip.z - in.clip.x, in.clip.w - in.clip.y) * 0.5f;
    clip_left = std::max(corner_extent(r.x, m), corner_extent(r.w, m));
    clip_right = std::max(corner_extent(r.y, m), corner_extent(r.z, m));
    clip_top = std::max(corner_extent(r.x, m), corner_extent(r.y, m));
    clip_bottom = std::max(corner_extent(r.w, m), corner_extent(r.z, m));
  }

  // The point at a pixel centre, as the vertex stage maps it.
  const std::optional<PixelPoints> points = pixel_points(b, q);
  if (!points) return 0;
  const V2 origin = points->origin;
  const double sx = points->sx, sy = points->sy;

  const float soft = std::max(in.params.z, 0.5f);
  const float bw = in.params.x;
  const V2 half = zw(in.rect) * 0.5f;
  const V2 centre = xy(in.rect) + half;
  // Whether the fragment at p is exactly the fill (shade_box and clip_alpha step for step).
  const auto solid_at = [&](V2 p) {
    const V2 from = p - centre;
    if (!monotonic_at(from, half, in.radii)) return false;
    const float d = sd_rounded(from, half, in.radii);
    if (!(cov(d, soft) == 1.0f) || (bw > 0.0f && !(cov(d + bw, soft) == 1.0f))) return false;
    if (fade.rounded) return sure_at(p, in.clip, fade);
    const float hard[4] = {p.x - in.clip.x, p.y - in.clip.y, in.clip.z - p.x, in.clip.w - p.y};
    for (int i = 0; i < 4; ++i) {
      if (!(hard[i] >= fade.inside[i])) return false;
    }
    return true;
  };
  // How far the interpolated point may be from the exact one: the vertex grid's half step and
  // the conversions to and from the target's pixels, and 256 ulps of the largest coordinate
  // for the interpolation's rounding, each many times what it can be.
  const float grow = vertex_margin(kind, in.params.z);
  const double largest =
      std::max({std::fabs(in.rect.x), std::fabs(in.rect.y), std::fabs(in.rect.x + in.rect.z),
                std::fabs(in.rect.y + in.rect.w), std::fabs(origin.x), std::fabs(origin.y)}) +
      double(grow) + 1.0;
  const double slack = (1.0 / 64.0) / std::min(sx, sy) + largest * 0x1p-16;
  // A point in doubles as the nearest float at least as far out (toward +inf where up).
  const auto outward = [](double v, bool up) {
    float f = float(v);
    if (up && double(f) < v) f = std::nextafter(f, std::numeric_limits<float>::infinity());
    if (!up && double(f) > v) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    return f;
  };

  const float m = std::min(half.x, half.y);
  const float edge = soft + std::max(bw, 0.0f);
  const float left =
      std::max(edge, std::max(corner_extent(in.radii.x, m), corner_extent(in.radii.w, m)));
  const float right =
      std::max(edge, std::max(corner_extent(in.radii.y, m), corner_extent(in.radii.z, m)));
  const float top =
      std::max(edge, std::max(corner_extent(in.radii.x, m), corner_extent(in.radii.y, m)));
  const float bottom =
      std::max(edge, std::max(corner_extent(in.radii.w, m), corner_extent(in.radii.z, m)));
  const float* inside = fade.inside;
  int count = 0;
  // Along x clear of the corners (the box's and the clip's), then along y.
  for (auto [inset_x0, inset_x1, inset_y0, inset_y1, clip_x0, clip_x1, clip_y0, clip_y1] :
       {std::array{left, right, edge, edge, std::max(inside[0], clip_left),
                   std::max(inside[2], clip_right), inside[1], inside[3]},
        std::array{edge, edge, top, bottom, inside[0], inside[2], std::max(inside[1], clip_top),
                   std::max(inside[3], clip_bottom)}}) {
    double x0 = std::max(double(in.rect.x) + inset_x0, double(in.clip.x) + clip_x0);
    double y0 = std::max(double(in.rect.y) + inset_y0, double(in.clip.y) + clip_y0);
    double x1 = std::min(double(in.rect.x) + in.rect.z - inset_x1, double(in.clip.z) - clip_x1);
    double y1 = std::min(double(in.rect.y) + in.rect.w - inset_y1, double(in.clip.w) - clip_y1);
    if (!(x0 < x1 && y0 < y1)) continue;
    // The pixels whose centres (x + 0.5) map inside.
    int64_t px0 = int64_t(std::ceil(q.viewport_x + (x0 - origin.x) * sx - 0.5));
    int64_t py0 = int64_t(std::ceil(q.viewport_y + (y0 - origin.y) * sy - 0.5));
    int64_t px1 = int64_t(std::floor(q.viewport_x + (x1 - origin.x) * sx - 0.5));
    int64_t py1 = int64_t(std::floor(q.viewport_y + (y1 - origin.y) * sy - 0.5));
    const auto at_x = [&](int64_t px) { return origin.x + (double(px) + 0.5 - q.viewport_x) / sx; };
    const auto at_y = [&](int64_t py) { return origin.y + (double(py) + 0.5 - q.viewport_y) / sy; };
    // Rounding at the insets' ends may take a pixel too many: the corners decide.
    for (int tries = 0; tries < 4 && px0 <= px1 && py0 <= py1; ++tries) {
      const float lo_x = outward(at_x(px0) - slack, false), hi_x = outward(at_x(px1) + slack, true);
      const float lo_y = outward(at_y(py0) - slack, false), hi_y = outward(at_y(py1) + slack, true);
      if (solid_at({lo_x, lo_y}) && solid_at({hi_x, lo_y}) && solid_at({lo_x, hi_y}) &&
          solid_at({hi_x, hi_y})) {
        if (std::max({std::abs(px0), std::abs(py0), std::abs(px1), std::abs(py1)}) <= 10000000)
          out[count++] = {int32_t(px0), int32_t(py0), int32_t(px1), int32_t(py1)};
        break;
      }
      ++px0, ++py0, --px1, --py1;
    }
  }
  return count;
}

// Where a triangle record's (kind 6) fragments are transparent zeros: outside the line of an
// edge by more than half a pixel and many times what the fragment stage's rounding can move a
// point (the edge's normal, the pixel centre plus the origin: a few ulps of the largest
// coordinate).
// There the stage's distance from a soft edge is below -0.5, so its factor is 0, or the point
// lies on the far side of a hard one; the coverage is then 0, the fill (finite) times it a
// zero, and the clip's alpha (finite for such a record) keeps it one. Each plane holds the
// pixel centres within that distance of its edge's inner side. Unusual records (huge or
// non-finite values, a vertex too near the line of the other two for the stage to be sure of
// its side) have no reach.
int triangle_reach(const sg::Bindings& b, const sg::OpaqueQuery& q, sg::ReachPlane* out) {
  // The kind (params.y) before the whole record: most records are of other kinds.
  const float kind = q.varyings[2 + 4 * 4 + 1];
  if (!(kind > 5.5f && kind <= 6.5f)) return 0;
  const Record in = read_record(q.varyings);
  if (!finite(in.rect) || !finite(in.radii) || !finite(in.fill) || !finite(in.params) ||
      !finite(in.uv)) {
    return 0;
  }
  const ClipFade fade = decode_fade(in.fade);
  for (int i = 0; i < 4; ++i) {
    if (std::isnan(in.clip[i]) || !std::isfinite(fade.widths[i])) return 0;
  }
  if (fade.rounded && (!finite(in.clip) || !finite(fade.radii))) return 0;
  const V2 origin = xy(projection_of(b));
  const V2 corners[3] = {xy(in.radii), zw(in.radii), xy(in.uv)};
  // The fragments' points lie in the record's rectangle grown by the vertex stage's margin.
  double largest = std::max({std::fabs(origin.x), std::fabs(origin.y), std::fabs(in.rect.x),
                             std::fabs(in.rect.y), std::fabs(in.rect.x + in.rect.z),
                             std::fabs(in.rect.y + in.rect.w)}) +
                   double(vertex_margin(kind, in.params.z)) + 2.0;
  for (const V2& v : corners)
    largest = std::max({largest, double(std::fabs(v.x)), double(std::fabs(v.y))});
  constexpr double kLimit = 100000.0;
  if (!(largest <= kLimit)) return 0;
  const double slack = largest * 0x1p-16;
  const double margin = 0.5 + slack;
  for (int i = 0; i < 3; ++i) {
    const V2 s = corners[i], e = corners[(i + 1) % 3], opposite = corners[(i + 2) % 3];
    const double dx = double(e.x) - s.x, dy = double(e.y) - s.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0.001)) return 0;
    double nx = -dy / length, ny = dx / length;
    const double height = (double(opposite.x) - s.x) * nx + (double(opposite.y) - s.y) * ny;
    if (!(std::fabs(height) > slack)) return 0;
    if (height < 0) {
      nx = -nx;
      ny = -ny;
    }
    // n . ((x + origin) - s) + margin at the pixel centre x.
    out[i] = {float(nx), float(ny),
              float(nx * (double(origin.x) - s.x) + ny * (double(origin.y) - s.y) + margin)};
  }
  return 3;
}

// Where a record's fragments are transparent zeros outside its clip: at a point more than half a
// pixel past a side of the clip, that side's factor of clip_alpha is exactly 0 whatever its fade
// (each ramp is 0 at or below -0.5, a fade's share no more), so the alpha is 0 and the colour,
// finite for these kinds, times it a zero. A plane for each side that cuts into the record's
// quad, half a pixel and many times what the interpolated point may be off (as claim_box has it)
// farther out. Kinds whose colour may not be finite (pictures, layers, a glyph's power of its
// coverage for an exponent not above 0) and unusual records have none.
int clip_reach(const sg::Bindings& b, const sg::OpaqueQuery& q, sg::ReachPlane* out) {
  // Most records' clips cut nothing: their kind, rectangle and clip lanes are read first.
  const float kind = q.varyings[2 + 4 * 4 + 1];
  const bool shaded = kind < 1.5f || (kind > 1.5f && kind < 4.5f) || (kind > 10.5f && kind < 11.5f);
  if (!(kind >= -0.5f) || !shaded) return 0;
  const float* rect = q.varyings + 2;
  const float* clip = q.varyings + 2 + 6 * 4;
  const float grow = vertex_margin(kind, q.varyings[2 + 4 * 4 + 2]);
  if (!(clip[0] > rect[0] - grow || clip[1] > rect[1] - grow ||
        clip[2] < rect[0] + rect[2] + grow || clip[3] < rect[1] + rect[3] + grow)) {
    return 0;
  }
  const Record in = read_record(q.varyings);
  const bool glyph = kind > 1.5f && kind < 2.5f;
  if (glyph && !(in.params.x == 0.0f && in.params.w > 0.0f)) return 0;
  if (!finite(in.rect) || !finite(in.radii) || !finite(in.fill) || !finite(in.border) ||
      !finite(in.params) || !finite(in.uv)) {
    return 0;
  }
  const ClipFade fade = decode_fade(in.fade);
  for (int i = 0; i < 4; ++i) {
    if (std::isnan(in.clip[i]) || !std::isfinite(fade.widths[i])) return 0;
  }
  if (fade.rounded && (!finite(in.clip) || !finite(fade.radii))) return 0;

  const std::optional<PixelPoints> points = pixel_points(b, q);
  if (!points) return 0;
  const V2 origin = points->origin;
  const double sx = points->sx, sy = points->sy;
  constexpr double kLimit = 100000.0;
  // The quad the vertex stage draws, and the clip's sides that lie inside it.
  const double lo_x = double(in.rect.x) - grow, lo_y = double(in.rect.y) - grow;
  const double hi_x = double(in.rect.x) + in.rect.z + grow;
  const double hi_y = double(in.rect.y) + in.rect.w + grow;
  double largest = std::max({std::fabs(double(origin.x)), std::fabs(double(origin.y)),
                             std::fabs(lo_x), std::fabs(lo_y), std::fabs(hi_x), std::fabs(hi_y)}) +
                   1.0;
  if (!(largest <= kLimit)) return 0;
  const bool inside[4] = {in.clip.x > lo_x, in.clip.y > lo_y, in.clip.z < hi_x, in.clip.w < hi_y};
  bool side[4];
  for (int i = 0; i < 4; ++i) {
    side[i] = inside[i] && std::fabs(double(in.clip[i])) <= kLimit;
    if (side[i]) largest = std::max(largest, std::fabs(double(in.clip[i])) + 1.0);
  }
  const double slack = (1.0 / 64.0) / std::min(sx, sy) + largest * 0x1p-16;
  const double margin = 0.5 + slack;
  // The point at pixel centre x is origin.x + (x - viewport_x) / sx (claim_box).
  int count = 0;
  if (side[0]) {
    out[count++] = {float(1.0 / sx), 0.0f,
                    float(origin.x - in.clip.x + margin - q.viewport_x / sx)};
  }
  if (side[1]) {
    out[count++] = {0.0f, float(1.0 / sy),
                    float(origin.y - in.clip.y + margin - q.viewport_y / sy)};
  }
  if (side[2]) {
    out[count++] = {float(-1.0 / sx), 0.0f,
                    float(in.clip.z - origin.x + margin + q.viewport_x / sx)};
  }
  if (side[3]) {
    out[count++] = {0.0f, float(-1.0 / sy),
                    float(in.clip.w - origin.y + margin + q.viewport_y / sy)};
  }
  return count;
}

// Where a segment between two stops of a linear gradient (kind 11, a direction in uv.xy) is
// transparent: past an open stop its fragments come out as +0 (result = {}, the lanes' select),
// and the gradient's position t = 0.5 + dot(p - centre, direction) is linear in the point. A
// plane on each open side, the stop moved out by what the point may be off (as claim_box has
// it) times the direction and a few ulps of t. Radial segments and unusual records have none.
int stop_reach(const sg::Bindings& b, const sg::OpaqueQuery& q, sg::ReachPlane* out) {
  const float kind = q.varyings[2 + 4 * 4 + 1];
  if (!(kind > 10.5f && kind <= 11.5f)) return 0;
  const Record in = read_record(q.varyings);
  if (!finite(in.rect) || !finite(in.params) || !finite(in.uv) || in.uv.z > 0.0f) return 0;
  float t0 = in.params.x, t1 = in.params.w;
  const bool lower_open = t0 >= 1.5f, upper_open = t1 >= 1.5f;
  if (!lower_open && !upper_open) return 0;
  if (lower_open) t0 = t0 - 2.0f;
  if (upper_open) t1 = t1 - 2.0f;
  const std::optional<PixelPoints> points = pixel_points(b, q);
  if (!points) return 0;
  const V2 origin = points->origin;
  const double sx = points->sx, sy = points->sy;
  constexpr double kLimit = 100000.0;
  const double ux = in.uv.x, uy = in.uv.y;
  const V2 centre = xy(in.rect) + zw(in.rect) * 0.5f;
  const double grow = vertex_margin(kind, in.params.z);
  const double largest =
      std::max({std::fabs(double(origin.x)), std::fabs(double(origin.y)),
                std::fabs(double(in.rect.x)) + in.rect.z, std::fabs(double(in.rect.y)) + in.rect.w,
                std::fabs(double(centre.x)), std::fabs(double(centre.y))}) +
      grow + 1.0;
  if (!(largest <= kLimit) || !(std::fabs(ux) + std::fabs(uy) <= 1e3) || !(std::fabs(t0) <= 1e3) ||
      !(std::fabs(t1) <= 1e3)) {
    return 0;
  }
  // How far t may be off: the point's error times the direction, and the rounding of the
  // product, the sum and 0.5 + it, each a few ulps of the largest term.
  const double point_slack = (1.0 / 64.0) / std::min(sx, sy) + largest * 0x1p-16;
  const double reach_t = (std::fabs(ux) + std::fabs(uy)) * (largest + 1.0);
  const double slack = point_slack * (std::fabs(ux) + std::fabs(uy)) +
                       (reach_t + std::fabs(t0) + std::fabs(t1) + 1.0) * 0x1p-18;
  // t at the pixel centre (X, Y): 0.5 + ((origin.x + (X - vx) / sx) - centre.x) * ux + (...) * uy.
  const double a = ux / sx, bb = uy / sy;
  const double c = 0.5 + (origin.x - q.viewport_x / sx - centre.x) * ux +
                   (origin.y - q.viewport_y / sy - centre.y) * uy;
  int count = 0;
  // Inside: t at least t0 less the slack, and below t1 plus it.
  if (lower_open) out[count++] = {float(a), float(bb), float(c - (t0 - slack))};
  if (upper_open) out[count++] = {float(-a), float(-bb), float((t1 + slack) - c)};
  return count;
}

// The box's claim is solid: its fragments there all come out as the fill (with the border's
// share of 0 added, as the fragment stage adds it). A triangle's reach is its edges', another
// record's its clip's.
void opaque(const sg::Bindings& b, const sg::OpaqueQuery& q, sg::OpaqueClaim& claim) {
  // A layer's composite reads the texel under each fragment's position (texel_span).
  claim.position_only = q.varyings[2 + 4 * 4 + 1] == 8.0f;
  claim.reach_count = triangle_reach(b, q, claim.reach.data());
  if (claim.reach_count == 0) {
    // A stop segment's open sides, then as many of its clip's sides as there is room for.
    claim.reach_count = stop_reach(b, q, claim.reach.data());
    std::array<sg::ReachPlane, sg::kMaxReachPlanes> sides;
    const int clipped = clip_reach(b, q, sides.data());
    for (int i = 0; i < clipped && claim.reach_count < sg::kMaxReachPlanes; ++i)
      claim.reach[size_t(claim.reach_count++)] = sides[size_t(i)];
  }
  claim.count = claim_box(b, q, claim.rects.data());
  if (claim.count == 0) return;
  // The fragment stage's colour with both coverages and the clip's alpha exactly 1.
  Record in = read_record(q.varyings);
  sg::Vec4 colour = in.fill * 1.0f;
  if (in.params.x > 0.0f) colour = in.fill * 1.0f + in.border * (1.0f - 1.0f);
  claim.colour = colour * 1.0f;
  claim.solid = true;
}

}  // namespace

float sd_rounded_port(float px, float py, float half_x, float half_y, const float radii[4]) {
  return sd_rounded({px, py}, {half_x, half_y}, {radii[0], radii[1], radii[2], radii[3]});
}

ClipFade decode_fade_port(const uint32_t fade[4]) {
  return decode_fade(Fade{{fade[0], fade[1], fade[2], fade[3]}});
}

float clip_alpha_port(float px, float py, const float clip[4], const ClipFade& fade) {
  return clip_alpha({px, py}, {clip[0], clip[1], clip[2], clip[3]}, fade);
}

float clip_alpha_port(float px, float py, const float clip[4], const uint32_t fade[4]) {
  return clip_alpha({px, py}, {clip[0], clip[1], clip[2], clip[3]},
                    decode_fade(Fade{{fade[0], fade[1], fade[2], fade[3]}}));
}

bool clip_sure_port(float px, float py, const float clip[4], const uint32_t fade[4]) {
  const sg::Vec4 c{clip[0], clip[1], clip[2], clip[3]};
  return sure_rects(c, decode_fade(Fade{{fade[0], fade[1], fade[2], fade[3]}})).holds({px, py});
}

float shadow_port(float x, float y, float half_x, float half_y, float sigma, float corner) {
  ShadowRows rows;
  return shadow({x, y}, {half_x, half_y}, sigma, corner, rows);
}

void shadow_lanes_port(const float x[8], const float y[8], float half_x, float half_y, float sigma,
                       float corner, float out[8]) {
  shadow_run_port(x, y, 8, half_x, half_y, sigma, corner, out);
}

void shadow_run_port(const float* x, const float* y, size_t count, float half_x, float half_y,
                     float sigma, float corner, float* out) {
  ShadowRows rows;
  if (kHasAvx2) {
    shadow_lanes8(x, y, count, {half_x, half_y}, sigma, corner, rows, out);
    return;
  }
  for (size_t j = 0; j < count; ++j)
    out[j] = shadow({x[j], y[j]}, {half_x, half_y}, sigma, corner, rows);
}

float shadow_band_port(float y, float half_x, float half_y, float sigma, float corner) {
  ShadowRows rows;
  rows.band_z = rows.reach(sigma);
  return rows.inner[rows.at(y, {half_x, half_y}, sigma, corner)];
}

void shadow_straight_port(float half_x, float half_y, float sigma, float corner, float ends[2]) {
  ShadowRows rows;
  const ShadowRows::Straight& s = rows.straight_terms({half_x, half_y}, sigma, corner);
  ends[0] = s.low;
  ends[1] = s.high;
}

void register_ports() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const std::string* source : {&plain_source(), &spring_source()}) {
      sg::register_entry(*source, "vs", sg::VertexEntry{vs, kVaryings, kFlatMask, vs_instance});
      // Its span entry reads the flat varyings once per call (the span's flat ones) and shades
      // each fragment alone: it takes runs of several rows.
      sg::register_entry(*source, "fs", sg::FragmentEntry{fs, fs_span, opaque, true});
    }
    sg::register_entry(spring_source(), "vs_springs",
                       sg::VertexEntry{vs_springs, kVaryings, kFlatMask});
  });
}

}  // namespace quon::render::uber
