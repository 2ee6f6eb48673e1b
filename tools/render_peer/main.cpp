// Google Benchmark's main, with an exit status CTest reads: 1 when a frame check failed, 77
// (skipped) when no llvmpipe display opens.
#include <benchmark/benchmark.h>

#include "tools/render_peer/peer_bench.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  switch (render_peer::outcome()) {
    case render_peer::Outcome::Failed:
      return 1;
    case render_peer::Outcome::Unavailable:
      return 77;
    case render_peer::Outcome::Ok:
      break;
  }
  return 0;
}
