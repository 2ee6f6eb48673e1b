// The back half of a commit over a list of rows: nothing changed, or one row leaving and coming
// back every commit, with the front half of the same commit (flatten and layout) as its peer.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/layout_pass.h"
#include "quon/runtime/core.h"

namespace quon::runtime {
namespace {

El rows(int count, int skipped) {
  El list = el::col().key("list").w(300);
  for (int r = 0; r < count; ++r) {
    if (r == skipped) continue;
    list = std::move(list).child(
        el::row().key("r" + std::to_string(r)).h(20).child(el::row().w(40).h(10)));
  }
  return el::col().key("root").size(400, 300).child(std::move(list));
}

std::unique_ptr<Core> make_core() {
  return std::make_unique<Core>(
      std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter",
                                         text::TextSystemOptions{.system_fallback = false}),
      true, 400, 300, 2);
}

commit::CommitRecord front_half(Core& rt, El root) {
  commit::CommitRecord record;
  commit::flatten::State state;
  const auto r = commit::flatten::flatten_tree(std::move(root), 2, rt.nodes, rt.path_ids,
                                               rt.id_index, record.nodes, state, &rt.layout);
  commit::compute_layout(rt.layout, r.slot, 400, 300, record.nodes, record.nodes.size());
  record.layout = std::move(rt.layout);
  return record;
}

// range(0): rows; range(1): 1 when one row leaves or comes back every commit.
void BM_Apply(benchmark::State& state) {
  const int count = int(state.range(0));
  const bool churn = state.range(1) != 0;
  auto rt = make_core();
  const Tx tx;
  rt->apply(front_half(*rt, rows(count, -1)), tx);
  double t = 0;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    commit::CommitRecord record =
        front_half(*rt, rows(count, churn && n++ % 2 == 0 ? count / 2 : -1));
    t += 1.0 / 60;
    rt->scene.set_time(t);
    rt->scene.frame();
    state.ResumeTiming();
    rt->apply(std::move(record), tx);
  }
}
BENCHMARK(BM_Apply)->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMicrosecond);

void BM_FrontHalf(benchmark::State& state) {
  const int count = int(state.range(0));
  auto rt = make_core();
  const Tx tx;
  rt->apply(front_half(*rt, rows(count, -1)), tx);
  for (auto _ : state) {
    commit::CommitRecord record = front_half(*rt, rows(count, -1));
    state.PauseTiming();
    rt->apply(std::move(record), tx);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FrontHalf)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quon::runtime
