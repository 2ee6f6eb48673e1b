// Delivery of layout reads over a 10,000-node table with 100 watching elements, when nothing
// moved and when every watcher moved, against the bare walk that computes the same rectangles.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "quon/element/handlers.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/tables.h"

namespace quon::runtime {
namespace layout_reads_bench {
namespace {

constexpr size_t kNodes = 10000, kEvery = 100;  // one watcher per hundred nodes

// A four-way tree whose every hundredth node has a layout-read handler.
Core& watched_table() {
  static Core* core = [] {
    auto* rt = new Core(
        std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter",
                                           text::TextSystemOptions{.system_fallback = false}),
        true, 800, 600, 2);
    el::handler_set::Handlers h;
    h.on_layout_tx = el::handler_set::LayoutTx([](States, quon::motion::Rect, Tx&) {});
    const auto handlers = h.to_rc();
    for (size_t i = 0; i < kNodes; ++i) {
      Node node;
      node.key_path = "n" + std::to_string(i);
      node.id = i + 1;
      if (i > 0) node.parent = uint32_t((i - 1) / 4);
      node.abs = {float(i % 50), float(i / 50), float(i % 50) + 20, float(i / 50) + 10};
      if (i % kEvery == 0) node.handlers = handlers;
      rt->scene.insert_delayed(node.id, {}, false, 0);
      rt->nodes.push_back(std::move(node));
    }
    return rt;
  }();
  return *core;
}

void shift_watchers(Core& rt, float dy) {
  for (size_t i = 0; i < kNodes; i += kEvery) {
    rt.nodes[i].abs.y0 += dy;
    rt.nodes[i].abs.y1 += dy;
  }
}

void BM_DeliverLayoutReadsNothingMoved(benchmark::State& state) {
  Core& rt = watched_table();
  frame::deliver_layout_reads(rt, false, false);
  input::own(rt).actions.entries.clear();
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame::deliver_layout_reads(rt, false, false));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kNodes));
}
BENCHMARK(BM_DeliverLayoutReadsNothingMoved);

void BM_DeliverLayoutReadsEverythingMoved(benchmark::State& state) {
  Core& rt = watched_table();
  float dy = 1;
  for (auto _ : state) {
    shift_watchers(rt, dy);
    dy = -dy;
    benchmark::DoNotOptimize(frame::deliver_layout_reads(rt, false, false));
    state.PauseTiming();
    input::own(rt).actions.entries.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kNodes));
}
BENCHMARK(BM_DeliverLayoutReadsEverythingMoved);

// The peer: the walk alone, computing each watcher's rectangle with nothing kept or queued.
void BM_WatcherRectanglesOnly(benchmark::State& state) {
  Core& rt = watched_table();
  for (auto _ : state) {
    float sum = 0;
    for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
      const Node& n = rt.nodes[i];
      if (!n.handlers || !n.handlers->on_layout_tx || rt.in_exiting_subtree(i)) continue;
      sum += frame::read_layout_rect(rt, rt.nodes, i, true)[1];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kNodes));
}
BENCHMARK(BM_WatcherRectanglesOnly);

}  // namespace
}  // namespace layout_reads_bench
}  // namespace quon::runtime
