// The headless driver over a 10 s script of the sample application at 1024 × 768 points (1 s in
// the test suite's smoke run): stepping alone (a run that reads no frame draws none), every
// frame drawn and read back (a strip of one-point tiles) at scale 1 and 2, and every frame into
// --video at scale 1; the wall frames per second and the frame CPU percentiles the run prints,
// read from its summary lines. The video run also runs its peer that reads every frame into the
// strip: the frames are the same work, so the wall time beyond the peer's is the time spent
// waiting on the writer's queues, reported as a share of the video run's wall time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/testing/bench_smoke.h"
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

struct Summary {
  double wall_s = 0, fps = 0, p50 = 0, p95 = 0;
};

// What a run reads of its frames.
enum class Reads { Nothing, Strip, Video };

// Runs the sample with the options; none when the run failed or printed no wall line.
std::optional<Summary> run(const fs::path& dir, const char* scale, Reads reads, std::string& err) {
  std::vector<std::string> args = {"--script",   (dir / "s.json").string(),
                                   "--size",     "1024x768",
                                   "--scale",    scale,
                                   "--duration", base::testing::bench_smoke() ? "1" : "10"};
  if (reads == Reads::Strip) {
    const std::string strip = (dir / "strip.png").string();
    args.insert(args.end(), {"--strip", strip, "--crop", "0,0,1,1", "--every", "1"});
  }
  if (reads == Reads::Video) {
    args.push_back("--video");
    args.push_back((dir / "v.mp4").string());
  }
  static const std::regex wall(R"(quon: \d+ frames in ([0-9.]+) s wall \(([0-9.]+) frames/s\))");
  static const std::regex cpu(R"(frame cpu mean [0-9.]+ ms p50 ([0-9.]+) p95 ([0-9.]+))");
  const base::testing::Ran r = base::testing::run_program(QUON_SAMPLE, args, dir);
  err = r.err;
  std::smatch m;
  if (r.status != 0 || !std::regex_search(r.err, m, wall)) return std::nullopt;
  Summary s;
  s.wall_s = std::stod(m[1]);
  s.fps = std::stod(m[2]);
  if (std::regex_search(r.err, m, cpu)) {
    s.p50 = std::stod(m[1]);
    s.p95 = std::stod(m[2]);
  }
  return s;
}

void BM_Driver(benchmark::State& state, const char* scale, Reads reads) {
  const base::testing::TempDir temp("driver_bench-");
  const fs::path dir = temp.path();
  std::ofstream(dir / "s.json") << script();
  Summary last;
  double wait_share = 0;
  for (auto _ : state) {
    std::string err;
    const auto s = run(dir, scale, reads, err);
    if (!s) {
      state.SkipWithError(("the run failed: " + err).c_str());
      return;
    }
    last = *s;
    if (reads == Reads::Video) {
      state.PauseTiming();
      const auto peer = run(dir, scale, Reads::Strip, err);
      state.ResumeTiming();
      if (peer && s->wall_s > 0) wait_share = std::max(0.0, 1 - peer->wall_s / s->wall_s);
    }
  }
  state.counters["wall_fps"] = last.fps;
  state.counters["cpu_p50_ms"] = last.p50;
  state.counters["cpu_p95_ms"] = last.p95;
  if (reads == Reads::Video) state.counters["writer_wait_share"] = wait_share;
}

BENCHMARK_CAPTURE(BM_Driver, scale_2_stepped, "2", Reads::Nothing)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Driver, scale_1, "1", Reads::Strip)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Driver, scale_2, "2", Reads::Strip)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Driver, scale_1_video, "1", Reads::Video)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace quon::tooling::headless
