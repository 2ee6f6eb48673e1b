// The tiled rasterizer. A pass runs in three steps: vertex work and triangle set-up in chunks
// of primitives (in parallel, concatenated in order), binning of triangles to 64-pixel tiles
// (in order), and shading of each tile on one thread. Every pixel is touched by one thread and
// sees its triangles in submission order, so the image is the same for any thread count.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <span>
#include <tuple>
#include <type_traits>

#include <immintrin.h>

#include "os/softgpu/render.h"
#include "os/softgpu/srgb_lanes.h"
#include "os/softgpu/srgb_lanes8.h"

namespace os::softgpu {

uint32_t vertex_format_bytes(VertexFormat format) {
  switch (format) {
    case VertexFormat::Float32:
    case VertexFormat::Uint32:
    case VertexFormat::Sint32:
    case VertexFormat::Unorm8x4:
    case VertexFormat::Float16x2:
      return 4;
    case VertexFormat::Float32x2:
    case VertexFormat::Uint32x2:
    case VertexFormat::Float16x4:
      return 8;
    case VertexFormat::Float32x3:
    case VertexFormat::Uint32x3:
      return 12;
    case VertexFormat::Float32x4:
    case VertexFormat::Uint32x4:
    case VertexFormat::Sint32x4:
      return 16;
  }
  return 0;
}

namespace {

constexpr int kSubpixelBits = 8;
constexpr int64_t kOne = 1 << kSubpixelBits;
constexpr int64_t kHalf = kOne / 2;
// Triangles are clipped to |x|, |y| <= kGuard * w so fixed-point products stay in 64 bits.
constexpr float kGuard = 8.0f;
constexpr float kMinW = 1e-6f;
constexpr size_t kPrimitivesPerChunk = 128;

// Reads one attribute as shader words; out-of-range reads give zeros (robust access).
void fetch_attribute(const VertexAttribute& a, const BufferBinding& vb, uint64_t element,
                     uint64_t stride, std::array<uint32_t, 4>& words) {
  words = {0, 0, 0, 0};
  if (a.format == VertexFormat::Float32 || a.format == VertexFormat::Float32x2 ||
      a.format == VertexFormat::Float32x3 || a.format == VertexFormat::Unorm8x4 ||
      a.format == VertexFormat::Float16x2 || a.format == VertexFormat::Float16x4) {
    words[3] = std::bit_cast<uint32_t>(1.0f);
  } else {
    words[3] = 1;
  }
  uint32_t n = vertex_format_bytes(a.format);
  uint64_t at = element * stride + a.offset;
  if (!vb.buffer || at + n > vb.size) return;
  const std::byte* p = vb.buffer->bytes().data() + vb.offset + at;
  switch (a.format) {
    case VertexFormat::Float32:
    case VertexFormat::Float32x2:
    case VertexFormat::Float32x3:
    case VertexFormat::Float32x4:
    case VertexFormat::Uint32:
    case VertexFormat::Uint32x2:
    case VertexFormat::Uint32x3:
    case VertexFormat::Uint32x4:
    case VertexFormat::Sint32:
    case VertexFormat::Sint32x4:
      std::memcpy(words.data(), p, n);
      return;
    case VertexFormat::Unorm8x4:
      for (int i = 0; i < 4; ++i) {
        words[i] = std::bit_cast<uint32_t>(std::to_integer<uint8_t>(p[i]) / 255.0f);
      }
      return;
    case VertexFormat::Float16x2:
    case VertexFormat::Float16x4:
      for (uint32_t i = 0; i < n / 2; ++i) {
        uint16_t h;
        std::memcpy(&h, p + 2 * i, 2);
        words[i] = std::bit_cast<uint32_t>(half_to_float(h));
      }
      return;
  }
}

struct ScreenVertex {
  int64_t x, y;  // pixels in 24.8 fixed point
  float z;
  float inv_w;
  const float* varyings;
};

// What binning, pairing and the cover read of every triangle of a tile comes first, in the
// first cache line: a frame's triangles are far more than the caches hold.
struct Triangle {
  const DrawState* state;
  // The provoking varyings of the first of this chunk's run of triangles of the same draw
  // before this one whose flat varyings are this one's, bit for bit: triangles of one key
  // share their flat varyings.
  const float* flat_key;
  int32_t min_x, min_y, max_x, max_y;  // covered pixel range, inclusive
  uint8_t opaque_count;
  bool front_facing;
  // 1: this triangle and the next of its chunk (2) tile one axis-aligned screen rectangle, their
  // common range, and share their flat varyings; this one's edge 0 is the diagonal between them.
  uint8_t rect = 0;
  // Every claimed fragment comes out as solid_colour in every output.
  bool solid;
  uint8_t provoking;  // which of v is the primitive's first vertex
  // The fragment stage's reach (OpaqueClaim::reach), the planes at reach where reach_count > 0:
  // outside any of them its fragments are transparent zeros.
  uint8_t reach_count;
  bool position_only;  // OpaqueClaim::position_only
  // Within the covered range; the fragment stage's claim of opaque pixels.
  std::array<PixelRect, kMaxOpaqueRects> opaque;
  Vec4 solid_colour;
  std::array<ScreenVertex, 3> v;  // ordered so that the area is positive
  int64_t area;
  const ReachPlane* reach;
};

// A vertex as the later stages read it, packed: its clip-space position, then the varyings the
// vertex stage declares (a whole VertexOutput is mostly room no shader uses).
using PackedVertex = std::array<float, 4 + kMaxVaryings>;

Vec4 position_of(const float* packed) {
  return {packed[0], packed[1], packed[2], packed[3]};
}

// The vertex outputs of one draw, `stride` floats apart. The buffer is kept from pass to pass
// (only the first count are this pass's), so a frame does not allocate and clear megabytes of
// outputs again.
struct DrawVertices {
  std::vector<float> packed;
  size_t count = 0;
  uint32_t stride = 4;
};

// The triangles of up to kPrimitivesPerChunk primitives; those made by clipping point into
// clipped, which grows without moving what it holds.
struct Chunk {
  std::vector<Triangle> triangles;
  std::deque<PackedVertex> clipped;
  // The reaches its triangles point into, which grow without moving what they hold.
  std::deque<std::array<ReachPlane, kMaxReachPlanes>> reaches;
  // Per row of tiles, which of the triangles (their indices, in order) reach into it.
  std::vector<std::vector<uint32_t>> tile_rows;
};

int64_t floor_div(int64_t a, int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Pixel range whose centres may lie in [lo, hi] (fixed point).
int32_t first_pixel(int64_t lo) {
  return static_cast<int32_t>(floor_div(lo - kHalf + kOne - 1, kOne));
}
int32_t last_pixel(int64_t hi) {
  return static_cast<int32_t>(floor_div(hi - kHalf, kOne));
}

struct Area {
  int32_t x0, y0, x1, y1;  // inclusive
};

// std::nearbyint in the default rounding mode (ties to even) without a library call: a double
// of magnitude below 2^51 plus 1.5 * 2^52 keeps no fraction, and taking that off is exact.
int64_t to_fixed(double v) {
  constexpr double kShift = 0x1.8p52;
  if (std::fabs(v) < 0x1p51) return static_cast<int64_t>((v + kShift) - kShift);
  return static_cast<int64_t>(std::nearbyint(v));
}

// Whether a's and b's varyings agree in every flat one of the n, bit for bit; eight at a time
// without a branch each.
bool same_flat(const float* a, const float* b, uint32_t n, uint64_t flat) {
  if (a == b) return true;
  for (uint32_t k = 0; k < n; k += 8) {
    uint32_t differ = 0;
    for (uint32_t j = k; j < std::min(n, k + 8); ++j) {
      const uint32_t mask = 0u - static_cast<uint32_t>(flat >> j & 1);
      differ |= (std::bit_cast<uint32_t>(a[j]) ^ std::bit_cast<uint32_t>(b[j])) & mask;
    }
    if (differ != 0) return false;
  }
  return true;
}

class Setup {
 public:
  Setup(const DrawState& state, Area target, Chunk& chunk)
      : state_(state),
        chunk_(chunk),
        varying_count_(std::min<uint32_t>(state.pipeline->vertex.varying_count, kMaxVaryings)) {
    // The flat varyings of the count as one run where they make one (the bytes compared at once).
    const uint64_t flat =
        state.pipeline->vertex.flat_mask &
        (varying_count_ >= 64 ? ~uint64_t{0} : (uint64_t{1} << varying_count_) - 1);
    if (flat != 0) {
      const int first = std::countr_zero(flat), count = std::popcount(flat);
      if (count == 64 || flat >> first == (uint64_t{1} << count) - 1) {
        flat_first_ = static_cast<uint32_t>(first);
        flat_run_ = static_cast<uint32_t>(count);
      }
    }
    const Viewport& vp = state.viewport;
    area_ = target;
    area_.x0 = std::max(area_.x0, static_cast<int32_t>(std::ceil(vp.x - 0.5f)));
    area_.y0 = std::max(area_.y0, static_cast<int32_t>(std::ceil(vp.y - 0.5f)));
    area_.x1 = std::min(area_.x1, static_cast<int32_t>(std::ceil(vp.x + vp.width - 0.5f)) - 1);
    area_.y1 = std::min(area_.y1, static_cast<int32_t>(std::ceil(vp.y + vp.height - 0.5f)) - 1);
    const Rect& s = state.scissor;
    area_.x0 = std::max<int32_t>(area_.x0, s.x);
    area_.y0 = std::max<int32_t>(area_.y0, s.y);
    area_.x1 = std::min<int64_t>(area_.x1, int64_t{s.x} + s.width - 1);
    area_.y1 = std::min<int64_t>(area_.y1, int64_t{s.y} + s.height - 1);
  }

  // The strip's triangles (a, b, c) and (c, b, d), marked as one rectangle where they make one.
  void quad(const float* a, const float* b, const float* c, const float* d) {
    const size_t before = chunk_.triangles.size();
    if (area_.x0 > area_.x1 || area_.y0 > area_.y1) return;
    if (inside_guard(position_of(a)) && inside_guard(position_of(b)) &&
        inside_guard(position_of(c)) && inside_guard(position_of(d))) {
      // The corners the halves share are placed once.
      const ScreenVertex sb = to_screen(b), sc = to_screen(c);
      emit({a, b, c}, {to_screen(a), sb, sc}, 0);
      emit({c, b, d}, {sc, sb, to_screen(d)}, 1);
    } else {
      triangle(a, b, c, 0);
      triangle(c, b, d, 1);
    }
    if (chunk_.triangles.size() == before + 2) mark_rectangle(before);
  }

  // a, b and c are packed vertices.
  void triangle(const float* a, const float* b, const float* c, uint32_t provoking) {
    if (area_.x0 > area_.x1 || area_.y0 > area_.y1) return;
    if (inside_guard(position_of(a)) && inside_guard(position_of(b)) &&
        inside_guard(position_of(c))) {
      emit({a, b, c}, {to_screen(a), to_screen(b), to_screen(c)}, provoking);
      return;
    }
    clip({a, b, c}, provoking);
  }

 private:
  static bool inside_guard(const Vec4& p) {
    return p.w > kMinW && std::fabs(p.x) <= kGuard * p.w && std::fabs(p.y) <= kGuard * p.w &&
           p.z >= 0 && p.z <= p.w;
  }

  ScreenVertex to_screen(const float* v) const {
    const Viewport& vp = state_.viewport;
    const Vec4 position = position_of(v);
    float inv_w = 1.0f / position.w;
    float nx = position.x * inv_w, ny = position.y * inv_w, nz = position.z * inv_w;
    float px = vp.x + (nx + 1.0f) * 0.5f * vp.width;
    float py = vp.y + (1.0f - ny) * 0.5f * vp.height;
    return {to_fixed(double{px} * kOne), to_fixed(double{py} * kOne),
            vp.min_depth + nz * (vp.max_depth - vp.min_depth), inv_w, v + 4};
  }

  // in placed on the screen as screen.
  void emit(std::array<const float*, 3> in, const std::array<ScreenVertex, 3>& screen,
            uint32_t provoking) {
    Triangle t;
    t.v = screen;
    int64_t area = (t.v[1].x - t.v[0].x) * (t.v[2].y - t.v[0].y) -
                   (t.v[1].y - t.v[0].y) * (t.v[2].x - t.v[0].x);
    if (area == 0) return;
    // A positive area here is clockwise as seen on screen.
    bool ccw = area < 0;
    t.front_facing = (state_.pipeline->front_face == FrontFace::Ccw) == ccw;
    if (state_.pipeline->cull == CullMode::Front && t.front_facing) return;
    if (state_.pipeline->cull == CullMode::Back && !t.front_facing) return;
    t.provoking = provoking;
    if (area < 0) {
      std::swap(t.v[1], t.v[2]);
      if (provoking != 0) t.provoking = 3 - provoking;
      area = -area;
    }
    t.area = area;
    int64_t lo_x = std::min({t.v[0].x, t.v[1].x, t.v[2].x});
    int64_t hi_x = std::max({t.v[0].x, t.v[1].x, t.v[2].x});
    int64_t lo_y = std::min({t.v[0].y, t.v[1].y, t.v[2].y});
    int64_t hi_y = std::max({t.v[0].y, t.v[1].y, t.v[2].y});
    t.min_x = std::max(first_pixel(lo_x), area_.x0);
    t.max_x = std::min(last_pixel(hi_x), area_.x1);
    t.min_y = std::max(first_pixel(lo_y), area_.y0);
    t.max_y = std::min(last_pixel(hi_y), area_.y1);
    if (t.min_x > t.max_x || t.min_y > t.max_y) return;
    t.state = &state_;
    t.opaque_count = 0;
    t.solid = false;
    t.reach_count = 0;
    t.position_only = false;
    // Neighbours in submission order (the halves of a quad) are compared once here rather
    // than in every tile they share.
    t.flat_key = in[provoking] + 4;
    bool same_record = false;
    if (!chunk_.triangles.empty()) {
      const Triangle& before = chunk_.triangles.back();
      if (before.state == &state_ && same_flat(before.flat_key, t.flat_key)) {
        t.flat_key = before.flat_key;
        same_record = true;
      }
    }
    const auto& fragment = state_.pipeline->fragment;
    if (fragment && fragment->opaque) {
      // A claim reads the flat varyings and the viewport only: the last triangle's serves.
      OpaqueClaim& claim = claim_;
      if (!same_record || claimed_ != chunk_.triangles.size()) {
        const Viewport& vp = state_.viewport;
        OpaqueQuery query{in[provoking] + 4, vp.x, vp.y, vp.width, vp.height};
        claim = OpaqueClaim{};
        fragment->opaque(state_.bindings, query, claim);
        reach_stored_ = false;
      }
      claimed_ = chunk_.triangles.size() + 1;
      int n = std::clamp(claim.count, 0, kMaxOpaqueRects);
      for (int i = 0; i < n; ++i) {
        const PixelRect& c = claim.rects[i];
        PixelRect r{std::max(c.x0, t.min_x), std::max(c.y0, t.min_y), std::min(c.x1, t.max_x),
                    std::min(c.y1, t.max_y)};
        if (r.x0 <= r.x1 && r.y0 <= r.y1) t.opaque[t.opaque_count++] = r;
      }
      t.solid = claim.solid && t.opaque_count > 0;
      t.solid_colour = claim.colour;
      t.position_only = claim.position_only;
      // Stored once for the triangles of one claim.
      t.reach_count = static_cast<uint8_t>(std::clamp(claim.reach_count, 0, kMaxReachPlanes));
      if (t.reach_count > 0) {
        if (!reach_stored_) chunk_.reaches.push_back(claim.reach);
        reach_stored_ = true;
        t.reach = chunk_.reaches.back().data();
      }
    }
    chunk_.triangles.push_back(t);
  }

  // Marks the chunk's triangles `first` and the next as a rectangle where the first has a right
  // angle at v[0] between edges along the axes and the second is the other half: the diagonal's
  // ends and the fourth corner. Their range becomes the rectangle's pixel centres, [lo, hi)
  // along each axis as the top-left rule has it (its left and top sides are left and top edges
  // of whichever triangle holds them), so that nothing they cover changes.
  void mark_rectangle(size_t first) {
    Triangle& t0 = chunk_.triangles[first];
    Triangle& t1 = chunk_.triangles[first + 1];
    if (t0.front_facing != t1.front_facing || t0.flat_key != t1.flat_key) return;
    const ScreenVertex &a = t0.v[0], &b = t0.v[1], &c = t0.v[2];
    const bool legs = (b.y == a.y && c.x == a.x) || (b.x == a.x && c.y == a.y);
    if (!legs) return;
    const int64_t dx = b.x + c.x - a.x, dy = b.y + c.y - a.y;
    const auto at = [](const ScreenVertex& v, int64_t x, int64_t y) {
      return v.x == x && v.y == y;
    };
    int found = 0;
    for (const ScreenVertex& v : t1.v)
      found |= (at(v, b.x, b.y) ? 1 : 0) | (at(v, c.x, c.y) ? 2 : 0) | (at(v, dx, dy) ? 4 : 0);
    if (found != 7) return;
    const int64_t lo_x = std::min(a.x, dx), hi_x = std::max(a.x, dx);
    const int64_t lo_y = std::min(a.y, dy), hi_y = std::max(a.y, dy);
    const int32_t x0 = std::max(first_pixel(lo_x), area_.x0);
    const int32_t x1 = std::min(first_pixel(hi_x) - 1, area_.x1);
    const int32_t y0 = std::max(first_pixel(lo_y), area_.y0);
    const int32_t y1 = std::min(first_pixel(hi_y) - 1, area_.y1);
    if (x0 > x1 || y0 > y1) {
      // No pixel centre lies inside: neither triangle covers one.
      chunk_.triangles.resize(first);
      return;
    }
    for (Triangle* t : {&t0, &t1}) {
      t->min_x = x0;
      t->max_x = x1;
      t->min_y = y0;
      t->max_y = y1;
      // Claims stay within the range, where the rectangle's rows are taken whole.
      uint8_t kept = 0;
      for (uint8_t i = 0; i < t->opaque_count; ++i) {
        PixelRect r = t->opaque[i];
        r = {std::max(r.x0, x0), std::max(r.y0, y0), std::min(r.x1, x1), std::min(r.y1, y1)};
        if (r.x0 <= r.x1 && r.y0 <= r.y1) t->opaque[kept++] = r;
      }
      t->opaque_count = kept;
      t->solid = t->solid && kept > 0;
    }
    t0.rect = 1;
    t1.rect = 2;
  }

  // Sutherland-Hodgman against the near, depth and guard planes in clip space; the polygon
  // left over is cut into a fan. Every vertex takes the flat varyings of the provoking one.
  void clip(std::array<const float*, 3> packed, uint32_t provoking) {
    std::array<VertexOutput, 3> in;
    for (int i = 0; i < 3; ++i) {
      in[i].position = position_of(packed[i]);
      std::copy_n(packed[i] + 4, varying_count_, in[i].varyings.begin());
    }
    // A position that is no number or infinite has no place to clip to: nothing is drawn.
    for (const VertexOutput& v : in) {
      const Vec4& p = v.position;
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(p.w))
        return;
    }
    // Each plane's distance, and what puts a point exactly on it: an intersection of two
    // vertices far beyond the guard band is off by their magnitude's rounding, far more than
    // the band is wide, in the coordinate that the plane cuts.
    struct Plane {
      float (*distance)(const Vec4&);
      void (*onto)(Vec4&);
    };
    static constexpr Plane planes[] = {
        {[](const Vec4& p) { return p.w - kMinW; }, [](Vec4& p) { p.w = kMinW; }},
        {[](const Vec4& p) { return p.z; }, [](Vec4& p) { p.z = 0; }},
        {[](const Vec4& p) { return p.w - p.z; }, [](Vec4& p) { p.z = p.w; }},
        {[](const Vec4& p) { return kGuard * p.w - p.x; }, [](Vec4& p) { p.x = kGuard * p.w; }},
        {[](const Vec4& p) { return kGuard * p.w + p.x; }, [](Vec4& p) { p.x = -kGuard * p.w; }},
        {[](const Vec4& p) { return kGuard * p.w - p.y; }, [](Vec4& p) { p.y = kGuard * p.w; }},
        {[](const Vec4& p) { return kGuard * p.w + p.y; }, [](Vec4& p) { p.y = -kGuard * p.w; }},
    };
    std::vector<VertexOutput> poly = {in[0], in[1], in[2]};
    std::vector<VertexOutput> next;
    for (const Plane& plane : planes) {
      next.clear();
      for (size_t i = 0; i < poly.size(); ++i) {
        const VertexOutput& a = poly[i];
        const VertexOutput& b = poly[(i + 1) % poly.size()];
        float da = plane.distance(a.position), db = plane.distance(b.position);
        if (da >= 0) next.push_back(a);
        if ((da >= 0) != (db >= 0)) {
          float t = da / (da - db);
          VertexOutput m;
          m.position = mix(a.position, b.position, t);
          plane.onto(m.position);
          for (uint32_t k = 0; k < varying_count_; ++k) {
            m.varyings[k] = a.varyings[k] + (b.varyings[k] - a.varyings[k]) * t;
          }
          next.push_back(m);
        }
      }
      std::swap(poly, next);
      if (poly.size() < 3) return;
    }
    uint64_t flat = state_.pipeline->vertex.flat_mask;
    const VertexOutput& first = in[provoking];
    std::vector<const float*> kept;
    for (auto& v : poly) {
      // Later intersections may round a coordinate just past a plane; set-up's fixed-point
      // products stay in 64 bits only inside the band. Distances of corners near the float
      // range overflow, and what they cut has no finite point to draw.
      Vec4& p = v.position;
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(p.w))
        return;
      p.w = std::max(p.w, kMinW);
      p.x = std::clamp(p.x, -kGuard * p.w, kGuard * p.w);
      p.y = std::clamp(p.y, -kGuard * p.w, kGuard * p.w);
      p.z = std::clamp(p.z, 0.0f, p.w);
      for (uint32_t k = 0; k < varying_count_; ++k) {
        if (flat >> k & 1) v.varyings[k] = first.varyings[k];
      }
      PackedVertex& stored = chunk_.clipped.emplace_back();
      std::memcpy(stored.data(), &p, sizeof p);
      std::copy_n(v.varyings.begin(), varying_count_, stored.begin() + 4);
      kept.push_back(stored.data());
    }
    for (size_t i = 1; i + 1 < kept.size(); ++i)
      emit({kept[0], kept[i], kept[i + 1]},
           {to_screen(kept[0]), to_screen(kept[i]), to_screen(kept[i + 1])}, 0);
  }

  // Whether a's and b's flat varyings agree bit for bit.
  bool same_flat(const float* a, const float* b) const {
    if (flat_run_ == 0) {
      return softgpu::same_flat(a, b, varying_count_, state_.pipeline->vertex.flat_mask);
    }
    return a == b || std::memcmp(a + flat_first_, b + flat_first_, flat_run_ * sizeof(float)) == 0;
  }

  const DrawState& state_;
  Chunk& chunk_;
  uint32_t varying_count_;
  // Where the flat varyings are one run: its first and its length (0 otherwise).
  uint32_t flat_first_ = 0, flat_run_ = 0;
  Area area_;
  // The fragment stage's claim for the chunk's last triangle where the count of triangles is
  // claimed_ (before clipping to that triangle).
  OpaqueClaim claim_;
  size_t claimed_ = 0;
  // Whether that claim's reach is the chunk's last.
  bool reach_stored_ = false;
};

uint32_t read_index(const DrawState& s, uint64_t i) {
  const BufferBinding& ib = *s.index_buffer;
  uint64_t size = s.index_format == IndexFormat::Uint16 ? 2 : 4;
  if ((i + 1) * size > ib.size) return 0;
  const std::byte* p = ib.buffer->bytes().data() + ib.offset + i * size;
  if (size == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Makes room for the outputs of every vertex of every instance of the draw.
void size_vertices(const Draw& draw, DrawVertices& out) {
  out.count = size_t{draw.count} * draw.instance_count;
  const uint32_t varying_count =
      std::min<uint32_t>(draw.state->pipeline->vertex.varying_count, kMaxVaryings);
  out.stride = 4 + varying_count;
  if (out.packed.size() < out.count * out.stride) out.packed.resize(out.count * out.stride);
}

// Runs the vertex stage for the draw's vertices begin .. end - 1, instance after instance.
void shade_vertices(const Draw& draw, DrawVertices& out, size_t begin, size_t end) {
  const DrawState& s = *draw.state;
  const RenderPipelineState& p = *s.pipeline;
  const size_t per_instance = draw.count;
  const uint32_t varying_count = out.stride - 4;
  // An instance's attributes are read at its first vertex and kept for the others, unless a
  // location is given by a per-vertex buffer too (the later buffer wins there).
  uint64_t per_vertex = 0, per_instance_locations = 0;
  for (const VertexBufferLayout& layout : p.buffers) {
    for (const VertexAttribute& a : layout.attributes) {
      if (a.location >= kMaxAttributes) continue;
      (layout.step == StepMode::Vertex ? per_vertex : per_instance_locations) |= uint64_t{1}
                                                                                 << a.location;
    }
  }
  const bool keep_instance = (per_vertex & per_instance_locations) == 0;
  VertexInput in;
  const auto vertex_index = [&](uint32_t k) {
    return draw.indexed ? static_cast<uint32_t>(read_index(s, draw.first + k) + draw.base_vertex)
                        : draw.first + k;
  };
  // The attributes of in's vertex and instance: the instance's too unless `same_instance`.
  const auto fetch = [&](bool same_instance) {
    for (size_t b = 0; b < p.buffers.size(); ++b) {
      const VertexBufferLayout& layout = p.buffers[b];
      if (layout.step == StepMode::Instance && same_instance) continue;
      BufferBinding none;
      const BufferBinding& vb = b < s.vertex_buffers.size() ? s.vertex_buffers[b] : none;
      uint64_t element = layout.step == StepMode::Vertex ? in.vertex_index : in.instance_index;
      for (const VertexAttribute& a : layout.attributes) {
        if (a.location < kMaxAttributes) {
          fetch_attribute(a, vb, element, layout.stride, in.words[a.location]);
        }
      }
    }
  };
  if (p.vertex.instance && per_vertex == 0 && p.vertex.varying_count <= kMaxVaryings) {
    // Every attribute is the instance's: each instance's vertices of the range are read once
    // and shaded in one call (a few calls where there are many).
    std::array<uint32_t, 64> indices;
    for (size_t i = begin; i < end;) {
      const size_t instance = i / per_instance;
      const size_t stop = std::min(end, (instance + 1) * per_instance);
      in.instance_index = draw.first_instance + static_cast<uint32_t>(instance);
      fetch(false);
      for (size_t k = i - instance * per_instance; i < stop;) {
        const auto count = static_cast<uint32_t>(std::min(stop - i, indices.size()));
        for (uint32_t j = 0; j < count; ++j)
          indices[j] = vertex_index(static_cast<uint32_t>(k + j));
        p.vertex.instance(s.bindings, in, {indices.data(), count},
                          out.packed.data() + i * out.stride, out.stride);
        i += count;
        k += count;
      }
    }
    return;
  }
  VertexOutput o;
  bool instance_read = false;
  for (size_t i = begin; i < end; ++i) {
    // The output starts as a fresh one would in everything later stages read.
    o.position = {};
    std::fill_n(o.varyings.begin(), varying_count, 0.0f);
    uint32_t k = static_cast<uint32_t>(i % per_instance);
    const uint32_t instance = draw.first_instance + static_cast<uint32_t>(i / per_instance);
    const bool same_instance = keep_instance && instance_read && instance == in.instance_index;
    in.instance_index = instance;
    in.vertex_index = vertex_index(k);
    fetch(same_instance);
    instance_read = true;
    p.vertex.run(s.bindings, in, o);
    float* packed = out.packed.data() + i * out.stride;
    std::memcpy(packed, &o.position, sizeof o.position);
    std::copy_n(o.varyings.begin(), varying_count, packed + 4);
  }
}

size_t primitives_per_instance(const Draw& draw) {
  if (draw.state->pipeline->topology == Topology::TriangleList) return draw.count / 3;
  return draw.count >= 3 ? draw.count - 2 : 0;
}

size_t chunks_of(const Draw& draw) {
  const size_t total = primitives_per_instance(draw) * draw.instance_count;
  return (total + kPrimitivesPerChunk - 1) / kPrimitivesPerChunk;
}

// How many vertices each of the draw's chunks reads, from its own first on, where no vertex is
// read by two chunks and every vertex by one; 0 otherwise (indexed draws, strips that go on
// from one chunk into the next, lists with vertices left over).
size_t chunk_vertices(const Draw& draw, size_t chunks) {
  if (draw.indexed || chunks == 0) return 0;
  const size_t per = primitives_per_instance(draw);
  if (chunks == 1) return size_t{draw.count} * draw.instance_count;
  if (draw.state->pipeline->topology == Topology::TriangleList) {
    return draw.count % 3 == 0 ? 3 * kPrimitivesPerChunk : 0;
  }
  return kPrimitivesPerChunk % per == 0 ? kPrimitivesPerChunk / per * draw.count : 0;
}

// Sets up the draw's c-th run of kPrimitivesPerChunk primitives into chunk, which holds only
// them afterwards, and lists them by the rows of tiles (tile_rows of them) they reach.
void assemble(const Draw& draw, const DrawVertices& verts, Area target, size_t c,
              uint32_t tile_rows, Chunk& chunk) {
  chunk.triangles.clear();
  chunk.clipped.clear();
  chunk.reaches.clear();
  const size_t per = primitives_per_instance(draw);
  const size_t total = per * draw.instance_count;
  const bool strip = draw.state->pipeline->topology == Topology::TriangleStrip;
  Setup setup(*draw.state, target, chunk);
  const size_t end = std::min(total, (c + 1) * kPrimitivesPerChunk);
  for (size_t prim = c * kPrimitivesPerChunk; prim < end; ++prim) {
    size_t instance = prim / per, i = prim % per;
    const float* base = verts.packed.data() + instance * draw.count * verts.stride;
    const auto at = [&](size_t k) { return base + k * verts.stride; };
    if (!strip) {
      setup.triangle(at(3 * i), at(3 * i + 1), at(3 * i + 2), 0);
    } else if (i % 2 == 0 && i + 1 < per && prim + 1 < end) {
      // The strip's next triangle too: the two may make a rectangle.
      setup.quad(at(i), at(i + 1), at(i + 2), at(i + 3));
      ++prim;
    } else if (i % 2 == 0) {
      setup.triangle(at(i), at(i + 1), at(i + 2), 0);
    } else {
      // Odd strip triangles swap two vertices to keep the winding; the first stays first.
      setup.triangle(at(i + 1), at(i), at(i + 2), 1);
    }
  }
  chunk.tile_rows.resize(std::max<size_t>(chunk.tile_rows.size(), tile_rows));
  for (auto& row : chunk.tile_rows)
    row.clear();
  constexpr int32_t kTile = kTileSize;
  for (size_t k = 0; k < chunk.triangles.size(); ++k) {
    const Triangle& t = chunk.triangles[k];
    for (int32_t ty = t.min_y / kTile; ty <= t.max_y / kTile; ++ty)
      chunk.tile_rows[size_t(ty)].push_back(static_cast<uint32_t>(k));
  }
}

bool normalised(Format f) {
  switch (f) {
    case Format::R8Unorm:
    case Format::Rg8Unorm:
    case Format::Rgba8Unorm:
    case Format::Rgba8UnormSrgb:
    case Format::Bgra8Unorm:
    case Format::Bgra8UnormSrgb:
    case Format::Rgb10a2Unorm:
      return true;
    default:
      return false;
  }
}

// Component by component, so the result stays in registers; two selects that keep a NaN as
// std::clamp does, without its branches.
[[gnu::always_inline]] inline float clamp01(float v) {
  float low = v < 0.0f ? 0.0f : v;
  return low > 1.0f ? 1.0f : low;
}
[[gnu::always_inline]] inline Vec4 clamp01(Vec4 v) {
  return {clamp01(v.x), clamp01(v.y), clamp01(v.z), clamp01(v.w)};
}

[[gnu::always_inline]] inline bool same(const BlendComponent& a, const BlendComponent& b) {
  return a.src == b.src && a.dst == b.dst && a.op == b.op;
}

[[gnu::always_inline]] inline bool is_premultiplied_over(const BlendState& b) {
  return same(b.color, kPremultipliedOver.color) && same(b.alpha, kPremultipliedOver.alpha);
}

// An attachment's level and layer, addressed without going through the texture per texel.
struct Target {
  const ColorAttachment* attachment;
  Texture* texture;
  uint32_t level, layer;
  bool clamp;
  std::byte* base;  // the texel at (x0, y0)
  size_t pitch, texel_size;
  int32_t x0 = 0, y0 = 0;

  std::byte* at(int32_t x, int32_t y) const {
    return base + size_t(y - y0) * pitch + size_t(x - x0) * texel_size;
  }
};

Target make_target(const ColorAttachment& a) {
  Target t{&a,
           a.view.texture.get(),
           a.view.base_mip_level,
           a.view.base_layer,
           normalised(a.view.format),
           nullptr,
           0,
           0};
  t.base = t.texture->texel(t.level, 0, 0, t.layer);
  t.pitch = t.texture->row_pitch(t.level);
  t.texel_size = t.pitch / t.texture->level_size(t.level).width;
  return t;
}

[[gnu::always_inline]] inline Vec4 blend_into(const ColorTargetState& state, Vec4 src, Vec4 dst,
                                              Vec4 constant, bool clamp) {
  if (!state.blend) return src;
  const BlendState& b = *state.blend;
  if (is_premultiplied_over(b)) {
    // The same arithmetic as the general equation, without its factor lookups.
    float k = 1 - src.w;
    return {src.x + dst.x * k, src.y + dst.y * k, src.z + dst.z * k, src.w + dst.w * k};
  }
  return blend(b, src, dst, clamp ? clamp01(constant) : constant);
}

[[gnu::always_inline]] inline void write_fragment(const Target& t, const ColorTargetState& state,
                                                  Vec4 src, Vec4 constant, int32_t x, int32_t y) {
  if (state.write_mask == 0) return;
  Format f = t.attachment->view.format;
  std::byte* texel = t.at(x, y);
  if (t.clamp) src = clamp01(src);
  Vec4 out = src;
  if (state.blend || state.write_mask != kWriteAll) {
    Vec4 dst = load_texel(f, texel);
    out = blend_into(state, src, dst, constant, t.clamp);
    for (int i = 0; i < 4; ++i) {
      if (!(state.write_mask >> i & 1)) out[i] = dst[i];
    }
  }
  store_texel(f, out, texel);
}

// How a target takes this triangle's fragments, decided once per triangle instead of per
// fragment. Srgb8, Unorm8, Half4 and Half1 are the window, layer, blur and mask formats with
// every channel written: the same results as the general conversions, kept off them.
struct TargetWrite {
  enum class Path : uint8_t { Skip, Srgb8, Unorm8, Half4, Half1, General };
  enum class Blend : uint8_t { None, Over, Other };
  Path path = Path::Skip;
  Blend blend = Blend::None;
  bool bgra = false;
  const Target* target = nullptr;
  const ColorTargetState* state = nullptr;
};

TargetWrite plan_write(const Target& t, const ColorTargetState& state) {
  TargetWrite w;
  w.target = &t;
  w.state = &state;
  if (state.write_mask == 0) return w;
  Format f = t.attachment->view.format;
  w.bgra = f == Format::Bgra8UnormSrgb || f == Format::Bgra8Unorm;
  w.path = TargetWrite::Path::General;
  if (state.write_mask == kWriteAll) {
    if (f == Format::Bgra8UnormSrgb || f == Format::Rgba8UnormSrgb) {
      w.path = TargetWrite::Path::Srgb8;
    } else if (f == Format::Bgra8Unorm || f == Format::Rgba8Unorm) {
      w.path = TargetWrite::Path::Unorm8;
    } else if (f == Format::Rgba16Float) {
      w.path = TargetWrite::Path::Half4;
    } else if (f == Format::R16Float) {
      w.path = TargetWrite::Path::Half1;
    }
  }
  if (state.blend) {
    w.blend =
        is_premultiplied_over(*state.blend) ? TargetWrite::Blend::Over : TargetWrite::Blend::Other;
  }
  return w;
}

// Whether the write goes to a float16 target.
bool half_path(const TargetWrite& w) {
  return w.path == TargetWrite::Path::Half4 || w.path == TargetWrite::Path::Half1;
}

// Whether what the target stores for a fragment with alpha of at least 1 is that fragment's
// colour alone. 8-bit targets clamp alpha to 1, so premultiplied over adds the destination
// times 0 (finite); a float target keeps a larger alpha, and only an unblended store holds.
bool hides(const TargetWrite& w) {
  switch (w.path) {
    case TargetWrite::Path::Srgb8:
    case TargetWrite::Path::Unorm8:
      return w.blend != TargetWrite::Blend::Other;
    case TargetWrite::Path::Half4:
    case TargetWrite::Path::Half1:
      return w.blend == TargetWrite::Blend::None;
    case TargetWrite::Path::Skip:
    case TargetWrite::Path::General:
      return false;
  }
  return false;
}

// Whether a solid fill stands for a float target's premultiplied-over store where nothing of
// the pass was drawn before it: the target is cleared to +0 in every channel, so what lies below
// is what the fill's texel is blended over (GroupShading::plan_fills).
bool fills_over_zero(const TargetWrite& w) {
  if (!half_path(w)) return false;
  if (w.blend != TargetWrite::Blend::Over) return false;
  const ColorAttachment& a = *w.target->attachment;
  if (a.load != LoadOp::Clear) return false;
  for (float c : {a.clear.x, a.clear.y, a.clear.z, a.clear.w}) {
    if (std::bit_cast<uint32_t>(c) != 0) return false;
  }
  return true;
}

// 8-bit linear codes as load_texel and store_texel convert them; decoded through a table of
// the same quotients, as a divide per channel costs more than the rest of a blend.
struct Unorm8Table {
  std::array<float, 256> value;
  Unorm8Table() {
    for (int c = 0; c < 256; ++c)
      value[c] = c / 255.0f;
  }
};
const Unorm8Table kUnorm8;
[[gnu::always_inline]] inline float unorm8_to_float(uint8_t c) {
  return kUnorm8.value[c];
}
// The code of a value in [0, 1].
[[gnu::always_inline]] inline uint8_t unorm8_code(float c) {
  return static_cast<uint8_t>(c * 255.0f + 0.5f);
}

// Four channels in one register: the selects below compile to compares and masks.
using Channels = float __attribute__((vector_size(4 * sizeof(float))));

using Codes = int32_t __attribute__((vector_size(4 * sizeof(int32_t))));

// The selects of the 8-bit stores as one instruction each: max(a, b) is a > b ? a : b and
// min(a, b) is a < b ? a : b, lane by lane, NaN and signed zeros included.
[[gnu::always_inline]] inline Channels max_of(Channels a, Channels b) {
  return _mm_max_ps(a, b);
}
[[gnu::always_inline]] inline Channels min_of(Channels a, Channels b) {
  return _mm_min_ps(a, b);
}

// The 8-bit stores with the checks taken out, for a layout and blend fixed where they are
// called; p is the texel, its colour channels sRGB or linear codes (alpha is linear).
// Premultiplied over takes no branch: at alpha 1 the destination's finite terms vanish, and a
// transparent zero adds nothing to it. The first clamp keeps a NaN where std::clamp keeps it,
// the second sends it to 0 where the encodings do; linear codes convert four at a time with the
// same quotients and roundings as one at a time. The texel is put together in a register and
// stored at once: a word read of bytes just stored one by one waits for them.
template <bool kSrgb, bool kBgra, TargetWrite::Blend kBlend>
[[gnu::always_inline]] inline uint32_t store8(const TargetWrite& w, Vec4 src, Vec4 constant,
                                              uint8_t* p) {
  constexpr int r = kBgra ? 16 : 0, b = kBgra ? 0 : 16;  // bit offsets of red and blue
  const Channels zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
  Channels c = {src.x, src.y, src.z, src.w};
  c = min_of(one, max_of(zero, c));
  if constexpr (kBlend != TargetWrite::Blend::None) {
    uint32_t below;
    std::memcpy(&below, p, 4);
    const auto byte = [&](int shift) { return static_cast<uint8_t>(below >> shift); };
    Channels dst;
    if constexpr (kSrgb) {
      dst = Channels{decode_srgb8(byte(r)), decode_srgb8(byte(8)), decode_srgb8(byte(b)),
                     unorm8_to_float(byte(24))};
    } else {
      const Codes codes = {byte(r), byte(8), byte(b), byte(24)};
      dst = __builtin_convertvector(codes, Channels) / 255.0f;
    }
    if constexpr (kBlend == TargetWrite::Blend::Over) {
      c = c + dst * (1 - c[3]);
    } else {
      Vec4 out = blend(*w.state->blend, {c[0], c[1], c[2], c[3]}, {dst[0], dst[1], dst[2], dst[3]},
                       clamp01(constant));
      c = Channels{out.x, out.y, out.z, out.w};
    }
  }
  c = min_of(max_of(c, zero), one);
  uint32_t texel;
  if constexpr (kSrgb) {
    texel = uint32_t{srgb8_code(c[0])} << r | uint32_t{srgb8_code(c[1])} << 8 |
            uint32_t{srgb8_code(c[2])} << b | uint32_t{unorm8_code(c[3])} << 24;
  } else {
    const Codes codes = __builtin_convertvector(c * 255.0f + 0.5f, Codes);
    texel = uint32_t(codes[0]) << r | uint32_t(codes[1]) << 8 | uint32_t(codes[2]) << b |
            uint32_t(codes[3]) << 24;
  }
  std::memcpy(p, &texel, 4);
  return texel;
}

// The store of an 8-bit texel as the write's layout and blend have it.
template <bool kSrgb>
uint32_t store8_as(const TargetWrite& w, Vec4 src, Vec4 constant, uint8_t* p) {
  using B = TargetWrite::Blend;
  switch (w.blend) {
    case B::None:
      return w.bgra ? store8<kSrgb, true, B::None>(w, src, constant, p)
                    : store8<kSrgb, false, B::None>(w, src, constant, p);
    case B::Over:
      return w.bgra ? store8<kSrgb, true, B::Over>(w, src, constant, p)
                    : store8<kSrgb, false, B::Over>(w, src, constant, p);
    case B::Other:
      return w.bgra ? store8<kSrgb, true, B::Other>(w, src, constant, p)
                    : store8<kSrgb, false, B::Other>(w, src, constant, p);
  }
  return 0;
}

// Four half floats, unclamped, as the general store converts them.
[[gnu::always_inline]] inline uint64_t store_half4(const TargetWrite& w, Vec4 src, Vec4 constant,
                                                   uint8_t* p) {
  Vec4 out = src;
  if (w.blend != TargetWrite::Blend::None) {
    uint16_t h[4];
    std::memcpy(h, p, 8);
    Vec4 dst{half_to_float(h[0]), half_to_float(h[1]), half_to_float(h[2]), half_to_float(h[3])};
    out = blend_into(*w.state, src, dst, constant, false);
  }
  uint16_t h[4] = {float_to_half(out.x), float_to_half(out.y), float_to_half(out.z),
                   float_to_half(out.w)};
  uint64_t texel;
  std::memcpy(&texel, h, 8);
  std::memcpy(p, &texel, 8);
  return texel;
}

// The red channel as a half float, unclamped: a one-channel texel loads as (red, 0, 0, 1) for
// the blend, and only red is kept.
[[gnu::always_inline]] inline uint16_t store_half1(const TargetWrite& w, Vec4 src, Vec4 constant,
                                                   uint8_t* p) {
  float out = src.x;
  if (w.blend != TargetWrite::Blend::None) {
    uint16_t h;
    std::memcpy(&h, p, 2);
    out = blend_into(*w.state, src, {half_to_float(h), 0, 0, 1}, constant, false).x;
  }
  const uint16_t texel = float_to_half(out);
  std::memcpy(p, &texel, 2);
  return texel;
}

// A fast path's store into texel p.
void write_texel(const TargetWrite& w, Vec4 src, Vec4 constant, uint8_t* p) {
  switch (w.path) {
    case TargetWrite::Path::Srgb8:
      store8_as<true>(w, src, constant, p);
      return;
    case TargetWrite::Path::Unorm8:
      store8_as<false>(w, src, constant, p);
      return;
    case TargetWrite::Path::Half4:
      store_half4(w, src, constant, p);
      return;
    case TargetWrite::Path::Half1:
      store_half1(w, src, constant, p);
      return;
    case TargetWrite::Path::Skip:
    case TargetWrite::Path::General:
      return;
  }
}

// The last store of a run: its colour's bits in one register, the texel below and the result.
template <typename Texel>
struct LastStore {
  bool have = false;
  __m128i src{};
  Texel dst = 0, out = 0;
};

// One kept fragment's store into texel p, the last one's result again where it repeats it.
template <typename Texel, bool kZeroKeeps, auto kStore>
[[gnu::always_inline]] inline void store_one(const TargetWrite& w, const Vec4& colour,
                                             Vec4 constant, uint8_t* p, LastStore<Texel>& last) {
  const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&colour));
  Texel dst;
  std::memcpy(&dst, p, sizeof dst);
  // The last colour stored is no transparent zero, so the repeats are looked for first.
  if (last.have && dst == last.dst && _mm_movemask_epi8(_mm_cmpeq_epi32(src, last.src)) == 0xffff) {
    std::memcpy(p, &last.out, sizeof last.out);
    return;
  }
  // Sign bits cleared, compared with zero.
  if (kZeroKeeps &&
      _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(src, _mm_set1_epi32(0x7fffffff)),
                                        _mm_setzero_si128())) == 0xffff) {
    return;
  }
  last = {true, src, dst, kStore(w, colour, constant, p)};
}

// One target's colours of a run: fragment j's at at[j * stride].
struct Colours {
  const Vec4* at = nullptr;
  size_t stride = 0;
  const Vec4& operator[](size_t j) const { return at[j * stride]; }
  Colours operator+(size_t j) const { return {at + j * stride, stride}; }
};

// A run's kept fragments stored into one target from texel p on. Neighbours often bring the
// same colour onto the same texel value (a flat fill, a shadow's interior over a cleared
// background): the store is a function of the two, so the last result is written again.
// Premultiplied over an 8-bit texel leaves it as it was for a transparent zero (of either
// sign), since every code decodes to a value that encodes back to it: such fragments (a
// glyph's empty cells, a shadow's far edge) are passed over.
// One function per store, out of line: its loop keeps its values in registers.
template <typename Texel, bool kZeroKeeps, auto kStore>
[[gnu::noinline]] void store_run(const TargetWrite& w, Colours out, const bool* keep,
                                 uint32_t count, Vec4 constant, uint8_t* p,
                                 LastStore<Texel> last = {}) {
  for (uint32_t j = 0; j < count; ++j, p += sizeof(Texel)) {
    if (keep[j]) store_one<Texel, kZeroKeeps, kStore>(w, out[j], constant, p, last);
  }
}

// store8 into eight linear texels from p on, lane by lane with AVX2: the same operations in
// the same order, so the same bytes. A lane the run does not keep, and under premultiplied over
// one whose colour is a transparent zero, gets the texel it holds.
// The lanes' code and its helpers are compiled for AVX2.
#define AVX2_LANES __attribute__((target("avx2"), always_inline))
// The eight lanes of keep as all ones or zeros; false where none is kept.
AVX2_LANES inline bool kept_lanes8(const bool* keep, __m256i& kept) {
  uint64_t bytes;
  std::memcpy(&bytes, keep, sizeof bytes);
  kept = _mm256_cmpgt_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<int64_t>(bytes))),
                            _mm256_setzero_si256());
  return bytes != 0;
}
template <bool kBgra, TargetWrite::Blend kBlend>
AVX2_LANES inline void unorm8_lanes(const TargetWrite& w, Colours out, const bool* keep,
                                    Vec4 constant, uint8_t* p, LastStore<uint32_t>& last) {
  static_assert(kBlend != TargetWrite::Blend::Other);
  constexpr int r = kBgra ? 16 : 0, b = kBgra ? 0 : 16;
  __m256i kept;
  if (!kept_lanes8(keep, kept)) return;
  const __m256i zero_i = _mm256_setzero_si256();
  // One register per channel.
  __m256 c[4];
  detail::entries_to_registers(out, c);
  if constexpr (kBlend == TargetWrite::Blend::Over) {
    const __m256i bits =
        _mm256_or_si256(_mm256_or_si256(_mm256_castps_si256(c[0]), _mm256_castps_si256(c[1])),
                        _mm256_or_si256(_mm256_castps_si256(c[2]), _mm256_castps_si256(c[3])));
    const __m256i magnitude = _mm256_and_si256(bits, _mm256_set1_epi32(0x7fffffff));
    kept = _mm256_andnot_si256(_mm256_cmpeq_epi32(magnitude, zero_i), kept);
    if (_mm256_testz_si256(kept, kept)) return;
  }
  const __m256i below = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  // Eight kept fragments of one colour (a flat fill) over eight texels of one value (a plain
  // background) take one store's result.
  const auto same = [&](__m256i v) AVX2_LANES {
    return _mm256_cmpeq_epi32(v, _mm256_permutevar8x32_epi32(v, zero_i));
  };
  __m256i repeats = _mm256_and_si256(kept, same(below));
  for (const __m256& v : c)
    repeats = _mm256_and_si256(repeats, same(_mm256_castps_si256(v)));
  if (_mm256_movemask_epi8(repeats) == -1) {
    store_one<uint32_t, kBlend == TargetWrite::Blend::Over, store8<false, kBgra, kBlend>>(
        w, out[0], constant, p, last);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                        _mm256_set1_epi32(static_cast<int32_t>(last.out)));
    return;
  }
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 half = _mm256_set1_ps(0.5f), scale = _mm256_set1_ps(255.0f);
  for (__m256& v : c)
    v = _mm256_min_ps(one, _mm256_max_ps(zero, v));
  const auto code_at = [&](int shift) AVX2_LANES {
    return _mm256_and_si256(_mm256_srli_epi32(below, shift), _mm256_set1_epi32(0xff));
  };
  if constexpr (kBlend == TargetWrite::Blend::Over) {
    const int shifts[4] = {r, 8, b, 24};
    const __m256 k = _mm256_sub_ps(one, c[3]);
    for (int i = 0; i < 4; ++i) {
      const __m256 dst = _mm256_div_ps(_mm256_cvtepi32_ps(code_at(shifts[i])), scale);
      c[i] = _mm256_add_ps(c[i], _mm256_mul_ps(dst, k));
    }
  }
  for (__m256& v : c)
    v = _mm256_min_ps(_mm256_max_ps(v, zero), one);
  const auto code = [&](__m256 v) AVX2_LANES {
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, scale), half));
  };
  const __m256i texels = _mm256_or_si256(
      _mm256_or_si256(_mm256_slli_epi32(code(c[0]), r), _mm256_slli_epi32(code(c[1]), 8)),
      _mm256_or_si256(_mm256_slli_epi32(code(c[2]), b), _mm256_slli_epi32(code(c[3]), 24)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blendv_epi8(below, texels, kept));
}
#undef AVX2_LANES

// store8 into eight sRGB texels from p on, lane by lane with AVX2 and FMA: the same operations
// in the same order, the tables read by gathers and the encoding srgb8_code_lanes8's, so the
// same bytes. Lanes the run does not keep and, under premultiplied over, lanes whose colour is
// a transparent zero keep their texels.
#define AVX2_SRGB_LANES __attribute__((target("avx2,fma"), always_inline))
// Below this many changes of texel value, a group of one colour costs less one by one.
constexpr int kSrgbLanesChanges = 4;

// The first n (1 .. 8) bytes of keep as the low bytes of a word, the others zero: two loads
// that overlap where n is not their width, and nothing read past the n.
inline uint64_t first_bytes(const bool* keep, uint32_t n) {
  const auto at = [&]<typename T>(T, uint32_t i) {
    T v;
    std::memcpy(&v, keep + i, sizeof v);
    return uint64_t{v};
  };
  if (n >= 4) return at(uint32_t{}, 0) | at(uint32_t{}, n - 4) << 8 * (n - 4);
  if (n >= 2) return at(uint16_t{}, 0) | at(uint16_t{}, n - 2) << 8 * (n - 2);
  return at(uint8_t{}, 0);
}

// A tail's n colours seen as eight: the lanes past the run repeat its last colour, so that
// nothing past the run is read and a run of one colour stays one.
struct TailColours {
  Colours out;
  uint32_t last;
  const Vec4& operator[](size_t j) const { return out[j < last ? j : last]; }
};

// Texels 0 .. n - 1 (1 .. 8) of v stored from p on, no byte past them written: the texels past
// a run may be another tile's.
AVX2_SRGB_LANES inline void store_first_lanes8(uint8_t* p, __m256i v, uint32_t n) {
  __m128i q = _mm256_castsi256_si128(v);
  if (n & 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), q);
    q = _mm256_extracti128_si256(v, 1);
    p += 16;
  }
  if (n & 2) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), q);
    q = _mm_unpackhi_epi64(q, q);
    p += 8;
  }
  if (n & 1) _mm_storeu_si32(p, q);
}

// kTail stores the first n (1 .. 7) lanes only: their texels read by a masked load, the others
// neither read nor written.
template <bool kBgra, TargetWrite::Blend kBlend, bool kTail = false>
AVX2_SRGB_LANES inline void srgb8_lanes8(const TargetWrite& w, Colours out, const bool* keep,
                                         Vec4 constant, uint8_t* p, LastStore<uint32_t>& last,
                                         uint32_t n = 8) {
  static_assert(kBlend != TargetWrite::Blend::Other);
  constexpr bool kOver = kBlend == TargetWrite::Blend::Over;
  constexpr int r = kBgra ? 16 : 0, b = kBgra ? 0 : 16;
  __m256i kept;
  const __m256i zero_i = _mm256_setzero_si256();
  // The lanes past the run: none but in a tail.
  __m256i past = zero_i;
  if constexpr (kTail) {
    const uint64_t bytes = first_bytes(keep, n);
    if (bytes == 0) return;
    kept = _mm256_cmpgt_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<int64_t>(bytes))),
                              zero_i);
    past = _mm256_cmpgt_epi32(_mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8),
                              _mm256_set1_epi32(static_cast<int32_t>(n)));
  } else if (!kept_lanes8(keep, kept)) {
    return;
  }
  const auto all = [](__m256i lanes) AVX2_SRGB_LANES { return _mm256_movemask_epi8(lanes) == -1; };
  // Whether every lane of the run is set.
  const auto all_run = [&](__m256i lanes)
                           AVX2_SRGB_LANES { return all(_mm256_or_si256(lanes, past)); };
  // Lanes equal to lane 0.
  const auto same = [&](__m256i v) AVX2_SRGB_LANES {
    return _mm256_cmpeq_epi32(v, _mm256_permutevar8x32_epi32(v, zero_i));
  };
  __m256 c[4];
  bool one_colour = false;
  if (!kTail && out.stride == 1 && all(kept)) {
    // Eight packed fragments of the first one's colour, their bits compared whole.
    const float* f = &out[0].x;
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f));
    const __m256i firsts = _mm256_broadcastsi128_si256(first);
    const auto at = [&](int i) AVX2_SRGB_LANES {
      return _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + 8 * i)),
                                firsts);
    };
    one_colour =
        all(_mm256_and_si256(_mm256_and_si256(at(0), at(1)), _mm256_and_si256(at(2), at(3))));
    if (one_colour) {
      // A transparent zero (either sign in every channel) keeps every texel.
      if (kOver && _mm_testz_si128(first, _mm_set1_epi32(0x7fffffff))) return;
      c[0] = _mm256_set1_ps(out[0].x), c[1] = _mm256_set1_ps(out[0].y);
      c[2] = _mm256_set1_ps(out[0].z), c[3] = _mm256_set1_ps(out[0].w);
    }
  }
  if (!one_colour) {
    if constexpr (kTail) {
      detail::entries_to_registers(TailColours{out, n - 1}, c);
    } else {
      detail::entries_to_registers(out, c);
    }
    const __m256i bits[4] = {_mm256_castps_si256(c[0]), _mm256_castps_si256(c[1]),
                             _mm256_castps_si256(c[2]), _mm256_castps_si256(c[3])};
    if constexpr (kOver) {
      const __m256i any =
          _mm256_or_si256(_mm256_or_si256(bits[0], bits[1]), _mm256_or_si256(bits[2], bits[3]));
      const __m256i magnitude = _mm256_and_si256(any, _mm256_set1_epi32(0x7fffffff));
      kept = _mm256_andnot_si256(_mm256_cmpeq_epi32(magnitude, zero_i), kept);
      if (_mm256_testz_si256(kept, kept)) return;
    }
    one_colour = all_run(
        _mm256_and_si256(kept, _mm256_and_si256(_mm256_and_si256(same(bits[0]), same(bits[1])),
                                                _mm256_and_si256(same(bits[2]), same(bits[3])))));
  }
  const __m256i below = kTail ? _mm256_maskload_epi32(reinterpret_cast<const int*>(p),
                                                      _mm256_xor_si256(past, _mm256_set1_epi32(-1)))
                              : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const auto store = [&](__m256i texels) AVX2_SRGB_LANES {
    if constexpr (kTail) {
      store_first_lanes8(p, texels, n);
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), texels);
    }
  };
  const bool plain = all_run(same(below));
  // Every lane kept, of one colour over one texel value (a flat fill over a plain background):
  // one store's result.
  if (one_colour && plain) {
    store_one<uint32_t, kOver, store8<true, kBgra, kBlend>>(w, out[0], constant, p, last);
    store(_mm256_set1_epi32(static_cast<int32_t>(last.out)));
    return;
  }
  if (one_colour) {
    // One colour over a few stretches of one texel value (inside shapes drawn before): one by
    // one, all but each stretch's first texel repeat a store's result.
    const __m256i left =
        _mm256_permutevar8x32_epi32(below, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
    const int changes = __builtin_popcount(~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(
                                               _mm256_cmpeq_epi32(below, left), past))) &
                                           0xfe);
    if (changes < kSrgbLanesChanges) {
      for (uint32_t i = 0; i < n; ++i)
        store_one<uint32_t, kOver, store8<true, kBgra, kBlend>>(w, out[i], constant, p + 4 * i,
                                                                last);
      return;
    }
  }
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
#pragma GCC unroll 4
  for (__m256& v : c)
    v = _mm256_min_ps(one, _mm256_max_ps(zero, v));
  // Where every kept lane's alpha is 1, the destination's terms (finite) add +0: the colour
  // stays as it is but for a -0, which the second clamp makes +0 as the sum does. Texels of
  // varied values are not decoded then.
  const auto opaque = [&]() AVX2_SRGB_LANES {
    const __m256i at_one = _mm256_castps_si256(_mm256_cmp_ps(c[3], one, _CMP_EQ_OQ));
    return all_run(_mm256_or_si256(at_one, _mm256_xor_si256(kept, _mm256_set1_epi32(-1))));
  };
  if (kOver && (plain || !opaque())) {
    __m256 dst[4];
    if (plain) {
      // One texel value below (a plain background) is decoded once.
      const auto texel = static_cast<uint32_t>(_mm256_cvtsi256_si32(below));
      const auto byte = [&](int shift) { return static_cast<uint8_t>(texel >> shift); };
      dst[0] = _mm256_set1_ps(decode_srgb8(byte(r)));
      dst[1] = _mm256_set1_ps(decode_srgb8(byte(8)));
      dst[2] = _mm256_set1_ps(decode_srgb8(byte(b)));
      dst[3] = _mm256_set1_ps(unorm8_to_float(byte(24)));
    } else {
      const auto code_at = [&](int shift) AVX2_SRGB_LANES {
        return _mm256_and_si256(_mm256_srli_epi32(below, shift), _mm256_set1_epi32(0xff));
      };
      const __m256i codes[3] = {code_at(r), code_at(8), code_at(b)};
#pragma GCC unroll 3
      for (int i = 0; i < 3; ++i)
        dst[i] = i > 0 && all(_mm256_cmpeq_epi32(codes[i], codes[i - 1]))
                     ? dst[i - 1]
                     : decode_srgb8_lanes8(codes[i]);
      dst[3] = _mm256_div_ps(_mm256_cvtepi32_ps(code_at(24)), _mm256_set1_ps(255.0f));
    }
    const __m256 k = _mm256_sub_ps(one, c[3]);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
      c[i] = _mm256_add_ps(c[i], _mm256_mul_ps(dst[i], k));
  }
#pragma GCC unroll 4
  for (__m256& v : c)
    v = _mm256_min_ps(_mm256_max_ps(v, zero), one);
  const __m256i alpha = _mm256_cvttps_epi32(
      _mm256_add_ps(_mm256_mul_ps(c[3], _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
  // A channel whose bits equal the one before's in every lane (a neutral colour over a neutral
  // texel) takes its codes.
  __m256i code[3];
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    code[i] =
        i > 0 && all(_mm256_cmpeq_epi32(_mm256_castps_si256(c[i]), _mm256_castps_si256(c[i - 1])))
            ? code[i - 1]
            : srgb8_code_lanes8(c[i]);
  }
  const __m256i texels =
      _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(code[0], r), _mm256_slli_epi32(code[1], 8)),
                      _mm256_or_si256(_mm256_slli_epi32(code[2], b), _mm256_slli_epi32(alpha, 24)));
  store(_mm256_blendv_epi8(below, texels, kept));
}
#undef AVX2_SRGB_LANES

// Runs, and the last lanes of runs, of at least this many texels are stored as the first lanes
// of eight; fewer cost less one by one.
constexpr uint32_t kSrgbTailFrom = 4;

// A run's 8-bit stores eight lanes at a time; the rest as the first lanes of eight (sRGB, from
// kSrgbTailFrom on) or one by one.
template <bool kSrgb, bool kBgra, TargetWrite::Blend kBlend>
[[gnu::target("avx2,fma"), gnu::noinline]] void store8_run_lanes8(const TargetWrite& w, Colours out,
                                                                  const bool* keep, uint32_t count,
                                                                  Vec4 constant, uint8_t* p) {
  uint32_t j = 0;
  LastStore<uint32_t> last;
  for (; j + 8 <= count; j += 8) {
    if constexpr (kSrgb) {
      srgb8_lanes8<kBgra, kBlend>(w, out + j, keep + j, constant, p + 4 * j, last);
    } else {
      unorm8_lanes<kBgra, kBlend>(w, out + j, keep + j, constant, p + 4 * j, last);
    }
  }
  if constexpr (kSrgb) {
    if (count - j >= kSrgbTailFrom) {
      srgb8_lanes8<kBgra, kBlend, true>(w, out + j, keep + j, constant, p + 4 * j, last, count - j);
      j = count;
    }
  }
  // The compiler emits no vzeroupper for this function: with the registers' upper halves left
  // in use, the SSE code that runs after it (the rest of the tile) is much slower.
  _mm256_zeroupper();
  if (j < count) {
    store_run<uint32_t, kBlend == TargetWrite::Blend::Over, store8<kSrgb, kBgra, kBlend>>(
        w, out + j, keep + j, count - j, constant, p + 4 * j, last);
  }
}

// A run's half-float stores two texels at a time with F16C, whose conversions round to nearest
// even as float_to_half does and are exact the other way; a pair with a NaN, whose payload the
// two treat differently, is stored one by one. Lanes the run does not keep get their texels.
[[gnu::target("avx2,f16c"), gnu::noinline]] void half4_run_lanes(const TargetWrite& w, Colours out,
                                                                 const bool* keep, uint32_t count,
                                                                 Vec4 constant, uint8_t* p) {
  const bool over = w.blend == TargetWrite::Blend::Over;
  const __m256 one = _mm256_set1_ps(1.0f);
  uint32_t j = 0;
  for (; j + 2 <= count; j += 2, p += 16) {
    if (!keep[j] && !keep[j + 1]) continue;
    const __m256 src = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(&out[j].x)),
                                            _mm_loadu_ps(&out[j + 1].x), 1);
    const __m128i below = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m256 result = src;
    if (over) {
      const __m256 k = _mm256_sub_ps(one, _mm256_permute_ps(src, 0xff));
      result = _mm256_add_ps(src, _mm256_mul_ps(_mm256_cvtph_ps(below), k));
    }
    if (_mm256_movemask_ps(_mm256_cmp_ps(result, result, _CMP_UNORD_Q)) != 0) {
      for (uint32_t i = 0; i < 2; ++i) {
        if (keep[j + i]) store_half4(w, out[j + i], constant, p + 8 * i);
      }
      continue;
    }
    const __m128i halves = _mm256_cvtps_ph(result, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m128i kept = _mm_set_epi64x(keep[j + 1] ? -1 : 0, keep[j] ? -1 : 0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_blendv_epi8(below, halves, kept));
  }
  if (j < count && keep[j]) store_half4(w, out[j], constant, p);
}

// A run's one-channel half-float stores eight texels at a time with F16C, red (and alpha for
// premultiplied over) gathered from the lanes' colours; eight with a NaN result are stored one
// by one, as are the last ones. Lanes the run does not keep get their texels.
[[gnu::target("avx2,f16c"), gnu::noinline]] void half1_run_lanes(const TargetWrite& w, Colours out,
                                                                 const bool* keep, uint32_t count,
                                                                 Vec4 constant, uint8_t* p) {
  const bool over = w.blend == TargetWrite::Blend::Over;
  uint32_t j = 0;
  for (; j + 8 <= count; j += 8, p += 16) {
    uint64_t kept_bytes;
    std::memcpy(&kept_bytes, keep + j, sizeof kept_bytes);
    if (kept_bytes == 0) continue;
    alignas(32) float red[8], alpha[8];
    for (uint32_t l = 0; l < 8; ++l) {
      red[l] = out[j + l].x;
      alpha[l] = out[j + l].w;
    }
    const __m128i below = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m256 result = _mm256_load_ps(red);
    if (over) {
      const __m256 k = _mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_load_ps(alpha));
      result = _mm256_add_ps(result, _mm256_mul_ps(_mm256_cvtph_ps(below), k));
    }
    if (_mm256_movemask_ps(_mm256_cmp_ps(result, result, _CMP_UNORD_Q)) != 0) {
      for (uint32_t i = 0; i < 8; ++i) {
        if (keep[j + i]) store_half1(w, out[j + i], constant, p + 2 * i);
      }
      continue;
    }
    const __m128i halves = _mm256_cvtps_ph(result, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // Each keep byte widened to a 16-bit lane of all ones or zeros.
    const __m128i kept =
        _mm_cmpgt_epi16(_mm_cvtepu8_epi16(_mm_cvtsi64_si128(static_cast<int64_t>(kept_bytes))),
                        _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_blendv_epi8(below, halves, kept));
  }
  for (; j < count; ++j, p += 2) {
    if (keep[j]) store_half1(w, out[j], constant, p);
  }
}

// store8 into the sRGB texels n (1 .. 16) from p on, lane by lane with AVX-512: the same
// operations in the same order as store8, its table reads as register permutes, so the same
// bytes. Lanes past n, lanes the run does not keep and, under premultiplied over, lanes whose
// colour is a transparent zero keep their texels; the masked reads and writes touch none past n.
// out and keep are a tile's scratch rows, read whole for 16 lanes from a multiple of 16 below
// the tile's width.
// GCC 12's AVX-512 intrinsics start from undefined registers it reports as maybe read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define AVX512_LANES __attribute__((target("avx512f"), always_inline))
// The second clamp of store8.
AVX512_LANES inline __m512 store_clamp_lanes(__m512 v) {
  return _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
}

// Sixteen texels of the layout from the colour channels' codes and the clamped alpha.
template <bool kBgra>
AVX512_LANES inline __m512i srgb8_texels(const __m512i* code, __m512 alpha) {
  constexpr int r = kBgra ? 16 : 0, b = kBgra ? 0 : 16;
  const __m512i a = _mm512_cvttps_epi32(
      _mm512_add_ps(_mm512_mul_ps(alpha, _mm512_set1_ps(255.0f)), _mm512_set1_ps(0.5f)));
  return _mm512_or_si512(
      _mm512_or_si512(_mm512_slli_epi32(code[0], r), _mm512_slli_epi32(code[1], 8)),
      _mm512_or_si512(_mm512_slli_epi32(code[2], b), _mm512_slli_epi32(a, 24)));
}

// The second clamp and the encoding of store8, lane by lane: sixteen texels of the layout.
template <bool kBgra>
AVX512_LANES inline __m512i encode_srgb8_texels(__m512* c) {
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i)
    c[i] = store_clamp_lanes(c[i]);
  const __m512i code[3] = {srgb8_code_lanes(c[0]), srgb8_code_lanes(c[1]), srgb8_code_lanes(c[2])};
  return srgb8_texels<kBgra>(code, c[3]);
}

// Where only the first m lanes of a group are stored (a glyph's row, a short run), their
// colour channels are laid end to end and encoded in fewer registers than three: for m <= 5,
// red, green and blue in one; for m <= 10, red then green in x and the rest of green then blue
// in y. The picks gather the channels' lanes into the registers and the codes back out of them;
// the lanes between hold copies of other lanes, whose codes are not stored.
struct EndToEnd {
  std::array<int32_t, 16> x{}, y{}, green{}, blue{};
  uint16_t blue_lanes = 0;  // m <= 5: the lanes of x that take blue
};

constexpr EndToEnd end_to_end(int m) {
  EndToEnd e;
  const int spill = std::max(0, 2 * m - 16);  // lanes of green that continue in y
  for (int k = 0; k < 16; ++k) {
    // x: red's first m lanes, then green's (the second source, 16 on).
    e.x[k] = k < m ? k : 16 + (k - m) % 16;
    if (m <= 5) {
      e.y[k] = k >= 2 * m && k < 3 * m ? k - 2 * m : 0;  // blue's lanes, from blue alone
      e.green[k] = (m + k) % 16;
      e.blue[k] = (2 * m + k) % 16;
    } else {
      e.y[k] = k < spill ? 16 - m + k : 16 + (k - spill);
      e.green[k] = m + k < 16 ? m + k : 16 + (m + k - 16) % 16;
      e.blue[k] = (spill + k) % 16;
    }
  }
  if (m <= 5) e.blue_lanes = static_cast<uint16_t>(((1u << (3 * m)) - 1) & ~((1u << (2 * m)) - 1));
  return e;
}

constexpr auto kEndToEnd = [] {
  std::array<EndToEnd, 11> t{};
  for (int m = 1; m <= 10; ++m)
    t[m] = end_to_end(m);
  return t;
}();

// encode_srgb8_texels for the lanes up to the last one kept (kept is not empty), their colour
// channels end to end where they fit in fewer registers: the same bytes in those lanes.
template <bool kBgra>
AVX512_LANES inline __m512i encode_srgb8_kept(__m512* c, __mmask16 kept) {
  const int m = 32 - __builtin_clz(kept);
  if (m > 10) return encode_srgb8_texels<kBgra>(c);
  const EndToEnd& e = kEndToEnd[m];
  const auto picks = [&](const std::array<int32_t, 16>& at)
                         AVX512_LANES { return _mm512_loadu_si512(at.data()); };
  const __m512 x = _mm512_permutex2var_ps(c[0], picks(e.x), c[1]);
  __m512i code[3];
  if (m <= 5) {
    code[0] = srgb8_code_lanes(
        store_clamp_lanes(_mm512_mask_permutexvar_ps(x, e.blue_lanes, picks(e.y), c[2])));
    code[1] = _mm512_permutexvar_epi32(picks(e.green), code[0]);
    code[2] = _mm512_permutexvar_epi32(picks(e.blue), code[0]);
  } else {
    code[0] = srgb8_code_lanes(store_clamp_lanes(x));
    const __m512i rest =
        srgb8_code_lanes(store_clamp_lanes(_mm512_permutex2var_ps(c[1], picks(e.y), c[2])));
    code[1] = _mm512_permutex2var_epi32(code[0], picks(e.green), rest);
    code[2] = _mm512_permutexvar_epi32(picks(e.blue), rest);
  }
  return srgb8_texels<kBgra>(code, store_clamp_lanes(c[3]));
}

// Premultiplied over of colours c, clamped as store8 clamps them, onto linear dst.
AVX512_LANES inline void over_lanes(__m512* c, const __m512* dst) {
  const __m512 k = _mm512_sub_ps(_mm512_set1_ps(1.0f), c[3]);
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i)
    c[i] = _mm512_add_ps(c[i], _mm512_mul_ps(dst[i], k));
}

// Premultiplied over an 8-bit sRGB texel with one colour makes each byte of the result a
// function of the byte below it alone: where many lanes bring the same colour, the four
// functions are tabulated once, by the lanes' own operations on every code, and looked up
// through byte permutes (VBMI). The table of the last colour is kept per thread; it is built
// once that colour has come in enough groups of lanes over texels of more than one value.
struct OverTable {
  static constexpr uint32_t kBuildAfter = 8;  // groups: the build costs about six
  std::array<uint32_t, 4> colour{};           // the colour's bits
  bool bgra = false, built = false;
  uint32_t seen = 0;
  alignas(64) std::array<std::array<uint8_t, 256>, 4> bytes{};  // per byte of the texel
};

// The table of the colour in lane 0 of src, clamped as store8 clamps it (lanes past a short
// run hold other values): codes m .. m + 15 in every channel as sixteen lanes.
template <bool kBgra>
AVX512_LANES inline void build_over_table(OverTable& table, const __m512* lanes) {
  const __m512 src[4] = {_mm512_broadcastss_ps(_mm512_castps512_ps128(lanes[0])),
                         _mm512_broadcastss_ps(_mm512_castps512_ps128(lanes[1])),
                         _mm512_broadcastss_ps(_mm512_castps512_ps128(lanes[2])),
                         _mm512_broadcastss_ps(_mm512_castps512_ps128(lanes[3]))};
  const auto& decode = detail::kSrgbTables.decode;
  const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (int m = 0; m < 256; m += 16) {
    const __m512 colour = _mm512_loadu_ps(decode.data() + m);
    const __m512 dst[4] = {
        colour, colour, colour,
        _mm512_div_ps(_mm512_cvtepi32_ps(_mm512_add_epi32(iota, _mm512_set1_epi32(m))),
                      _mm512_set1_ps(255.0f))};
    __m512 c[4] = {src[0], src[1], src[2], src[3]};
    over_lanes(c, dst);
    const __m512i texels = encode_srgb8_texels<kBgra>(c);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(table.bytes[k].data() + m),
                       _mm512_cvtepi32_epi8(_mm512_srli_epi32(texels, 8 * k)));
    }
  }
  table.built = true;
}

// A table's bytes in registers: the halves of each byte's 256 entries.
struct OverRegisters {
  __m512i half[4][4];
};

AVX512_LANES inline OverRegisters over_registers(const OverTable& table) {
  OverRegisters r;
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
      r.half[k][i] = _mm512_loadu_si512(table.bytes[k].data() + 64 * i);
  }
  return r;
}

// The tabulated results over the sixteen texels below, with VBMI.
AVX512_LANES inline __m512i look_up_over(const OverRegisters& t, __m512i below) {
  const __m512i top = _mm512_and_si512(below, _mm512_set1_epi32(int32_t(0x80808080u)));
  const __m512i high = _mm512_sub_epi32(_mm512_slli_epi32(top, 1), _mm512_srli_epi32(top, 7));
  __m512i plane[4];
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const __m512i lower = permute_bytes(t.half[k][0], below, t.half[k][1]);
    const __m512i upper = permute_bytes(t.half[k][2], below, t.half[k][3]);
    plane[k] = select_bits(high, upper, lower);
  }
  const __m512i byte0 = _mm512_set1_epi32(0xff), byte1 = _mm512_set1_epi32(0xff00);
  const __m512i byte2 = _mm512_set1_epi32(0xff0000);
  return select_bits(byte0, plane[0],
                     select_bits(byte1, plane[1], select_bits(byte2, plane[2], plane[3])));
}

template <bool kBgra, TargetWrite::Blend kBlend, bool kVbmi>
AVX512_LANES inline void srgb8_lanes(const TargetWrite& w, Colours out, const bool* keep,
                                     uint32_t n, Vec4 constant, uint8_t* p,
                                     LastStore<uint32_t>& last, OverTable* table) {
  static_assert(kBlend != TargetWrite::Blend::Other && kTileSize % 16 == 0);
  constexpr int r = kBgra ? 16 : 0, b = kBgra ? 0 : 16;
  const __mmask16 lanes = n >= 16 ? __mmask16(0xffff) : __mmask16((1u << n) - 1);
  __mmask16 kept = _mm512_mask_test_epi32_mask(
      lanes, _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(keep))),
      _mm512_set1_epi32(0xff));
  if (kept == 0) return;
  // Lanes equal to lane 0.
  const auto same = [&](__m512i v) AVX512_LANES {
    return _mm512_mask_cmpeq_epi32_mask(lanes, v,
                                        _mm512_permutexvar_epi32(_mm512_setzero_si512(), v));
  };
  // The lanes' colours c, of one colour where one_colour, onto the texels below.
  const auto finish = [&](__m512* c, __m512i below, bool one_colour) AVX512_LANES {
    const bool plain = same(below) == lanes;
    // Every lane kept, of one colour over one texel value (a flat fill over a plain
    // background): one store's result.
    if (one_colour && plain) {
      store_one<uint32_t, kBlend == TargetWrite::Blend::Over, store8<true, kBgra, kBlend>>(
          w, out[0], constant, p, last);
      _mm512_mask_storeu_epi32(p, lanes, _mm512_set1_epi32(static_cast<int32_t>(last.out)));
      return;
    }
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
      c[i] = _mm512_min_ps(one, _mm512_max_ps(zero, c[i]));
    if constexpr (kBlend == TargetWrite::Blend::Over && kVbmi) {
      if (one_colour) {
        std::array<uint32_t, 4> colour;
        std::memcpy(colour.data(), &out[0], sizeof colour);
        OverTable& t = *table;
        if (colour != t.colour || kBgra != t.bgra) {
          t.colour = colour;
          t.bgra = kBgra;
          t.built = false;
          t.seen = 0;
        }
        if (!t.built && ++t.seen >= OverTable::kBuildAfter) build_over_table<kBgra>(t, c);
        if (t.built) {
          _mm512_mask_storeu_epi32(p, kept, look_up_over(over_registers(t), below));
          return;
        }
      }
    }
    if constexpr (kBlend == TargetWrite::Blend::Over) {
      const auto code_at = [&](int shift) AVX512_LANES {
        return _mm512_and_si512(_mm512_srli_epi32(below, shift), _mm512_set1_epi32(0xff));
      };
      __m512 dst[4];
      if (plain) {
        // One texel value below (a plain background) is decoded once.
        const auto texel = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(below)));
        const auto byte = [&](int shift) { return static_cast<uint8_t>(texel >> shift); };
        dst[0] = _mm512_set1_ps(decode_srgb8(byte(r)));
        dst[1] = _mm512_set1_ps(decode_srgb8(byte(8)));
        dst[2] = _mm512_set1_ps(decode_srgb8(byte(b)));
        dst[3] = _mm512_set1_ps(unorm8_to_float(byte(24)));
      } else {
        if constexpr (kVbmi) {
          decode_srgb8_texels<r, 8, b>(below, dst);
        } else {
          dst[0] = decode_srgb8_lanes(code_at(r));
          dst[1] = decode_srgb8_lanes(code_at(8));
          dst[2] = decode_srgb8_lanes(code_at(b));
        }
        dst[3] = _mm512_div_ps(_mm512_cvtepi32_ps(code_at(24)), _mm512_set1_ps(255.0f));
      }
      over_lanes(c, dst);
    }
    _mm512_mask_storeu_epi32(p, kept, encode_srgb8_kept<kBgra>(c, kept));
  };
  if (out.stride == 1 && kept == 0xffff) {
    // Sixteen packed fragments of the first one's colour, found by comparing their bits whole
    // (as the lanes below compare them): the colour's broadcast is what the transposes give.
    const float* f = &out[0].x;
    const __m512i first =
        _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(f)));
    const __mmask16 equal = _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(f), first) &
                            _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(f + 16), first) &
                            _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(f + 32), first) &
                            _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(f + 48), first);
    if (equal == 0xffff) {
      if constexpr (kBlend == TargetWrite::Blend::Over) {
        // A transparent zero (either sign in every channel) keeps every texel.
        if (_mm512_test_epi32_mask(first, _mm512_set1_epi32(0x7fffffff)) == 0) return;
      }
      __m512 c[4] = {_mm512_set1_ps(out[0].x), _mm512_set1_ps(out[0].y), _mm512_set1_ps(out[0].z),
                     _mm512_set1_ps(out[0].w)};
      finish(c, _mm512_maskz_loadu_epi32(lanes, p), true);
      return;
    }
  }
  // Fragments j, j + 4, j + 8 and j + 12 in one register, turned into one register per channel;
  // only the first kQuarters are read, the others zero.
  const auto four = [&]<int kQuarters>(int j) AVX512_LANES {
    __m512 q = _mm512_zextps128_ps512(_mm_loadu_ps(&out[j].x));
    if constexpr (kQuarters > 1) q = _mm512_insertf32x4(q, _mm_loadu_ps(&out[j + 4].x), 1);
    if constexpr (kQuarters > 2) q = _mm512_insertf32x4(q, _mm_loadu_ps(&out[j + 8].x), 2);
    if constexpr (kQuarters > 3) q = _mm512_insertf32x4(q, _mm_loadu_ps(&out[j + 12].x), 3);
    return q;
  };
  __m512 q0, q1, q2, q3;
  const auto quarters = [&]<int kQuarters>() AVX512_LANES {
    q0 = four.template operator()<kQuarters>(0), q1 = four.template operator()<kQuarters>(1);
    q2 = four.template operator()<kQuarters>(2), q3 = four.template operator()<kQuarters>(3);
  };
  if (out.stride == 1) {
    // Packed colours: four fragments a load, their quarters exchanged.
    const float* f = &out[0].x;
    const __m512 l0 = _mm512_loadu_ps(f), l1 = _mm512_loadu_ps(f + 16);
    const __m512 l2 = _mm512_loadu_ps(f + 32), l3 = _mm512_loadu_ps(f + 48);
    const __m512 a = _mm512_shuffle_f32x4(l0, l1, 0x44), b = _mm512_shuffle_f32x4(l2, l3, 0x44);
    const __m512 c = _mm512_shuffle_f32x4(l0, l1, 0xee), d = _mm512_shuffle_f32x4(l2, l3, 0xee);
    q0 = _mm512_shuffle_f32x4(a, b, 0x88);
    q1 = _mm512_shuffle_f32x4(a, b, 0xdd);
    q2 = _mm512_shuffle_f32x4(c, d, 0x88);
    q3 = _mm512_shuffle_f32x4(c, d, 0xdd);
  } else {
    // The quarters up to the last lane kept (a glyph's row, a short run): the lanes past them
    // are neither kept nor compared.
    switch ((35 - __builtin_clz(kept)) / 4) {
      case 1:
        quarters.template operator()<1>();
        break;
      case 2:
        quarters.template operator()<2>();
        break;
      case 3:
        quarters.template operator()<3>();
        break;
      default:
        quarters.template operator()<4>();
    }
  }
  const __m512 t0 = _mm512_unpacklo_ps(q0, q1), t1 = _mm512_unpackhi_ps(q0, q1);
  const __m512 t2 = _mm512_unpacklo_ps(q2, q3), t3 = _mm512_unpackhi_ps(q2, q3);
  __m512 c[4] = {_mm512_shuffle_ps(t0, t2, 0x44), _mm512_shuffle_ps(t0, t2, 0xee),
                 _mm512_shuffle_ps(t1, t3, 0x44), _mm512_shuffle_ps(t1, t3, 0xee)};
  const __m512i bits[4] = {_mm512_castps_si512(c[0]), _mm512_castps_si512(c[1]),
                           _mm512_castps_si512(c[2]), _mm512_castps_si512(c[3])};
  if constexpr (kBlend == TargetWrite::Blend::Over) {
    const __m512i any =
        _mm512_or_si512(_mm512_or_si512(bits[0], bits[1]), _mm512_or_si512(bits[2], bits[3]));
    kept = _mm512_mask_test_epi32_mask(kept, any, _mm512_set1_epi32(0x7fffffff));
    if (kept == 0) return;
  }
  const __m512i below = _mm512_maskz_loadu_epi32(lanes, p);
  const bool one_colour =
      kept == lanes && (same(bits[0]) & same(bits[1]) & same(bits[2]) & same(bits[3])) == lanes;
  finish(c, below, one_colour);
}

// Premultiplied over of a run's packed fragments j on, in blocks of sixteen all kept and of the
// colour whose table is built: its lookups with the table held in registers, loaded once for the
// blocks that follow one another. Returns where the blocks so stored end (j itself where none is);
// srgb8_lanes takes the others, its other ways for such blocks giving the same bytes.
template <bool kBgra>
AVX512_LANES inline uint32_t over_table_blocks(const OverTable& table, Colours out,
                                               const bool* keep, uint32_t count, uint8_t* p,
                                               uint32_t j) {
  if (!table.built || table.bgra != kBgra || j + 16 > count) return j;
  const float* f = &out[j].x;
  const __m128i colour = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f));
  const __m128i tabulated = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.colour.data()));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(colour, tabulated)) != 0xffff) return j;
  const __m512i first = _mm512_broadcast_i32x4(colour);
  const OverRegisters registers = over_registers(table);
  for (; j + 16 <= count; j += 16, f += 64) {
    const __mmask16 kept = _mm512_test_epi32_mask(
        _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + j))),
        _mm512_set1_epi32(0xff));
    // Float i of each quarter against the colour's channel i % 4, as srgb8_lanes compares them.
    const __mmask16 equal = _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(f), first) &
                            _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(f + 16), first) &
                            _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(f + 32), first) &
                            _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(f + 48), first);
    if ((kept & equal) != 0xffff) break;
    uint8_t* at = p + 4 * j;
    _mm512_storeu_si512(at, look_up_over(registers, _mm512_loadu_si512(at)));
  }
  return j;
}
#undef AVX512_LANES

// A run's sRGB stores sixteen lanes at a time, the last lanes masked; kVbmi decodes the texels
// below with VBMI's byte permutes.
template <bool kBgra, TargetWrite::Blend kBlend, bool kVbmi>
[[gnu::target("avx512f"), gnu::noinline]] void srgb8_run_lanes(const TargetWrite& w, Colours out,
                                                               const bool* keep, uint32_t count,
                                                               Vec4 constant, uint8_t* p) {
  LastStore<uint32_t> last;
  OverTable* table = nullptr;
  if constexpr (kBlend == TargetWrite::Blend::Over && kVbmi) {
    static thread_local OverTable kept;
    table = &kept;
  }
  const bool packed = out.stride == 1;
  for (uint32_t j = 0; j < count; j += 16) {
    if constexpr (kBlend == TargetWrite::Blend::Over && kVbmi) {
      // Blocks of the tabulated colour (a shape's interior after its edge) in registers.
      if (packed) {
        j = over_table_blocks<kBgra>(*table, out, keep, count, p, j);
        if (j >= count) break;
      }
    }
    srgb8_lanes<kBgra, kBlend, kVbmi>(w, out + j, keep + j, count - j, constant, p + 4 * j, last,
                                      table);
  }
}
#pragma GCC diagnostic pop

const bool kHasAvx2 = [] {
  __builtin_cpu_init();  // may run before the runtime's own initialisation
  return __builtin_cpu_supports("avx2") != 0;
}();
const bool kHasF16c = __builtin_cpu_supports("f16c") != 0;
const bool kHasFma = __builtin_cpu_supports("fma") != 0;
const bool kHasAvx512 = __builtin_cpu_supports("avx512f") != 0;
const bool kHasVbmi = kHasAvx512 && __builtin_cpu_supports("avx512vbmi") != 0;

// Shorter sRGB runs are stored one by one: sixteen lanes cost about as much as four texels.
constexpr uint32_t kSrgbLanesFrom = 4;

// A run's store into one target with its path, blend, layout and the CPU's features chosen
// once for the target's runs.
using RowStore = void (*)(const TargetWrite& w, Colours out, const bool* keep, uint32_t count,
                          Vec4 constant, uint8_t* p);

template <bool kSrgb, bool kBgra, TargetWrite::Blend kBlend>
void store8_row_lanes8(const TargetWrite& w, Colours out, const bool* keep, uint32_t count,
                       Vec4 constant, uint8_t* p) {
  if (count >= (kSrgb ? kSrgbTailFrom : 8)) {
    return store8_run_lanes8<kSrgb, kBgra, kBlend>(w, out, keep, count, constant, p);
  }
  store_run<uint32_t, kBlend == TargetWrite::Blend::Over, store8<kSrgb, kBgra, kBlend>>(
      w, out, keep, count, constant, p);
}

// The same with the sixteen-lane sRGB stores from kSrgbLanesFrom texels on.
template <bool kBgra, TargetWrite::Blend kBlend, bool kVbmi>
void srgb8_row_lanes16(const TargetWrite& w, Colours out, const bool* keep, uint32_t count,
                       Vec4 constant, uint8_t* p) {
  if (count >= kSrgbLanesFrom) {
    return srgb8_run_lanes<kBgra, kBlend, kVbmi>(w, out, keep, count, constant, p);
  }
  if (kHasAvx2 && kHasFma)
    return store8_row_lanes8<true, kBgra, kBlend>(w, out, keep, count, constant, p);
  store_run<uint32_t, kBlend == TargetWrite::Blend::Over, store8<true, kBgra, kBlend>>(
      w, out, keep, count, constant, p);
}

template <typename Texel, bool kZeroKeeps, auto kStore>
void store_row(const TargetWrite& w, Colours out, const bool* keep, uint32_t count, Vec4 constant,
               uint8_t* p) {
  store_run<Texel, kZeroKeeps, kStore>(w, out, keep, count, constant, p);
}

template <bool kSrgb>
RowStore choose_store8_row(const TargetWrite& w) {
  using B = TargetWrite::Blend;
  const auto choose = [&]<bool kBgra, B kBlend>() -> RowStore {
    if constexpr (kBlend != B::Other) {
      if constexpr (kSrgb) {
        if (kHasAvx512) {
          return kHasVbmi ? &srgb8_row_lanes16<kBgra, kBlend, true>
                          : &srgb8_row_lanes16<kBgra, kBlend, false>;
        }
      }
      if (kHasAvx2 && kHasFma) return &store8_row_lanes8<kSrgb, kBgra, kBlend>;
    }
    return &store_row<uint32_t, kBlend == B::Over, store8<kSrgb, kBgra, kBlend>>;
  };
  switch (w.blend) {
    case B::None:
      return w.bgra ? choose.template operator()<true, B::None>()
                    : choose.template operator()<false, B::None>();
    case B::Over:
      return w.bgra ? choose.template operator()<true, B::Over>()
                    : choose.template operator()<false, B::Over>();
    case B::Other:
      return w.bgra ? choose.template operator()<true, B::Other>()
                    : choose.template operator()<false, B::Other>();
  }
  return nullptr;
}

// The store of a target's runs; none where they are skipped or go fragment by fragment.
RowStore choose_row_store(const TargetWrite& w) {
  const bool half_lanes = w.blend != TargetWrite::Blend::Other && kHasAvx2 && kHasF16c;
  switch (w.path) {
    case TargetWrite::Path::Srgb8:
      return choose_store8_row<true>(w);
    case TargetWrite::Path::Unorm8:
      return choose_store8_row<false>(w);
    case TargetWrite::Path::Half4:
      return half_lanes ? &half4_run_lanes : &store_row<uint64_t, false, store_half4>;
    case TargetWrite::Path::Half1:
      return half_lanes ? &half1_run_lanes : &store_row<uint16_t, false, store_half1>;
    case TargetWrite::Path::Skip:
    case TargetWrite::Path::General:
      return nullptr;
  }
  return nullptr;
}

// Sixteen bytes at a time, then word by word.
template <typename Word>
[[gnu::always_inline]] inline void fill_words(std::byte* p, const void* texel, int32_t count) {
  Word v;
  std::memcpy(&v, texel, sizeof v);
  constexpr int32_t kPerBlock = 16 / sizeof v;
  Word block[kPerBlock];
  std::fill_n(block, kPerBlock, v);
  int32_t j = 0;
  for (; j + kPerBlock <= count; j += kPerBlock, p += sizeof block)
    std::memcpy(p, block, sizeof block);
  for (; j < count; ++j, p += sizeof v)
    std::memcpy(p, &v, sizeof v);
}

// Four-byte words sixty-four bytes a store, the last ones masked: a tile's row of texels in a
// few stores.
[[gnu::target("avx512f")]] void fill_words_lanes(std::byte* p, const void* texel, int32_t count) {
  uint32_t v;
  std::memcpy(&v, texel, sizeof v);
  const __m512i block = _mm512_set1_epi32(static_cast<int32_t>(v));
  int32_t j = 0;
  for (; j + 16 <= count; j += 16, p += 64)
    _mm512_storeu_si512(p, block);
  if (j < count)
    _mm512_mask_storeu_epi32(p, static_cast<__mmask16>((1u << (count - j)) - 1), block);
}

// Four-byte words thirty-two bytes a store; the last store ends at the last word, over words
// already set to the same value, rather than a masked one.
[[gnu::target("avx2")]] void fill_words_lanes8(std::byte* p, const void* texel, int32_t count) {
  uint32_t v;
  std::memcpy(&v, texel, sizeof v);
  if (count < 8) return fill_words<uint32_t>(p, texel, count);
  const __m256i block = _mm256_set1_epi32(static_cast<int32_t>(v));
  int32_t j = 0;
  for (; j + 8 <= count; j += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + size_t(j) * 4), block);
  if (j < count) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + size_t(count - 8) * 4), block);
}

// count texels of size bytes from p on set to texel: the common sizes as word stores rather
// than a copy call each.
void fill_texels(std::byte* p, const void* texel, size_t size, int32_t count) {
  switch (size) {
    case 2:
      return fill_words<uint16_t>(p, texel, count);
    case 4:
      if (kHasAvx512) return fill_words_lanes(p, texel, count);
      if (kHasAvx2) return fill_words_lanes8(p, texel, count);
      return fill_words<uint32_t>(p, texel, count);
    case 8:
      return fill_words<uint64_t>(p, texel, count);
    default:
      for (int32_t j = 0; j < count; ++j, p += size)
        std::memcpy(p, texel, size);
  }
}

// Fragments of one span call that covers several rows (FragmentEntry::rows): a few rows of
// the tile.
constexpr uint32_t kRowsBatch = 4 * kTileSize;
static_assert(kRowsBatch >= kTileSize);  // one row run of the tile fits too

// Room for one row run of a tile, or for the runs of several rows given to a span entry that
// takes them: fragment inputs and outputs of the span interface.
struct SpanScratch {
  // A chunk of lanes interpolated for a run may reach this far past the last fragment.
  std::array<Vec4, kRowsBatch + 8> position;
  std::array<float, size_t{kRowsBatch} * kMaxVaryings> varyings;
  // The span entry's outputs (and the general path's); the per-fragment loop's colours are
  // packed in colours, fragment j's of target i at j * targets + i.
  std::array<FragmentOutput, kRowsBatch> out;
  std::array<Vec4, size_t{kTileSize} * kMaxColorTargets> colours;
  std::array<bool, kRowsBatch> keep;
  // Rows 0 .. flat_rows - 1 of varyings (stride flat_stride) hold the same flat ones, those of
  // the mask flat_mask and of the triangles of flat_key in pass number `pass`, as row 0; the
  // smooth ones are written per fragment.
  uint32_t flat_rows = 0, flat_stride = 0;
  uint64_t flat_mask = 0;
  const float* flat_key = nullptr;
  uint64_t pass = 0;
  // The positions as one array per component (x, z, 1/w; y is the row's), for a per-fragment
  // port's loop; after the rest, which keeps its place.
  std::array<float, kRowsBatch + 8> lane_x, lane_z, lane_w;
  // The runs of a block of a rectangle's rows given to the loop in one call: two a row.
  std::array<LaneRun, 2 * size_t{kTileSize}> lane_runs;
  // shade_group's span for a span entry's calls and for a per-fragment port's loop.
  FragmentSpan given, each;
};

// A triangle's three edge functions, walked row by row from pixel (x0, y0).
struct EdgeWalk {
  struct Edge {
    int64_t step_x, step_y, bias, row;
    // Where step_x is not 0: floor((row + bias) / |step_x|) and the remainder, stepped with the
    // row by the quotient and remainder of step_y, so that no row divides.
    int64_t quotient = 0, remainder = 0, step_quotient = 0, step_remainder = 0;

    void start() {
      if (step_x == 0) return;
      const int64_t divisor = step_x > 0 ? step_x : -step_x;
      const auto floor_divide = [&](int64_t v, int64_t& q, int64_t& r) {
        q = v / divisor;
        r = v % divisor;
        if (r < 0) {
          r += divisor;
          --q;
        }
      };
      floor_divide(row + bias, quotient, remainder);
      if (step_y != 0) floor_divide(step_y, step_quotient, step_remainder);
    }
    void step() {
      row += step_y;
      if (step_x == 0) return;
      quotient += step_quotient;
      remainder += step_remainder;
      if (remainder >= (step_x > 0 ? step_x : -step_x)) {
        remainder -= step_x > 0 ? step_x : -step_x;
        ++quotient;
      }
    }
  };

  // Spans are solved for the first `walked` edges: 1 for edge 0 alone, the diagonal a
  // rectangle's first triangle shares with the second; 0 for none. Every edge's values are
  // kept for interpolation.
  EdgeWalk(const Triangle& t, int32_t x0, int32_t y0, int walked = 3) : x0(x0) {
    int64_t px = int64_t{x0} * kOne + kHalf, py = int64_t{y0} * kOne + kHalf;
    for (int i = 0; i < 3; ++i) {
      // Edge i runs from v[i+1] to v[i+2]: its value is the weight of v[i].
      const ScreenVertex& a = t.v[(i + 1) % 3];
      const ScreenVertex& b = t.v[(i + 2) % 3];
      int64_t dx = b.x - a.x, dy = b.y - a.y;
      bool top_left = (dy == 0 && dx > 0) || dy < 0;
      edges[i] = {-dy * kOne, dx * kOne, top_left ? 0 : -1, dx * (py - a.y) - dy * (px - a.x)};
      if (i < walked) edges[i].start();
    }
  }

  // Narrows [lo, hi] (lo >= x0) to the pixels of the current row inside all three edges,
  // solved exactly in integers: with v < 0 and step_x > 0, the first k is ceil(-v / step_x),
  // -floor(v / step_x); with v >= 0 and step_x < 0, the last is floor(v / -step_x).
  void row_span(int32_t& lo, int32_t& hi) const {
    for (const Edge& e : edges)
      edge_span(e, lo, hi);
  }

  // The pixels of lo .. hi of the current row on each side of a rectangle's diagonal: inside
  // edge 0 into first, the others into second (a run at one end, since one edge cuts the row
  // once; the two triangles' shared edge gives each pixel to one of them).
  void split_row(int32_t lo, int32_t hi, std::pair<int32_t, int32_t>& first,
                 std::pair<int32_t, int32_t>& second) const {
    first = {lo, hi};
    edge_span(edges[0], first.first, first.second);
    if (first.first > first.second) {
      second = {lo, hi};
    } else if (first.first > lo) {
      second = {lo, first.first - 1};
    } else {
      second = {first.second + 1, hi};
    }
  }

  void next_row() {
    for (auto& e : edges)
      e.step();
  }
  // The next row of a rectangle's half, or the one `rows` rows on: with_diagonal for the first,
  // whose diagonal splits it.
  void next_rect_row(bool with_diagonal, int64_t rows = 1) {
    if (with_diagonal) {
      for (int64_t r = 0; r < rows; ++r)
        edges[0].step();
    } else {
      edges[0].row += rows * edges[0].step_y;
    }
    edges[1].row += rows * edges[1].step_y;
    edges[2].row += rows * edges[2].step_y;
  }

  std::array<Edge, 3> edges;  // each set by the constructor
  int32_t x0;

 private:
  // Narrows lo .. hi to the pixels inside e.
  void edge_span(const Edge& e, int32_t& lo, int32_t& hi) const {
    int64_t v = e.row + e.bias;  // inside while v + k * step_x >= 0, k = x - x0
    if (e.step_x == 0) {
      if (v < 0) hi = lo - 1;
    } else if (e.step_x > 0) {
      if (v < 0) lo = static_cast<int32_t>(std::max<int64_t>(lo, x0 - e.quotient));
    } else {
      if (v < 0) {
        hi = lo - 1;
      } else {
        hi = static_cast<int32_t>(std::min<int64_t>(hi, x0 + e.quotient));
      }
    }
  }
};

// Fragments interpolated several at a time: GCC vector types, lowered to what the target has.
constexpr int kLanes = 8;
static_assert(std::tuple_size_v<decltype(SpanScratch::position)> >= kRowsBatch + kLanes - 1);
using FloatLanes = float __attribute__((vector_size(kLanes * sizeof(float))));
using WordLanes = uint64_t __attribute__((vector_size(kLanes * sizeof(uint64_t))));
using IntLanes = uint32_t __attribute__((vector_size(kLanes * sizeof(uint32_t))));
using SignedLanes = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));
using Quad = float __attribute__((vector_size(4 * sizeof(float))));
static_assert(kLanes % 4 == 0 && sizeof(Vec4) == sizeof(Quad));
// A Quad stored straight into a Vec4.
using StoredQuad = float __attribute__((vector_size(4 * sizeof(float)), may_alias, aligned(4)));
// Lanes 0 .. 3 and 4 .. 7, taken in registers.
[[gnu::always_inline]] inline Quad low_half(FloatLanes v) {
  return __builtin_shufflevector(v, v, 0, 1, 2, 3);
}
[[gnu::always_inline]] inline Quad high_half(FloatLanes v) {
  return __builtin_shufflevector(v, v, 4, 5, 6, 7);
}
// Lanes of doubles as two vectors of four: a vector of eight doubles has no register without
// AVX-512 and would live in memory, copied through general registers at every use. The helpers
// write through references: no vector crosses a call in the clones.
using DoubleQuad = double __attribute__((vector_size(4 * sizeof(double))));
using QuadMask = int64_t __attribute__((vector_size(4 * sizeof(int64_t))));
using SignedQuad = int32_t __attribute__((vector_size(4 * sizeof(int32_t))));
struct DoubleLanes {
  DoubleQuad low, high;  // lanes 0 .. 3 and 4 .. 7
};
// A lane mask of doubles: all ones where set.
struct WideMask {
  QuadMask low, high;
};
[[gnu::always_inline]] inline void to_doubles(const SignedLanes& v, DoubleLanes& out) {
  out.low = __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3), DoubleQuad);
  out.high = __builtin_convertvector(__builtin_shufflevector(v, v, 4, 5, 6, 7), DoubleQuad);
}
// Each lane to the float nearest to it.
[[gnu::always_inline]] inline void to_floats(const DoubleLanes& v, FloatLanes& out) {
  const Quad low = __builtin_convertvector(v.low, Quad),
             high = __builtin_convertvector(v.high, Quad);
  out = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}
[[gnu::always_inline]] inline void to_wide_mask(const SignedLanes& m, WideMask& out) {
  out.low = __builtin_convertvector(__builtin_shufflevector(m, m, 0, 1, 2, 3), QuadMask);
  out.high = __builtin_convertvector(__builtin_shufflevector(m, m, 4, 5, 6, 7), QuadMask);
}
[[gnu::always_inline]] inline void to_lane_mask(const WideMask& m, SignedLanes& out) {
  const SignedQuad low = __builtin_convertvector(m.low, SignedQuad);
  const SignedQuad high = __builtin_convertvector(m.high, SignedQuad);
  out = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}
// out = a where m is set, else b.
[[gnu::always_inline]] inline void select(const WideMask& m, const DoubleLanes& a,
                                          const DoubleLanes& b, DoubleLanes& out) {
  out.low = m.low ? a.low : b.low;
  out.high = m.high ? a.high : b.high;
}
// Eight fragment positions (x, y, z, 1/w) written as eight Vec4s from lanes, transposed within
// each half of the lanes (a shuffle across the halves costs as much as two within them). One
// store per entry: entries put together on the stack and copied at once are read back in one wide
// load, which waits for the narrow stores.
[[gnu::always_inline]] inline void store_positions(const FloatLanes& x, const FloatLanes& y,
                                                   const FloatLanes& z, const FloatLanes& inv_w,
                                                   Vec4* at) {
  // Entries l and l + 4 of lanes l and l + 4 (x, y, z, w).
  const FloatLanes xy_lo = __builtin_shufflevector(x, y, 0, 8, 1, 9, 4, 12, 5, 13);
  const FloatLanes xy_hi = __builtin_shufflevector(x, y, 2, 10, 3, 11, 6, 14, 7, 15);
  const FloatLanes zw_lo = __builtin_shufflevector(z, inv_w, 0, 8, 1, 9, 4, 12, 5, 13);
  const FloatLanes zw_hi = __builtin_shufflevector(z, inv_w, 2, 10, 3, 11, 6, 14, 7, 15);
  const FloatLanes entries[4] = {__builtin_shufflevector(xy_lo, zw_lo, 0, 1, 8, 9, 4, 5, 12, 13),
                                 __builtin_shufflevector(xy_lo, zw_lo, 2, 3, 10, 11, 6, 7, 14, 15),
                                 __builtin_shufflevector(xy_hi, zw_hi, 0, 1, 8, 9, 4, 5, 12, 13),
                                 __builtin_shufflevector(xy_hi, zw_hi, 2, 3, 10, 11, 6, 7, 14, 15)};
  auto* out = reinterpret_cast<StoredQuad*>(at);
#pragma GCC unroll 4
  for (int l = 0; l < 4; ++l) {
    out[l] = low_half(entries[l]);
    out[l + 4] = high_half(entries[l]);
  }
}
// Where a run's positions go as one array per component: fragment j's x, z and 1/w at x[j],
// z[j] and w[j].
struct PositionLanes {
  float *x, *z, *w;
  PositionLanes operator+(size_t j) const { return {x + j, z + j, w + j}; }
};
// Lanes stored straight into floats.
using StoredLanes =
    float __attribute__((vector_size(kLanes * sizeof(float)), may_alias, aligned(4)));
[[gnu::always_inline]] inline void store_lanes(FloatLanes x, FloatLanes z, FloatLanes inv_w,
                                               const PositionLanes& at) {
  *reinterpret_cast<StoredLanes*>(at.x) = x;
  *reinterpret_cast<StoredLanes*>(at.z) = z;
  *reinterpret_cast<StoredLanes*>(at.w) = inv_w;
}

// Edge values below this convert exactly through a double's mantissa.
constexpr int64_t kExactEdge = int64_t{1} << 50;

// What interpolate_run needs of a triangle, gathered once.
struct Interpolation {
  const Triangle* t;
  float inv_area;
  bool affine;      // every vertex has w = 1: the perspective weights are the barycentrics
  bool zero_depth;  // every vertex has z = +0, and so has every fragment
  const uint8_t* smooth;
  uint32_t smooth_count, stride;
};

// Lanes a and b out as pairs: fragment l's two floats at out + l * stride.
[[gnu::always_inline]] inline void store_pairs(float* out, size_t stride, const FloatLanes& a,
                                               const FloatLanes& b, uint32_t lanes) {
  const FloatLanes pairs[2] = {__builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11),
                               __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15)};
  if (stride == 2 && lanes == kLanes) {
    // Packed pairs of a whole chunk: two stores.
    reinterpret_cast<StoredLanes*>(out)[0] = pairs[0];
    reinterpret_cast<StoredLanes*>(out)[1] = pairs[1];
    return;
  }
  const float* pair = reinterpret_cast<const float*>(pairs);
  for (uint32_t l = 0; l < lanes; ++l)
    std::memcpy(out + size_t(l) * stride, pair + 2 * l, 2 * sizeof(float));
}

// interpolate_run's chunks, inlined into each clone that takes them: small where every edge value
// fits 32 bits, else every one converts exactly through a double's mantissa. Either way each
// lane's value is converted to the float nearest to it, so both give the same bits.
[[gnu::always_inline]] inline void interpolate_chunks(const Interpolation& in, const EdgeWalk& walk,
                                                      const int64_t* e, int32_t y, int32_t lo,
                                                      int32_t hi, Vec4* position, float* varyings,
                                                      const PositionLanes* lane_out, bool small) {
  const Triangle& t = *in.t;
  const uint32_t count = static_cast<uint32_t>(hi - lo + 1);
  // The positions and smooth varyings of the fragments base .. base + kLanes - 1 from their
  // barycentric weights.
  // The lanes' x: pixel centres, stepped on exactly by whole chunks (each a float of a
  // half-integer far below 2^23).
  constexpr SignedLanes kIota = {0, 1, 2, 3, 4, 5, 6, 7};
  FloatLanes x = __builtin_convertvector(lo + kIota, FloatLanes) + 0.5f;
  // Plain: affine, depth 0 and no smooth varyings, which leaves 1/w the sum of the weights.
  const bool plain = in.affine && in.zero_depth && in.smooth_count == 0;
  const float inv_area = in.inv_area;
  const auto chunk = [&]<bool kPlain>(uint32_t base, const FloatLanes* b)
      __attribute__((always_inline)) {
    FloatLanes w0 = b[0], w1 = b[1], w2 = b[2];
    if (!kPlain && !in.affine) {
      w0 *= t.v[0].inv_w;
      w1 *= t.v[1].inv_w;
      w2 *= t.v[2].inv_w;
    }
    FloatLanes inv_w = w0 + w1 + w2;
    FloatLanes z = FloatLanes{};
    if (!kPlain && !in.zero_depth) z = b[0] * t.v[0].z + b[1] * t.v[1].z + b[2] * t.v[2].z;
    const uint32_t lanes = std::min<uint32_t>(kLanes, count - base);
    if (!kPlain && in.smooth_count > 0) {
      FloatLanes norm = 1.0f / inv_w;
      w0 *= norm;
      w1 *= norm;
      w2 *= norm;
      for (uint32_t j = 0; j < in.smooth_count; ++j) {
        const uint32_t k = in.smooth[j];
        float* out = varyings + size_t(base) * in.stride + k;
        if (j + 1 < in.smooth_count && in.smooth[j + 1] == k + 1) {
          // Two neighbours (a position, say) go out together, a pair per fragment.
          const float* v0 = t.v[0].varyings + k;
          const float* v1 = t.v[1].varyings + k;
          const float* v2 = t.v[2].varyings + k;
          const FloatLanes a = w0 * v0[0] + w1 * v1[0] + w2 * v2[0];
          const FloatLanes b = w0 * v0[1] + w1 * v1[1] + w2 * v2[1];
          store_pairs(out, in.stride, a, b, lanes);
          ++j;
          continue;
        }
        const FloatLanes v =
            w0 * t.v[0].varyings[k] + w1 * t.v[1].varyings[k] + w2 * t.v[2].varyings[k];
        for (uint32_t l = 0; l < lanes; ++l)
          out[size_t(l) * in.stride] = v[l];
      }
    }
    // The lanes' positions, transposed four at a time into (x, y, z, w) entries. A run fits in
    // the tile, so the whole chunk fits in position (entries past the run are not read).
    if (lane_out) {
      store_lanes(x, z, inv_w, *lane_out + base);
    } else {
      const FloatLanes row_y = FloatLanes{} + (y + 0.5f);
      store_positions(x, row_y, z, inv_w, position + base);
    }
    x += float{kLanes};
  };
  static_assert(kLanes == 8);
  // Edge values lane by lane: the first chunk's, stepped on by whole chunks. Small ones in
  // 32-bit lanes with wrapping arithmetic, exact where they fit; others in doubles, whose
  // mantissa holds every integer of these and their sums exactly, so each converts to the
  // float nearest to it.
  const auto chunks = [&]<bool kSmall, bool kPlain>() __attribute__((always_inline)) {
    constexpr IntLanes kNarrowIota = {0, 1, 2, 3, 4, 5, 6, 7};
    constexpr DoubleQuad kWideLow = {0, 1, 2, 3}, kWideHigh = {4, 5, 6, 7};
    IntLanes narrow[3];
    DoubleLanes wide[3];
    uint32_t narrow_step[3];
    double wide_step[3];
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
      const int64_t step = walk.edges[i].step_x;
      if constexpr (kSmall) {
        narrow[i] = static_cast<uint32_t>(e[i]) + kNarrowIota * static_cast<uint32_t>(step);
        narrow_step[i] = static_cast<uint32_t>(step * kLanes);
      } else {
        wide[i] = {static_cast<double>(e[i]) + kWideLow * static_cast<double>(step),
                   static_cast<double>(e[i]) + kWideHigh * static_cast<double>(step)};
        wide_step[i] = static_cast<double>(step * kLanes);
      }
    }
    for (uint32_t base = 0; base < count; base += kLanes) {
      FloatLanes b[3];
#pragma GCC unroll 3
      for (int i = 0; i < 3; ++i) {
        if constexpr (kSmall) {
          b[i] =
              __builtin_convertvector(reinterpret_cast<const SignedLanes&>(narrow[i]), FloatLanes) *
              inv_area;
          narrow[i] += narrow_step[i];
        } else {
          to_floats(wide[i], b[i]);
          b[i] *= inv_area;
          wide[i].low += wide_step[i];
          wide[i].high += wide_step[i];
        }
      }
      chunk.template operator()<kPlain>(base, b);
    }
  };
  if (small && plain) {
    chunks.template operator()<true, true>();
  } else if (small) {
    chunks.template operator()<true, false>();
  } else if (plain) {
    chunks.template operator()<false, true>();
  } else {
    chunks.template operator()<false, false>();
  }
}

// Positions and smooth varyings of the fragments lo .. hi of row y, whose edge values at lo are
// e[0..2], kLanes fragments at a time; false, with nothing written, when an edge value is too
// large for the exact conversion. The positions go to lane_out instead where it is given. Each
// fragment gets the per-fragment expressions of the scalar loop in interpolate, evaluated in the
// same order, so both give the same bits. Cloned for AVX2, whose 8-lane vectors halve the
// instructions; the same IEEE operations in the same order, so the same bits. Not under
// ThreadSanitizer, whose runtime is not up yet when the clone's resolver runs at load time, so the
// program would crash before main. Each clone starts on a cache line, so that its loops keep their
// alignment whatever code comes before them: one starting off a line cost a flat run 3%.
#if defined(__SANITIZE_THREAD__)
#define INTERPOLATE_CLONES
#else
#define INTERPOLATE_CLONES \
  [[gnu::target_clones("arch=x86-64-v4", "avx2", "default"), gnu::aligned(64)]]
#endif
INTERPOLATE_CLONES bool interpolate_run(const Interpolation& in, const EdgeWalk& walk,
                                        const int64_t* e, int32_t y, int32_t lo, int32_t hi,
                                        Vec4* position, float* varyings,
                                        const PositionLanes* lane_out) {
  const int64_t last = hi - lo + kLanes;
  bool small = true;  // every value fits 32 bits, which convert to float directly
  for (int i = 0; i < 3; ++i) {
    int64_t end = e[i] + last * walk.edges[i].step_x;
    if (e[i] <= -kExactEdge || e[i] >= kExactEdge || end <= -kExactEdge || end >= kExactEdge) {
      return false;
    }
    constexpr int64_t kSmall = int64_t{1} << 31;
    small = small && e[i] > -kSmall && e[i] < kSmall && end > -kSmall && end < kSmall;
  }
  interpolate_chunks(in, walk, e, y, lo, hi, position, varyings, lane_out, small);
  return true;
}

// A run of one half of a rectangle's row for interpolate_half_runs: the pixels lo .. hi of row
// y of half `half`, whose edge values at lo are e[0..2], the first at `at` in the lanes.
struct HalfRun {
  int64_t e[3];
  int32_t y, lo, hi;
  uint32_t at;
  int half;
};

// The positions of runs[0 .. count - 1] as lanes from lane_out on, each as interpolate_run
// gives them, in one call: the runs' halves have no smooth varyings, and every edge value of
// their pixels converts exactly through a double's mantissa (block_edges).
INTERPOLATE_CLONES void interpolate_half_runs(const Interpolation* const* in,
                                              const EdgeWalk* const* walks, const HalfRun* runs,
                                              uint32_t count, const PositionLanes& lane_out) {
  for (uint32_t r = 0; r < count; ++r) {
    const HalfRun& run = runs[r];
    const PositionLanes at = lane_out + run.at;
    interpolate_chunks(*in[run.half], *walks[run.half], run.e, run.y, run.lo, run.hi, nullptr,
                       nullptr, &at, false);
  }
}

// a's value in a's lanes, b's in the others (a macro: vectors cross no call in the clones).
// Broadcast as v - (+0), which is v for every v; v + (+0) would turn a -0 into +0.
#define PICK(x, y) (in_a ? (x)-FloatLanes{} : (y)-FloatLanes{})

// interpolate_run for a chunk of lanes of two triangles side by side, a's where in_a and b's in
// the others, whose edge values (each lane's own triangle's) are e[0..2], converted to floats:
// the smooth varyings of fragments base .. base + lanes - 1, and the lanes' depth and 1/w. Each
// lane takes its own triangle's constants, selected lane by lane, through the same expressions in
// the same order, so it gets the bits interpolate_run gives it (a factor of an affine triangle's
// inverse w is 1, which changes no product). Inlined into each clone that takes it. kPlain where
// both triangles are affine at depth 0 and there are no smooth varyings.
template <bool kPlain = false>
[[gnu::always_inline]] inline void pair_chunk(const Interpolation& a, const Interpolation& b,
                                              const SignedLanes& in_a, const FloatLanes* e,
                                              uint32_t base, uint32_t lanes, float* varyings,
                                              FloatLanes& z, FloatLanes& inv_w) {
  const Triangle &ta = *a.t, &tb = *b.t;
  const Interpolation& in = a;  // the smooth varyings and stride, the pipeline's
  const bool affine = kPlain || (a.affine && b.affine),
             zero_depth = kPlain || (a.zero_depth && b.zero_depth);
  const FloatLanes inv_area = PICK(a.inv_area, b.inv_area);
  const FloatLanes bw[3] = {e[0] * inv_area, e[1] * inv_area, e[2] * inv_area};
  FloatLanes w0 = bw[0], w1 = bw[1], w2 = bw[2];
  if (!affine) {
    w0 *= PICK(ta.v[0].inv_w, tb.v[0].inv_w);
    w1 *= PICK(ta.v[1].inv_w, tb.v[1].inv_w);
    w2 *= PICK(ta.v[2].inv_w, tb.v[2].inv_w);
  }
  inv_w = w0 + w1 + w2;
  z = FloatLanes{};
  if (!zero_depth) {
    z = bw[0] * PICK(ta.v[0].z, tb.v[0].z) + bw[1] * PICK(ta.v[1].z, tb.v[1].z) +
        bw[2] * PICK(ta.v[2].z, tb.v[2].z);
  }
  if (kPlain || in.smooth_count == 0) return;
  const FloatLanes norm = 1.0f / inv_w;
  w0 *= norm;
  w1 *= norm;
  w2 *= norm;
// Smooth varying `at` of the lanes, each from its own triangle's vertices.
#define VARYING(at)                                        \
  (w0 * PICK(ta.v[0].varyings[at], tb.v[0].varyings[at]) + \
   w1 * PICK(ta.v[1].varyings[at], tb.v[1].varyings[at]) + \
   w2 * PICK(ta.v[2].varyings[at], tb.v[2].varyings[at]))
  for (uint32_t j = 0; j < in.smooth_count; ++j) {
    const uint32_t k = in.smooth[j];
    float* out = varyings + size_t(base) * in.stride + k;
    if (j + 1 < in.smooth_count && in.smooth[j + 1] == k + 1) {
      // Two neighbours go out together, a pair per fragment, as interpolate_run has them.
      const FloatLanes va = VARYING(k), vb = VARYING(k + 1);
      store_pairs(out, in.stride, va, vb, lanes);
      ++j;
      continue;
    }
    const FloatLanes v = VARYING(k);
    for (uint32_t l = 0; l < lanes; ++l)
      out[size_t(l) * in.stride] = v[l];
  }
#undef VARYING
}
#undef PICK

// pair_chunk for the fragments lo .. hi of row y, lo .. split - 1 in a's and split .. hi in b's,
// whose edge values at lo are ea[0..2] and eb[0..2]: the halves of a rectangle's row in one
// pass. False, with nothing written, where an edge value does not fit 32 bits.
INTERPOLATE_CLONES bool interpolate_pair_run(const Interpolation& a, const Interpolation& b,
                                             const EdgeWalk& wa, const EdgeWalk& wb,
                                             const int64_t* ea, const int64_t* eb, int32_t y,
                                             int32_t lo, int32_t split, int32_t hi, Vec4* position,
                                             float* varyings, const PositionLanes* lane_out) {
  const int64_t last = hi - lo + kLanes;
  constexpr int64_t kSmall = int64_t{1} << 31;
  for (int i = 0; i < 3; ++i) {
    for (const auto& [e, walk] : {std::pair{ea[i], &wa}, std::pair{eb[i], &wb}}) {
      const int64_t end = e + last * walk->edges[i].step_x;
      if (e <= -kSmall || e >= kSmall || end <= -kSmall || end >= kSmall) return false;
    }
  }
  const uint32_t count = static_cast<uint32_t>(hi - lo + 1);
  constexpr SignedLanes kIota = {0, 1, 2, 3, 4, 5, 6, 7};
  constexpr IntLanes kNarrowIota = {0, 1, 2, 3, 4, 5, 6, 7};
  IntLanes narrow_a[3], narrow_b[3];
  uint32_t step_a[3], step_b[3];
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    const int64_t sa = wa.edges[i].step_x, sb = wb.edges[i].step_x;
    narrow_a[i] = static_cast<uint32_t>(ea[i]) + kNarrowIota * static_cast<uint32_t>(sa);
    narrow_b[i] = static_cast<uint32_t>(eb[i]) + kNarrowIota * static_cast<uint32_t>(sb);
    step_a[i] = static_cast<uint32_t>(sa * kLanes);
    step_b[i] = static_cast<uint32_t>(sb * kLanes);
  }
  const FloatLanes row_y = FloatLanes{} + (y + 0.5f);
  for (uint32_t base = 0; base < count; base += kLanes) {
    const SignedLanes x_at = lo + static_cast<int32_t>(base) + kIota;
    const SignedLanes in_a = x_at < split;
    FloatLanes e[3], z, inv_w;
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
      const IntLanes picked = in_a ? narrow_a[i] : narrow_b[i];
      e[i] = __builtin_convertvector(reinterpret_cast<const SignedLanes&>(picked), FloatLanes);
    }
    pair_chunk(a, b, in_a, e, base, std::min<uint32_t>(kLanes, count - base), varyings, z, inv_w);
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
      narrow_a[i] += step_a[i];
      narrow_b[i] += step_b[i];
    }
    const FloatLanes x = __builtin_convertvector(x_at, FloatLanes) + 0.5f;
    if (lane_out) {
      store_lanes(x, z, inv_w, *lane_out + base);
    } else {
      store_positions(x, row_y, z, inv_w, position + base);
    }
  }
  return true;
}

// How the edge values of walk's triangle at the pixels lo .. hi (from its x0 on) of `rows` rows
// from its current row on are interpolated: Narrow where every one fits 32 bits, Wide where they
// convert exactly through a double's mantissa, else None. Edge values are linear in x and y: the
// corners of the block hold the extremes.
enum class BlockEdges { None, Wide, Narrow };
BlockEdges block_edges(const EdgeWalk& walk, int32_t lo, int32_t hi, int32_t rows) {
  constexpr int64_t kSmall = int64_t{1} << 31;
  BlockEdges fits = BlockEdges::Narrow;
  for (const EdgeWalk::Edge& e : walk.edges) {
    const int64_t at = e.row + (lo - walk.x0) * e.step_x, across = (hi - lo) * e.step_x;
    const int64_t down = (rows - 1) * e.step_y;
    for (int64_t v : {at, at + across, at + down, at + down + across}) {
      if (v <= -kExactEdge || v >= kExactEdge) return BlockEdges::None;
      if (v <= -kSmall || v >= kSmall) fits = BlockEdges::Wide;
    }
  }
  return fits;
}

// Where the lanes of a block's first chunk fall in rows of a width (its index plus 1; the last
// entry holds for every wider one), and what a chunk adds to a lane's column and row.
struct LaneStart {
  std::array<int32_t, kLanes> column, row;
  int32_t more_columns, more_rows;
};
constexpr std::array<LaneStart, kLanes + 1> kLaneStarts = [] {
  std::array<LaneStart, kLanes + 1> out{};
  for (int32_t width = 1; width <= kLanes + 1; ++width) {
    LaneStart& start = out[size_t(width - 1)];
    int32_t column = 0, row = 0;
    for (size_t l = 0; l < kLanes; ++l) {
      start.column[l] = column;
      start.row[l] = row;
      if (++column == width) {
        column = 0;
        ++row;
      }
    }
    start.more_columns = column;
    start.more_rows = row;
  }
  return out;
}();

// A rectangle's rows y .. y + rows - 1 from row `from` of the walks on, each from lo to hi (a
// run of its range), one after another into position and varyings: a fragment is a's
// inside a's diagonal (wa's edge 0, by the rule of EdgeWalk::split_row) and b's elsewhere, as
// the rows one at a time have them (their positions as lanes where lane_out is given, row by
// row one after another). The fragments are taken kLanes at a time across the ends of
// rows, each lane's edge values stepped on exactly: in 32 bits with wrapping arithmetic where
// every fragment's fits, else in doubles, whose mantissa holds them (block_edges), each
// converted to the float nearest to it as interpolate_run converts it.
INTERPOLATE_CLONES void interpolate_rect_block(const Interpolation& a, const Interpolation& b,
                                               const EdgeWalk& wa, const EdgeWalk& wb, int32_t from,
                                               int32_t y, uint32_t rows, int32_t lo, int32_t hi,
                                               bool wide, Vec4* position, float* varyings,
                                               const PositionLanes* lane_out) {
  const auto width = static_cast<int32_t>(hi - lo + 1);
  const uint32_t count = rows * static_cast<uint32_t>(width);
  // Lane l's column and row: fragment l's, then kLanes on each chunk (fragment kLanes's
  // column and row).
  const LaneStart& lane_start = kLaneStarts[size_t(std::min(width, kLanes + 1) - 1)];
  SignedLanes column, row;
  std::memcpy(&column, lane_start.column.data(), sizeof column);
  std::memcpy(&row, lane_start.row.data(), sizeof row);
  const int32_t more_columns = lane_start.more_columns, more_rows = lane_start.more_rows;
  // Inside a's diagonal: at least 0 on a top-left edge, above 0 on another.
  const int32_t inside = wa.edges[0].bias == 0 ? 0 : 1;
  // Plain: both halves affine at depth 0 and no smooth varyings (pair_chunk). One pair: both
  // affine at depth 0 with two smooth varyings side by side, whose vertex values are held for
  // the block (the stores could reach the triangles) and each lane's picked as PICK picks it.
  const bool affine_at_zero = a.affine && b.affine && a.zero_depth && b.zero_depth;
  const bool plain = affine_at_zero && a.smooth_count == 0;
  const bool one_pair = affine_at_zero && a.smooth_count == 2 && a.smooth[1] == a.smooth[0] + 1;
  // Held apart from lane_out, which the stores could reach.
  const PositionLanes out = lane_out ? *lane_out : PositionLanes{};
  // Where the pair goes.
  const uint32_t pair_at = one_pair ? a.smooth[0] : 0, stride = a.stride;
  enum class Kind { General, Plain, Pair };
  const auto chunks = [&]<bool kWide, Kind kKind>() __attribute__((always_inline)) {
    // For one pair, per half its inverse area and vertex i's component c (at [i][c]), each
    // broadcast as v - (+0), as PICK has it (v + (+0) would turn a -0 into +0).
    [[maybe_unused]] FloatLanes pair_inv_area[2], pair_value[2][3][2];
    if constexpr (kKind == Kind::Pair) {
      for (int h = 0; h < 2; ++h) {
        const Interpolation& in = h == 0 ? a : b;
        pair_inv_area[h] = in.inv_area - FloatLanes{};
        for (int i = 0; i < 3; ++i) {
          for (int c = 0; c < 2; ++c)
            pair_value[h][i][c] = in.t->v[i].varyings[pair_at + c] - FloatLanes{};
        }
      }
    }
    using Lanes = std::conditional_t<kWide, DoubleLanes, IntLanes>;
    using Value = std::conditional_t<kWide, double, uint32_t>;
    // Each lane's edge value, what a chunk adds to it, and what it adds where the lane passes
    // the end of a row.
    Lanes ea[3], eb[3];
    Value step_a[3], step_b[3], wrap_a[3], wrap_b[3];
    Lanes columns, rows_down;
    if constexpr (kWide) {
      to_doubles(column, columns);
      to_doubles(row, rows_down);
    } else {
      columns = __builtin_convertvector(column, Lanes);
      rows_down = __builtin_convertvector(row, Lanes);
    }
    const auto start = [&](const EdgeWalk& walk, const EdgeWalk::Edge& e, Lanes& lanes, Value& step,
                           Value& wrap) {
      const int64_t at = e.row + int64_t{lo - walk.x0} * e.step_x + int64_t{from} * e.step_y;
      // Exact: in doubles every term and sum is an integer the mantissa holds; in 32 bits the
      // wrapping sums are the values modulo 2^32.
      const auto value = static_cast<Value>(at), across = static_cast<Value>(e.step_x),
                 down = static_cast<Value>(e.step_y);
      if constexpr (kWide) {
        lanes.low = value + columns.low * across + rows_down.low * down;
        lanes.high = value + columns.high * across + rows_down.high * down;
      } else {
        lanes = value + columns * across + rows_down * down;
      }
      const int64_t on = more_columns * e.step_x + more_rows * e.step_y;
      step = static_cast<Value>(on);
      wrap = static_cast<Value>(on + e.step_y - width * e.step_x);
    };
    for (int i = 0; i < 3; ++i) {
      start(wa, wa.edges[i], ea[i], step_a[i], wrap_a[i]);
      start(wb, wb.edges[i], eb[i], step_b[i], wrap_b[i]);
    }
    for (uint32_t base = 0; base < count; base += kLanes) {
      SignedLanes in_a;
      FloatLanes e[3], z, inv_w;
      if constexpr (kWide) {
        const WideMask wide_in_a = {ea[0].low >= static_cast<double>(inside),
                                    ea[0].high >= static_cast<double>(inside)};
        to_lane_mask(wide_in_a, in_a);
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i) {
          DoubleLanes picked;
          select(wide_in_a, ea[i], eb[i], picked);
          to_floats(picked, e[i]);
        }
      } else {
        in_a = reinterpret_cast<const SignedLanes&>(ea[0]) >= inside;
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i) {
          const IntLanes picked = in_a ? ea[i] : eb[i];
          e[i] = __builtin_convertvector(reinterpret_cast<const SignedLanes&>(picked), FloatLanes);
        }
      }
      if constexpr (kKind == Kind::Pair) {
        // pair_chunk's expressions in its order, with the held values.
        const FloatLanes inv_area = in_a ? pair_inv_area[0] : pair_inv_area[1];
        FloatLanes w0 = e[0] * inv_area, w1 = e[1] * inv_area, w2 = e[2] * inv_area;
        inv_w = w0 + w1 + w2;
        z = FloatLanes{};
        const FloatLanes norm = 1.0f / inv_w;
        w0 *= norm;
        w1 *= norm;
        w2 *= norm;
        FloatLanes pair[2];
#pragma GCC unroll 2
        for (int c = 0; c < 2; ++c) {
          pair[c] = w0 * (in_a ? pair_value[0][0][c] : pair_value[1][0][c]) +
                    w1 * (in_a ? pair_value[0][1][c] : pair_value[1][1][c]) +
                    w2 * (in_a ? pair_value[0][2][c] : pair_value[1][2][c]);
        }
        store_pairs(varyings + size_t(base) * stride + pair_at, stride, pair[0], pair[1],
                    std::min<uint32_t>(kLanes, count - base));
      } else {
        pair_chunk<kKind == Kind::Plain>(
            a, b, in_a, e, base, std::min<uint32_t>(kLanes, count - base), varyings, z, inv_w);
      }
      const FloatLanes x = __builtin_convertvector(lo + column, FloatLanes) + 0.5f;
      if (lane_out) {
        store_lanes(x, z, inv_w, out + base);
      } else {
        const FloatLanes fy = __builtin_convertvector(y + row, FloatLanes) + 0.5f;
        store_positions(x, fy, z, inv_w, position + base);
      }
      column += more_columns;
      row += more_rows;
      const SignedLanes wrapped = column >= width;
      column -= wrapped & width;
      row -= wrapped;
      // Each lane adds a chunk's step, or where it passes the end of a row the wrap.
      WideMask passes_wide;
      if constexpr (kWide) to_wide_mask(wrapped, passes_wide);
#pragma GCC unroll 3
      for (int i = 0; i < 3; ++i) {
        if constexpr (kWide) {
          const auto add = [&](DoubleLanes & lanes, double step, double wrap)
              __attribute__((always_inline)) {
            const DoubleQuad steps = DoubleQuad{} + step, wraps = DoubleQuad{} + wrap;
            lanes.low += passes_wide.low ? wraps : steps;
            lanes.high += passes_wide.high ? wraps : steps;
          };
          add(ea[i], step_a[i], wrap_a[i]);
          add(eb[i], step_b[i], wrap_b[i]);
        } else {
          const IntLanes passes = reinterpret_cast<const IntLanes&>(wrapped);
          ea[i] += passes ? wrap_a[i] - IntLanes{} : step_a[i] - IntLanes{};
          eb[i] += passes ? wrap_b[i] - IntLanes{} : step_b[i] - IntLanes{};
        }
      }
    }
  };
  if (wide && plain) {
    chunks.template operator()<true, Kind::Plain>();
  } else if (wide && one_pair) {
    chunks.template operator()<true, Kind::Pair>();
  } else if (wide) {
    chunks.template operator()<true, Kind::General>();
  } else if (plain) {
    chunks.template operator()<false, Kind::Plain>();
  } else if (one_pair) {
    chunks.template operator()<false, Kind::Pair>();
  } else {
    chunks.template operator()<false, Kind::General>();
  }
}

// The triangle whose flat varyings the last span call on this thread was given.
struct SpanContext {
  const DrawState* state = nullptr;
  const float* flat_key = nullptr;
  // The pass's number: flat keys of an earlier pass may point at other varyings now.
  uint64_t pass = 0;
};

// Triangles shaded together in a tile: one, or two in a row of the tile's list that share
// their draw, facing and flat varyings (the halves of a quad). Rows of the two are shaded
// row by row, the first's part of a row before the second's where they overlap; where their
// parts of a row only touch, the two make one run, each fragment interpolated by its own
// triangle. Every pixel still sees its fragments in list order, with the same inputs.
constexpr int kMaxParts = 2;
// A block of a rectangle's rows (at most a tile's) has a run of each half a row.
static_assert(std::tuple_size_v<decltype(SpanScratch::lane_runs)> >= size_t{kMaxParts} * kTileSize);

// One triangle of a group within the tile.
struct Part {
  // walked: the edges of t walked (EdgeWalk).
  Part(const Triangle& t, const Area& tile, int32_t index, const Interpolation& interpolation,
       int walked)
      : t(&t),
        x0(std::max(t.min_x, tile.x0)),
        x1(std::min(t.max_x, tile.x1)),
        y0(std::max(t.min_y, tile.y0)),
        y1(std::min(t.max_y, tile.y1)),
        index(index),
        walk(t, x0, y0, walked),
        interpolation(interpolation) {
    this->interpolation.t = &t;
    this->interpolation.inv_area = 1.0f / static_cast<float>(t.area);
    this->interpolation.affine =
        t.v[0].inv_w == 1.0f && t.v[1].inv_w == 1.0f && t.v[2].inv_w == 1.0f;
    // Weights are finite and at least 0 inside, and each times +0 is +0.
    this->interpolation.zero_depth = std::bit_cast<uint32_t>(t.v[0].z) == 0 &&
                                     std::bit_cast<uint32_t>(t.v[1].z) == 0 &&
                                     std::bit_cast<uint32_t>(t.v[2].z) == 0;
  }

  const Triangle* t;
  int32_t x0, x1, y0, y1;  // within the tile
  int32_t index;           // in the tile's list
  EdgeWalk walk;
  Interpolation interpolation;
  bool fills = false;  // claimed pixels are stored as solid_texel
  // Set where fills, for the targets not skipped.
  std::array<std::array<uint8_t, 16>, kMaxColorTargets> solid_texel;
  // The per-fragment stage's output carried from one fragment of the triangle to the next,
  // as a single output would be: what it leaves unwritten stays as the last fragment left it.
  // Zeroed by shade_group for a stage without a span entry only: no other reads it.
  union Carried {
    Carried() {}
    FragmentOutput output;
  } carried;
};

// Positions and smooth varyings of part p's fragments lo .. hi of row y into position (or lanes,
// where given) and varyings (fragment j at varyings + j * stride).
void interpolate(Part& p, int32_t y, int32_t lo, int32_t hi, Vec4* position, float* varyings,
                 bool general, const PositionLanes* lanes = nullptr) {
  const auto& edges = p.walk.edges;
  int64_t e0 = edges[0].row + (lo - p.x0) * edges[0].step_x;
  int64_t e1 = edges[1].row + (lo - p.x0) * edges[1].step_x;
  int64_t e2 = edges[2].row + (lo - p.x0) * edges[2].step_x;
  const int64_t at_lo[3] = {e0, e1, e2};
  if (!general &&
      interpolate_run(p.interpolation, p.walk, at_lo, y, lo, hi, position, varyings, lanes)) {
    return;
  }
  const Triangle& t = *p.t;
  const Interpolation& in = p.interpolation;
  for (int32_t x = lo; x <= hi; ++x) {
    float b0 = static_cast<float>(e0) * in.inv_area;
    float b1 = static_cast<float>(e1) * in.inv_area;
    float b2 = static_cast<float>(e2) * in.inv_area;
    float w0 = b0 * t.v[0].inv_w, w1 = b1 * t.v[1].inv_w, w2 = b2 * t.v[2].inv_w;
    float inv_w = w0 + w1 + w2;
    float* v = varyings + size_t(x - lo) * in.stride;
    if (in.smooth_count > 0) {
      float norm = 1.0f / inv_w;
      w0 *= norm;
      w1 *= norm;
      w2 *= norm;
      for (uint32_t j = 0; j < in.smooth_count; ++j) {
        uint32_t k = in.smooth[j];
        v[k] = w0 * t.v[0].varyings[k] + w1 * t.v[1].varyings[k] + w2 * t.v[2].varyings[k];
      }
    }
    const Vec4 at{x + 0.5f, y + 0.5f, b0 * t.v[0].z + b1 * t.v[1].z + b2 * t.v[2].z, inv_w};
    if (lanes) {
      lanes->x[x - lo] = at.x;
      lanes->z[x - lo] = at.z;
      lanes->w[x - lo] = at.w;
    } else {
      position[x - lo] = at;
    }
    e0 += edges[0].step_x;
    e1 += edges[1].step_x;
    e2 += edges[2].step_x;
  }
}

// Whether b may be shaded in a group after a: the same draw and facing, the same flat
// varyings.
bool pairs(const Triangle& a, const Triangle& b) {
  return a.state == b.state && a.front_facing == b.front_facing && a.flat_key == b.flat_key;
}

// Per tile pixel, the index of the last triangle of the tile's list that hides everything
// before it there (-1: none), and per tile row the largest of them. A row whose largest is -1
// holds nothing hidden and is not written: its pixels are not read.
struct Cover {
  std::array<int32_t, size_t{kTileSize} * kTileSize> index;
  std::array<int32_t, kTileSize> row_last;
  // Per tile row with a row_last of 0 or more, bit x set where index holds one.
  std::array<uint64_t, kTileSize> row_hidden;
  // The bin's first triangles, below which lies only the clear: the first, and the second where
  // it is the first's other half (first_in_bin).
  int32_t firsts = 0;
};

// How many of a bin's first triangles nothing of the pass lies below: a rectangle's halves
// cover separate pixels.
int32_t first_in_bin(const std::vector<const Triangle*>& bin) {
  if (bin.empty()) return 0;
  return bin.size() > 1 && bin[1]->rect == 2 && bin[0] == bin[1] - 1 ? 2 : 1;
}

// A tile row's mask with bits from .. to set (offsets in the row, at most 63).
[[gnu::always_inline]] inline uint64_t bit_range(int32_t from, int32_t to) {
  static_assert(kTileSize == 64);
  const uint64_t upto = to >= 63 ? ~uint64_t{0} : (uint64_t{2} << to) - 1;
  return upto & (~uint64_t{0} << from);
}

// Bit x set where row[x] > above, for the x of from .. to in a tile row of the cover whose
// marked pixels are `marked` (above is 0 or more: no other entry is above it); the rest are 0.
// Four entries at a time, from the group of four that holds the first marked one.
inline uint64_t above_in_row(const int32_t* row, uint64_t marked, int32_t from, int32_t to,
                             int32_t above) {
  marked &= bit_range(from, to);
  if (marked == 0) return 0;
  from = std::countr_zero(marked);
  to = 63 - std::countl_zero(marked);
  const __m128i limit = _mm_set1_epi32(above);
  uint64_t bits = 0;
  for (int32_t x = from & ~3; x <= to; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const auto lanes =
        static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(v, limit))));
    bits |= uint64_t{lanes} << x;
  }
  return bits & marked;
}

// f(first, last) for every run of set bits, lowest first, as offsets of bit 0.
template <typename F>
[[gnu::always_inline]] inline void for_each_run(uint64_t bits, F&& f) {
  while (bits != 0) {
    const int first = std::countr_zero(bits);
    const int end = first + std::countr_one(bits >> first);
    f(first, end - 1);
    bits = end >= 64 ? 0 : bits & (~uint64_t{0} << end);
  }
}

// How a group's fragments reach the fragment stage.
enum class StagePath {
  General,   // the port once per fragment, outputs kept whole: checks the loops made around it
  Span,      // the span entry, once per run
  SpanRows,  // the span entry, once for the runs of several rows (FragmentEntry::rows)
  Each,      // the port's loop over a run (FragmentRun::each)
  Lanes,     // the port's eight-lane loop over runs (FragmentRun::runs), positions as lanes
};

// A span entry takes every run of its stage; without one, a port's runs of flat varyings only
// into one target go to its eight-lane loop, the others to its loop over entries.
StagePath stage_path(const FragmentEntry& f, bool general, bool smooth, size_t target_count) {
  if (f.span) return !general && f.rows ? StagePath::SpanRows : StagePath::Span;
  if (general) return StagePath::General;
  if (!smooth && target_count == 1 && detail::kLanes8) return StagePath::Lanes;
  return StagePath::Each;
}

// Whether n halves (float16) from p hold a -0 or a NaN: eight at a time, the rest one by one.
bool negative_zero_or_nan(const std::byte* p, size_t n) {
  const __m128i sign = _mm_set1_epi16(int16_t(-0x8000)), magnitude = _mm_set1_epi16(0x7fff);
  const __m128i infinity = _mm_set1_epi16(0x7c00);
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * k));
    // The magnitude as a signed word is at most 0x7fff: a signed compare orders it.
    const __m128i bad = _mm_or_si128(_mm_cmpeq_epi16(h, sign),
                                     _mm_cmpgt_epi16(_mm_and_si128(h, magnitude), infinity));
    if (_mm_movemask_epi8(bad) != 0) return true;
  }
  for (; k < n; ++k) {
    uint16_t h;
    std::memcpy(&h, p + 2 * k, sizeof h);
    if (h == 0x8000u || (h & 0x7fffu) > 0x7c00u) return true;
  }
  return false;
}

// One group's shading in a tile (shade_group): its parts, its writes into the targets, where
// its fragments' inputs lie in the scratch and the runs gathered for the stage. A kind of row
// has its function; each ends in the stage's call for the path and the stores.
class GroupShading {
 public:
  // As shade_group takes them, of whose targets target_count are written.
  GroupShading(std::span<const Triangle* const> group, const Area& tile, size_t target_count,
               SpanScratch& scratch, const Cover* cover, int32_t index, SpanContext& context,
               bool general)
      : t(*group[0]),
        s(*t.state),
        p(*s.pipeline),
        tile(tile),
        scratch(scratch),
        cover(cover),
        index(index),
        context(context),
        general(general),
        n(p.vertex.varying_count),
        flat(p.vertex.flat_mask),
        target_count(target_count),
        constant(s.blend_constant),
        rect(group.size() == 2 && t.rect == 1 && group[1] == &t + 1) {
    static_assert(kMaxVaryings <= 64);
    for (uint64_t bits = ~flat & (n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1); bits != 0;
         bits &= bits - 1) {
      smooth[smooth_count++] = static_cast<uint8_t>(std::countr_zero(bits));
    }
    path = stage_path(*p.fragment, general, smooth_count > 0, target_count);
    spans = path == StagePath::Span || path == StagePath::SpanRows;
    gathers = path == StagePath::SpanRows;
    // A stage that takes several rows per span call reads the flat varyings once, apart from
    // the fragments'. Its fragments' varyings hold the smooth ones only, the first to the last
    // of them, side by side after the flat ones, where that is fewer than all. Otherwise
    // without smooth varyings every fragment reads the same ones: one row serves them all.
    const uint32_t smooth_width =
        smooth_count > 0 ? uint32_t{smooth[smooth_count - 1]} - smooth[0] + 1 : 0;
    packed = gathers && smooth_count > 0 && smooth_width < n;
    stride = packed ? smooth_width : smooth_count > 0 ? n : 0;
    static_assert(size_t{kRowsBatch} * (kMaxVaryings - 1) + kMaxVaryings <=
                  std::tuple_size_v<decltype(SpanScratch::varyings)>);
    rows_at = scratch.varyings.data();
    fragments = packed ? rows_at + n - smooth[0] : rows_at;
    lanes = path == StagePath::Lanes ? &lanes_at : nullptr;
    make_parts(group);
  }
  GroupShading(const GroupShading&) = delete;
  GroupShading& operator=(const GroupShading&) = delete;

  // The first target_count of targets, each with its store; on the general path every store
  // is a general one.
  void plan_writes(const std::vector<Target>& targets) {
    for (size_t i = 0; i < target_count; ++i) {
      new (&writes[i]) TargetWrite(plan_write(targets[i], p.targets[i]));
      if (general && writes[i].path != TargetWrite::Path::Skip) {
        writes[i].path = TargetWrite::Path::General;
      }
    }
    for (size_t i = 0; i < target_count; ++i)
      row_stores[i] = choose_row_store(writes[i]);
    // Transparent zeros change no texel of a store that passes them over; a span entry carries
    // nothing from one fragment to the next.
    position_only =
        !general && part_count == 2 && parts[0]->t->position_only && parts[1]->t->position_only;
    // Over a float target that holds no -0 and no NaN there, too (reach_row looks).
    reaches = !general && spans && t.reach_count > 0;
    reach_reads_below = false;
    for (size_t i = 0; reaches && i < target_count; ++i) {
      const TargetWrite& w = writes[i];
      const bool half = half_path(w);
      reaches =
          w.path == TargetWrite::Path::Skip ||
          ((w.path == TargetWrite::Path::Srgb8 || w.path == TargetWrite::Path::Unorm8 || half) &&
           w.blend == TargetWrite::Blend::Over);
      reach_reads_below = reach_reads_below || half;
    }
    // Each plane a * xc + b * yc + c >= 0 as a bound on the pixel centre's x that moves with
    // its y, or where a is 0 as a test of the row.
    for (uint8_t i = 0; reaches && i < t.reach_count; ++i) {
      const ReachPlane& plane = t.reach[i];
      ReachBound& bound = reach_bounds[i];
      bound.side = plane.a > 0 ? 1 : plane.a < 0 ? -1 : 0;
      if (bound.side == 0) {
        // A NaN claims nothing.
        bound.slope = plane.a == 0 ? double{plane.b} : 0;
        bound.offset = plane.a == 0 ? double{plane.c} : 0;
      } else {
        bound.slope = -double{plane.b} / plane.a;
        bound.offset = -double{plane.c} / plane.a;
      }
    }
  }

  // A solid claim is stored as its texel without running the stage, where that texel cannot
  // depend on what lies below; also into a float target cleared to zero where nothing of the
  // pass lies below it (mark_hidden marks the same pixels).
  void plan_fills() {
    bool hiding = !general, over_zero = !general && cover != nullptr;
    for (size_t i = 0; i < target_count; ++i) {
      if (writes[i].path == TargetWrite::Path::Skip || hides(writes[i])) continue;
      hiding = false;
      over_zero = over_zero && fills_over_zero(writes[i]);
    }
    for (int k = 0; k < part_count; ++k) {
      Part& part = *parts[k];
      part.fills = (hiding || (over_zero && part.index < cover->firsts)) && part.t->solid;
      for (size_t i = 0; part.fills && i < target_count; ++i) {
        // Below is zero: a store that hides it does not read it, the others blend over it.
        part.solid_texel[i] = {};
        if (writes[i].path != TargetWrite::Path::Skip)
          write_texel(writes[i], part.t->solid_colour, constant, part.solid_texel[i].data());
      }
    }
  }

  // The flat varyings into the scratch's rows and the fields of the group's spans.
  void lay_out_varyings() {
    // The first span call may continue the last one: the two triangles of a quad, or one
    // triangle again, share their flat varyings.
    continues = spans && context.state == &s && context.flat_key == t.flat_key;
    // Every run starts at gx0 or later and fits in the tile: rows 0 .. gx1 - gx0 hold the flat
    // varyings once; the smooth ones are written per fragment. The rows already there from the
    // triangle before are kept where its flat varyings are these (the two halves of a quad).
    const uint32_t rows = stride > 0 && !gathers ? static_cast<uint32_t>(gx1 - gx0 + 1) : 1;
    uint32_t kept_rows = 0;
    if (scratch.pass == context.pass && scratch.flat_key == t.flat_key &&
        scratch.flat_stride == n && scratch.flat_mask == flat) {
      kept_rows = scratch.flat_rows;
    }
    if (kept_rows == 0) {
      // The provoking vertex's flat varyings; the smooth ones 0 until written per fragment.
      std::copy_n(t.v[t.provoking].varyings, n, rows_at);
      for (uint32_t j = 0; j < smooth_count; ++j)
        rows_at[smooth[j]] = 0.0f;
      kept_rows = 1;
    }
    // Doubling copies: few calls for many short rows.
    for (uint32_t have = kept_rows; have < rows;) {
      const uint32_t more = std::min(have, rows - have);
      std::memcpy(rows_at + size_t(have) * n, rows_at, size_t(more) * n * sizeof(float));
      have += more;
    }
    // Packed fragments' varyings take the rows after the first.
    scratch.flat_rows = packed ? 1 : std::max(rows, kept_rows);
    scratch.flat_stride = n;
    scratch.flat_mask = flat;
    scratch.flat_key = t.flat_key;
    scratch.pass = context.pass;

    // The spans of the group's calls are kept in the scratch: the fields of the whole group
    // are set once and those no group sets keep their defaults (spans made for each call or
    // group would be cleared for each).
    FragmentSpan& given = scratch.given;
    given.position = scratch.position.data();
    given.varyings = fragments;
    given.flat = rows_at;
    for (FragmentSpan* span : {&given, &scratch.each}) {
      span->stride = stride;
      span->varying_count = n;
      span->front_facing = t.front_facing;
    }
  }

  // Rows of a rectangle whose halves share its range may go as whole runs: into a span stage
  // that takes several rows, or into a per-fragment port's eight-lane loop.
  void plan_rect_rows() {
    const bool one_range = rect && part_count == 2 && parts[0]->x0 == parts[1]->x0 &&
                           parts[0]->x1 == parts[1]->x1 && parts[0]->y0 == gy0 &&
                           parts[1]->y0 == gy0 && parts[0]->y1 == gy1 && parts[1]->y1 == gy1;
    whole_runs = gathers && one_range;
    lane_runs = lanes && one_range;
    for (int k = 0; (whole_runs || lane_runs) && k < part_count; ++k) {
      const Part& part = *parts[k];
      for (uint8_t i = 0; part.fills && i < part.t->opaque_count; ++i) {
        const PixelRect& r = part.t->opaque[i];
        if (r.x0 <= part.x1 && r.x1 >= part.x0) claimed_rows[claimed_count++] = {r.y0, r.y1};
      }
    }
    one_texel = (whole_runs || lane_runs) && parts[0]->fills && parts[1]->fills;
    for (size_t k = 0; one_texel && k < target_count; ++k) {
      one_texel = writes[k].path == TargetWrite::Path::Skip ||
                  std::memcmp(parts[0]->solid_texel[k].data(), parts[1]->solid_texel[k].data(),
                              writes[k].target->texel_size) == 0;
    }
    row_edges = !whole_runs && !lane_runs
                    ? BlockEdges::None
                    : std::min(block_edges(parts[0]->walk, gx0, gx1, gy1 - gy0 + 1),
                               block_edges(parts[1]->walk, gx0, gx1, gy1 - gy0 + 1));
  }

  // Rows of a rectangle.

  // Whether a rectangle's row is one run of both halves from x0 to x1: no pixel of its range
  // under a later triangle of the cover, no claim of a filling half in it.
  bool whole(int32_t row) {
    if (reaches) {
      const auto [lo, hi] = reach_row(row);
      if (lo > gx0 || hi < gx1) return false;
    }
    if (hidden_in(row)) return false;
    for (int i = 0; i < claimed_count; ++i) {
      if (row >= claimed_rows[i].first && row <= claimed_rows[i].second) return false;
    }
    return true;
  }

  // The last of a rectangle's whole rows from y on, and how their edge values convert.
  std::pair<int32_t, BlockEdges> whole_block(int32_t y) {
    int32_t last = y;
    while (last < gy1 && whole(last + 1))
      ++last;
    const int32_t rows = last - y + 1;
    // Narrow for the whole rectangle is narrow for any of its rows.
    const BlockEdges fits =
        row_edges == BlockEdges::Narrow
            ? row_edges
            : std::min(block_edges(parts[0]->walk, parts[0]->x0, parts[0]->x1, rows),
                       block_edges(parts[1]->walk, parts[1]->x0, parts[1]->x1, rows));
    return {last, fits};
  }

  // A rectangle's rows first .. last, each one whole run (`whole`) whose edge values convert
  // exactly (in doubles where wide: block_edges), gathered for a span stage that takes several
  // rows as the rows one at a time gather them, and its walks stepped on past them.
  void gather_rect_rows(int32_t first, int32_t last, bool wide) {
    const int32_t lo = parts[0]->x0, hi = parts[0]->x1;
    const auto width = static_cast<uint32_t>(hi - lo + 1);
    for (int32_t y = first; y <= last;) {
      const uint32_t fit =
          std::min({static_cast<uint32_t>(last - y + 1), (kRowsBatch - gathered_count) / width,
                    static_cast<uint32_t>(gathered.size() - gathered_runs)});
      if (fit == 0) {
        flush();
        continue;
      }
      if (position_only) {
        // The pixel centres as interpolate_rect_block gives them.
        Vec4* at = scratch.position.data() + gathered_count;
        for (uint32_t r = 0; r < fit; ++r) {
          const float row_y = static_cast<float>(y + static_cast<int32_t>(r)) + 0.5f;
          for (int32_t x = lo; x <= hi; ++x)
            *at++ = {static_cast<float>(x) + 0.5f, row_y, 0.0f, 1.0f};
        }
      } else {
        interpolate_rect_block(parts[0]->interpolation, parts[1]->interpolation, parts[0]->walk,
                               parts[1]->walk, y - first, y, fit, lo, hi, wide,
                               scratch.position.data() + gathered_count,
                               fragments + size_t(gathered_count) * stride, nullptr);
      }
      for (uint32_t r = 0; r < fit; ++r)
        gathered[gathered_runs++] = {y + static_cast<int32_t>(r), lo, width,
                                     gathered_count + r * width};
      gathered_count += fit * width;
      y += static_cast<int32_t>(fit);
    }
    parts[0]->walk.next_rect_row(diagonal, last - first + 1);
    parts[1]->walk.next_rect_row(false, last - first + 1);
  }

  // A rectangle's rows into a per-fragment port's eight-lane loop, each one whole run whose edge
  // values convert exactly (first .. last, in doubles where wide): their positions interpolated
  // as lanes a block of rows at a time (where wide, a row at a time), the block's runs shaded in
  // one call, row by row each half's pixels, the left one's first, then its rows stored, as the
  // rows one at a time have them.
  void shade_lane_rows(int32_t first, int32_t last, bool wide) {
    const int32_t lo = parts[0]->x0, hi = parts[0]->x1;
    const auto width = static_cast<uint32_t>(hi - lo + 1);
    start_diagonal();
    FragmentSpan lane_span;
    lane_span.varyings = rows_at;
    lane_span.varying_count = n;
    lane_span.front_facing = t.front_facing;
    lane_span.x = lanes->x;
    lane_span.z = lanes->z;
    lane_span.w = lanes->w;
    LaneRun* const runs = scratch.lane_runs.data();
    // Wide edge values each half of a row on its own, all the block's in one call: doubles of
    // both halves' edges in every lane cost more.
    std::array<HalfRun, std::tuple_size_v<decltype(SpanScratch::lane_runs)>> half_runs;
    const Interpolation* const in[kMaxParts] = {&parts[0]->interpolation, &parts[1]->interpolation};
    const EdgeWalk* const walks[kMaxParts] = {&parts[0]->walk, &parts[1]->walk};
    for (int32_t y = first; y <= last;) {
      const uint32_t fit = std::min(static_cast<uint32_t>(last - y + 1), kRowsBatch / width);
      if (!wide) {
        interpolate_rect_block(parts[0]->interpolation, parts[1]->interpolation, parts[0]->walk,
                               parts[1]->walk, 0, y, fit, lo, hi, false, nullptr, rows_at, lanes);
      }
      // Each half's edge values at the block's first row and what a row and a column add; only
      // the diagonal, which split_row reads, is stepped row by row, the other edges by the block.
      int64_t top[kMaxParts][3], down[kMaxParts][3], across[kMaxParts][3];
      for (int k = 0; k < kMaxParts; ++k) {
        for (int i = 0; i < 3; ++i) {
          const EdgeWalk::Edge& e = parts[k]->walk.edges[i];
          top[k][i] = e.row;
          down[k][i] = e.step_y;
          across[k][i] = e.step_x;
        }
      }
      uint32_t run_count = 0;
      // Pixels a .. b of half `half` in row r of the block, where there are any.
      const auto add_run = [&](int half, int32_t a, int32_t b, uint32_t r)
          __attribute__((always_inline)) {
        if (a > b) return;
        const int32_t row = y + static_cast<int32_t>(r);
        const auto at = static_cast<uint32_t>(a - lo) + r * width;
        if (wide) {
          HalfRun& h = half_runs[run_count];
          for (int i = 0; i < 3; ++i) {
            h.e[i] = top[half][i] + int64_t{r} * down[half][i] + int64_t{a - lo} * across[half][i];
          }
          h.y = row;
          h.lo = a;
          h.hi = b;
          h.at = at;
          h.half = half;
        }
        runs[run_count++] = {at, static_cast<uint32_t>(b - a + 1), static_cast<float>(row) + 0.5f,
                             &parts[half]->carried.output};
      };
      EdgeWalk& split = parts[0]->walk;
      for (uint32_t r = 0; r < fit; ++r) {
        std::pair<int32_t, int32_t> inside, outside;
        split.split_row(lo, hi, inside, outside);
        // Row by row each half's pixels, the left one's first.
        if (outside.second < inside.first) {
          add_run(1, outside.first, outside.second, r);
          add_run(0, inside.first, inside.second, r);
        } else {
          add_run(0, inside.first, inside.second, r);
          add_run(1, outside.first, outside.second, r);
        }
        split.edges[0].step();
      }
      split.edges[1].row += int64_t{fit} * down[0][1];
      split.edges[2].row += int64_t{fit} * down[0][2];
      parts[1]->walk.next_rect_row(false, fit);
      if (wide) interpolate_half_runs(in, walks, half_runs.data(), run_count, *lanes);
      p.fragment->run.runs(s.bindings, lane_span, {runs, run_count}, scratch.colours.data(),
                           scratch.keep.data());
      for (uint32_t r = 0; r < fit; ++r, ++y)
        store(y, lo, width, r * width);
    }
  }

  // Whether a rectangle's row is filled whole: a claim of each half holds it from x0 to x1, and
  // nothing later hides a pixel of it. Each pixel is then stored as its half's texel.
  bool filled(int32_t row) {
    if (!one_texel) return false;
    for (const Part* part : parts) {
      bool holds = false;
      for (uint8_t i = 0; !holds && i < part->t->opaque_count; ++i) {
        const PixelRect& r = part->t->opaque[i];
        holds = row >= r.y0 && row <= r.y1 && r.x0 <= gx0 && r.x1 >= gx1;
      }
      if (!holds) return false;
    }
    return !hidden_in(row);
  }

  // Row y, filled, with the rows after it that are filled too (none of them is one whole run),
  // stored as the halves' one texel; the last of them.
  int32_t fill_rows(int32_t y) {
    int32_t last = y;
    while (last < gy1 && filled(last + 1))
      ++last;
    for (size_t k = 0; k < target_count; ++k) {
      const TargetWrite& w = writes[k];
      if (w.path == TargetWrite::Path::Skip) continue;
      const Target& tg = *w.target;
      for (int32_t row = y; row <= last; ++row)
        fill_texels(tg.at(gx0, row), parts[0]->solid_texel[k].data(), tg.texel_size, gx1 - gx0 + 1);
    }
    parts[0]->walk.next_rect_row(diagonal, last - y + 1);
    parts[1]->walk.next_rect_row(false, last - y + 1);
    return last;
  }

  // Row y of a rectangle for a span stage that takes several rows, where it is not one whole
  // run: the pixels of each half that nothing later hides, those a filling half claims stored
  // as its texel and the rest gathered run by run (as visible, fill_or_run and add_segment take
  // them), a run across the diagonal interpolated in one block of one row where its edge values
  // fit 32 bits.
  void gather_rect_row(int32_t y) {
    const int32_t lo = parts[0]->x0, hi = parts[0]->x1;
    start_diagonal();
    std::array<std::pair<int32_t, int32_t>, kMaxParts> span;
    parts[0]->walk.split_row(lo, hi, span[0], span[1]);
    const size_t at_row = size_t(y - tile.y0);
    uint64_t shaded = 0;
    for (int k = 0; k < kMaxParts; ++k) {
      const Part& part = *parts[k];
      if (span[k].first > span[k].second) continue;
      const int32_t from = span[k].first - tile.x0, to = span[k].second - tile.x0;
      uint64_t shown = bit_range(from, to);
      if (cover && cover->row_last[at_row] > part.index) {
        shown &= ~above_in_row(cover->index.data() + at_row * kTileSize, cover->row_hidden[at_row],
                               from, to, part.index);
      }
      for (uint8_t i = 0; part.fills && i < part.t->opaque_count; ++i) {
        const PixelRect& r = part.t->opaque[i];
        const int32_t a = std::max(r.x0, span[k].first), b = std::min(r.x1, span[k].second);
        if (y < r.y0 || y > r.y1 || a > b) continue;
        const uint64_t claimed = shown & bit_range(a - tile.x0, b - tile.x0);
        for_each_run(claimed, [&](int first, int last) {
          fill_claimed(part, y, tile.x0 + first, tile.x0 + last);
        });
        shown &= ~claimed;
      }
      shaded |= shown;
    }
    if (reaches) {
      const auto [from, to] = reach_row(y);
      shaded &= from <= to ? bit_range(from - tile.x0, to - tile.x0) : 0;
    }
    for_each_run(shaded, [&](int first, int last) {
      const auto count = static_cast<uint32_t>(last - first + 1);
      if (gathered_runs == gathered.size() || gathered_count + count > kRowsBatch) flush();
      const int32_t run_lo = tile.x0 + first, run_hi = tile.x0 + last;
      Vec4* const position = scratch.position.data() + gathered_count;
      float* const varyings_at = fragments + size_t(gathered_count) * stride;
      const auto meets = [&](int k) {
        return std::max(run_lo, span[k].first) <= std::min(run_hi, span[k].second);
      };
      const bool across = meets(0) && meets(1);
      if (across && row_edges == BlockEdges::Narrow) {
        interpolate_rect_block(parts[0]->interpolation, parts[1]->interpolation, parts[0]->walk,
                               parts[1]->walk, 0, y, 1, run_lo, run_hi, false, position,
                               varyings_at, nullptr);
      } else {
        // Each half's pixels of the run on their own, as the rows one at a time have them.
        for (int k = 0; k < kMaxParts; ++k) {
          const int32_t a = std::max(run_lo, span[k].first), b = std::min(run_hi, span[k].second);
          if (meets(k)) {
            interpolate(*parts[k], y, a, b, position + (a - run_lo),
                        varyings_at + size_t(a - run_lo) * stride, false);
          }
        }
      }
      gathered[gathered_runs++] = {y, tile.x0 + first, count, gathered_count};
      gathered_count += count;
    });
    parts[0]->walk.next_rect_row(true);
    parts[1]->walk.next_rect_row(false);
  }

  // Any row.

  // Row y: each part's pixels of it (a rectangle's split at its diagonal), the visible ones
  // shaded run by run, and the walks stepped on.
  void shade_row(int32_t y) {
    std::array<std::pair<int32_t, int32_t>, kMaxParts> span;
    if (rect) start_diagonal();
    if (rect) parts[0]->walk.split_row(parts[0]->x0, parts[0]->x1, span[0], span[1]);
    for (int k = 0; k < part_count && !rect; ++k) {
      Part& part = *parts[k];
      span[k] = {part.x0, part.x1};
      if (y < part.y0 || y > part.y1) {
        span[k] = {0, -1};
        continue;
      }
      part.walk.row_span(span[k].first, span[k].second);
    }
    row_y = y;
    // In list order, or the left part first where the two are apart, so that touching runs
    // join (apart, their pixels may go in any order).
    const bool swap = part_count == 2 && span[1].second < span[0].first;
    for (int k = 0; k < part_count; ++k) {
      const int at = swap ? 1 - k : k;
      if (span[at].first <= span[at].second)
        visible(*parts[at], y, span[at].first, span[at].second);
    }
    shade_run();
    if (rect) {
      parts[0]->walk.next_rect_row(true);
      parts[1]->walk.next_rect_row(false);
    }
    for (int k = 0; k < part_count && !rect; ++k) {
      if (y >= parts[k]->y0 && y <= parts[k]->y1) parts[k]->walk.next_row();
    }
  }

  // The stage's calls and the stores.

  // Runs of one span call while they fit; their stores follow the call (pixels of different
  // rows or apart, each stored in the order of its fragments).
  void flush() {
    if (gathered_runs == 0) return;
    call_span(gathered_count, gathered_runs);
    for (uint32_t r = 0; r < gathered_runs; ++r) {
      const Gathered& g = gathered[r];
      store(g.y, g.lo, g.count, g.at);
    }
    gathered_runs = 0;
    gathered_count = 0;
  }

  int part_count = 0;
  // The rows and columns of the tile the parts meet.
  int32_t gx0, gx1, gy0, gy1;
  // The rows of a rectangle go as whole runs where they may (plan_rect_rows): gathered for a
  // span stage that takes several rows, or into a per-fragment port's eight-lane loop.
  bool whole_runs = false, lane_runs = false;

 private:
  // One run of a row: up to one segment of each part, side by side from lo on.
  struct Segment {
    int32_t lo, hi;
    Part* part;
  };
  // count fragments of row y from lo on, the first at `at` in the scratch, gathered for one
  // span call (where the stage takes several rows).
  struct Gathered {
    int32_t y, lo;
    uint32_t count, at;
  };
  // Room for the parts, each made where its triangle meets the tile (nothing is set before).
  union Slot {
    Slot() {}
    Part part;
  };
  // Only the first target_count are made and read.
  union Writes {
    Writes() {}
    std::array<TargetWrite, kMaxColorTargets> at;
  };

  // A part for each triangle of the group that meets the tile. The two halves of a rectangle:
  // their rows are split at the first one's diagonal, the only edge walked (they have one
  // range, so both lie in the tile).
  void make_parts(std::span<const Triangle* const> group) {
    gx0 = tile.x1 + 1;
    gx1 = tile.x0 - 1;
    gy0 = tile.y1 + 1;
    gy1 = tile.y0 - 1;
    const Interpolation shared{nullptr, 0, false, false, smooth, smooth_count, stride};
    for (size_t k = 0; k < group.size(); ++k) {
      const Triangle& g = *group[k];
      if (std::max(g.min_x, tile.x0) > std::min(g.max_x, tile.x1) ||
          std::max(g.min_y, tile.y0) > std::min(g.max_y, tile.y1)) {
        continue;
      }
      // A rectangle's diagonal is solved once a row is taken on its own.
      const int walked = !rect ? 3 : 0;
      Part& part = *new (&storage[part_count++].part)
                       Part(g, tile, index + static_cast<int32_t>(k), shared, walked);
      gx0 = std::min(gx0, part.x0);
      gx1 = std::max(gx1, part.x1);
      gy0 = std::min(gy0, part.y0);
      gy1 = std::max(gy1, part.y1);
    }
    for (int k = 0; k < part_count; ++k) {
      parts[k] = &storage[k].part;
      if (!spans) new (&parts[k]->carried.output) FragmentOutput{};
    }
  }

  // Whether a pixel of the range in a row of a rectangle is under a later triangle of the
  // cover. A triangle of the cover marks its own pixels only: index's are index's or a later
  // one's, index + 1's its own or a later one's, so a pixel is hidden where its number is above
  // index + 1. The last row asked about is kept: a row that ends a block of whole rows is asked
  // again.
  bool hidden_in(int32_t row) {
    if (row == asked_row) return asked_hidden;
    const size_t at_row = size_t(row - tile.y0);
    asked_row = row;
    asked_hidden = cover && cover->row_last[at_row] > index + 1 &&
                   above_in_row(cover->index.data() + at_row * kTileSize, cover->row_hidden[at_row],
                                gx0 - tile.x0, gx1 - tile.x0, index + 1) != 0;
    return asked_hidden;
  }

  // The pixels gx0 .. gx1 of row y inside every plane of the stage's reach, and up to one more
  // on each side: the bound on the pixel centre, taken down (or up) to a whole pixel in doubles,
  // whose rounding moves it far less (lo > hi: none). The last row asked about is kept.
  std::pair<int32_t, int32_t> reach_row(int32_t y) {
    if (y == reach_y) return reach_range;
    double lo = gx0, hi = gx1;
    const double yc = y + 0.5;
    for (uint8_t i = 0; i < t.reach_count; ++i) {
      const ReachBound& bound = reach_bounds[i];
      // The pixel centre xc = x + 0.5 at least (side 1) or at most (side -1) this.
      const double at = bound.slope * yc + bound.offset;
      if (bound.side > 0) {
        lo = std::max(lo, std::floor(at - 0.5));
      } else if (bound.side < 0) {
        hi = std::min(hi, std::ceil(at - 0.5));
      } else if (at < -1e-9 * (std::fabs(bound.slope * yc) + std::fabs(bound.offset))) {
        hi = lo - 1;
      }
    }
    reach_y = y;
    const auto x0 = static_cast<double>(gx0), x1 = static_cast<double>(gx1);
    reach_range = {static_cast<int32_t>(std::clamp(lo, x0, x1 + 1)),
                   static_cast<int32_t>(std::clamp(hi, x0 - 1, x1))};
    if (reach_reads_below && !zeros_leave_below(y, reach_range.first, reach_range.second))
      reach_range = {gx0, gx1};
    return reach_range;
  }

  // Whether the premultiplied-over store of a transparent zero leaves every float target's
  // texels of row y outside lo .. hi (within gx0 .. gx1) as they are: t + 0 is t but for a -0,
  // which +0 turns into +0, and a NaN, whose store may change its bits.
  bool zeros_leave_below(int32_t y, int32_t lo, int32_t hi) const {
    const auto clean = [](const TargetWrite& w, int32_t y, int32_t a, int32_t b) {
      if (a > b) return true;
      const size_t n = size_t(b - a + 1) * (w.path == TargetWrite::Path::Half4 ? 4 : 1);
      return !negative_zero_or_nan(w.target->at(a, y), n);
    };
    for (size_t i = 0; i < target_count; ++i) {
      const TargetWrite& w = writes[i];
      if (!half_path(w)) continue;
      if (lo > hi) {
        if (!clean(w, y, gx0, gx1)) return false;
      } else if (!clean(w, y, gx0, lo - 1) || !clean(w, y, hi + 1, gx1)) {
        return false;
      }
    }
    return true;
  }

  // Whether the rectangle's diagonal is solved (EdgeWalk::Edge::start) and stepped for its rows.
  void start_diagonal() {
    if (diagonal) return;
    parts[0]->walk.edges[0].start();
    diagonal = true;
  }

  // The visible pixels of part in lo .. hi: fragments under a later opaque triangle are not
  // run, the ones between them are.
  void visible(Part& part, int32_t y, int32_t lo, int32_t hi) {
    // Rows that nothing later hides need no look at their pixels.
    if (!cover || cover->row_last[size_t(y - tile.y0)] <= part.index) {
      fill_or_run(part, y, lo, hi);
      return;
    }
    const int32_t* row = cover->index.data() + size_t(y - tile.y0) * kTileSize;
    const int32_t from = lo - tile.x0, to = hi - tile.x0;
    const uint64_t shown =
        ~above_in_row(row, cover->row_hidden[size_t(y - tile.y0)], from, to, part.index) &
        bit_range(from, to);
    for_each_run(
        shown, [&](int first, int last) { fill_or_run(part, y, tile.x0 + first, tile.x0 + last); });
  }

  // Pixels lo .. hi of part with the claimed ones filled and the others shaded.
  void fill_or_run(Part& part, int32_t y, int32_t lo, int32_t hi) {
    if (!part.fills) {
      add_segment(part, lo, hi);
      return;
    }
    const Triangle& pt = *part.t;
    std::array<std::pair<int32_t, int32_t>, kMaxOpaqueRects> claimed;
    int m = 0;
    for (uint8_t i = 0; i < pt.opaque_count; ++i) {
      const PixelRect& r = pt.opaque[i];
      int32_t a = std::max(r.x0, lo), b = std::min(r.x1, hi);
      if (y >= r.y0 && y <= r.y1 && a <= b) claimed[m++] = {a, b};
    }
    static_assert(kMaxOpaqueRects == 2);
    if (m == 2 && claimed[1] < claimed[0]) std::swap(claimed[0], claimed[1]);
    int32_t x = lo;
    for (int i = 0; i < m; ++i) {
      auto [a, b] = claimed[i];
      if (b < x) continue;  // within the one before
      a = std::max(a, x);
      if (x < a) add_segment(part, x, a - 1);
      fill_claimed(part, y, a, b);
      x = b + 1;
    }
    if (x <= hi) add_segment(part, x, hi);
  }

  // Pixels a .. b of row y that part claims, stored as its solid texel in every target: pixels
  // of neither the run being gathered nor another part's, so stored at once.
  void fill_claimed(const Part& part, int32_t y, int32_t a, int32_t b) {
    for (size_t k = 0; k < target_count; ++k) {
      const TargetWrite& w = writes[k];
      if (w.path == TargetWrite::Path::Skip) continue;
      const Target& tg = *w.target;
      fill_texels(tg.at(a, y), part.solid_texel[k].data(), tg.texel_size, b - a + 1);
    }
  }

  // Pixels lo .. hi of part to shade: added to the run when they continue it from the other
  // part, else the run so far is shaded first.
  void add_segment(Part& part, int32_t lo, int32_t hi) {
    if (reaches) {
      const auto [from, to] = reach_row(row_y);
      lo = std::max(lo, from);
      hi = std::min(hi, to);
      if (lo > hi) return;
    }
    if (segment_count > 0) {
      const Segment& last = segments[segment_count - 1];
      if (last.part == &part || last.hi + 1 != lo || segment_count == kMaxParts) shade_run();
    }
    segments[segment_count++] = {lo, hi, &part};
  }

  // The run of row row_y's segments: interpolated, then gathered for a span stage that takes
  // several rows, or shaded on the stage's path and stored.
  void shade_run() {
    if (segment_count == 0) return;
    const int32_t y = row_y;
    const int32_t lo = segments[0].lo, hi = segments[segment_count - 1].hi;
    const uint32_t count = static_cast<uint32_t>(hi - lo + 1);
    if (gathers && (gathered_runs == gathered.size() || gathered_count + count > kRowsBatch)) {
      flush();
    }
    // Where this run's fragments go in the scratch.
    const uint32_t base = gathers ? gathered_count : 0;
    Vec4* const position = scratch.position.data() + base;
    float* const varyings_at = fragments + size_t(base) * stride;
    // A rectangle's row in one pass where both halves have a part of it.
    const bool pair = rect && !general && segment_count == 2 &&
                      interpolate_pair(segments, y, position, varyings_at);
    for (int k = 0; k < segment_count && !pair; ++k) {
      const Segment& g = segments[k];
      const uint32_t at = static_cast<uint32_t>(g.lo - lo);
      const PositionLanes lanes_here = lanes ? *lanes + at : PositionLanes{};
      interpolate(*g.part, y, g.lo, g.hi, position + at, varyings_at + size_t(at) * stride, general,
                  lanes ? &lanes_here : nullptr);
    }
    if (gathers) {
      gathered[gathered_runs++] = {y, lo, count, base};
      gathered_count += count;
      segment_count = 0;
      return;
    }
    if (spans) {
      call_span(count, 1);
    } else {
      for (int k = 0; k < segment_count; ++k) {
        const Segment& g = segments[k];
        const uint32_t at = static_cast<uint32_t>(g.lo - lo);
        if (general) {
          run_general(*g.part, at, static_cast<uint32_t>(g.hi - lo));
          continue;
        }
        const PositionLanes here = lanes ? *lanes + at : PositionLanes{};
        run_each(*g.part, y, at, static_cast<uint32_t>(g.hi - g.lo + 1), lanes ? &here : nullptr);
      }
    }
    segment_count = 0;
    store(y, lo, count, 0);
  }

  // The two segments of row y, side by side, interpolated in one pass from the first's lo on.
  bool interpolate_pair(const std::array<Segment, kMaxParts>& g, int32_t y, Vec4* position,
                        float* varyings_at) {
    const int32_t lo = g[0].lo;
    int64_t at_lo[2][3];
    for (int k = 0; k < 2; ++k) {
      const Part& part = *g[k].part;
      for (int i = 0; i < 3; ++i)
        at_lo[k][i] = part.walk.edges[i].row + (lo - part.x0) * part.walk.edges[i].step_x;
    }
    return interpolate_pair_run(g[0].part->interpolation, g[1].part->interpolation, g[0].part->walk,
                                g[1].part->walk, at_lo[0], at_lo[1], y, lo, g[1].lo, g[1].hi,
                                position, varyings_at, lanes);
  }

  // The span call for the fragments 0 .. count - 1 of the scratch on `rows` rows.
  void call_span(uint32_t count, uint32_t rows) {
    FragmentSpan& given = scratch.given;
    given.count = count;
    given.continues = continues;
    given.rows = rows;
    p.fragment->span(s.bindings, given, scratch.out.data(), scratch.keep.data());
    continues = true;
    context.state = &s;
    context.flat_key = t.flat_key;
  }

  // The port's loop over count fragments of row y, the first at `at` in the scratch (their
  // positions from `from` on where they are lanes), shaded into part's carried output.
  void run_each(Part& part, int32_t y, uint32_t at, uint32_t count, const PositionLanes* from) {
    FragmentSpan& span = scratch.each;
    span.count = count;
    span.position = from ? nullptr : scratch.position.data() + at;
    span.varyings = fragments + size_t(at) * stride;
    span.x = from ? from->x : nullptr;
    span.z = from ? from->z : nullptr;
    span.w = from ? from->w : nullptr;
    span.y = from ? static_cast<float>(y) + 0.5f : 0.0f;
    p.fragment->run.each(s.bindings, span, part.carried.output,
                         scratch.colours.data() + size_t(at) * target_count,
                         scratch.keep.data() + at, target_count);
  }

  // The port once for each of the fragments first .. last of the scratch, into part's carried
  // output, each one's kept whole: this checks the loop made around the port.
  void run_general(Part& part, uint32_t first, uint32_t last) {
    FragmentOutput& carried = part.carried.output;
    FragmentInput in;
    in.front_facing = t.front_facing;
    for (uint32_t j = first; j <= last; ++j) {
      in.position = scratch.position[j];
      in.varyings = fragments + size_t(j) * stride;
      scratch.keep[j] = p.fragment->run(s.bindings, in, carried);
      for (size_t i = 0; i < target_count; ++i)
        scratch.out[j].color[i] = carried.color[i];
    }
  }

  // The outputs of count fragments of row y from lo on, the first at `at`, blended and stored
  // into the targets.
  [[gnu::always_inline]] void store(int32_t y, int32_t lo, uint32_t count, uint32_t at) {
    for (size_t i = 0; i < target_count; ++i) {
      const TargetWrite& w = writes[i];
      auto* texel = reinterpret_cast<uint8_t*>(w.target->at(lo, y));
      // The general path keeps whole outputs, which checks the packing of the loop's.
      const Colours out =
          spans || general
              ? Colours{&scratch.out[at].color[i], kMaxColorTargets}
              : Colours{scratch.colours.data() + size_t(at) * target_count + i, target_count};
      const bool* keep = scratch.keep.data() + at;
      if (row_stores[i]) {
        row_stores[i](w, out, keep, count, constant, texel);
      } else if (w.path == TargetWrite::Path::General) {
        for (uint32_t j = 0; j < count; ++j) {
          if (keep[j]) write_fragment(*w.target, *w.state, out[j], constant, lo + j, y);
        }
      }
    }
  }

  // The group's first triangle: its draw, facing and flat varyings are the group's.
  const Triangle& t;
  const DrawState& s;
  const RenderPipelineState& p;
  const Area& tile;
  SpanScratch& scratch;
  const Cover* const cover;
  const int32_t index;
  SpanContext& context;
  const bool general;

  // The varyings: n of them, the smooth ones listed; fragment j's at fragments + j * stride
  // (past the flat ones where packed), the flat ones in rows from rows_at on.
  const uint32_t n;
  const uint64_t flat;
  uint8_t smooth[kMaxVaryings];
  uint32_t smooth_count = 0;
  uint32_t stride = 0;
  bool packed = false;
  float* rows_at = nullptr;
  float* fragments = nullptr;

  StagePath path = StagePath::General;
  bool spans = false;    // the span entry is called
  bool gathers = false;  // with the runs of several rows at a time
  // Set for the eight-lane loop: the positions as one array per component.
  const PositionLanes lanes_at{scratch.lane_x.data(), scratch.lane_z.data(), scratch.lane_w.data()};
  const PositionLanes* lanes = nullptr;
  // Whether the next span call continues the last one (FragmentSpan::continues).
  bool continues = false;

  const size_t target_count;
  Writes planned;
  std::array<TargetWrite, kMaxColorTargets>& writes = planned.at;
  RowStore row_stores[kMaxColorTargets];
  const Vec4 constant;

  const bool rect;  // the group is the two halves of a rectangle
  std::array<Slot, kMaxParts> storage;
  Part* parts[kMaxParts] = {};

  // The run being made of row row_y.
  std::array<Segment, kMaxParts> segments;
  int segment_count = 0;
  int32_t row_y = 0;
  // The runs gathered for the next span call and their fragments.
  std::array<Gathered, kTileSize> gathered;
  uint32_t gathered_runs = 0, gathered_count = 0;

  // A rectangle's rows (plan_rect_rows): those a claim of a filling half meets, whether both
  // halves fill with one texel in every target, how every row's edge values convert
  // (block_edges of the whole rectangle in the tile).
  std::array<std::pair<int32_t, int32_t>, kMaxParts * kMaxOpaqueRects> claimed_rows;
  int claimed_count = 0;
  bool one_texel = false;
  BlockEdges row_edges = BlockEdges::None;
  bool diagonal = false;  // start_diagonal
  // hidden_in's last answer.
  int32_t asked_row = tile.y0 - 1;
  bool asked_hidden = false;
  // Both halves of a rectangle take only their pixel centres (OpaqueClaim::position_only).
  bool position_only = false;
  // Whether a float target's texels are looked at before fragments outside the reach are passed
  // over (zeros_leave_below).
  bool reach_reads_below = false;
  // Whether fragments outside the stage's reach are passed over (plan_writes), and reach_row's
  // last answer.
  bool reaches = false;
  struct ReachBound {
    double slope, offset;
    int side;
  };
  std::array<ReachBound, kMaxReachPlanes> reach_bounds;
  int32_t reach_y = tile.y0 - 1;
  std::pair<int32_t, int32_t> reach_range;
};

// The group's triangles in the tile, each row by the variant that takes it. cover is given
// where some triangle of the tile hides others; the group's triangles are numbers index and on.
void shade_group(std::span<const Triangle* const> group, const Area& tile,
                 const std::vector<Target>& targets, SpanScratch& scratch, const Cover* cover,
                 int32_t index, SpanContext& context, bool general) {
  const RenderPipelineState& p = *group[0]->state->pipeline;
  if (!p.fragment) return;
  const size_t target_count =
      std::min<size_t>({targets.size(), p.targets.size(), kMaxColorTargets});
  GroupShading g(group, tile, target_count, scratch, cover, index, context, general);
  if (g.part_count == 0) return;
  g.plan_writes(targets);
  g.plan_fills();
  g.lay_out_varyings();
  g.plan_rect_rows();

  // Rows up to this one are taken one at a time: their edge values do not convert exactly.
  int32_t too_wide = g.gy0 - 1;
  for (int32_t y = g.gy0; y <= g.gy1; ++y) {
    if ((g.whole_runs || g.lane_runs) && y > too_wide && g.whole(y)) {
      const auto [last, fits] = g.whole_block(y);
      if (fits != BlockEdges::None) {
        if (g.lane_runs) {
          g.shade_lane_rows(y, last, fits == BlockEdges::Wide);
        } else {
          g.gather_rect_rows(y, last, fits == BlockEdges::Wide);
        }
        y = last;
        continue;
      }
      too_wide = last;
    }
    if (g.filled(y)) {
      y = g.fill_rows(y);
    } else if (g.whole_runs) {
      g.gather_rect_row(y);
    } else {
      g.shade_row(y);
    }
  }
  g.flush();
}

// A value as a target's texel, converted once for every area it fills.
struct FillTexel {
  std::byte texel[16];
  size_t size;
};

FillTexel fill_texel(const Target& t, Vec4 value) {
  FillTexel f;
  store_texel(t.attachment->view.format, value, f.texel);
  f.size = texel_bytes(t.attachment->view.format);
  if (f.size == 0) f.size = 4;
  return f;
}

void fill_area(const Target& t, const Area& a, const FillTexel& f) {
  for (int32_t y = a.y0; y <= a.y1; ++y)
    fill_texels(t.at(a.x0, y), f.texel, f.size, a.x1 - a.x0 + 1);
}

// A tile is drawn into memory of its own with its rows packed, then written to the targets.
// A target's rows are often a multiple of 4 KiB apart, and a tile's 64 rows of it would then
// share a few cache sets; packed, the tile stays in the nearest cache while it is drawn.
struct TileMemory {
  std::vector<std::vector<std::byte>> bytes;
  std::vector<Target> targets;
};

// Points the targets, all cleared by the pass, at the tile's own memory.
const std::vector<Target>& tile_targets(const std::vector<Target>& targets, const Area& tile,
                                        TileMemory& m) {
  m.targets.assign(targets.begin(), targets.end());
  if (m.bytes.size() < targets.size()) m.bytes.resize(targets.size());
  const auto rows = static_cast<size_t>(tile.y1 - tile.y0 + 1);
  for (size_t k = 0; k < targets.size(); ++k) {
    Target& t = m.targets[k];
    const size_t row = static_cast<size_t>(tile.x1 - tile.x0 + 1) * t.texel_size;
    if (m.bytes[k].size() < row * rows) m.bytes[k].resize(row * rows);
    t.base = m.bytes[k].data();
    t.pitch = row;
    t.x0 = tile.x0;
    t.y0 = tile.y0;
  }
  return m.targets;
}

// Copies a row in stores that go straight to memory: the target's lines are neither read
// first nor kept in the cache, where the next tile's would have to evict them.
void stream_row(std::byte* to, const std::byte* from, size_t bytes) {
  const size_t head = std::min(bytes, (16 - (reinterpret_cast<uintptr_t>(to) & 15)) & 15);
  std::memcpy(to, from, head);
  size_t at = head;
  for (; at + 16 <= bytes; at += 16) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + at),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
  }
  std::memcpy(to + at, from + at, bytes - at);
}

// Writes the tile's memory, whose rows are packed, to the targets; the stores are ordered
// before any later one.
void write_tile(const std::vector<Target>& drawn, const std::vector<Target>& targets,
                const Area& tile) {
  for (size_t k = 0; k < targets.size(); ++k) {
    for (int32_t y = tile.y0; y <= tile.y1; ++y)
      stream_row(targets[k].at(tile.x0, y), drawn[k].at(tile.x0, y), drawn[k].pitch);
  }
  _mm_sfence();
}

// Whether every target's stored result at a fragment with alpha of at least 1 is that
// fragment's colour alone, or (where nothing of the pass lies below a solid triangle) what its
// fill stores over a target cleared to zero.
bool hides_below(const Triangle& t, const std::vector<Target>& targets, bool first) {
  const RenderPipelineState& p = *t.state->pipeline;
  if (p.targets.size() < targets.size()) return false;
  for (size_t i = 0; i < targets.size(); ++i) {
    const TargetWrite w = plan_write(targets[i], p.targets[i]);
    if (!hides(w) && !(first && t.solid && fills_over_zero(w))) return false;
  }
  return true;
}

// Marks in cover, per tile pixel, the index of the last triangle of the bin that hides what
// lies below it there (-1 in the rest of a row with one); false (cover untouched) when no
// triangle hides anything. claims lists, in order, where in the bin the triangles with an
// opaque claim are: the others hide nothing, and a tile's triangles lie all over memory.
bool mark_hidden(const std::vector<const Triangle*>& bin, const std::vector<uint32_t>& claims,
                 const Area& tile, const std::vector<Target>& targets, Cover& cover) {
  bool any = false;
  for (const uint32_t k : claims) {
    const Triangle& t = *bin[k];
    bool checked = false;
    for (uint8_t i = 0; i < t.opaque_count; ++i) {
      const PixelRect& o = t.opaque[i];
      PixelRect r{std::max(o.x0, tile.x0), std::max(o.y0, tile.y0), std::min(o.x1, tile.x1),
                  std::min(o.y1, tile.y1)};
      if (r.x0 > r.x1 || r.y0 > r.y1) continue;
      if (!checked && !hides_below(t, targets, int32_t(k) < cover.firsts)) break;
      checked = true;
      if (!any) cover.row_last.fill(-1);
      any = true;
      // A rectangle's halves cover its range on either side of the first's diagonal.
      const Triangle& walked = t.rect == 2 ? *(&t - 1) : t;
      EdgeWalk walk(walked, r.x0, r.y0, t.rect != 0 ? 1 : 3);
      for (int32_t y = r.y0; y <= r.y1; ++y) {
        int32_t lo = r.x0, hi = r.x1;
        if (t.rect != 0) {
          std::pair<int32_t, int32_t> first, second;
          walk.split_row(lo, hi, first, second);
          std::tie(lo, hi) = t.rect == 1 ? first : second;
          walk.next_rect_row(true);
        } else {
          walk.row_span(lo, hi);
          walk.next_row();
        }
        if (lo > hi) continue;
        int32_t* row = cover.index.data() + size_t(y - tile.y0) * kTileSize;
        int32_t& last = cover.row_last[size_t(y - tile.y0)];
        uint64_t& hidden = cover.row_hidden[size_t(y - tile.y0)];
        if (last < 0) {
          std::memset(row, 0xff, kTileSize * sizeof *row);  // every entry -1
          hidden = 0;
        }
        const auto index = static_cast<int32_t>(k);
        fill_texels(reinterpret_cast<std::byte*>(row + (lo - tile.x0)), &index, sizeof index,
                    hi - lo + 1);
        last = static_cast<int32_t>(k);
        hidden |= bit_range(lo - tile.x0, hi - tile.x0);
      }
    }
  }
  return any;
}

// The clear of a tile where no triangle hides it.
void clear_visible(const Target& t, const Area& a, const Cover& cover, const FillTexel& value) {
  for (int32_t y = a.y0; y <= a.y1; ++y) {
    if (cover.row_last[size_t(y - a.y0)] < 0) {
      fill_area(t, {a.x0, y, a.x1, y}, value);
      continue;
    }
    const int32_t to = a.x1 - a.x0;
    const uint64_t open = ~cover.row_hidden[size_t(y - a.y0)] & bit_range(0, to);
    for_each_run(open, [&](int first, int last) {
      fill_area(t, {a.x0 + first, y, a.x0 + last, y}, value);
    });
  }
}

// A tile's triangles lie all over the pass's chunks, and each group starts by reading its
// triangles and their first vertex's varyings: those of the triangles a few places on are
// fetched while the ones before them are shaded, the triangles first and their vertices once
// the triangles have come in.
constexpr size_t kTrianglesAhead = 8, kVerticesAhead = 4;
// Called for every k of the bin in turn.
[[gnu::always_inline]] inline void prefetch_ahead(const std::vector<const Triangle*>& bin,
                                                  size_t k) {
  if (k + kTrianglesAhead < bin.size()) {
    const auto* t = reinterpret_cast<const char*>(bin[k + kTrianglesAhead]);
    for (size_t at = 0; at < sizeof(Triangle); at += 64)
      __builtin_prefetch(t + at);
    __builtin_prefetch(t + sizeof(Triangle) - 1);
  }
  if (k + kVerticesAhead < bin.size()) {
    // The first vertex's varyings whole (the group copies its flat ones), the others' first
    // line (where interpolation reads the leading smooth ones).
    const Triangle& t = *bin[k + kVerticesAhead];
    const auto* first = reinterpret_cast<const char*>(t.v[t.provoking].varyings);
    const size_t bytes = size_t{t.state->pipeline->vertex.varying_count} * sizeof(float);
    for (size_t at = 0; at < bytes; at += 64)
      __builtin_prefetch(first + at);
    if (bytes > 0) __builtin_prefetch(first + bytes - 1);
    for (uint32_t i = 0; i < 3; ++i) {
      if (i != t.provoking) __builtin_prefetch(t.v[i].varyings);
    }
  }
}

// A draw of the pass: where its vertices go and its first chunk.
struct PassDraw {
  Draw draw;
  DrawVertices* vertices;
  size_t first_chunk;
};

// An item of the vertex or set-up stage: a draw's vertices from first on, or its chunk first.
// An item of the vertex and set-up stages: the draw's vertices begin .. end - 1 are shaded,
// then its triangles of the pass's chunk `chunk` are set up (none: kNoChunk).
struct StageItem {
  uint32_t draw;
  size_t begin, end;
  size_t chunk;
};

constexpr size_t kNoChunk = ~size_t{0};
constexpr size_t kVerticesPerItem = 512;

struct PassScratch {
  std::vector<DrawVertices> vertices;
  std::vector<PassDraw> draws;
  std::vector<StageItem> items;
  std::vector<StageItem> later;  // set-up items whose vertices the items shade
  std::deque<Chunk> chunks;
  std::vector<std::vector<const Triangle*>> bins;
  std::vector<std::vector<uint32_t>> claims;  // per tile: where in its bin opaque claims are
  std::vector<int64_t> cost;                  // per tile: its triangles' box pixels, weighted
  std::vector<uint32_t> order;                // tiles, costliest first
};

// An indirect draw's arguments as the buffer holds them now; a short buffer draws nothing.
Draw resolve_indirect(const Draw& draw) {
  if (!draw.indirect) return draw;
  Draw out = draw;
  uint32_t args[5] = {};
  size_t n = draw.indexed ? 20 : 16;
  if (draw.indirect->size < n) {
    out.count = 0;
    return out;
  }
  std::memcpy(args, draw.indirect->buffer->bytes().data() + draw.indirect->offset, n);
  out.count = args[0];
  out.instance_count = args[1];
  out.first = args[2];
  if (draw.indexed) {
    out.base_vertex = static_cast<int32_t>(args[3]);
    out.first_instance = args[4];
  } else {
    out.first_instance = args[3];
  }
  return out;
}

}  // namespace

void run_render_pass(const RenderPass& pass, WorkerPool& pool, bool alone) {
  if (pass.attachments.empty()) return;
  Extent3d size = pass.attachments[0].view.size();
  // Runs body(i) for every i in [0, count), on the pool unless the pass runs alone.
  const auto each = [&pool, alone](size_t count, const std::function<void(size_t)>& body) {
    if (!alone) return pool.parallel_for(count, body);
    for (size_t i = 0; i < count; ++i)
      body(i);
  };
  // The workers wake while the stages are laid out here, unless one tile is all there is.
  if (!alone && (size.width > kTileSize || size.height > kTileSize)) pool.wake();
  std::vector<Target> targets;
  for (const auto& a : pass.attachments) {
    targets.push_back(make_target(a));
  }
  Area whole{0, 0, static_cast<int32_t>(size.width) - 1, static_cast<int32_t>(size.height) - 1};

  // The pass's working memory is kept on the submitting thread: vertex outputs and triangle
  // lists of the same size every frame would otherwise be allocated, cleared and faulted in
  // anew each time.
  static thread_local PassScratch scratch;
  std::vector<DrawVertices>& vertices = scratch.vertices;
  if (vertices.size() < pass.draws.size()) vertices.resize(pass.draws.size());
  // Every draw's vertices are shaded, then every draw's primitives set up, each stage split
  // into items across all the pass's draws: a window's draws are mostly too small to share
  // out one at a time.
  std::vector<PassDraw>& draws = scratch.draws;
  std::vector<StageItem>& items = scratch.items;
  std::vector<StageItem>& later = scratch.later;
  draws.clear();
  items.clear();
  later.clear();
  const uint32_t tiles_x = (size.width + kTileSize - 1) / kTileSize;
  const uint32_t tiles_y = (size.height + kTileSize - 1) / kTileSize;
  size_t chunk_count = 0;
  for (size_t d = 0; d < pass.draws.size(); ++d) {
    Draw draw = resolve_indirect(pass.draws[d]);
    if (!draw.state || !draw.state->pipeline || draw.count == 0 || draw.instance_count == 0) {
      continue;
    }
    DrawVertices& out = vertices[d];
    size_vertices(draw, out);
    const auto index = static_cast<uint32_t>(draws.size());
    const size_t chunks = chunks_of(draw);
    const size_t own = chunk_vertices(draw, chunks);
    if (own > 0) {
      // Each chunk's vertices are shaded by the item that sets it up, while they are in cache.
      for (size_t c = 0; c < chunks; ++c)
        items.push_back({index, c * own, std::min(out.count, (c + 1) * own), chunk_count + c});
    } else {
      for (size_t v = 0; v < out.count; v += kVerticesPerItem)
        items.push_back({index, v, std::min(out.count, v + kVerticesPerItem), kNoChunk});
      for (size_t c = 0; c < chunks; ++c)
        later.push_back({index, 0, 0, chunk_count + c});
    }
    draws.push_back({std::move(draw), &out, chunk_count});
    chunk_count += chunks;
  }
  std::deque<Chunk>& chunks = scratch.chunks;
  if (chunks.size() < chunk_count) chunks.resize(chunk_count);
  // The items with the most vertices first, so that no thread takes a large one last while the
  // others wait. Each item writes only its own vertices and chunk: the order changes nothing.
  std::stable_sort(items.begin(), items.end(), [](const StageItem& a, const StageItem& b) {
    return a.end - a.begin > b.end - b.begin;
  });
  const auto run_stage = [&](const StageItem& item) {
    const PassDraw& d = draws[item.draw];
    if (item.begin < item.end) shade_vertices(d.draw, *d.vertices, item.begin, item.end);
    if (item.chunk != kNoChunk) {
      assemble(d.draw, *d.vertices, whole, item.chunk - d.first_chunk, tiles_y, chunks[item.chunk]);
    }
  };
  each(items.size(), [&](size_t i) { run_stage(items[i]); });
  each(later.size(), [&](size_t i) { run_stage(later[i]); });

  // Each tile row is binned by one item, which takes the pass's triangles in order: a tile's
  // list is in submission order whatever the thread count.
  std::vector<std::vector<const Triangle*>>& bins = scratch.bins;
  const size_t tile_count = size_t{tiles_x} * tiles_y;
  if (bins.size() < tile_count) bins.resize(tile_count);
  std::vector<std::vector<uint32_t>>& claims = scratch.claims;
  if (claims.size() < tile_count) claims.resize(tile_count);
  std::vector<int64_t>& cost = scratch.cost;
  cost.resize(tile_count);
  // A solid triangle's pixels are mostly filled, several times faster than shaded ones: a tile
  // of a few shadows and glyphs over a solid background is no cheaper than one of fills alone.
  constexpr int64_t kShadedCost = 4;
  constexpr int32_t kTile = kTileSize;
  each(tiles_y, [&](size_t row) {
    const auto ty = static_cast<int32_t>(row);
    const int32_t y0 = ty * kTile, y1 = y0 + kTile - 1;
    const size_t first = size_t(ty) * tiles_x;
    for (size_t at = first; at < first + tiles_x; ++at) {
      bins[at].clear();
      claims[at].clear();
      cost[at] = 0;
    }
    for (size_t c = 0; c < chunk_count; ++c) {
      const Chunk& chunk = chunks[c];
      for (const uint32_t k : chunk.tile_rows[row]) {
        const Triangle& t = chunk.triangles[k];
        const int64_t rows = std::min(t.max_y, y1) - std::max(t.min_y, y0) + 1;
        for (int32_t tx = t.min_x / kTile; tx <= t.max_x / kTile; ++tx) {
          const size_t at = first + size_t(tx);
          if (t.opaque_count > 0) claims[at].push_back(static_cast<uint32_t>(bins[at].size()));
          bins[at].push_back(&t);
          cost[at] +=
              rows *
              (std::min(t.max_x, tx * kTile + kTile - 1) - std::max(t.min_x, tx * kTile) + 1) *
              (t.solid ? 1 : kShadedCost);
        }
      }
    }
  });
  // Tiles are taken from a shared counter: the costliest first, so that no thread is left with
  // a heavy one at the end while the others wait. Each tile draws the same in any order.
  std::vector<uint32_t>& order = scratch.order;
  order.resize(tile_count);
  for (size_t i = 0; i < tile_count; ++i)
    order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return cost[a] > cost[b]; });

  // Each target's clear and discard texels, converted once for the pass's tiles.
  std::vector<FillTexel> clears, zeros;
  for (const Target& t : targets) {
    clears.push_back(fill_texel(t, t.attachment->clear));
    zeros.push_back(fill_texel(t, {}));
  }

  const bool cleared = std::ranges::all_of(
      targets, [](const Target& t) { return t.attachment->load == LoadOp::Clear; });

  // Numbered from 1: scratch rows of no pass have number 0.
  static std::atomic<uint64_t> passes{0};
  const uint64_t pass_number = passes.fetch_add(1, std::memory_order_relaxed) + 1;
  each(tile_count, [&](size_t item) {
    const size_t i = order[item];
    static thread_local SpanScratch span_scratch;
    static thread_local Cover cover;
    int32_t tx = static_cast<int32_t>(i % tiles_x), ty = static_cast<int32_t>(i / tiles_x);
    Area tile{tx * int32_t{kTileSize}, ty * int32_t{kTileSize},
              std::min(whole.x1, (tx + 1) * int32_t{kTileSize} - 1),
              std::min(whole.y1, (ty + 1) * int32_t{kTileSize} - 1)};
    const std::vector<const Triangle*>& bin = bins[i];
    // A pass that loads a target (a frame drawn in part) draws in place: most of its tiles
    // draw nothing, and would otherwise be read and written whole.
    static thread_local TileMemory memory;
    const std::vector<Target>& drawn = cleared ? tile_targets(targets, tile, memory) : targets;
    if (!cleared && !bin.empty()) {
      // The texels the tile's triangles cover are asked for while its cover is marked: the
      // first stores to them (the fills) would otherwise wait for each line in turn. A tile
      // of a frame drawn in part mostly has no triangle, or a few in a corner.
      Area reach{tile.x1, tile.y1, tile.x0, tile.y0};
      for (const Triangle* t : bin) {
        reach.x0 = std::min(reach.x0, t->min_x);
        reach.y0 = std::min(reach.y0, t->min_y);
        reach.x1 = std::max(reach.x1, t->max_x);
        reach.y1 = std::max(reach.y1, t->max_y);
      }
      reach.x0 = std::max(reach.x0, tile.x0);
      reach.y0 = std::max(reach.y0, tile.y0);
      reach.x1 = std::min(reach.x1, tile.x1);
      reach.y1 = std::min(reach.y1, tile.y1);
      for (const Target& t : targets) {
        if (reach.x0 > reach.x1) break;
        const size_t bytes = size_t(reach.x1 - reach.x0 + 1) * t.texel_size;
        for (int32_t y = reach.y0; y <= reach.y1; ++y) {
          const std::byte* row = t.at(reach.x0, y);
          for (size_t at = 0; at < bytes; at += 64)
            __builtin_prefetch(row + at, 1);
          __builtin_prefetch(row + bytes - 1, 1);
        }
      }
    }
    cover.firsts = first_in_bin(bin);
    bool hidden = !pass.general_paths && !claims[i].empty() &&
                  mark_hidden(bin, claims[i], tile, drawn, cover);
    for (size_t k = 0; k < drawn.size(); ++k) {
      const Target& t = drawn[k];
      if (t.attachment->load != LoadOp::Clear) continue;
      if (hidden) {
        clear_visible(t, tile, cover, clears[k]);
      } else {
        fill_area(t, tile, clears[k]);
      }
    }
    SpanContext context;  // no span call of this pass's yet
    context.pass = pass_number;
    for (size_t k = 0; k < bin.size();) {
      // The general path shades one triangle at a time, which checks the groups.
      const size_t size =
          !pass.general_paths && k + 1 < bin.size() && pairs(*bin[k], *bin[k + 1]) ? 2 : 1;
      for (size_t j = k; j < k + size; ++j)
        prefetch_ahead(bin, j);
      shade_group(std::span(bin).subspan(k, size), tile, drawn, span_scratch,
                  hidden ? &cover : nullptr, static_cast<int32_t>(k), context, pass.general_paths);
      k += size;
    }
    for (size_t k = 0; k < drawn.size(); ++k) {
      if (drawn[k].attachment->store == StoreOp::Discard) fill_area(drawn[k], tile, zeros[k]);
    }
    if (cleared) write_tile(drawn, targets, tile);
  });
}

}  // namespace os::softgpu
