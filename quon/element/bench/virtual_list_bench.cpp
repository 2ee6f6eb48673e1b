// Scrolling a virtual list with random row heights through 1,000 viewport positions: the
// time per position, at 1,000 and at 100,000 rows, should be the same.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "quon/element/virtual_list.h"

namespace quon {
namespace {

VirtualList make_list(size_t n) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> height(18, 120);
  VirtualList l;
  l.viewport = 700;
  l.gap = 4;
  l.estimate = 40;
  std::vector<std::string> keys;
  keys.reserve(n);
  for (size_t i = 0; i < n; ++i)
    keys.push_back("row-" + std::to_string(i));
  l.set_keys(std::move(keys), 1, false, 0);
  for (size_t i = 0; i < n; ++i)
    l.set_height(l.keys[i], height(rng));
  l.prefix(0);  // the one rebuild of the sums after the change
  return l;
}

// One frame's queries at each position: the window check, a new or held window, the
// visible range and the spare height.
void BM_ScrollPositions(benchmark::State& state) {
  VirtualList l = make_list(size_t(state.range(0)));
  // A steady scroll of 37 points a frame from a third of the way down.
  std::vector<float> offsets(1000);
  for (size_t i = 0; i < offsets.size(); ++i)
    offsets[i] = l.max_offset() * 0.3f + 37.0f * float(i);
  for (auto _ : state) {
    for (float y : offsets) {
      if (l.needs_window(false, y))
        l.select(false, nullptr, y);
      else
        l.hold(false, y);
      benchmark::DoNotOptimize(l.visible_range(false, y));
      benchmark::DoNotOptimize(l.spare(false, y));
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t(offsets.size()));
  state.counters["ns_per_position"] =
      benchmark::Counter(double(state.iterations()) * double(offsets.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScrollPositions)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quon
