// The watched thread's cost per frame with interaction tracing on (frame start and view built
// against a running watchdog) and off (the gate alone), and naming repeated routes.
#include <benchmark/benchmark.h>

#include <atomic>

#include "base/testing/allocation_count.h"
#include "quon/instrument/names.h"
#include "quon/instrument/watchdog.h"

namespace {

namespace watchdog = quon::instrument::watchdog;

std::atomic<bool> tracing{false};

void BM_FrameWatched(benchmark::State& state) {
  const bool on = state.range(0) != 0;
  if (on && !watchdog::start()) state.SkipWithError("no watchdog");
  tracing = on;
  for (auto _ : state) {
    if (tracing.load(std::memory_order_relaxed)) watchdog::frame_start();
    if (tracing.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(watchdog::view_built());
  }
  tracing = false;
  state.SetLabel(on ? "tracing on" : "tracing off");
}
BENCHMARK(BM_FrameWatched)->Arg(0)->Arg(1);

void BM_RepeatedRoutes(benchmark::State& state) {
  quon::instrument::names::Names names;
  const std::string_view routes[] = {"app/list/item-a1b2c3d4/button", "app/settings/sw-sound",
                                     "app/home/row-12/label"};
  for (std::string_view r : routes)
    names.route(r, "dialog");  // interned once
  const size_t before = base::testing::allocation_count();
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(names.route(routes[i++ % 3], "dialog"));
  state.counters["allocs_per_route"] =
      double(base::testing::allocation_count() - before) / double(state.iterations());
}
BENCHMARK(BM_RepeatedRoutes);

// The peer: normalising into a fresh string each time, as a naive namer would.
void BM_RoutesIntoFreshStrings(benchmark::State& state) {
  const std::string_view routes[] = {"app/list/item-a1b2c3d4/button", "app/settings/sw-sound",
                                     "app/home/row-12/label"};
  size_t i = 0;
  for (auto _ : state) {
    std::string out;
    quon::instrument::names::normalise(routes[i++ % 3], 3, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RoutesIntoFreshStrings);

}  // namespace
