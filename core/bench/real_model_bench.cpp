// The real speech model (the folder VORLANE_REAL_MODEL_DIR names) on about 11 s of espeak-ng
// speech made at run time: the load, a dictation from WAV file to text with the share of it
// spent outside ONNX Runtime, and the service's memory over a load, a transcription and the idle
// unload. tools/speech_bench/compare.py runs them pair by pair beside onnx-asr
// (tools/speech_bench/peer.py) and prints the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/bench_smoke.h"
#include "base/testing/manual_clock.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "base/unicode.h"
#include "core/stt/parakeet_stt.h"
#include "core/stt/wav_reader.h"
#include "model_runner/onnx_session.h"
#include "model_runner/ort_api.h"
#include "model_runner/parakeet_tdt.h"

namespace real_model_bench {
namespace {

namespace fs = std::filesystem;
namespace mr = vorlane::model_runner;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::optional<fs::path> model_dir() {
  const char* dir = std::getenv("VORLANE_REAL_MODEL_DIR");
  if (!dir || !*dir) return std::nullopt;
  return fs::path(dir);
}

// The WAV that VORLANE_BENCH_SPEECH names, else one made once by tools/speech_bench/make_speech.sh
// in a folder removed at exit.
std::expected<fs::path, std::string> speech() {
  static base::testing::TempDir dir("vorlane-real-model-bench-");
  static const std::expected<fs::path, std::string> made =
      []() -> std::expected<fs::path, std::string> {
    if (const char* given = std::getenv("VORLANE_BENCH_SPEECH"); given && *given) {
      return fs::path(given);
    }
    fs::path wav = dir / "speech.wav";
    std::string cmd = std::string(VORLANE_SOURCE_DIR) + "/tools/speech_bench/make_speech.sh " +
                      wav.string() + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return std::unexpected("espeak-ng and sox make the speech");
    return wav;
  }();
  return made;
}

// A field of /proc/self/status given in kB (VmRSS, VmHWM, RssAnon, RssFile), in MiB.
double status_mb(std::string_view field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
    }
  }
  return 0;
}

// Starts the peak (VmHWM) anew from the present resident size.
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The model and the speech, or the reason the benchmark is skipped.
std::optional<std::string> missing() {
  if (!model_dir()) return "VORLANE_REAL_MODEL_DIR names no model folder";
  if (auto wav = speech(); !wav) return wav.error();
  // The runtime library is loaded and its environment made once per process, as Python's import
  // of onnxruntime does before the peer's timing starts.
  if (auto rt = mr::ort::runtime(); !rt) return rt.error();
  return std::nullopt;
}

std::expected<mr::ParakeetTDT, mr::Error> load(unsigned threads) {
  mr::ModelConfig config;
  config.intra_threads = threads;
  return mr::ParakeetTDT::from_pretrained(*model_dir(), config);
}

// WAV file to text, whole: what a dictation asks of the runner.
std::expected<std::string, std::string> transcribe(mr::ParakeetTDT& runner, const fs::path& wav) {
  auto samples = vorlane::stt::read_wav_file(wav);
  if (!samples) return std::unexpected(samples.error().message());
  auto result = runner.transcribe_samples(std::move(samples->samples), samples->sample_rate,
                                          samples->channels, std::nullopt);
  if (!result) return std::unexpected(result.error().message());
  return std::string(base::trim(result->text));
}

// The app's intra-op thread counts; the smoke run takes only the default one.
void thread_counts(benchmark::internal::Benchmark* b) {
  b->ArgName("threads");
  if (base::testing::bench_smoke()) {
    b->Arg(4);
    return;
  }
  b->Arg(1)->Arg(2)->Arg(4);
}

// Both sessions and the vocabulary, ready to transcribe; the drop is not timed. `first_ms` is the
// first iteration: the process's first load, as the app's is, when the benchmark runs alone.
void BM_RealModelLoad(benchmark::State& state) {
  if (auto why = missing()) {
    state.SkipWithError(why->c_str());
    return;
  }
  std::vector<double> times;
  for (auto _ : state) {
    auto start = Clock::now();
    auto runner = load(static_cast<unsigned>(state.range(0)));
    auto took = Clock::now() - start;
    if (!runner) {
      state.SkipWithError(runner.error().message().c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    times.push_back(ms(took));
    state.PauseTiming();
    { mr::ParakeetTDT dropped = std::move(*runner); }
    state.ResumeTiming();
  }
  state.counters["first_ms"] = times.empty() ? 0 : times.front();
  state.counters["median_ms"] = median(times);
}
BENCHMARK(BM_RealModelLoad)
    ->Apply(thread_counts)
    ->Iterations(base::testing::bench_smoke() ? 1 : 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A dictation from WAV file to text after one untimed warm-up transcription (`first_ms`: the
// first after the load, as the app's first dictation is); `own_share` is the part of it outside
// ONNX Runtime's Run calls (features, tensors, copies, the decoding loop, detokenising).
void BM_RealModelTranscribe(benchmark::State& state) {
  if (auto why = missing()) {
    state.SkipWithError(why->c_str());
    return;
  }
  auto runner = load(static_cast<unsigned>(state.range(0)));
  if (!runner) {
    state.SkipWithError(runner.error().message().c_str());
    return;
  }
  const fs::path wav = *speech();
  auto cold_start = Clock::now();
  auto first = transcribe(*runner, wav);
  const double cold_ms = ms(Clock::now() - cold_start);
  if (!first) {
    state.SkipWithError(first.error().c_str());
    return;
  }
  std::vector<double> times;
  Clock::duration total{};
  std::chrono::nanoseconds inside{};
  for (auto _ : state) {
    auto ort_before = mr::total_run_time();
    auto start = Clock::now();
    auto text = transcribe(*runner, wav);
    auto took = Clock::now() - start;
    inside += mr::total_run_time() - ort_before;
    if (!text || *text != *first) {
      state.SkipWithError(text ? "the text changed between runs" : text.error().c_str());
      return;
    }
    total += took;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    times.push_back(ms(took));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["median_ms"] = median(times);
  state.counters["first_ms"] = cold_ms;
  state.counters["onnx_ms"] = ms(inside) / n;
  state.counters["own_ms"] = (ms(total) - ms(inside)) / n;
  state.counters["own_share"] = ms(total) > 0 ? 1 - ms(inside) / ms(total) : 0;
  state.SetLabel(*first);
}
BENCHMARK(BM_RealModelTranscribe)
    ->Apply(thread_counts)
    ->Iterations(base::testing::bench_smoke() ? 1 : 5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The service with its default loader (the app's options) on a manual clock: the resident
// memory before the load, at its peak over the load and one transcription, and after the idle
// unload, which the clock's 300 s bring about, with the time that unload takes.
void BM_RealModelServiceMemory(benchmark::State& state) {
  if (auto why = missing()) {
    state.SkipWithError(why->c_str());
    return;
  }
  base::testing::ScopedEnv dir("VORLANE_PARAKEET_MODEL_DIR", model_dir()->string());
  const fs::path wav = *speech();
  double before = 0;
  double peak = 0;
  double loaded = 0;
  double after = 0;
  double file_before = 0;
  double file_after = 0;
  double unload_ms = 0;
  for (auto _ : state) {
    auto clock = std::make_shared<base::testing::ManualClock>();
    // Shared with the unload thread, which may outlive this iteration when it fails.
    struct IdleChecks {
      std::mutex mutex;
      std::condition_variable changed;
      bool done = false;
    };
    auto idle = std::make_shared<IdleChecks>();
    vorlane::stt::SttOptions options;
    options.clock = clock;
    options.on_idle_check = [idle] {
      std::lock_guard lock(idle->mutex);
      idle->done = true;
      idle->changed.notify_all();
    };
    auto stt = vorlane::stt::ParakeetStt::create(std::move(options));
    before = status_mb("VmRSS");
    file_before = status_mb("RssFile");
    reset_peak();
    auto text = stt->transcribe_wav_file(wav);
    peak = status_mb("VmHWM");
    loaded = status_mb("VmRSS");
    if (!text) {
      state.SkipWithError(text.error().c_str());
      return;
    }
    if (!clock->wait_for_sleepers(1)) {
      state.SkipWithError("no idle unload was scheduled");
      return;
    }
    auto unload_start = Clock::now();
    clock->advance(vorlane::stt::kIdleUnloadAfter);
    std::unique_lock lock(idle->mutex);
    if (!idle->changed.wait_for(lock, 60s, [&] { return idle->done; }) || stt->is_model_loaded()) {
      state.SkipWithError("the model was not unloaded");
      return;
    }
    unload_ms = ms(Clock::now() - unload_start);
    after = status_mb("VmRSS");
    file_after = status_mb("RssFile");
  }
  state.counters["rss_before_mb"] = before;
  state.counters["peak_rss_mb"] = peak;
  state.counters["rss_loaded_mb"] = loaded;
  state.counters["rss_after_unload_mb"] = after;
  // Of the growth that stays, the part in mapped files: the runtime library's pages that the load
  // and the run touched.
  state.counters["file_growth_mb"] = file_after - file_before;
  state.counters["unload_ms"] = unload_ms;
}
BENCHMARK(BM_RealModelServiceMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace real_model_bench
