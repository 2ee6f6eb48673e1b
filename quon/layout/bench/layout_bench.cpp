// Layout of a 10,000-node tree: cold, and again after one leaf's text changed (warm cache);
// grids whose placements name the largest lines and spans a style can hold.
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

// Items spanning 32,767 rows and columns, auto-placed and between explicit lines: placement
// and track sizing stay cheap because lines and spans are clamped and occupancy is per item.
void BM_HugeSpanGrid(benchmark::State& state) {
  testing::TestTree t;
  auto item = [&](GridPlacement row, GridPlacement column) {
    Style s;
    s.grid_mut().row = row;
    s.grid_mut().column = column;
    return t.add(s);
  };
  GridPlacement huge{GridLine::span(32767), GridLine::auto_()};
  GridPlacement auto_{GridLine::auto_(), GridLine::auto_()};
  std::vector<NodeId> items{item(huge, huge), item(huge, huge),
                            item(auto_, {GridLine::line(1), GridLine::line(32767)})};
  Style grid;
  grid.display = Display::Grid;
  grid.grid_mut().auto_rows = {TrackSize::of(TrackBreadth::points(1))};
  grid.grid_mut().auto_columns = {TrackSize::of(TrackBreadth::points(1))};
  NodeId root = t.add(grid, items);
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < t.size(); ++i)
      t.cache_clear(i);
    state.ResumeTiming();
    t.compute(root, {AvailableSpace::definite(800), AvailableSpace::max_content()});
  }
}
BENCHMARK(BM_HugeSpanGrid)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quon::layout::bench
