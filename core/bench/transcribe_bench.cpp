// Transcription of 10 s and 60 s of speech with the stand-in model: how much of the time is
// spent inside ONNX Runtime's runs, and how much is our own overhead (features, tensors, the
// decoding loop, detokenising).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/stt/wav_reader.h"
#include "model_runner/onnx_session.h"
#include "model_runner/parakeet_tdt.h"

namespace {
namespace fs = std::filesystem;

const fs::path kStandin = fs::path(VORLANE_BINARY_DIR) / "standin_model" / "normal";
const fs::path kSpeech =
    fs::path(VORLANE_SOURCE_DIR) / "core" / "tests" / "stt" / "fixtures" / "speech.wav";

// The speech fixture repeated to the given length.
std::vector<float> speech_of(double seconds) {
  auto wav = vorlane::stt::read_wav_file(kSpeech);
  if (!wav) return {};
  std::vector<float> out;
  size_t n = static_cast<size_t>(seconds * 16000);
  while (out.size() < n)
    out.insert(out.end(), wav->samples.begin(), wav->samples.end());
  out.resize(n);
  return out;
}

void BM_Transcribe(benchmark::State& state) {
  auto runner = vorlane::model_runner::ParakeetTDT::from_pretrained(kStandin);
  if (!runner) {
    state.SkipWithError(runner.error().message().c_str());
    return;
  }
  std::vector<float> samples = speech_of(static_cast<double>(state.range(0)));
  std::chrono::nanoseconds inside{0};
  std::chrono::nanoseconds sessions{0};
  std::chrono::nanoseconds total{0};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto ort_before = vorlane::model_runner::total_run_time();
    auto sessions_before = vorlane::model_runner::total_session_time();
    auto result = runner->transcribe_samples(samples, 16000, 1, std::nullopt);
    inside += vorlane::model_runner::total_run_time() - ort_before;
    sessions += vorlane::model_runner::total_session_time() - sessions_before;
    total += std::chrono::steady_clock::now() - start;
    if (!result) {
      state.SkipWithError(result.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(result->text);
  }
  double t = static_cast<double>(total.count());
  double in = static_cast<double>(inside.count());
  double n = static_cast<double>(state.iterations());
  state.counters["total_ms"] = t / n / 1e6;
  state.counters["onnx_ms"] = in / n / 1e6;
  state.counters["tensors_ms"] = (static_cast<double>(sessions.count()) - in) / n / 1e6;
  state.counters["overhead_share"] = t > 0 ? (t - in) / t : 0;
  state.counters["realtime_factor"] = t / n / 1e9 / static_cast<double>(state.range(0));
}
BENCHMARK(BM_Transcribe)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

// The features alone, to split the overhead between them and the rest.
void BM_Features(benchmark::State& state) {
  vorlane::model_runner::PreprocessorConfig config;
  auto cache = vorlane::model_runner::FeatureCache::from_config(config);
  std::vector<float> samples = speech_of(static_cast<double>(state.range(0)));
  for (auto _ : state) {
    auto f = vorlane::model_runner::extract_features(samples, 16000, 1, config, cache);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_Features)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

// The encoder run and the decoding loop alone, on features computed once.
void BM_Decode(benchmark::State& state) {
  auto runner = vorlane::model_runner::ParakeetTDT::from_pretrained(kStandin);
  if (!runner) {
    state.SkipWithError(runner.error().message().c_str());
    return;
  }
  auto features =
      vorlane::model_runner::extract_features(speech_of(static_cast<double>(state.range(0))), 16000,
                                              1, runner->preprocessor, runner->feature_cache);
  std::chrono::nanoseconds inside{0};
  for (auto _ : state) {
    auto before = vorlane::model_runner::total_run_time();
    auto out = vorlane::model_runner::greedy_decode_tdt(
        runner->model, {features->values.data, features->values.rows, features->values.cols,
                        features->valid_frames});
    inside += vorlane::model_runner::total_run_time() - before;
    benchmark::DoNotOptimize(out);
  }
  state.counters["onnx_ms"] =
      static_cast<double>(inside.count()) / static_cast<double>(state.iterations()) / 1e6;
}
BENCHMARK(BM_Decode)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace
