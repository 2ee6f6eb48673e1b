// The resampler: one low-pass kernel per fractional phase, precomputed when there are at most
// 1024 phases. Kernels are built in f64 and applied with f32 accumulation in tap order.
//
// With a precomputed bank, outputs that share a phase are computed side by side in vector lanes:
// the input is split into `step` interleaved streams, so that the same tap of consecutive
// outputs of one phase reads consecutive floats of one stream. Each output still sums its own
// taps in order with a separate multiply and add, so every lane width gives the same samples.
#include "core/audio/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/audio/resample_isa.h"

namespace vorlane::resample {
namespace {

constexpr uint32_t kMaxBankPhases = 1024;
constexpr double kPassBand = 0.44;
constexpr double kHalfWidthZeros = 24.0;

uint32_t gcd(uint32_t a, uint32_t b) {
  while (b != 0) {
    uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// `k` is scratch room for 2 x half values.
void build_kernel(double frac, size_t half, double cutoff, double* k, float* taps) {
  const size_t n = 2 * half;
  const double pi = std::numbers::pi;
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double x = frac + (static_cast<double>(half) - 1.0 - static_cast<double>(i));
    const double u = 2.0 * cutoff * x;
    const double sinc = std::abs(u) < 1e-12 ? 1.0 : std::sin(pi * u) / (pi * u);
    double window = 0.0;
    if (std::abs(x / static_cast<double>(half)) <= 1.0) {
      const double v = pi * x / static_cast<double>(half);
      window = 0.42 + 0.5 * std::cos(v) + 0.08 * std::cos(2.0 * v);
    }
    k[i] = sinc * window;
    sum += k[i];
  }
  for (size_t i = 0; i < n; ++i)
    taps[i] = static_cast<float>(sum != 0.0 ? k[i] / sum : k[i]);
}

// Rounds halves away from zero, as std::round does, without its library call: the difference
// from the truncated value is exact in f32. Clamping first gives the same result, the bounds
// being whole numbers.
int16_t to_i16(float acc) {
  const float c = std::clamp(acc, -32768.0f, 32767.0f);
  const auto t = static_cast<int32_t>(c);
  const float frac = c - static_cast<float>(t);
  return static_cast<int16_t>(t + (frac >= 0.5f ? 1 : 0) - (frac <= -0.5f ? 1 : 0));
}

constexpr uint64_t kMaxStreams = 4096;  // more streams would not fit a chunk
constexpr size_t kMaxVectorTaps = 1 << 16;
constexpr size_t kVectors = 8;  // accumulators per block: enough to hide add latency
constexpr size_t kMaxLanes = 8;

using F32x4 = float __attribute__((vector_size(16), aligned(4)));
using F32x8 = float __attribute__((vector_size(32), aligned(4)));

struct Plan {
  uint64_t phases = 0;
  uint64_t step = 0;
  size_t half = 0;
  size_t taps = 0;
  uint64_t out_len = 0;
  double cutoff = 0.0;
  std::vector<float> bank;  // phases x taps, or empty when there are too many phases
};

Plan make_plan(size_t n, uint32_t from_rate, uint32_t to_rate) {
  Plan plan;
  const uint32_t g = gcd(from_rate, to_rate);
  plan.phases = to_rate / g;
  plan.step = from_rate / g;
  plan.cutoff = std::min(from_rate, to_rate) * kPassBand / from_rate;
  plan.half = static_cast<size_t>(std::ceil(kHalfWidthZeros / (2.0 * plan.cutoff)));
  plan.taps = 2 * plan.half;
  plan.out_len = static_cast<uint64_t>(n) * to_rate / from_rate;
  if (plan.phases <= kMaxBankPhases) {
    std::vector<double> work(plan.taps);
    plan.bank.resize(plan.phases * plan.taps);
    for (uint64_t p = 0; p < plan.phases; ++p) {
      build_kernel(static_cast<double>(p) / static_cast<double>(plan.phases), plan.half,
                   plan.cutoff, work.data(), &plan.bank[p * plan.taps]);
    }
  }
  return plan;
}

// One output at a time; taps whose input index lies outside the signal contribute nothing.
std::vector<int16_t> resample_scalar(std::span<const int16_t> samples, const Plan& plan) {
  std::vector<int16_t> out;
  out.reserve(plan.out_len);
  std::vector<double> work(plan.taps);
  std::vector<float> scratch(plan.bank.empty() ? plan.taps : 0);
  const auto ni = static_cast<int64_t>(samples.size());
  const auto nt = static_cast<int64_t>(plan.taps);
  for (uint64_t i = 0; i < plan.out_len; ++i) {
    const uint64_t pos = i * plan.step;
    const uint64_t t = pos / plan.phases;
    const uint64_t p = pos - t * plan.phases;
    const float* kernel;
    if (plan.bank.empty()) {
      build_kernel(static_cast<double>(p) / static_cast<double>(plan.phases), plan.half,
                   plan.cutoff, work.data(), scratch.data());
      kernel = scratch.data();
    } else {
      kernel = &plan.bank[p * plan.taps];
    }
    const int64_t first = static_cast<int64_t>(t) - static_cast<int64_t>(plan.half) + 1;
    const int64_t k0 = std::max<int64_t>(0, -first);
    const int64_t k1 = std::min<int64_t>(nt, ni - first);
    float acc = 0.0f;
    for (int64_t k = k0; k < k1; ++k)
      acc = acc + kernel[k] * static_cast<float>(samples[static_cast<size_t>(first + k)]);
    out.push_back(to_i16(acc));
  }
  return out;
}

// The input with half - 1 zeros before it, so that tap k of output i reads padded[t_i + k]
// (t_i = i x step / phases), is split into `step` streams: stream r holds padded[step m + r].
// Then tap k of the outputs i0 + phases j of one phase reads stream (t_i0 + k) mod step at
// (t_i0 + k) / step + j: consecutive floats for consecutive j. The streams are filled one chunk
// of j at a time into a buffer small enough to stay in the second-level cache.
// Zeros past both ends leave every sum as it is: adding a zero product to an f32 sum changes
// nothing, and a sum that starts at +0 stays +0.
struct Chunks {
  size_t per_chunk = 0;  // outputs of each phase per chunk, a multiple of the vector block
  size_t len = 0;        // floats per stream in a chunk
  std::vector<float> streams;
  std::vector<int32_t> offsets;  // [i0 x taps + k]: tap k's float in the chunk, for j = 0
  std::vector<int16_t> out;      // the chunk's outputs, in order
};

Chunks make_chunks(const Plan& plan) {
  constexpr size_t kChunkBytes = 256 * 1024;
  const size_t step = plan.step;
  const size_t reach = (step - 1 + plan.taps - 1) / step + 1;  // stream floats past j per tap
  Chunks c;
  const size_t fit = kChunkBytes / sizeof(float) / step;
  const size_t block = kVectors * kMaxLanes;
  c.per_chunk = std::max(block, fit > reach ? (fit - reach) / block * block : 0);
  c.len = c.per_chunk + reach;
  c.streams.resize(step * c.len);
  c.out.resize(c.per_chunk * plan.phases);
  c.offsets.resize(plan.phases * plan.taps);
  for (size_t i0 = 0; i0 < plan.phases; ++i0) {
    const uint64_t t0 = i0 * step / plan.phases;
    for (size_t k = 0; k < plan.taps; ++k) {
      const uint64_t idx = t0 + k;
      c.offsets[i0 * plan.taps + k] = static_cast<int32_t>((idx % step) * c.len + idx / step);
    }
  }
  return c;
}

// Positions m of stream r in the chunk hold padded[(j0 + m) step + r].
void fill_stream(std::span<const int16_t> samples, const Plan& plan, uint64_t j0, size_t r,
                 size_t m0, size_t m1, Chunks& c) {
  const auto step = static_cast<int64_t>(plan.step);
  const int64_t front = static_cast<int64_t>(plan.half) - 1;
  const auto n = static_cast<int64_t>(samples.size());
  float* dst = c.streams.data() + r * c.len;
  // Input index of position m: base + m x step.
  const int64_t base = static_cast<int64_t>(j0) * step + static_cast<int64_t>(r) - front;
  auto first_at_least = [&](int64_t bound) {  // smallest m with base + m step >= bound
    const int64_t d = bound - base;
    return d <= 0 ? int64_t{0} : (d + step - 1) / step;
  };
  const auto lo = static_cast<size_t>(std::clamp<int64_t>(first_at_least(0), m0, m1));
  const auto hi = static_cast<size_t>(std::clamp<int64_t>(first_at_least(n), lo, m1));
  std::fill(dst + m0, dst + lo, 0.0f);
  const int16_t* src = samples.data() + (base + static_cast<int64_t>(lo) * step);
  for (size_t m = lo; m < hi; ++m, src += step)
    *(dst + m) = static_cast<float>(*src);
  std::fill(dst + hi, dst + m1, 0.0f);
}

void fill_chunk(std::span<const int16_t> samples, const Plan& plan, uint64_t j0, Chunks& c) {
  // Few streams are filled one after the other; many, sixteen positions of each at a time, which
  // keeps both the reads and the writes on whole cache lines.
  const size_t run = plan.step <= 16 ? c.len : 16;
  for (size_t m0 = 0; m0 < c.len; m0 += run) {
    const size_t m1 = std::min(c.len, m0 + run);
    for (size_t r = 0; r < plan.step; ++r)
      fill_stream(samples, plan, j0, r, m0, m1, c);
  }
}

// kVectors x lanes outputs of one phase, whose tap k reads the floats at x + off[k].
// kVectors x lanes outputs of one phase, whose tap k reads the floats at x + off[k], rounded
// as to_i16 does and stored `stride` apart.
template <typename V, typename I>
[[gnu::always_inline]] inline void sum_block(const float* kernel, const int32_t* off, size_t taps,
                                             const float* x, size_t valid, size_t stride,
                                             int16_t* dst) {
  constexpr size_t lanes = sizeof(V) / sizeof(float);
  V acc[kVectors] = {};
  for (size_t k = 0; k < taps; ++k) {
    const float w = kernel[k];
    const float* p = x + off[k];
#pragma GCC unroll 8
    for (size_t v = 0; v < kVectors; ++v) {
      const V product = w * *reinterpret_cast<const V*>(p + v * lanes);
      acc[v] = acc[v] + product;
    }
  }
  for (size_t v = 0; v < kVectors && v * lanes < valid; ++v) {
    V c = acc[v] < -32768.0f ? V{} - 32768.0f : acc[v];
    c = 32767.0f < c ? V{} + 32767.0f : c;
    const I t = __builtin_convertvector(c, I);
    const V frac = c - __builtin_convertvector(t, V);
    const I r = t - (frac >= 0.5f) + (frac <= -0.5f);  // true lanes are -1
    for (size_t l = 0; l < lanes && v * lanes + l < valid; ++l)
      dst[(v * lanes + l) * stride] = static_cast<int16_t>(r[l]);
  }
}

// Output i0 + phases j of the chunk starting at j0 goes to out[i0 + phases (j - j0)].
template <typename V, typename I>
[[gnu::always_inline]] inline void resample_banked(std::span<const int16_t> samples,
                                                   const Plan& plan, Chunks& c,
                                                   std::vector<int16_t>& out) {
  constexpr size_t block = kVectors * sizeof(V) / sizeof(float);
  const size_t phases = plan.phases;
  const size_t taps = plan.taps;
  const uint64_t per_phase = (plan.out_len + phases - 1) / phases;
  for (uint64_t j0 = 0; j0 < per_phase; j0 += c.per_chunk) {
    fill_chunk(samples, plan, j0, c);
    const uint64_t first = j0 * phases;
    const auto here = static_cast<size_t>(std::min<uint64_t>(plan.out_len - first, c.out.size()));
    for (size_t i0 = 0; i0 < phases && i0 < here; ++i0) {
      const size_t count = (here - 1 - i0) / phases + 1;  // outputs of this phase in the chunk
      const float* kernel = &plan.bank[((i0 * plan.step) % phases) * taps];
      const int32_t* off = &c.offsets[i0 * taps];
      for (size_t j = 0; j < count; j += block) {
        sum_block<V, I>(kernel, off, taps, c.streams.data() + j, count - j, phases,
                        c.out.data() + i0 + j * phases);
      }
    }
    out.insert(out.end(), c.out.begin(), c.out.begin() + static_cast<ptrdiff_t>(here));
  }
}

using I32x4 = int32_t __attribute__((vector_size(16)));
using I32x8 = int32_t __attribute__((vector_size(32)));

void resample_sse2(std::span<const int16_t> samples, const Plan& plan, Chunks& c,
                   std::vector<int16_t>& out) {
  resample_banked<F32x4, I32x4>(samples, plan, c, out);
}

[[gnu::target("avx2")]] void resample_avx2(std::span<const int16_t> samples, const Plan& plan,
                                           Chunks& c, std::vector<int16_t>& out) {
  resample_banked<F32x8, I32x8>(samples, plan, c, out);
}

std::vector<int16_t> resample_vector(Isa isa, std::span<const int16_t> samples, const Plan& plan) {
  Chunks chunks = make_chunks(plan);
  std::vector<int16_t> out;
  out.reserve(plan.out_len);
  if (isa == Isa::Avx2) {
    resample_avx2(samples, plan, chunks, out);
  } else {
    resample_sse2(samples, plan, chunks, out);
  }
  return out;
}

}  // namespace

bool isa_supported(Isa isa) {
  return isa != Isa::Avx2 || __builtin_cpu_supports("avx2");
}

std::vector<int16_t> resample_with(Isa isa, std::span<const int16_t> samples, uint32_t from_rate,
                                   uint32_t to_rate) {
  const size_t n = samples.size();
  if (n == 0) return {};
  if (from_rate == 0 || to_rate == 0 || from_rate == to_rate) {
    return {samples.begin(), samples.end()};
  }
  const Plan plan = make_plan(n, from_rate, to_rate);
  if (plan.out_len == 0) return {};
  const bool streams_fit = plan.step <= kMaxStreams && plan.taps <= kMaxVectorTaps;
  if (isa == Isa::Scalar || plan.bank.empty() || !streams_fit || !isa_supported(isa)) {
    return resample_scalar(samples, plan);
  }
  return resample_vector(isa, samples, plan);
}

std::vector<int16_t> resample(std::span<const int16_t> samples, uint32_t from_rate,
                              uint32_t to_rate) {
  static const Isa best = isa_supported(Isa::Avx2) ? Isa::Avx2 : Isa::Sse2;
  return resample_with(best, samples, from_rate, to_rate);
}

}  // namespace vorlane::resample
