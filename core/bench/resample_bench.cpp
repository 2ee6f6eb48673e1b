// Resampling two minutes of microphone audio to 16 kHz. tools/audio_bench.py runs this beside
// scipy's resample_poly on the same input (VORLANE_BENCH_INPUT_DIR holds it); without that
// folder a generated signal of the same length is used.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>

#include "base/testing/raw_samples.h"
#include "core/audio/resample.h"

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

}  // namespace
