// Hit testing 10,000 random points against a painted view of 10,000 nodes, 2,000 of which take
// the pointer, with no turn and with every node inside one turn; beside it the bare walk over
// the same rectangles, the floor any hit test over this list pays.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "quon/runtime/frame/frame.h"
#include "quon/runtime/input/hit.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"

namespace quon::runtime {
namespace hit_bench {

constexpr int kRows = 100;
constexpr int kCells = 99;  // per row: with the rows and the root, 10,000 nodes
constexpr int kPoints = 10'000;

struct Grid {};

El grid_view(const Grid&, Cx&) {
  El col = el::col().key("root").w(800).h(600);
  for (int r = 0; r < kRows; ++r) {
    El row = el::row().key("r" + std::to_string(r)).w(800).h(6);
    for (int c = 0; c < kCells; ++c) {
      El cell = el::row().key("c" + std::to_string(c)).w(8).h(6);
      // Every fifth cell takes the pointer (1,980), and every fifth row (20): 2,000 entries.
      if ((r * kCells + c) % 5 == 0) cell = std::move(cell).on_press([](Grid&, Tx&) {});
      row = std::move(row).child(std::move(cell));
    }
    if (r % 5 == 0) row = std::move(row).on_press([](Grid&, Tx&) {});
    col = std::move(col).child(std::move(row));
  }
  return col;
}

struct Scene {
  Scene() : rt(Grid{}, grid_view, true, 800, 600, 2) {
    frame::run(rt, 0, 0);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> x(0, 800), y(0, 600);
    for (int i = 0; i < kPoints; ++i)
      points.push_back({x(rng), y(rng)});
  }
  // One turn of a few degrees about the window's centre holds every node.
  void turn_all() {
    turn::Turn t;
    const float c = 0.9986295f, s = 0.0523360f;  // 3 degrees
    t.m = {c, s, -s, c};
    t.t = {800, 600};
    t.clip = {-1e6f, -1e6f, 1e6f, 1e6f};
    paint::own(rt).turns = {t};
    for (paint::Placement& p : paint::own(rt).placements)
      p.turn_slot = 1;
  }
  Runtime<Grid> rt;
  std::vector<std::array<float, 2>> points;
};

void BM_TopmostHit(benchmark::State& state) {
  Scene scene;
  if (state.range(0)) scene.turn_all();
  size_t found = 0;
  for (auto _ : state) {
    for (const auto& [x, y] : scene.points)
      found += input::topmost_hit(scene.rt, x, y).has_value();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.counters["hit_entries"] = double(scene.rt.paint_state.hits.size());
  state.counters["nodes"] = double(scene.rt.nodes.size());
  state.counters["ns_per_query"] =
      benchmark::Counter(double(state.iterations()) * kPoints,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TopmostHit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RectangleWalk(benchmark::State& state) {
  Scene scene;
  const auto& hits = scene.rt.paint_state.hits;
  size_t found = 0;
  for (auto _ : state) {
    for (const auto& [x, y] : scene.points) {
      for (size_t i = hits.size(); i-- > 0;) {
        const Box& r = hits[i].rect;
        if (x >= r.x0 && y >= r.y0 && x < r.x1 && y < r.y1) {
          ++found;
          break;
        }
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.counters["ns_per_query"] =
      benchmark::Counter(double(state.iterations()) * kPoints,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RectangleWalk)->Unit(benchmark::kMillisecond);

}  // namespace hit_bench
}  // namespace quon::runtime
