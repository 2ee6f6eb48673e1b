// Resampling two minutes of microphone audio to 16 kHz, on each vector path, beside the
// processor's limit for the same number of multiplies and adds and, in the same iterations, a
// plain AVX2 FIR of the same tap count over the same input. tools/audio_bench.py runs this
// beside scipy's resample_poly on the same input (VORLANE_BENCH_INPUT_DIR holds it); without
// that folder a generated signal of the same length is used.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "base/testing/raw_samples.h"
#include "core/audio/resample.h"
#include "core/audio/resample_isa.h"

namespace {

std::vector<int16_t> input(uint32_t rate) {
  if (const char* dir = std::getenv("VORLANE_BENCH_INPUT_DIR")) {
    auto x = base::testing::read_raw_samples<int16_t>(std::string(dir) + "/resample_" +
                                                      std::to_string(rate) + ".i16");
    if (!x.empty()) return x;
  }
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0.0, 0.05);
  std::vector<int16_t> x(size_t{rate} * 120);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<int16_t>(
        32767 * (0.4 * std::sin(2 * std::numbers::pi * 440 * double(i) / rate) + noise(rng)));
  }
  return x;
}

void BM_Resample120s(benchmark::State& state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  const auto x = input(rate);
  for (auto _ : state) {
    auto y = vorlane::resample::resample(x, rate, 16000);
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * x.size()));
}

BENCHMARK(BM_Resample120s)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond);

// The resampler keeps the kernels of the last rates it was called with, so the rows above design
// them once. Here the rates change on every call, and each designs its kernels again: two
// minutes at 48 kHz then two minutes at 44.1 kHz per iteration.
void BM_Resample120sRatesChangingEachCall(benchmark::State& state) {
  const auto x48 = input(48000), x44 = input(44100);
  for (auto _ : state) {
    auto y48 = vorlane::resample::resample(x48, 48000, 16000);
    benchmark::DoNotOptimize(y48.data());
    auto y44 = vorlane::resample::resample(x44, 44100, 16000);
    benchmark::DoNotOptimize(y44.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (x48.size() + x44.size())));
}

BENCHMARK(BM_Resample120sRatesChangingEachCall)->Unit(benchmark::kMillisecond);

void resample_on(benchmark::State& state, vorlane::resample::Isa isa) {
  if (!vorlane::resample::isa_supported(isa)) {
    state.SkipWithError("not supported by this processor");
    return;
  }
  const auto rate = static_cast<uint32_t>(state.range(0));
  const auto x = input(rate);
  for (auto _ : state) {
    auto y = vorlane::resample::resample_with(isa, x, rate, 16000);
    benchmark::DoNotOptimize(y.data());
  }
}

void BM_Resample120sSse2(benchmark::State& state) {
  resample_on(state, vorlane::resample::Isa::Sse2);
}
void BM_Resample120sAvx2(benchmark::State& state) {
  resample_on(state, vorlane::resample::Isa::Avx2);
}
BENCHMARK(BM_Resample120sSse2)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample120sAvx2)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond);

// The multiplies and adds of the resampling above (1.92 M outputs x 164 taps at 48 kHz) with
// nothing else: independent chains of a multiply then an add, operands in registers, as many
// chains as hide the add's latency. The time is this processor's floor for that arithmetic.
constexpr int64_t kResampleMacs = int64_t{1920000} * 164;

// One chain: acc = acc + w x, with x hidden from the optimiser so the product stays in the loop.
#define VORLANE_CHAIN(acc, x) \
  asm("" : "+x"(x));          \
  acc = acc + w * x;

template <typename V>
[[gnu::always_inline]] inline void multiply_adds(benchmark::State& state) {
  constexpr int64_t lanes = sizeof(V) / sizeof(float);
  constexpr int64_t kChains = 7;  // with their operands, all that fits the 16 vector registers
  for (auto _ : state) {
    const V w = V{} + 0.999f;
    V a0{}, a1{}, a2{}, a3{}, a4{}, a5{}, a6{};
    V x0 = V{} + 1e-7f, x1 = x0, x2 = x0, x3 = x0, x4 = x0, x5 = x0, x6 = x0;
    for (int64_t i = 0; i < kResampleMacs / (lanes * kChains); ++i) {
      VORLANE_CHAIN(a0, x0)
      VORLANE_CHAIN(a1, x1)
      VORLANE_CHAIN(a2, x2)
      VORLANE_CHAIN(a3, x3)
      VORLANE_CHAIN(a4, x4)
      VORLANE_CHAIN(a5, x5)
      VORLANE_CHAIN(a6, x6)
    }
    benchmark::DoNotOptimize(a0 + a1 + a2 + a3 + a4 + a5 + a6);
  }
  state.SetItemsProcessed(state.iterations() * kResampleMacs);
}
#undef VORLANE_CHAIN

using F32x4 = float __attribute__((vector_size(16)));
using F32x8 = float __attribute__((vector_size(32)));

void BM_MultiplyAddLimitSse2(benchmark::State& state) {
  multiply_adds<F32x4>(state);
}
[[gnu::target("avx2")]] void BM_MultiplyAddLimitAvx2(benchmark::State& state) {
  if (!vorlane::resample::isa_supported(vorlane::resample::Isa::Avx2)) {
    state.SkipWithError("not supported by this processor");
    return;
  }
  multiply_adds<F32x8>(state);
}
BENCHMARK(BM_MultiplyAddLimitSse2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiplyAddLimitAvx2)->Unit(benchmark::kMillisecond);

// A plain AVX2 FIR with the resampler's tap count (2 ceil(24 / (2 x 0.44 x 16 kHz / rate)))
// giving as many outputs from the same input as floats: y[j] = sum_k h[k] x[j + k], eight
// accumulators of eight outputs, each tap broadcast against an unaligned load, no rounding.
// Its time is the floor the resampler's loop is held to, the memory traffic included.
size_t resampler_taps(uint32_t rate) {
  const double cutoff = std::min<uint32_t>(rate, 16000) * 0.44 / rate;
  return 2 * static_cast<size_t>(std::ceil(24.0 / (2.0 * cutoff)));
}

[[gnu::target("avx2")]] void fir_avx2(const float* x, const float* h, size_t taps, size_t n,
                                      float* y) {
  using V = float __attribute__((vector_size(32), aligned(4)));
  constexpr size_t kAcc = 8, kBlock = kAcc * 8;
  for (size_t j = 0; j + kBlock <= n; j += kBlock) {
    V acc[kAcc] = {};
    for (size_t k = 0; k < taps; ++k) {
      const float w = h[k];
      const float* p = x + j + k;
#pragma GCC unroll 8
      for (size_t v = 0; v < kAcc; ++v)
        acc[v] = acc[v] + w * *reinterpret_cast<const V*>(p + v * 8);
    }
    for (size_t v = 0; v < kAcc; ++v)
      *reinterpret_cast<V*>(y + j + v * 8) = acc[v];
  }
}

// Both over the same input in the same iterations, so that a load on the machine weighs on
// both alike; the time is the resampler's, the counters the floor's and the ratio. Neither
// designs its taps in the loop: the FIR is given them, the resampler keeps its kernels from the
// first iteration (BM_Resample120sRatesChangingEachCall shows what designing them costs).
void BM_ResampleBesideFirFloorAvx2(benchmark::State& state) {
  using vorlane::resample::Isa;
  if (!vorlane::resample::isa_supported(Isa::Avx2)) {
    state.SkipWithError("not supported by this processor");
    return;
  }
  const auto rate = static_cast<uint32_t>(state.range(0));
  const auto x = input(rate);
  const size_t taps = resampler_taps(rate);
  const size_t outputs = x.size() * 16000 / rate;
  std::vector<float> xf(outputs + taps + 64), h(taps), y(outputs);
  for (size_t i = 0; i < xf.size(); ++i)
    xf[i] = static_cast<float>(x[i % x.size()]);
  for (size_t k = 0; k < taps; ++k)
    h[k] = 1.0f / static_cast<float>(taps + k);
  double resample_s = 0.0, fir_s = 0.0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto out = vorlane::resample::resample_with(Isa::Avx2, x, rate, 16000);
    benchmark::DoNotOptimize(out.data());
    const auto t1 = Clock::now();
    fir_avx2(xf.data(), h.data(), taps, outputs, y.data());
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    resample_s += std::chrono::duration<double>(t1 - t0).count();
    fir_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["floor_ms"] = benchmark::Counter(fir_s * 1e3 / double(state.iterations()));
  state.counters["ratio"] = benchmark::Counter(fir_s > 0 ? resample_s / fir_s : 0.0);
}
BENCHMARK(BM_ResampleBesideFirFloorAvx2)
    ->Arg(48000)
    ->Arg(44100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
