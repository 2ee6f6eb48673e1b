// The resampler: one low-pass kernel per fractional phase, precomputed when there are at most
// 1024 phases and kept for the next call at the same rates. Kernels are built in f64 and applied
// with f32 accumulation in tap order.
//
// With a precomputed bank, outputs that share a phase are computed side by side in vector lanes:
// the input is split into `step` interleaved streams, so that the same tap of consecutive
// outputs of one phase reads consecutive floats of one stream. Each output still sums its own
// taps in order with a separate multiply and add, so every lane width gives the same samples.
#include "core/audio/resample.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <type_traits>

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
using I16x4 = int16_t __attribute__((vector_size(8)));
using I16x8 = int16_t __attribute__((vector_size(16)));
using F32x8 = float __attribute__((vector_size(32), aligned(4)));

struct Plan {
  uint64_t phases = 0;
  uint64_t step = 0;
  size_t half = 0;
  size_t taps = 0;
  uint64_t out_len = 0;
  double cutoff = 0.0;
  std::span<const float> bank;  // phases x taps, or empty when there are too many phases
  std::shared_ptr<const std::vector<float>> kept;  // what `bank` views
};

// The bank of `plan` for these rates. Designing it takes longer than resampling seconds of
// audio, and recordings come at the same rates one after another: the last one made is kept
// for the next call (shared, so that a call still using it keeps it alive).
std::shared_ptr<const std::vector<float>> bank_for(const Plan& plan, uint32_t from_rate,
                                                   uint32_t to_rate) {
  struct Kept {
    uint32_t from_rate = 0, to_rate = 0;
    std::shared_ptr<const std::vector<float>> bank;
  };
  static std::mutex mutex;
  static Kept kept;
  {
    std::lock_guard lock(mutex);
    if (kept.bank && kept.from_rate == from_rate && kept.to_rate == to_rate) return kept.bank;
  }
  auto bank = std::make_shared<std::vector<float>>(plan.phases * plan.taps);
  std::vector<double> work(plan.taps);
  for (uint64_t p = 0; p < plan.phases; ++p) {
    build_kernel(static_cast<double>(p) / static_cast<double>(plan.phases), plan.half, plan.cutoff,
                 work.data(), &(*bank)[p * plan.taps]);
  }
  std::lock_guard lock(mutex);
  kept = {from_rate, to_rate, bank};
  return bank;
}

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
    plan.kept = bank_for(plan, from_rate, to_rate);
    plan.bank = *plan.kept;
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
// With many streams, row idx of the chunk holds padded[step m + idx] for every idx = t_i0 + k
// instead (stream idx mod step, idx / step positions on): rows are then read from their start,
// rows and blocks of j lie on cache lines, and the phases read one after the other touch
// fewer lines. Its rows past `step` repeat the streams: few, when the taps are fewer than them.
// Zeros past both ends leave every sum as it is: adding a zero product to an f32 sum changes
// nothing, and a sum that starts at +0 stays +0.
struct Chunks {
  size_t per_chunk = 0;  // outputs of each phase per chunk, a multiple of the vector block
  size_t len = 0;        // floats per row in a chunk
  size_t rows = 0;       // `step` streams, or step + taps - 1 rows
  std::vector<float> streams;
  float* origin = nullptr;        // row 0 in `streams`, on a cache line
  std::vector<int32_t> offsets;   // [t_i0 + k]: tap k's float of phase i0 in the chunk, for j = 0
  std::vector<int16_t> by_phase;  // with several phases, theirs one row of per_chunk each
  std::vector<int16_t> last;      // with several phases, the outputs of a chunk cut short
  size_t run = 0;                 // positions of every row filled at a time
  std::vector<float> staging;     // the input of those positions as floats, in input order
  std::vector<int16_t> edge;      // or as it is where they reach past an end, zero outside it
};

constexpr size_t kStagingFloats = 4096;  // a first-level cache's share for the staging
constexpr size_t kFewStreams = 16;       // streams filled straight from the input

bool wide_rows(const Plan& plan) {
  return plan.step > kFewStreams;
}

Chunks make_chunks(const Plan& plan) {
  constexpr size_t kChunkBytes = 256 * 1024;
  const size_t step = plan.step;
  const bool wide = wide_rows(plan);
  // Floats read past j per tap.
  const size_t reach = wide ? 0 : (step - 1 + plan.taps - 1) / step + 1;
  Chunks c;
  c.rows = wide ? step + plan.taps - 1 : step;
  const size_t fit = kChunkBytes / sizeof(float) / c.rows;
  const size_t block = kVectors * kMaxLanes;
  c.per_chunk = std::max(block, fit > reach ? (fit - reach) / block * block : 0);
  c.len = c.per_chunk + reach;
  constexpr size_t kLineFloats = 64 / sizeof(float);
  c.streams.resize(c.rows * c.len + kLineFloats);
  c.origin = c.streams.data() +
             (kLineFloats - reinterpret_cast<uintptr_t>(c.streams.data()) % 64 / sizeof(float)) %
                 kLineFloats;
  if (plan.phases > 1) {
    c.by_phase.resize(c.per_chunk * plan.phases);
    c.last.resize(c.per_chunk * plan.phases);
  }
  c.run = std::max<size_t>(8, kStagingFloats / step / 8 * 8);  // whole transposed blocks
  c.staging.resize(c.run * step + plan.taps);
  c.edge.resize(c.staging.size());
  // t_i0 < step, so idx = t_i0 + k stays below step + taps - 1.
  c.offsets.resize(step + plan.taps - 1);
  for (size_t idx = 0; idx < c.offsets.size(); ++idx) {
    c.offsets[idx] = static_cast<int32_t>(wide ? idx * c.len : (idx % step) * c.len + idx / step);
  }
  return c;
}

// staging[i] = the input at lo + i as a float, for i < count; zero outside the input.
void stage(std::span<const int16_t> samples, int64_t lo, size_t count, float* staging) {
  using I16x8u = int16_t __attribute__((vector_size(16), aligned(2)));
  using F32x8u = float __attribute__((vector_size(32), aligned(4)));
  const auto n = static_cast<int64_t>(samples.size());
  const auto from = static_cast<size_t>(std::clamp<int64_t>(-lo, 0, int64_t(count)));
  const auto to = static_cast<size_t>(std::clamp<int64_t>(n - lo, int64_t(from), int64_t(count)));
  std::fill(staging, staging + from, 0.0f);
  const int16_t* src = samples.data() + (lo + static_cast<int64_t>(from));
  size_t i = from;
  for (; i + 8 <= to; i += 8, src += 8) {
    *reinterpret_cast<F32x8u*>(staging + i) =
        __builtin_convertvector(*reinterpret_cast<const I16x8u*>(src), F32x8u);
  }
  for (; i < to; ++i, ++src)
    staging[i] = static_cast<float>(*src);
  std::fill(staging + to, staging + count, 0.0f);
}

// The input at [lo, lo + count) with zeros outside it: the input itself where it covers that
// stretch, else a copy in `edge`.
const int16_t* stretch(std::span<const int16_t> samples, int64_t lo, size_t count,
                       std::vector<int16_t>& edge) {
  const auto n = static_cast<int64_t>(samples.size());
  if (lo >= 0 && lo + static_cast<int64_t>(count) <= n) return samples.data() + lo;
  const auto from = static_cast<size_t>(std::clamp<int64_t>(-lo, 0, int64_t(count)));
  const auto to = static_cast<size_t>(std::clamp<int64_t>(n - lo, int64_t(from), int64_t(count)));
  std::fill(edge.begin(), edge.begin() + static_cast<ptrdiff_t>(from), int16_t{0});
  std::copy_n(samples.data() + (lo + static_cast<int64_t>(from)), to - from, edge.data() + from);
  std::fill(edge.data() + to, edge.data() + count, int16_t{0});
  return edge.data();
}

// Positions [m0, m0 + count) of rows [r0, r1) from the staged input, or a stretch of it:
// staging[m x step + r].
template <typename T>
void deal(const T* staging, size_t step, size_t count, size_t r0, size_t r1, float* streams,
          size_t len, size_t m0) {
  for (size_t r = r0; r < r1; ++r) {
    float* dst = streams + r * len + m0;
    for (size_t m = 0; m < count; ++m)
      dst[m] = static_cast<float>(staging[m * step + r]);
  }
}

// Eight samples from `src` as floats.
[[gnu::target("avx2")]] inline __m256 load8_avx2(const int16_t* src) {
  return _mm256_cvtepi32_ps(
      _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src))));
}

// Positions [m0, m0 + count) of rows [0, rows) from a stretch of the input with AVX2, eight rows
// by eight positions at a time: eight runs of eight samples converted and transposed in
// registers.
[[gnu::target("avx2")]] void deal_avx2(const int16_t* staging, size_t step, size_t count,
                                       size_t rows, float* streams, size_t len, size_t m0) {
  const size_t r8 = rows / 8 * 8, m8 = count / 8 * 8;
  for (size_t r = 0; r < r8; r += 8) {
    for (size_t m = 0; m < m8; m += 8) {
      const int16_t* src = staging + m * step + r;
      __m256 row[8], t[8];
#pragma GCC unroll 8
      for (size_t i = 0; i < 8; ++i)
        row[i] = load8_avx2(src + i * step);
#pragma GCC unroll 8
      for (size_t i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(row[i], row[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(row[i], row[i + 1]);
      }
#pragma GCC unroll 8
      for (size_t i = 0; i < 8; i += 4) {
        row[i] = _mm256_shuffle_ps(t[i], t[i + 2], 0x44);
        row[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], 0xEE);
        row[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0x44);
        row[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0xEE);
      }
      // row[i] for i < 4 holds positions 0-3 of row r + i in its low half and of row r + 4 + i
      // in its high half; row[i + 4] the same for positions 4-7.
      float* dst = streams + r * len + m0 + m;
#pragma GCC unroll 8
      for (size_t i = 0; i < 4; ++i) {
        _mm256_storeu_ps(dst + i * len, _mm256_permute2f128_ps(row[i], row[i + 4], 0x20));
        _mm256_storeu_ps(dst + (i + 4) * len, _mm256_permute2f128_ps(row[i], row[i + 4], 0x31));
      }
    }
    for (size_t m = m8; m < count; ++m)
      for (size_t q = r; q < r + 8; ++q)
        streams[q * len + m0 + m] = static_cast<float>(staging[m * step + q]);
  }
  deal(staging, step, count, r8, rows, streams, len, m0);
}

// Sample l S + r of a stretch of 8 S samples is position l of stream r: lane (l S + r) mod 8 of
// vector (l S + r) / 8 when they are loaded eight at a time. Every vector gives some lanes of
// every stream.
template <size_t S>
struct FewStreamLanes {
  int32_t lane[S][8];     // per stream, the source lane of each position
  int32_t from[S][S][8];  // per stream and vector, -1 in the lanes taken from that vector
};

template <size_t S>
constexpr FewStreamLanes<S> few_stream_lanes() {
  FewStreamLanes<S> t{};
  for (size_t r = 0; r < S; ++r) {
    for (size_t l = 0; l < 8; ++l) {
      const size_t e = l * S + r;
      t.lane[r][l] = static_cast<int32_t>(e % 8);
      // With S odd the source lanes of one stream are all different, so the vectors can be
      // blended on them first and permuted once; otherwise each is permuted and then blended.
      t.from[r][e / 8][S % 2 == 1 ? e % 8 : l] = -1;
    }
  }
  return t;
}

// Positions [m0, m0 + count) of the S streams from a stretch of the input, staging[m S + r],
// eight positions at a time from S vectors of eight samples.
template <size_t S>
[[gnu::target("avx2")]] void deal_few_avx2(const int16_t* staging, size_t count, float* streams,
                                           size_t len, size_t m0) {
  static constexpr FewStreamLanes<S> t = few_stream_lanes<S>();
  auto mask = [](const int32_t* lanes) { return reinterpret_cast<const float*>(lanes); };
  const size_t m8 = count / 8 * 8;
  for (size_t m = 0; m < m8; m += 8) {
    __m256 v[S];
#pragma GCC unroll 8
    for (size_t i = 0; i < S; ++i)
      v[i] = load8_avx2(staging + m * S + i * 8);
#pragma GCC unroll 8
    for (size_t r = 0; r < S; ++r) {
      const __m256i lane = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.lane[r]));
      __m256 w;
      if constexpr (S % 2 == 1) {
        w = v[0];
#pragma GCC unroll 8
        for (size_t i = 1; i < S; ++i)
          w = _mm256_blendv_ps(w, v[i], _mm256_loadu_ps(mask(t.from[r][i])));
        w = _mm256_permutevar8x32_ps(w, lane);
      } else {
        w = _mm256_permutevar8x32_ps(v[0], lane);
#pragma GCC unroll 8
        for (size_t i = 1; i < S; ++i) {
          w = _mm256_blendv_ps(w, _mm256_permutevar8x32_ps(v[i], lane),
                               _mm256_loadu_ps(mask(t.from[r][i])));
        }
      }
      _mm256_storeu_ps(streams + r * len + m0 + m, w);
    }
  }
  deal(staging + m8 * S, S, count - m8, 0, S, streams, len, m0 + m8);
}

// Positions [m0, m1) of stream r of few, straight from the input.
void fill_stream(std::span<const int16_t> samples, const Plan& plan, uint64_t j0, size_t r,
                 size_t m0, size_t m1, Chunks& c) {
  const auto step = static_cast<int64_t>(plan.step);
  const int64_t front = static_cast<int64_t>(plan.half) - 1;
  const auto n = static_cast<int64_t>(samples.size());
  float* dst = c.origin + r * c.len;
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

// The streams of a chunk with AVX2, from stretches of the input: few of them eight positions at a
// time, many eight rows by eight positions at a time. Rows past `step` are row step + r = row r
// one position on, copied once the chunk's first `step` rows are dealt.
[[gnu::target("avx2")]] void fill_chunk_avx2(std::span<const int16_t> samples, const Plan& plan,
                                             uint64_t j0, Chunks& c) {
  using Deal = void (*)(const int16_t*, size_t, float*, size_t, size_t);
  static constexpr Deal kFew[] = {nullptr,          nullptr,          deal_few_avx2<2>,
                                  deal_few_avx2<3>, deal_few_avx2<4>, deal_few_avx2<5>,
                                  deal_few_avx2<6>, deal_few_avx2<7>, deal_few_avx2<8>};
  const size_t step = plan.step;
  const int64_t front = static_cast<int64_t>(plan.half) - 1;
  const bool wide = wide_rows(plan);
  for (size_t m0 = 0; m0 < c.len; m0 += c.run) {
    const size_t count = std::min(c.len, m0 + c.run) - m0;
    const int64_t lo = static_cast<int64_t>((j0 + m0) * step) - front;
    const int16_t* x = stretch(samples, lo, count * step, c.edge);
    if (wide)
      deal_avx2(x, step, count, step, c.origin, c.len, m0);
    else if (step < std::size(kFew) && kFew[step])
      kFew[step](x, count, c.origin, c.len, m0);
    else
      deal(x, step, count, 0, step, c.origin, c.len, m0);
  }
  const auto n = static_cast<int64_t>(samples.size());
  for (size_t r = 0; step + r < c.rows; ++r) {
    float* row = c.origin + (step + r) * c.len;
    std::copy_n(c.origin + r * c.len + 1, c.len - 1, row);
    const int64_t at = static_cast<int64_t>((j0 + c.len) * step + r) - front;
    row[c.len - 1] =
        at >= 0 && at < n ? static_cast<float>(samples[static_cast<size_t>(at)]) : 0.0f;
  }
}

// Position m of row r holds padded[(j0 + m) step + r], with padded[i] the input at
// i - (half - 1). With many rows, positions [m0, m1) of all rows come from one contiguous
// stretch of the input: it is converted once into the staging buffer and dealt out to the rows
// from there, which keeps the strided reads in the first-level cache. AVX2 converts as it deals,
// from the input itself.
template <typename V>
[[gnu::always_inline]] inline void fill_chunk(std::span<const int16_t> samples, const Plan& plan,
                                              uint64_t j0, Chunks& c) {
  if constexpr (sizeof(V) == 32) {
    fill_chunk_avx2(samples, plan, j0, c);
    return;
  }
  const size_t step = plan.step;
  if (!wide_rows(plan)) {  // few streams: each filled whole, its reads a few lines apart
    for (size_t r = 0; r < step; ++r)
      fill_stream(samples, plan, j0, r, 0, c.len, c);
    return;
  }
  const int64_t front = static_cast<int64_t>(plan.half) - 1;
  for (size_t m0 = 0; m0 < c.len; m0 += c.run) {
    const size_t m1 = std::min(c.len, m0 + c.run);
    const int64_t lo = static_cast<int64_t>((j0 + m0) * step) - front;
    stage(samples, lo, (m1 - m0) * step + plan.taps - 1, c.staging.data());
    deal(c.staging.data(), step, m1 - m0, 0, c.rows, c.origin, c.len, m0);
  }
}

// kVectors x lanes outputs of `P` phases side by side, kVectors / P vectors of each: tap k of
// phase q reads the floats at x + off[q][k] with weight kernel[q][k]. Outputs are rounded as
// to_i16 does and stored `stride` apart from dst[q]; valid[q] of them are kept. Several phases
// at once read nearly the same streams (their first inputs lie a few floats apart), so each
// block reads fewer cache lines than one phase with as many outputs would.
// With `Rows` (the layout of many streams), tap k + 1 reads the row after tap k's, `row` floats
// on, and only off[q][0] is looked up. One phase, whose tap 0 reads the first stream, looks up
// none either: tap k + 1 reads the next stream, `row` floats on, and the tap after one on the
// last of `streams` (never, where 0) the first stream again, one float on.
template <typename V, typename I, size_t P, bool Rows>
[[gnu::always_inline]] inline void sum_block(const float* const* kernel, const int32_t* const* off,
                                             size_t taps, size_t row, size_t streams,
                                             const float* x, const size_t* valid, size_t stride,
                                             int16_t* const* dst) {
  constexpr size_t lanes = sizeof(V) / sizeof(float);
  constexpr size_t per = kVectors / P;
  V acc[kVectors] = {};
  if constexpr (P == 1 && !Rows) {
    const float* p = x + off[0][0];
    const float* w = kernel[0];
    const auto tap = [&](float weight, const float* at) __attribute__((always_inline)) {
#pragma GCC unroll 8
      for (size_t v = 0; v < kVectors; ++v) {
        const V product = weight * *reinterpret_cast<const V*>(at + v * lanes);
        acc[v] = acc[v] + product;
      }
    };
    size_t k = 0;
    // A few streams: their taps a round at a time, each at a fixed distance from the first
    // stream's, which then moves one float on.
    const auto rounds = [&]<size_t S>() __attribute__((always_inline)) {
      for (; k + S <= taps; k += S) {
        asm("" : "+r"(p));  // one address register, as below
#pragma GCC unroll 8
        for (size_t r = 0; r < S; ++r) {
          const float* at = p + r * row;
          asm("" : "+r"(at));
          tap(w[k + r], at);
        }
        ++p;
      }
    };
    if (streams == 2) {
      rounds.template operator()<2>();
    } else if (streams == 3) {
      rounds.template operator()<3>();
    }
    size_t s = 0;
    for (; k < taps; ++k) {
      asm("" : "+r"(p));
      tap(w[k], p);
      if (++s == streams) {
        s = 0;
        p -= (streams - 1) * row - 1;
      } else {
        p += row;
      }
    }
  } else {
    for (size_t k = 0; k < taps; ++k) {
#pragma GCC unroll 8
      for (size_t q = 0; q < P; ++q) {
        const float w = kernel[q][k];
        const float* p;
        if constexpr (Rows)
          p = x + off[q][0] + k * row;
        else
          p = x + off[q][k];
        // One address register per phase, the vectors at fixed displacements from it: left to
        // itself the compiler keeps one per vector and runs out of registers.
        asm("" : "+r"(p));
#pragma GCC unroll 8
        for (size_t v = 0; v < per; ++v) {
          const V product = w * *reinterpret_cast<const V*>(p + v * lanes);
          acc[q * per + v] = acc[q * per + v] + product;
        }
      }
    }
  }
#pragma GCC unroll 8
  for (size_t q = 0; q < P; ++q) {
#pragma GCC unroll 8
    for (size_t v = 0; v < per; ++v) {
      if (v * lanes >= valid[q]) continue;  // fixed trip counts keep acc in registers
      V c = acc[q * per + v] < -32768.0f ? V{} - 32768.0f : acc[q * per + v];
      c = 32767.0f < c ? V{} + 32767.0f : c;
      const I t = __builtin_convertvector(c, I);
      const V frac = c - __builtin_convertvector(t, V);
      const I r = t - (frac >= 0.5f) + (frac <= -0.5f);  // true lanes are -1
      if (stride == 1 && (v + 1) * lanes <= valid[q]) {  // one phase: the outputs in a row
        using H = std::conditional_t<sizeof(V) == 32, I16x8, I16x4>;
        const H narrow = __builtin_convertvector(r, H);
        std::memcpy(dst[q] + v * lanes, &narrow, sizeof narrow);
        continue;
      }
      for (size_t l = 0; l < lanes && v * lanes + l < valid[q]; ++l)
        dst[q][(v * lanes + l) * stride] = static_cast<int16_t>(r[l]);
    }
  }
}

// The outputs of phases i0 .. i0 + P - 1 (all present in the chunk) from position j on: one
// phase straight into the chunk's outputs at `out`, several as whole blocks into their rows of
// `by_phase`, where each block's outputs lie side by side instead of `phases` apart.
template <typename V, typename I, size_t P, bool Rows>
[[gnu::always_inline]] inline void sum_phases(const Plan& plan, Chunks& c, size_t here, size_t i0,
                                              size_t j, int16_t* out) {
  constexpr size_t lanes = sizeof(V) / sizeof(float);
  const float* kernel[P];
  const int32_t* off[P];
  size_t valid[P];
  int16_t* dst[P];
  for (size_t q = 0; q < P; ++q) {
    const size_t i = i0 + q;
    kernel[q] = &plan.bank[((i * plan.step) % plan.phases) * plan.taps];
    off[q] = &c.offsets[i * plan.step / plan.phases];
    const size_t count = (here - 1 - i) / plan.phases + 1;  // outputs of this phase in the chunk
    valid[q] = count > j ? count - j : 0;
    dst[q] = out + i + j * plan.phases;
    if constexpr (P > 1) {
      valid[q] = kVectors / P * lanes;
      dst[q] = c.by_phase.data() + i * c.per_chunk + j;
    }
  }
  const size_t stride = P > 1 ? 1 : plan.phases;
  const size_t streams = wide_rows(plan) ? 0 : plan.step;
  sum_block<V, I, P, Rows>(kernel, off, plan.taps, c.len, streams, c.origin + j, valid, stride,
                           dst);
}

// out[i + phases j] = by_phase[i per_chunk + j] for i < phases and j < count: eight phases by
// eight positions at a time transposed in registers.
void interleave_phases(const int16_t* by_phase, size_t phases, size_t per_chunk, size_t count,
                       int16_t* out) {
  const size_t i8 = phases / 8 * 8, j8 = count / 8 * 8;
  for (size_t i = 0; i < i8; i += 8) {
    for (size_t j = 0; j < j8; j += 8) {
      __m128i a[8], b[8];
      for (size_t k = 0; k < 8; ++k)
        a[k] =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(by_phase + (i + k) * per_chunk + j));
      for (size_t k = 0; k < 8; k += 2) {
        b[k] = _mm_unpacklo_epi16(a[k], a[k + 1]);
        b[k + 1] = _mm_unpackhi_epi16(a[k], a[k + 1]);
      }
      for (size_t k = 0; k < 8; k += 4) {
        a[k] = _mm_unpacklo_epi32(b[k], b[k + 2]);
        a[k + 1] = _mm_unpackhi_epi32(b[k], b[k + 2]);
        a[k + 2] = _mm_unpacklo_epi32(b[k + 1], b[k + 3]);
        a[k + 3] = _mm_unpackhi_epi32(b[k + 1], b[k + 3]);
      }
      // a[k] for k < 4 holds positions 2k and 2k + 1 of phases i .. i + 3, a[k + 4] of the next
      // four.
      int16_t* dst = out + j * phases + i;
      for (size_t k = 0; k < 4; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * k * phases),
                         _mm_unpacklo_epi64(a[k], a[k + 4]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (2 * k + 1) * phases),
                         _mm_unpackhi_epi64(a[k], a[k + 4]));
      }
    }
    for (size_t j = j8; j < count; ++j)
      for (size_t k = i; k < i + 8; ++k)
        out[k + j * phases] = by_phase[k * per_chunk + j];
  }
  for (size_t k = i8; k < phases; ++k)
    for (size_t j = 0; j < count; ++j)
      out[k + j * phases] = by_phase[k * per_chunk + j];
}

// The input of the next chunk, fetched into the second-level cache a few lines after each block
// of this one, so that reading it overlaps the sums instead of holding up the filling.
struct Ahead {
  const char* from = nullptr;
  size_t bytes = 0, done = 0, per_block = 0;

  Ahead(std::span<const int16_t> samples, int64_t lo, int64_t hi, size_t blocks) {
    lo = std::max<int64_t>(lo, 0);
    hi = std::min<int64_t>(hi, static_cast<int64_t>(samples.size()));
    if (lo >= hi) return;
    from = reinterpret_cast<const char*>(samples.data() + lo);
    bytes = static_cast<size_t>(hi - lo) * sizeof(int16_t);
    per_block = bytes / kLine / std::max<size_t>(blocks, 1) + 1;
  }
  void fetch() {
    for (size_t l = 0; l < per_block && done < bytes; ++l, done += kLine)
      _mm_prefetch(from + done, _MM_HINT_T1);
  }
  static constexpr size_t kLine = 64;
};

// Only with AVX2: on the SSE2 path, slower to sum, it gains nothing and costs registers.
template <typename V>
constexpr bool kFetchAhead = sizeof(V) == 32;

// Phases two at a time, the blocks of positions j outermost.
template <typename V, typename I, bool Rows>
[[gnu::always_inline]] inline void sum_pairs(const Plan& plan, Chunks& c, size_t here,
                                             size_t present, size_t count, Ahead& ahead) {
  constexpr size_t kPair = 2;
  for (size_t j = 0; j < count; j += kVectors / kPair * (sizeof(V) / sizeof(float))) {
    size_t i0 = 0;
    for (; i0 + kPair <= present; i0 += kPair) {
      sum_phases<V, I, kPair, Rows>(plan, c, here, i0, j, nullptr);
      if constexpr (kFetchAhead<V>) ahead.fetch();
    }
    if (i0 < present) sum_phases<V, I, kPair, Rows>(plan, c, here, i0 - 1, j, nullptr);
  }
}

// Output i0 + phases j of the chunk starting at j0 goes to out[i0 + phases (j0 + j)]. Blocks of
// positions j are outermost, so that the phases that follow one another find the streams'
// lines of that block still in the first-level cache.
template <typename V, typename I>
[[gnu::always_inline]] inline void resample_banked(std::span<const int16_t> samples,
                                                   const Plan& plan, Chunks& c,
                                                   std::vector<int16_t>& out) {
  constexpr size_t lanes = sizeof(V) / sizeof(float);
  const size_t phases = plan.phases;
  const uint64_t per_phase = (plan.out_len + phases - 1) / phases;
  const int64_t front = static_cast<int64_t>(plan.half) - 1;
  for (uint64_t j0 = 0; j0 < per_phase; j0 += c.per_chunk) {
    fill_chunk<V>(samples, plan, j0, c);
    const uint64_t first = j0 * phases;
    const auto here =
        static_cast<size_t>(std::min<uint64_t>(plan.out_len - first, c.per_chunk * phases));
    const size_t present = std::min(phases, here);
    const size_t count = (here - 1) / phases + 1;  // positions used by phase 0, the most
    out.resize(first + here);  // a chunk at a time, while its lines are still cached
    int16_t* const dst = out.data() + first;
    const auto next = static_cast<int64_t>((j0 + c.per_chunk) * plan.step) - front;
    const size_t block = present == 1 ? kVectors * lanes : kVectors / 2 * lanes;
    Ahead ahead(samples, next, next + static_cast<int64_t>(c.len * plan.step + plan.taps),
                (count + block - 1) / block * (present == 1 ? 1 : present / 2));
    if (present == 1) {
      for (size_t j = 0; j < count; j += kVectors * lanes) {
        sum_phases<V, I, 1, false>(plan, c, here, 0, j, dst);
        if constexpr (kFetchAhead<V>) ahead.fetch();
      }
    } else {
      if (wide_rows(plan))
        sum_pairs<V, I, true>(plan, c, here, present, count, ahead);
      else
        sum_pairs<V, I, false>(plan, c, here, present, count, ahead);
      // Every phase has `count` outputs except in a last chunk cut short.
      const bool whole = count * phases == here;
      interleave_phases(c.by_phase.data(), phases, c.per_chunk, count, whole ? dst : c.last.data());
      if (!whole) std::copy_n(c.last.data(), here, dst);
    }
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
