// The headless driver over a 10 s script of the sample application at 1024 × 768 points, at
// scale 1 and 2, and at scale 1 with --video beside the same run without it: the wall frames
// per second and the frame CPU percentiles the run prints, read from its summary lines.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "base/testing/program_run.h"
#include "base/testing/temp_dir.h"

namespace quon::tooling::headless {
namespace {

namespace fs = std::filesystem;

// Taps on the button every half second for 10 s, so that the label and its row keep changing.
std::string script() {
  std::string s = "[";
  for (int i = 0; i < 20; ++i) {
    if (i) s += ",";
    s += "{\"t\": " + std::to_string(0.25 + 0.5 * i) + ", \"key\": \"button\"}";
  }
  return s + "]";
}

void BM_Driver(benchmark::State& state, const char* scale, bool video) {
  const base::testing::TempDir temp("driver_bench-");
  const fs::path dir = temp.path();
  std::ofstream(dir / "s.json") << script();
  std::vector<std::string> args = {
      "--script", (dir / "s.json").string(), "--size", "1024x768", "--scale", scale, "--duration",
      "10"};
  if (video) {
    args.push_back("--video");
    args.push_back((dir / "v.mp4").string());
  }
  const std::regex wall(R"(quon: (\d+) frames in ([0-9.]+) s wall \(([0-9.]+) frames/s\))");
  const std::regex cpu(R"(frame cpu mean ([0-9.]+) ms p50 ([0-9.]+) p95 ([0-9.]+))");
  double fps = 0, p50 = 0, p95 = 0;
  for (auto _ : state) {
    const base::testing::Ran r = base::testing::run_program(QUON_SAMPLE, args, dir);
    std::smatch m;
    if (r.status != 0 || !std::regex_search(r.err, m, wall)) {
      state.SkipWithError(("the run failed: " + r.err).c_str());
      break;
    }
    fps = std::stod(m[3]);
    if (std::regex_search(r.err, m, cpu)) {
      p50 = std::stod(m[2]);
      p95 = std::stod(m[3]);
    }
  }
  state.counters["wall_fps"] = fps;
  state.counters["cpu_p50_ms"] = p50;
  state.counters["cpu_p95_ms"] = p95;
}

BENCHMARK_CAPTURE(BM_Driver, scale_1, "1", false)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Driver, scale_2, "2", false)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Driver, scale_1_video, "1", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace quon::tooling::headless
