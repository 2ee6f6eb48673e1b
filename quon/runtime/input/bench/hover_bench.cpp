// A pointer move over a painted view of 10,000 nodes, with no hover handler (plain cells, or
// 1,000 cells that take presses) and with 1,000 cells that have a hover-change handler (which
// leaves the state as it was) and a hover fill: the whole frame after the move (the move through
// the host's entry, then the window's turn with the paint it presents); the hover pass alone (the
// hover update at the pointer, then the settle of the hover visuals); and the bare pointer-target
// query, the hit test every hover pass starts with.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "base/testing/allocation_count.h"
#include "quon/element/handlers.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/window_entries.h"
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

// What the cells do under the pointer: nothing, a hover fill with a hover-change handler, or a
// press handler alone (the pointer target moves with the pointer).
enum class Cells : uint8_t { kPlain, kHandlers, kPresses };

// It compares equal, so the runtime can tell that a handler left it as it was.
struct Grid {
  Cells cells = Cells::kPlain;
  friend bool operator==(const Grid&, const Grid&) = default;
};

El grid_view(const Grid& g, Cx&) {
  El col = el::col().key("root").w(800).h(600);
  for (int r = 0; r < kRows; ++r) {
    El row = el::row().key("r" + std::to_string(r)).w(800).h(6);
    for (int c = 0; c < kCells; ++c) {
      El cell = el::row().key("c" + std::to_string(c)).w(8).h(6).bg(Color{0.5f, 0.5f, 0.5f, 1});
      // Every tenth cell, ten in each row: 1,000 hover fills and handlers, or press handlers.
      if (g.cells == Cells::kHandlers && c % 10 == 0) {
        cell = std::move(cell).hover_bg(Color{0, 0, 1, 0.2f});
        cell.handlers_mut().on_hover_change =
            el::handler_set::FlagAction(States::call_handler([](Grid&, bool, Tx&) {}));
      } else if (g.cells == Cells::kPresses && c % 10 == 0) {
        cell = std::move(cell).on_press([](Grid&, Tx&) {});
      }
      row = std::move(row).child(std::move(cell));
    }
    col = std::move(col).child(std::move(row));
  }
  return col;
}

// Where the pointer goes: random points, or from a tenth cell to its neighbour and back, so that
// every move enters or leaves a cell that takes the pointer.
enum class Path : uint8_t { kRandom, kAcross };

struct Scene {
  explicit Scene(int64_t cells, Path path = Path::kRandom)
      : rt(Grid{Cells(cells)}, grid_view, true, 800, 600, 2) {
    frame::run(rt, 0, 0);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(0, 800), y(0, 600);
    for (int i = 0; i < kPoints; ++i) {
      if (path == Path::kRandom) {
        points.push_back({x(rng), y(rng)});
        continue;
      }
      const int cell = int(rng() % ((kCells + 9) / 10)) * 10 + i % 2, row = int(rng() % kRows);
      points.push_back({float(cell * 8 + 4), float(row * 6 + 3)});
    }
  }
  Runtime<Grid> rt;
  std::vector<std::array<float, 2>> points;
};

void BM_PointerMoveHoverPass(benchmark::State& state) {
  Scene scene(state.range(0));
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

// The frame a window presents after each move: the move through the host's entry, then the turn
// a 60 Hz window runs with the paint list it hands back. The second argument is the path.
void BM_PointerMoveFrame(benchmark::State& state) {
  Scene scene(state.range(0), Path(state.range(1)));
  Core& rt = scene.rt;
  constexpr double kStep = 1.0 / 60;
  double now = 1;
  size_t presented = 0;
  const auto frame = [&](float x, float y) {
    host::pointer_moved(rt, x, y);
    now += kStep;
    const host::Turned turned =
        host::turn(rt, {.view = {{800, 600}, 2}, .now = now, .step = kStep});
    presented += turned.painted.paint.size();
  };
  // One round first, so that every reused list has its room.
  for (const auto& [x, y] : scene.points)
    frame(x, y);
  const uint64_t builds = rt.paint_state.paint_builds, commits = rt.apply_state.commit_count;
  const uint64_t reused = rt.paint_state.reuse.reused_nodes;
  for (auto _ : state) {
    for (const auto& [x, y] : scene.points)
      frame(x, y);
    benchmark::DoNotOptimize(presented);
  }
  const double frames = double(state.iterations()) * kPoints;
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.counters["records"] = double(rt.paint_state.paint.size());
  state.counters["builds_per_frame"] = double(rt.paint_state.paint_builds - builds) / frames;
  state.counters["commits_per_frame"] = double(rt.apply_state.commit_count - commits) / frames;
  state.counters["reused_per_frame"] = double(rt.paint_state.reuse.reused_nodes - reused) / frames;
  state.counters["time_per_frame"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PointerMoveFrame)
    ->ArgsProduct({{int64_t(Cells::kPlain), int64_t(Cells::kPresses), int64_t(Cells::kHandlers)},
                   {int64_t(Path::kRandom), int64_t(Path::kAcross)}})
    ->Unit(benchmark::kMillisecond);

// The peer: the pointer target alone.
void BM_PointerTargetOnly(benchmark::State& state) {
  Scene scene(state.range(0));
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
