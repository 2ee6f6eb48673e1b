// One scene frame over a tree of 2,000 nodes: all idle, and with every tenth node moving.
#include <benchmark/benchmark.h>

#include "quon/motion/scene/scene.h"

namespace quon::motion {
namespace {

constexpr int kRows = 200;
constexpr int kCells = 9;

// Rows under one root, each with nine cells; every tenth node gets a long-running layout move.
void build(Scene& scene, bool moving) {
  InsertSpec root;
  root.rect = {0, 0, 1000, 10000};
  scene.insert_delayed(1, root, false, 0);
  NodeId next = 2;
  for (int r = 0; r < kRows; ++r) {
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
  if (!moving) return;
  for (NodeId id = 2; id < next; id += 10) {
    const auto s = scene.slot(id);
    Rect r = scene.node(*s).rest;
    r.x += 50;
    scene.set_frame_drawn(id, r, LayoutAnim::spring(9000.0f, 0.2f));
  }
}

void run_frames(benchmark::State& state, bool moving) {
  Scene scene;
  build(scene, moving);
  double now = 0;
  for (auto _ : state) {
    now += 1.0 / 120.0;
    scene.set_time(now);
    const FrameResult r = scene.frame();
    benchmark::DoNotOptimize(r.presented.data());
  }
}

void BM_SceneFrameIdle(benchmark::State& state) {
  run_frames(state, false);
}
void BM_SceneFrameMoving(benchmark::State& state) {
  run_frames(state, true);
}
BENCHMARK(BM_SceneFrameIdle);
BENCHMARK(BM_SceneFrameMoving);

}  // namespace
}  // namespace quon::motion
