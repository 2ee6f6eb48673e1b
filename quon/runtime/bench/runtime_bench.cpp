// Per-frame passes over the node table (exit mask, child paint order) and outline flattening,
// with the text system's quadratic flattener as the peer of the cubic one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <memory>

#include "quon/runtime/core.h"
#include "quon/runtime/flatten.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/tables.h"

namespace quon::runtime {
namespace {

Core& shared_core() {
  static Core* core = new Core(
      std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter",
                                         text::TextSystemOptions{.system_fallback = false}),
      true, 800, 600, 2);
  return *core;
}

// A four-way tree of n nodes, all in the scene, every 97th node leaving, every 13th sticky,
// every 101st dismissable and every 211th flying.
Core& table_of(size_t n) {
  Core& rt = shared_core();
  if (rt.nodes.size() == n) return rt;
  rt.nodes.clear();
  paint::own(rt).paint_index.clear();
  settle::own(rt).flying.clear();
  for (size_t i = 0; i < n; ++i) {
    Node node;
    node.key_path = "n" + std::to_string(i);
    node.id = i + 1;
    if (i > 0) node.parent = uint32_t((i - 1) / 4);
    if (i % 13 == 5) node.sticky.mode = scroll::sticky::Mode::Top;
    node.dismiss = i % 101 == 7;
    rt.scene.insert_delayed(node.id, {}, false, 0);
    paint::own(rt).paint_index[node.id] = uint32_t(i);
    if (i % 211 == 9) settle::own(rt).flying.emplace_back(node.id, node.key_path);
    rt.nodes.push_back(std::move(node));
  }
  for (size_t i = 3; i < n; i += 97)
    rt.scene.remove(rt.nodes[i].id);
  paint::own(rt).layered_children = true;
  return rt;
}

void BM_RebuildExitMask(benchmark::State& state) {
  Core& rt = table_of(size_t(state.range(0)));
  for (auto _ : state) {
    rt.rebuild_exit_mask();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RebuildExitMask)->Arg(1000)->Arg(10000);

void BM_BuildChildOrder(benchmark::State& state) {
  Core& rt = table_of(size_t(state.range(0)));
  for (auto _ : state) {
    build_child_order(rt);
    benchmark::DoNotOptimize(rt.child_order.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildChildOrder)->Arg(1000)->Arg(10000);

using text::outline::PathCmd;
using text::outline::Point;

// A glyph-sized S curve in pixels.
void BM_FlattenCubic(benchmark::State& state) {
  std::vector<PathCmd> out;
  const std::array<Point, 4> c{{{0, 0}, {40, 60}, {-10, 70}, {30, 120}}};
  for (auto _ : state) {
    out.clear();
    flatten_cubic(c, 0, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["segments"] = double(out.size());
}
BENCHMARK(BM_FlattenCubic);

void BM_FlattenQuadPeer(benchmark::State& state) {
  std::vector<PathCmd> out;
  for (auto _ : state) {
    out.clear();
    text::outline::flatten_quad({0, 0}, {15, 65}, {30, 120}, 0, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["segments"] = double(out.size());
}
BENCHMARK(BM_FlattenQuadPeer);

// A curve from a broken font: one line, where halving to the depth cap would make 2^23.
void BM_FlattenCubicNonFinite(benchmark::State& state) {
  std::vector<PathCmd> out;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::array<Point, 4> c{{{0, 0}, {nan, 60}, {-10, 70}, {30, 120}}};
  for (auto _ : state) {
    out.clear();
    flatten_cubic(c, 0, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["segments"] = double(out.size());
}
BENCHMARK(BM_FlattenCubicNonFinite);

}  // namespace
}  // namespace quon::runtime
