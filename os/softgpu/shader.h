// The shader model of the soft GPU. Shaders are C++ ports of WGSL entry points: a vertex port
// fills a VertexOutput, a fragment port fills colours or discards, a compute port runs one
// workgroup. Ports are registered under their module's WGSL text and entry name.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <immintrin.h>

#include "os/softgpu/sampler.h"

namespace os::softgpu {

inline constexpr int kMaxAttributes = 16;
inline constexpr int kMaxVaryings = 64;  // floats between the stages
inline constexpr int kMaxColorTargets = 8;
inline constexpr int kMaxBindGroups = 4;

struct BufferBinding {
  std::shared_ptr<Buffer> buffer{};
  uint64_t offset = 0;
  uint64_t size = 0;
  std::span<std::byte> bytes() const { return buffer->bytes().subspan(offset, size); }
};

using Resource = std::variant<std::monostate, BufferBinding, View, SamplerState>;

// What the shader sees of its bind groups, the pipeline's override constants included.
class Bindings {
 public:
  void set(uint32_t group, uint32_t binding, Resource resource);

  std::span<const std::byte> buffer(uint32_t group, uint32_t binding) const {
    return storage(group, binding);
  }
  // A storage buffer the shader writes. Inline: a vertex stage reads its uniforms per vertex.
  std::span<std::byte> storage(uint32_t group, uint32_t binding) const {
    const auto* b = std::get_if<BufferBinding>(&at(group, binding));
    if (!b) [[unlikely]]
      unbound_buffer();
    return b->bytes();
  }
  const View& texture(uint32_t group, uint32_t binding) const;
  const SamplerState& sampler(uint32_t group, uint32_t binding) const;

  // A uniform or storage struct read whole, as a WGSL `let u = g;` would.
  template <typename T>
  T uniform(uint32_t group, uint32_t binding) const {
    T value{};
    auto bytes = buffer(group, binding);
    std::memcpy(&value, bytes.data(), std::min(sizeof value, bytes.size()));
    return value;
  }

  std::vector<std::pair<std::string, double>> constants{};
  // Immediate data (push constants) set in the pass.
  std::vector<std::byte> immediates{};
  double constant(std::string_view name, double fallback) const;

 private:
  const Resource& at(uint32_t group, uint32_t binding) const {
    static const Resource none;
    if (group >= groups_.size() || binding >= groups_[group].size()) [[unlikely]]
      return none;
    return groups_[group][binding];
  }
  [[noreturn]] static void unbound_buffer();
  std::array<std::vector<Resource>, kMaxBindGroups> groups_{};
};

// One vertex's attributes as 32-bit words: floats for float, unorm and snorm formats, the
// integers themselves for integer formats.
struct VertexInput {
  uint32_t vertex_index = 0;
  uint32_t instance_index = 0;
  std::array<std::array<uint32_t, 4>, kMaxAttributes> words{};

  Vec4 f(int location) const {
    const auto& w = words[location];
    return {std::bit_cast<float>(w[0]), std::bit_cast<float>(w[1]), std::bit_cast<float>(w[2]),
            std::bit_cast<float>(w[3])};
  }
  uint32_t u(int location, int component = 0) const { return words[location][component]; }
};

struct VertexOutput {
  Vec4 position{};  // clip space
  std::array<float, kMaxVaryings> varyings{};
};

struct FragmentInput {
  Vec4 position{};  // x, y at the pixel centre; z the depth; w = 1 / clip w
  const float* varyings = nullptr;
  bool front_facing = true;
};

struct FragmentOutput {
  std::array<Vec4, kMaxColorTargets> color{};
};

struct Workgroup {
  std::array<uint32_t, 3> id{};
  std::array<uint32_t, 3> count{};
  std::array<uint32_t, 3> size{};
};

struct VertexEntry {
  std::function<void(const Bindings&, const VertexInput&, VertexOutput&)> run;
  uint32_t varying_count = 0;
  // Bit i set: varying i is @interpolate(flat) and comes from the triangle's first vertex.
  uint64_t flat_mask = 0;
  // Optional, for a stage whose attributes are all per instance: the instance's vertices of the
  // indices `vertices` in one call, each as run gives it into a fresh output (the input's
  // vertex_index that one), packed from `out` on `stride` floats apart: its position, then its
  // varying_count varyings. What the vertices share is then read and derived once.
  std::function<void(const Bindings&, const VertexInput&, std::span<const uint32_t> vertices,
                     float* out, size_t stride)>
      instance{};
};

// A run of fragments on one row, x to x + count - 1, shaded by one call (or several such runs,
// where the stage takes them: see rows). Fragment j has its position at position[j] and its
// varyings at varyings + j * stride (flat ones repeated; the stride is 0 when every varying is
// flat).
struct FragmentSpan {
  uint32_t count = 0;
  const Vec4* position = nullptr;
  const float* varyings = nullptr;
  size_t stride = 0;
  // Floats each fragment has from varyings on.
  uint32_t varying_count = 0;
  bool front_facing = true;
  // The flat varyings and the bindings are those of the previous call on this thread, so what
  // the stage derived from them then still holds.
  bool continues = false;
  // Runs of one row each that the fragments make, one after the other, each left to right and
  // none on a row above the one before (two on one row may overlap where triangles do). More
  // than 1 only for a stage whose entry takes `rows`.
  uint32_t rows = 1;
  // Where set, the flat varyings, each at its index (the smooth ones there are not). For a stage
  // whose entry takes `rows` they are read from here only: fragment j's smooth varyings are at
  // varyings + j * stride, each at its index, and its flat ones are not set there (the stride
  // may be less than varying_count). Unset, every fragment's varyings hold them.
  const float* flat = nullptr;
  // Where x is set (for a per-fragment port's loop only), the positions come as one array per
  // component instead of `position`: fragment j's is (x[j], y, z[j], w[j]).
  const float* x = nullptr;
  const float* z = nullptr;
  const float* w = nullptr;
  float y = 0;
};

// One run of a call over several (FragmentRun::runs): count fragments of row y (the centre's
// y), whose positions are those of lanes at .. at + count - 1 of the span's arrays, shaded into
// *carried, their colours and keeps at out[at] and keep[at] on.
struct LaneRun {
  uint32_t at = 0, count = 0;
  float y = 0;
  FragmentOutput* carried = nullptr;
};

// What a fragment stage is asked about a triangle before it is shaded: its flat varyings (from
// the first vertex) and the draw's viewport.
struct OpaqueQuery {
  const float* varyings = nullptr;
  float viewport_x = 0, viewport_y = 0, viewport_width = 0, viewport_height = 0;
};

// Pixels x0..x1, y0..y1 inclusive, in target coordinates.
struct PixelRect {
  int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

// Rectangles one opaque claim may hold (a rounded box's inside is a cross of two).
inline constexpr int kMaxOpaqueRects = 2;

// Half-planes one reach may hold (a triangle's edges, a clip's sides).
inline constexpr int kMaxReachPlanes = 4;

// A half-plane of target pixels: where a * x + b * y + c >= 0 at the pixel centre.
struct ReachPlane {
  float a = 0, b = 0, c = 0;
};

// Pixels where every fragment of a triangle is kept with an alpha of at least 1 in every
// colour output.
struct OpaqueClaim {
  std::array<PixelRect, kMaxOpaqueRects> rects{};
  int count = 0;  // 0 claims nothing
  // Set when every claimed fragment's colour is exactly `colour` in every output: the
  // rasterizer then stores it there without running the stage.
  bool solid = false;
  Vec4 colour{};
  // Where reach_count > 0: every fragment whose pixel centre (x + 0.5, y + 0.5) lies outside
  // one of the planes (a * x + b * y + c < 0, exactly) is kept with a transparent zero (each
  // channel +0 or -0) in every output. Premultiplied over leaves an 8-bit texel as it was for
  // those, so the rasterizer may run none of them there.
  std::array<ReachPlane, kMaxReachPlanes> reach{};
  int reach_count = 0;
  // Set when the span entry reads of the triangle's fragments only their positions' x and y
  // (and the flat varyings): the rasterizer may then give a rectangle's pixel centres without
  // interpolating its smooth varyings, depth and 1/w.
  bool position_only = false;
};

namespace detail {

// Whether the CPU runs shade_eights.
extern const bool kLanes8;

#define SHADE_LANES __attribute__((target("avx2"), always_inline))

// Eight entries (x, y, z, w), at[0] .. at[7], as four registers of eight lanes: c[0] holds the
// x of each, c[1] the y, and so on. `at` is anything indexed to a Vec4 (an array, a strided view).
template <class Entries>
SHADE_LANES inline void entries_to_registers(const Entries& at, __m256 (&c)[4]) {
  const auto pair = [&](int j) SHADE_LANES {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(&at[j].x)),
                                _mm_loadu_ps(&at[j + 4].x), 1);
  };
  const __m256 q0 = pair(0), q1 = pair(1), q2 = pair(2), q3 = pair(3);
  const __m256 t0 = _mm256_unpacklo_ps(q0, q1), t1 = _mm256_unpackhi_ps(q0, q1);
  const __m256 t2 = _mm256_unpacklo_ps(q2, q3), t3 = _mm256_unpackhi_ps(q2, q3);
  c[0] = _mm256_shuffle_ps(t0, t2, 0x44);
  c[1] = _mm256_shuffle_ps(t0, t2, 0xee);
  c[2] = _mm256_shuffle_ps(t1, t3, 0x44);
  c[3] = _mm256_shuffle_ps(t1, t3, 0xee);
}

// The other way: four registers of eight lanes as eight entries from at on.
SHADE_LANES inline void registers_to_entries(__m256 x, __m256 y, __m256 z, __m256 w, Vec4* at) {
  const __m256 xy_lo = _mm256_unpacklo_ps(x, y), xy_hi = _mm256_unpackhi_ps(x, y);
  const __m256 zw_lo = _mm256_unpacklo_ps(z, w), zw_hi = _mm256_unpackhi_ps(z, w);
  // Entries 0, 4 / 1, 5 / 2, 6 / 3, 7 in the halves of each.
  const __m256 e04 = _mm256_shuffle_ps(xy_lo, zw_lo, 0x44),
               e15 = _mm256_shuffle_ps(xy_lo, zw_lo, 0xee);
  const __m256 e26 = _mm256_shuffle_ps(xy_hi, zw_hi, 0x44),
               e37 = _mm256_shuffle_ps(xy_hi, zw_hi, 0xee);
  // One store per entry, the width the store's loads read them at (a load of half a wider
  // store waits for it to reach the cache).
  _mm_storeu_ps(&at[0].x, _mm256_castps256_ps128(e04));
  _mm_storeu_ps(&at[1].x, _mm256_castps256_ps128(e15));
  _mm_storeu_ps(&at[2].x, _mm256_castps256_ps128(e26));
  _mm_storeu_ps(&at[3].x, _mm256_castps256_ps128(e37));
  _mm_storeu_ps(&at[4].x, _mm256_extractf128_ps(e04, 1));
  _mm_storeu_ps(&at[5].x, _mm256_extractf128_ps(e15, 1));
  _mm_storeu_ps(&at[6].x, _mm256_extractf128_ps(e26, 1));
  _mm_storeu_ps(&at[7].x, _mm256_extractf128_ps(e37, 1));
}

// Four registers of four lanes as four entries from at on.
SHADE_LANES inline void registers_to_entries(__m128 x, __m128 y, __m128 z, __m128 w, Vec4* at) {
  _MM_TRANSPOSE4_PS(x, y, z, w);
  _mm_storeu_ps(&at[0].x, x);
  _mm_storeu_ps(&at[1].x, y);
  _mm_storeu_ps(&at[2].x, z);
  _mm_storeu_ps(&at[3].x, w);
}

// Four words of 0 or 1 as four bools.
SHADE_LANES inline void words_to_bools4(const int32_t* words, bool* out) {
  const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
  const __m128i halves = _mm_packs_epi32(w, w);
  const int32_t bytes = _mm_cvtsi128_si32(_mm_packs_epi16(halves, halves));
  std::memcpy(out, &bytes, 4);
}

// Eight words of 0 or 1 as eight bools.
SHADE_LANES inline void words_to_bools(const int32_t* words, bool* out) {
  const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
  const __m128i halves = _mm_packs_epi32(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi16(halves, halves));
}
#undef SHADE_LANES

// shade_eights' build: AVX2, without partial redundancy elimination or sinking, and without
// turning the keeps' loops into calls of memset (see there).
#define SHADE_EIGHTS_BUILD                                                                     \
  gnu::target("avx2"), gnu::optimize("no-tree-pre", "no-tree-sink", "vect-cost-model=dynamic", \
                                     "no-tree-loop-distribute-patterns")

// N = 8 or 4 fragments of shade_eights' run on N lanes: x, z and w from their arrays, y the
// row's (broadcast in ys), the port over them through a loop of fixed length, then their keeps
// and colours out.
template <int N, typename F, typename Lanes>
[[SHADE_EIGHTS_BUILD, gnu::always_inline]] inline void shade_lanes(
    F& port, const Bindings& b, FragmentInput& at, FragmentOutput& __restrict o, const float* xs,
    Lanes ys, const float* zs, const float* ws, Vec4* __restrict out, bool* __restrict keep) {
  static_assert(sizeof(Lanes) == N * sizeof(float));
  float p[4][N], colour[4][N];
  // Keeps as words, the width of the colours: lanes of one size vectorise.
  int32_t k[N];
  if constexpr (N == 8) {
    _mm256_storeu_ps(p[0], _mm256_loadu_ps(xs));
    _mm256_storeu_ps(p[1], ys);
    _mm256_storeu_ps(p[2], _mm256_loadu_ps(zs));
    _mm256_storeu_ps(p[3], _mm256_loadu_ps(ws));
  } else {
    _mm_storeu_ps(p[0], _mm_loadu_ps(xs));
    _mm_storeu_ps(p[1], ys);
    _mm_storeu_ps(p[2], _mm_loadu_ps(zs));
    _mm_storeu_ps(p[3], _mm_loadu_ps(ws));
  }
  for (int l = 0; l < N; ++l) {
    at.position = {p[0][l], p[1][l], p[2][l], p[3][l]};
    k[l] = port(b, at, o);
    colour[0][l] = o.color[0].x;
    colour[1][l] = o.color[0].y;
    colour[2][l] = o.color[0].z;
    colour[3][l] = o.color[0].w;
  }
  if constexpr (N == 8) {
    words_to_bools(k, keep);
    registers_to_entries(_mm256_loadu_ps(colour[0]), _mm256_loadu_ps(colour[1]),
                         _mm256_loadu_ps(colour[2]), _mm256_loadu_ps(colour[3]), out);
  } else {
    words_to_bools4(k, keep);
    registers_to_entries(_mm_loadu_ps(colour[0]), _mm_loadu_ps(colour[1]), _mm_loadu_ps(colour[2]),
                         _mm_loadu_ps(colour[3]), out);
  }
  // The carried colour is the last lane's, read back from its entry: the port's writes of it
  // then stay in the lanes, and no register of the last lane's colour is built per eight.
  o.color[0] = out[N - 1];
}

// The fragments of runs with flat varyings into one target, their positions given as lanes
// (span.x set), each run eight at a time, then four, then the last one by one: the port run over
// the eight through a loop of fixed length, its colours turned back into entries. Built for AVX2,
// without turning the last ones' keeps into a call of memset, and without partial redundancy
// elimination or sinking (which move a port's arithmetic into the branches of its selects): where
// the port leaves nothing from one fragment to the next, the compiler then runs its arithmetic on
// eight lanes in the same operations per lane as one by one (no contraction), so it gives the same
// bits; where it does leave something, the loop stays one by one. The flat varyings, the row's y
// and what the port derives from them alone are the same for every fragment of a run: read once
// per call and computed once per run, as each fragment would compute them. Every fragment of a
// run is shaded once, in order, into the run's carried output, which nothing else the loop reads
// or writes may be.
template <typename F>
[[SHADE_EIGHTS_BUILD, gnu::noinline]] void shade_run(
    F& port, const Bindings& b, const FragmentSpan& span, const float* __restrict varyings,
    const LaneRun& run, FragmentOutput& __restrict o, Vec4* __restrict out, bool* __restrict keep) {
  // The span's fields read once: the loop's stores could be where they are.
  const uint32_t count = run.count;
  const float* const xs = span.x + run.at;
  const float* const zs = span.z + run.at;
  const float* const ws = span.w + run.at;
  const float y = run.y;
  const __m256 ys = _mm256_set1_ps(y);
  out += run.at;
  keep += run.at;
  FragmentInput at;
  at.front_facing = span.front_facing;
  at.varyings = varyings;
  uint32_t j0 = 0;
  for (; j0 + 8 <= count; j0 += 8)
    shade_lanes<8>(port, b, at, o, xs + j0, ys, zs + j0, ws + j0, out + j0, keep + j0);
  // Four more the same way on four lanes, then the last one by one.
  if (j0 + 4 <= count) {
    shade_lanes<4>(port, b, at, o, xs + j0, _mm256_castps256_ps128(ys), zs + j0, ws + j0, out + j0,
                   keep + j0);
    j0 += 4;
  }
  for (; j0 < count; ++j0) {
    at.position = {xs[j0], y, zs[j0], ws[j0]};
    keep[j0] = port(b, at, o);
    out[j0] = o.color[0];
  }
}

// The runs one after the other (see shade_run).
template <typename F>
void shade_eights(F& port, const Bindings& b, const FragmentSpan& span,
                  std::span<const LaneRun> runs, Vec4* out, bool* keep) {
  // The flat varyings from a copy that nothing in the loop may write, so that the port's loads
  // of them, and what it derives from them and y alone, leave it.
  std::array<float, kMaxVaryings> varyings;
  {
    uint32_t i = 0;
    for (; i + 8 <= span.varying_count; i += 8)
      std::memcpy(varyings.data() + i, span.varyings + i, 8 * sizeof(float));
    for (; i < span.varying_count; ++i)
      varyings[i] = span.varyings[i];
  }
  for (const LaneRun& run : runs)
    shade_run(port, b, span, varyings.data(), run, *run.carried, out, keep);
}
#undef SHADE_EIGHTS_BUILD

// span with its positions as lanes put into entries, which it then reads them from.
FragmentSpan with_entries(const FragmentSpan& span, std::vector<Vec4>& entries);

}  // namespace detail

namespace detail {
template <typename F>
inline constexpr bool kWrapped = false;
template <typename R, typename... A>
inline constexpr bool kWrapped<std::function<R(A...)>> = true;
}  // namespace detail

// A per-fragment port, with a loop over a run of fragments made around it where its type is
// known: a run then costs one indirect call instead of one per fragment, and the port's body is
// inlined into the loop. A function pointer or a std::function is still called once per
// fragment from that loop (inlined() is false).
class FragmentRun {
 public:
  using One = bool(const Bindings&, const FragmentInput&, FragmentOutput&);
  // Fragment j of the span is shaded into carried, which keeps what a fragment leaves unwritten
  // for the next as one output would; its first `targets` colours are then copied to
  // out[j * targets] on, packed so that the stores read no more than the targets need.
  // carried, out and keep are apart from each other and from the span's arrays.
  using Each = void(const Bindings&, const FragmentSpan&, FragmentOutput& carried, Vec4* out,
                    bool* keep, size_t targets);
  // Several runs of fragments into one target, shaded one after the other as each would shade
  // them: the span's positions as lanes (x set), its varyings flat (stride 0); its count, y and
  // position unused. out and keep are apart from each other, from the span's arrays and from
  // the runs' carried outputs.
  using Runs = void(const Bindings&, const FragmentSpan&, std::span<const LaneRun>, Vec4* out,
                    bool* keep);

  FragmentRun() = default;
  FragmentRun(std::nullptr_t) {}
  template <typename F>
  requires(!std::is_same_v<std::decay_t<F>, FragmentRun> &&
           std::is_invocable_r_v<bool, F&, const Bindings&, const FragmentInput&, FragmentOutput&>)
      FragmentRun(F port)
      : inlined_(!std::is_pointer_v<std::decay_t<F>> && !detail::kWrapped<std::decay_t<F>>),
        one_(port),
        each_([port](const Bindings& b, const FragmentSpan& given, FragmentOutput& carried,
                     Vec4* out, bool* keep, size_t targets) mutable {
          if (given.x && targets == 1 && given.stride == 0 && given.varying_count <= kMaxVaryings &&
              detail::kLanes8) {
            const LaneRun run{0, given.count, given.y, &carried};
            detail::shade_eights(port, b, given, {&run, 1}, out, keep);
            return;
          }
          // Positions given as lanes are put into entries where the loops below read them.
          std::vector<Vec4> entries;
          const FragmentSpan& span = given.x ? detail::with_entries(given, entries) : given;
          FragmentInput in;
          in.front_facing = span.front_facing;
          // A copy the port writes: with one target its colour can stay in registers.
          FragmentOutput c = carried;
          // Where every fragment reads the same varyings, they are read from a copy that
          // nothing in the loop may write, so the port's loads of them leave the loop.
          std::array<float, kMaxVaryings> flat;
          const auto shade = [&]<bool kFlat>(auto copy) {
            for (uint32_t j = 0; j < span.count; ++j) {
              in.position = span.position[j];
              in.varyings = kFlat ? flat.data() : span.varyings + j * span.stride;
              keep[j] = port(b, in, c);
              copy(j);
            }
          };
          const auto one = [&](uint32_t j) { out[j] = c.color[0]; };
          const auto all = [&](uint32_t j) {
            for (size_t i = 0; i < targets; ++i)
              out[j * targets + i] = c.color[i];
          };
          if (span.stride == 0 && span.varying_count <= kMaxVaryings) {
            // Whole blocks as fixed-size copies: a copy of a few floats by length costs more
            // than the fragments it serves.
            uint32_t k = 0;
            for (; k + 8 <= span.varying_count; k += 8)
              std::memcpy(flat.data() + k, span.varyings + k, 8 * sizeof(float));
            for (; k < span.varying_count; ++k)
              flat[k] = span.varyings[k];
            if (targets == 1) {
              shade.template operator()<true>(one);
            } else {
              shade.template operator()<true>(all);
            }
          } else if (targets == 1) {
            shade.template operator()<false>(one);
          } else {
            shade.template operator()<false>(all);
          }
          carried = c;
        }),
        runs_([port](const Bindings& b, const FragmentSpan& span, std::span<const LaneRun> runs,
                     Vec4* out, bool* keep) mutable {
          detail::shade_eights(port, b, span, runs, out, keep);
        }) {}

  bool operator()(const Bindings& b, const FragmentInput& in, FragmentOutput& out) const {
    return one_(b, in, out);
  }
  void each(const Bindings& b, const FragmentSpan& span, FragmentOutput& carried, Vec4* out,
            bool* keep, size_t targets) const {
    each_(b, span, carried, out, keep, targets);
  }
  void runs(const Bindings& b, const FragmentSpan& span, std::span<const LaneRun> runs, Vec4* out,
            bool* keep) const {
    if (span.varying_count <= kMaxVaryings && detail::kLanes8) {
      runs_(b, span, runs, out, keep);
      return;
    }
    for (const LaneRun& run : runs) {
      FragmentSpan one = span;
      one.count = run.count;
      one.x += run.at;
      one.z += run.at;
      one.w += run.at;
      one.y = run.y;
      each_(b, one, *run.carried, out + run.at, keep + run.at, 1);
    }
  }
  explicit operator bool() const { return static_cast<bool>(one_); }
  // Whether the port's body is inlined into the run loops.
  bool inlined() const { return inlined_; }

 private:
  bool inlined_ = false;
  std::function<One> one_;
  std::function<Each> each_;
  std::function<Runs> runs_;
};

struct FragmentEntry {
  // Answers false to discard the fragment.
  FragmentRun run;
  // Optional: the same results for a whole run, so per-draw work is done once per run and
  // the rasterizer makes one call instead of one per fragment. keep[j] false discards.
  std::function<void(const Bindings&, const FragmentSpan&, FragmentOutput* out, bool* keep)> span{};
  // Optional: the triangle's opaque claim. It must hold exactly: where the stored result then
  // cannot depend on what lies below, the rasterizer runs neither the clear nor the earlier
  // fragments there (fragment stages have no side effects).
  std::function<void(const Bindings&, const OpaqueQuery&, OpaqueClaim&)> opaque{};
  // Set where the span entry takes runs of several rows of one triangle or rectangle (see
  // FragmentSpan::rows), so that a small one costs one call; otherwise each call is one row.
  bool rows = false;
};

struct ComputeEntry {
  // Runs every invocation of one workgroup (the port loops over local ids itself, which keeps
  // workgroup memory and barriers plain C++).
  std::function<void(const Bindings&, const Workgroup&)> run;
  std::array<uint32_t, 3> workgroup_size{1, 1, 1};
};

using EntryPoint = std::variant<VertexEntry, FragmentEntry, ComputeEntry>;

// The identity of a shader module: a 64-bit FNV-1a hash of its WGSL text.
uint64_t module_identity(std::string_view wgsl);

// Process-wide registry of ported entry points. A fragment port with neither a span entry
// nor a body the run loops inline is logged: every fragment of it costs a call.
void register_entry(std::string_view wgsl, std::string_view entry, EntryPoint port);
std::optional<EntryPoint> find_entry(uint64_t module, std::string_view entry);

}  // namespace os::softgpu
