// Costs of the file operations a dictation and the home screen pay: settings load, a history
// append at the 200-entry limit, the statistics over a full history.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <fmt/core.h>

#include "base/file.h"
#include "base/testing/manual_clock.h"
#include "core/clock.h"
#include "core/config/config.h"
#include "core/history.h"

namespace {

namespace fs = std::filesystem;

struct TempConfigHome {
  TempConfigHome() {
    root = *base::make_unique_dir(fs::temp_directory_path(), "vorlane-core-bench-");
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  }
  ~TempConfigHome() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

void fill_history(size_t entries) {
  for (size_t i = 0; i < entries; ++i) {
    (void)vorlane::history::append_transcript(
        fmt::format("entrada número {} com algumas palavras ditadas", i), "fast", 4.2);
  }
}

void BM_LoadConfig(benchmark::State& state) {
  TempConfigHome home;
  vorlane::config::load_config();  // first run writes the file
  for (auto _ : state)
    benchmark::DoNotOptimize(vorlane::config::load_config());
}
BENCHMARK(BM_LoadConfig);

void BM_AppendAtTheLimit(benchmark::State& state) {
  TempConfigHome home;
  fill_history(vorlane::history::kHistoryLimit);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vorlane::history::append_transcript("mais uma", "fast", 1.0));
  }
}
BENCHMARK(BM_AppendAtTheLimit);

// The home screen asking again for the statistics of a history written earlier: the clock is
// set an hour past the file's times, as it is once the last dictation is more than a second old.
void BM_StatsOfAFullHistory(benchmark::State& state) {
  TempConfigHome home;
  fill_history(vorlane::history::kHistoryLimit);
  auto later = std::make_shared<base::testing::ManualClock>();
  later->set_wall(vorlane::clock::wall_now() + std::chrono::hours(1));
  vorlane::clock::set_clock(later);
  for (auto _ : state)
    benchmark::DoNotOptimize(vorlane::history::compute_stats());
  vorlane::clock::set_clock(nullptr);
}
BENCHMARK(BM_StatsOfAFullHistory);

}  // namespace
