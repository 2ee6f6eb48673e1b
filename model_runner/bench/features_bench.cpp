// Features of one minute of 16 kHz audio. tools/audio_bench.py runs this beside the numpy oracle
// and an FFTW-backed C reference (tools/features_fftw) on the same input
// (VORLANE_BENCH_INPUT_DIR/features_60s.f32); without it a generated signal of the same length is
// used.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <utility>

#include "base/testing/raw_samples.h"
#include "model_runner/features.h"

namespace {

std::vector<float> input() {
  if (const char* dir = std::getenv("VORLANE_BENCH_INPUT_DIR")) {
    auto x = base::testing::read_raw_samples<float>(std::string(dir) + "/features_60s.f32");
    if (!x.empty()) return x;
  }
  std::mt19937 rng(2);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::vector<float> x(16000 * 60);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = 0.4f * std::sin(2 * std::numbers::pi_v<float> * 300 * float(i) / 16000) + noise(rng);
  }
  return x;
}

void BM_Features60s(benchmark::State& state) {
  const vorlane::model_runner::PreprocessorConfig config;
  const auto cache = vorlane::model_runner::FeatureCache::from_config(config);
  const auto x = input();
  for (auto _ : state) {
    // Callers hand their recording over; the copy that stands for it is not timed.
    state.PauseTiming();
    std::vector<float> samples = x;
    state.ResumeTiming();
    auto f = vorlane::model_runner::extract_features(std::move(samples), 16000, 1, config, cache);
    benchmark::DoNotOptimize(f->values.data.data());
  }
}

BENCHMARK(BM_Features60s)->Unit(benchmark::kMillisecond);

}  // namespace
