// The back half of a commit over a list of rows: nothing changed, one row leaving and coming
// back, or one row changing colour every commit; beside it the front half of the same commit
// (flatten and layout), the whole commit, and a cold apply onto an empty runtime.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "quon/runtime/apply/apply.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/layout_pass.h"
#include "quon/runtime/core.h"

namespace quon::runtime {
namespace {

El rows(int count, int skipped, int tinted = -1) {
  El list = el::col().key("list").w(300);
  for (int r = 0; r < count; ++r) {
    if (r == skipped) continue;
    const Color fill = r == tinted ? Color{0, 0, 1, 1} : Color{1, 0, 0, 1};
    list = std::move(list).child(
        el::row().key("r" + std::to_string(r)).h(20).bg(fill).child(el::row().w(40).h(10)));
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
  const auto r =
      commit::flatten::flatten_tree(std::move(root), 2, rt.nodes, rt.path_ids,
                                    commit::own(rt).id_index, record.nodes, state, &rt.layout);
  commit::compute_layout(rt.layout, r.slot, 400, 300, record.nodes, record.nodes.size());
  record.layout = std::move(rt.layout);
  return record;
}

// The view of commit n: mode 0 unchanged, 1 the middle row leaves and comes back, 2 the middle
// row changes colour.
El view(int count, int mode, int n) {
  const bool odd = n % 2 == 0;
  return rows(count, mode == 1 && odd ? count / 2 : -1, mode == 2 && odd ? count / 2 : -1);
}

// range(0): rows of two nodes each; range(1): the mode of `view`.
void BM_Apply(benchmark::State& state) {
  const int count = int(state.range(0));
  const int mode = int(state.range(1));
  auto rt = make_core();
  const Tx tx;
  apply::run(*rt, front_half(*rt, rows(count, -1)), tx);
  double t = 0;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    commit::CommitRecord record = front_half(*rt, view(count, mode, n++));
    t += 1.0 / 60;
    rt->scene.set_time(t);
    rt->scene.frame();
    state.ResumeTiming();
    apply::run(*rt, std::move(record), tx);
  }
  state.counters["full_steps"] = double(rt->apply_state.apply_counts.full_steps);
  state.counters["skipped"] = double(rt->apply_state.apply_counts.skipped);
}
BENCHMARK(BM_Apply)->Args({1000, 0})->Args({1000, 1})->Args({5000, 0})->Args({5000, 2})->Unit(
    benchmark::kMicrosecond);

// Front half and apply together.
void BM_WholeCommit(benchmark::State& state) {
  const int count = int(state.range(0));
  const int mode = int(state.range(1));
  auto rt = make_core();
  const Tx tx;
  apply::run(*rt, front_half(*rt, rows(count, -1)), tx);
  double t = 0;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    t += 1.0 / 60;
    rt->scene.set_time(t);
    rt->scene.frame();
    state.ResumeTiming();
    apply::run(*rt, front_half(*rt, view(count, mode, n++)), tx);
  }
}
BENCHMARK(BM_WholeCommit)->Args({5000, 0})->Args({5000, 2})->Unit(benchmark::kMicrosecond);

// Apply onto a runtime that holds nothing yet: every node enters.
void BM_ApplyCold(benchmark::State& state) {
  const int count = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto rt = make_core();
    commit::CommitRecord record = front_half(*rt, rows(count, -1));
    state.ResumeTiming();
    apply::run(*rt, std::move(record), Tx{});
    state.PauseTiming();
    rt.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ApplyCold)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_FrontHalf(benchmark::State& state) {
  const int count = int(state.range(0));
  auto rt = make_core();
  const Tx tx;
  apply::run(*rt, front_half(*rt, rows(count, -1)), tx);
  for (auto _ : state) {
    commit::CommitRecord record = front_half(*rt, rows(count, -1));
    state.PauseTiming();
    apply::run(*rt, std::move(record), tx);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FrontHalf)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quon::runtime
