// A pointer move with the hover pass the paint runs after it (the hover update at the pointer,
// then the settle of the hover visuals) over a painted view of 10,000 nodes, once with no hover
// handler and once with 1,000 cells that have a hover-change handler and a hover fill; beside
// them the bare pointer-target query, the hit test every hover pass starts with.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "base/testing/allocation_count.h"
#include "quon/element/handlers.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"

namespace quon::runtime {
namespace hover_bench {

constexpr int kRows = 100;
constexpr int kCells = 99;  // per row: with the rows and the root, 10,000 nodes
constexpr int kPoints = 1'000;

struct Grid {
  bool hover = false;
};

El grid_view(const Grid& g, Cx&) {
  El col = el::col().key("root").w(800).h(600);
  for (int r = 0; r < kRows; ++r) {
    El row = el::row().key("r" + std::to_string(r)).w(800).h(6);
    for (int c = 0; c < kCells; ++c) {
      El cell = el::row().key("c" + std::to_string(c)).w(8).h(6).bg(Color{0.5f, 0.5f, 0.5f, 1});
      // Every tenth cell, ten in each row: 1,000 hover handlers.
      if (g.hover && c % 10 == 0) {
        cell = std::move(cell).hover_bg(Color{0, 0, 1, 0.2f});
        cell.handlers_mut().on_hover_change =
            el::handler_set::FlagAction(States::call_handler([](Grid&, bool, Tx&) {}));
      }
      row = std::move(row).child(std::move(cell));
    }
    col = std::move(col).child(std::move(row));
  }
  return col;
}

struct Scene {
  explicit Scene(bool hover) : rt(Grid{hover}, grid_view, true, 800, 600, 2) {
    frame::run(rt, 0, 0);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(0, 800), y(0, 600);
    for (int i = 0; i < kPoints; ++i)
      points.push_back({x(rng), y(rng)});
  }
  Runtime<Grid> rt;
  std::vector<std::array<float, 2>> points;
};

void BM_PointerMoveHoverPass(benchmark::State& state) {
  Scene scene(state.range(0) != 0);
  Core& rt = scene.rt;
  size_t handlers = 0;
  for (const Node& n : rt.nodes)
    handlers += n.handlers && n.handlers->on_hover_change;
  const auto pass = [&](float x, float y) {
    host::pointer_moved(rt, x, y);
    input::hover_at(rt);
    const auto held = rt.input_state.pointer.hover_held;
    input::settle_hover(rt, held ? uint32_t(*held) : 2);
    input::own(rt).actions.entries.clear();
  };
  // One round first, so that every reused list has its room.
  for (const auto& [x, y] : scene.points)
    pass(x, y);
  size_t allocations = 0;
  for (auto _ : state) {
    const size_t before = base::testing::allocation_count();
    for (const auto& [x, y] : scene.points)
      pass(x, y);
    allocations += base::testing::allocation_count() - before;
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.counters["nodes"] = double(rt.nodes.size());
  state.counters["hover_handlers"] = double(handlers);
  state.counters["allocs_per_move"] = double(allocations) / double(state.iterations() * kPoints);
  state.counters["ns_per_move"] =
      benchmark::Counter(double(state.iterations()) * kPoints,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PointerMoveHoverPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The peer: the pointer target alone.
void BM_PointerTargetOnly(benchmark::State& state) {
  Scene scene(state.range(0) != 0);
  size_t found = 0;
  for (auto _ : state) {
    for (const auto& [x, y] : scene.points)
      found += input::pointer_target_at(scene.rt, x, y).has_value();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.counters["ns_per_move"] =
      benchmark::Counter(double(state.iterations()) * kPoints,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PointerTargetOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace hover_bench
}  // namespace quon::runtime
