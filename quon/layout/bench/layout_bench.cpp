// Layout of a 10,000-node tree: cold, and again after one leaf's text changed (warm cache).
#include <benchmark/benchmark.h>

#include "quon/layout/bench/text_tree.h"

namespace quon::layout::bench {
namespace {

void set_per_node(benchmark::State& state, size_t nodes) {
  state.counters["nodes"] = double(nodes);
  // Seconds per node (shown with SI prefixes, "u" is microseconds).
  state.counters["per_node"] = benchmark::Counter(
      double(nodes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ColdLayout(benchmark::State& state) {
  TextTree t = build_text_tree();
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < t.tree.size(); ++i)
      t.tree.cache_clear(i);
    state.ResumeTiming();
    lay_out(t);
  }
  set_per_node(state, t.tree.size());
}
BENCHMARK(BM_ColdLayout)->Unit(benchmark::kMillisecond);

void BM_OneLeafChanged(benchmark::State& state) {
  TextTree t = build_text_tree();
  lay_out(t);
  size_t leaf = t.leaves.size() / 2;
  int v = 0;
  for (auto _ : state) {
    state.PauseTiming();
    t.set_leaf_text(leaf, ++v % 4);
    state.ResumeTiming();
    lay_out(t);
  }
  set_per_node(state, t.tree.size());
}
BENCHMARK(BM_OneLeafChanged)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quon::layout::bench
