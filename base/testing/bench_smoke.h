// Whether a benchmark program runs as the test suite's smoke run (CTest sets
// VORLANE_BENCH_SMOKE): benchmarks with fixed workloads then take one small step of them, since
// the run checks that they work, not how fast.
#pragma once

#include <cstdlib>

namespace base::testing {

inline bool bench_smoke() {
  static const bool on = std::getenv("VORLANE_BENCH_SMOKE") != nullptr;
  return on;
}

}  // namespace base::testing
