// The paint walk over a large table, the modal scope beside the exit-mask pass it resembles,
// and pixel snapping per node beside plain rounding.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "quon/runtime/core.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/pixel_snap.h"

namespace quon::runtime::paint {
namespace {

// A four-way tree of n nodes, all presented, every 101st with a dismiss handler.
std::unique_ptr<Core> core_of(size_t n) {
  auto rt = std::make_unique<Core>(
      std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter",
                                         text::TextSystemOptions{.system_fallback = false}),
      true, 800, 600, 2);
  for (size_t i = 0; i < n; ++i) {
    Node node;
    node.key_path = "n" + std::to_string(i);
    node.id = i + 1;
    if (i > 0) node.parent = uint32_t((i - 1) / 4);
    node.dismiss = i % 101 == 7;
    node.abs = {float(i % 50) * 10, float(i / 50) * 10, float(i % 50) * 10 + 9.5f,
                float(i / 50) * 10 + 9.5f};
    rt->scene.insert_delayed(node.id, {}, false, 0);
    rt->nodes.push_back(std::move(node));
  }
  rt->scene.present();
  return rt;
}

void BM_PaintWalk(benchmark::State& state) {
  auto rt = core_of(size_t(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(paint::build(*rt));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PaintWalk)->Arg(1000)->Arg(10000);

void BM_ModalScope(benchmark::State& state) {
  auto rt = core_of(size_t(state.range(0)));
  rt->rebuild_exit_mask();
  for (auto _ : state) {
    paint::update_modal_scope(*rt);
    benchmark::DoNotOptimize(rt->paint_state.modal_node);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ModalScope)->Arg(10000);

// The peer: one pass over the same table with one scene lookup per node.
void BM_ExitMaskPass(benchmark::State& state) {
  auto rt = core_of(size_t(state.range(0)));
  for (auto _ : state) {
    rt->rebuild_exit_mask();
    benchmark::DoNotOptimize(rt->exit_cache.bits);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExitMaskPass)->Arg(10000);

std::vector<Edges> rects() {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> pos(0, 1000), size(1, 200);
  std::vector<Edges> out(4096);
  for (auto& r : out) {
    const float x = pos(rng), y = pos(rng);
    r = {x, y, x + size(rng), y + size(rng)};
  }
  return out;
}

void BM_SnapAtRest(benchmark::State& state) {
  const auto rs = rects();
  Glides g;
  g.begin_frame({1600, 1200}, 0);
  size_t i = 0;
  for (auto _ : state) {
    const Edges& r = rs[i++ & 4095];
    benchmark::DoNotOptimize(g.snapped(i & 4095, std::nullopt, r, r, {0, 0}, 0, std::nullopt, 0));
  }
}
BENCHMARK(BM_SnapAtRest);

// The peer: rounding alone, without crispness or the glide map.
void BM_RoundLocal(benchmark::State& state) {
  const auto rs = rects();
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(pixel_snap::round_local(rs[i++ & 4095]));
}
BENCHMARK(BM_RoundLocal);

}  // namespace
}  // namespace quon::runtime::paint
