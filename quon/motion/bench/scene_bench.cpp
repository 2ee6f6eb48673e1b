// One scene frame over trees of 2,000 to 200,000 nodes: all idle, with every row moving (a
// tenth of the nodes, each carrying its nine cells, so every node is recomputed), and with one
// cell in ten moving alone. An idle frame should cost the same whatever the node count; a
// moving one, in proportion to the nodes it recomputes.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "quon/motion/layer.h"
#include "quon/motion/scene/scene.h"

namespace quon::motion {
namespace {

constexpr int kCells = 9;

// Rows under one root, each with nine cells; every tenth node gets a long-running layout move.
enum class Moving { None, EveryTenthId, OneCellInTen };

void build(Scene& scene, int nodes, Moving moving) {
  const int rows = nodes / (kCells + 1);
  InsertSpec root;
  root.rect = {0, 0, 1000, float(rows * 40)};
  scene.insert_delayed(1, root, false, 0);
  NodeId next = 2;
  for (int r = 0; r < rows; ++r) {
    InsertSpec row;
    row.parent = 1;
    row.rect = {0, float(r * 40), 1000, 40};
    const NodeId row_id = next++;
    scene.insert_delayed(row_id, row, false, 0);
    for (int c = 0; c < kCells; ++c) {
      InsertSpec cell;
      cell.parent = row_id;
      cell.rect = {float(c * 100), 0, 90, 40};
      scene.insert_delayed(next++, cell, false, 0);
    }
  }
  scene.present();
  if (moving == Moving::None) return;
  // Every tenth id is a row, whose cells are carried with it; one cell in ten moves alone.
  for (NodeId id = moving == Moving::EveryTenthId ? 2 : 3; id < next; id += 10) {
    const auto s = scene.slot(id);
    Rect r = scene.node(*s).rest;
    r.x += 50;
    scene.set_frame_drawn(id, r, LayoutAnim::spring(9000.0f, 0.2f));
  }
}

// The moves settle within two minutes (the settle searches' cap), after which frames would be
// idle: a moving scene is built afresh, outside the timing, a minute into the motion.
constexpr double kRestart = 60.0;

void run_frames(benchmark::State& state, Moving moving) {
  auto scene = std::make_unique<Scene>();
  build(*scene, static_cast<int>(state.range(0)), moving);
  double now = 0;
  for (auto _ : state) {
    now += 1.0 / 120.0;
    if (moving != Moving::None && now > kRestart) {
      state.PauseTiming();
      scene = std::make_unique<Scene>();
      build(*scene, static_cast<int>(state.range(0)), moving);
      now = 1.0 / 120.0;
      state.ResumeTiming();
    }
    scene->set_time(now);
    const FrameResult r = scene->frame();
    benchmark::DoNotOptimize(r.presented.data());
  }
}

void BM_SceneFrameIdle(benchmark::State& state) {
  run_frames(state, Moving::None);
}
void BM_SceneFrameMoving(benchmark::State& state) {
  run_frames(state, Moving::EveryTenthId);
}
void BM_SceneFrameMovingCells(benchmark::State& state) {
  run_frames(state, Moving::OneCellInTen);
}
// The arithmetic floor of BM_SceneFrameMoving: the same springs (each moving row's left and
// right edges, 50 points from their targets) stepped over flat arrays, with nothing else.
void BM_SpringFloor(benchmark::State& state) {
  const size_t lanes = 2 * static_cast<size_t>(state.range(0) / (kCells + 1));
  const Curve curve = Curve::spring(Spring::make(9000.0f, 0.2f));
  const float eps = 1.0f / 256.0f;
  std::vector<layer::Layer> layers(lanes, layer::start(curve, 0.0, -50.0f, 0.0f, eps, 10 * eps));
  std::vector<float> target(lanes, 50.0f), value(lanes), velocity(lanes);
  double now = 0;
  for (auto _ : state) {
    now += 1.0 / 120.0;
    if (now > kRestart) now -= kRestart;  // the layers start at 0: the same stretch again
    for (size_t i = 0; i < lanes; ++i) {
      const layer::Sample s = layers[i].eval(now);
      value[i] = target[i] + s.displacement;
      velocity[i] = s.velocity;
    }
    benchmark::DoNotOptimize(value.data());
    benchmark::DoNotOptimize(velocity.data());
  }
}

BENCHMARK(BM_SceneFrameIdle)->Arg(2000)->Arg(50000)->Arg(200000);
BENCHMARK(BM_SceneFrameMoving)->Arg(2000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpringFloor)->Arg(2000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneFrameMovingCells)
    ->Arg(2000)
    ->Arg(50000)
    ->Arg(200000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quon::motion
