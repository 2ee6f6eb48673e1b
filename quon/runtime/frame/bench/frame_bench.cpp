// Frames of the turn over a view of rows: idle frames (nothing changed, no commit), against
// the node count, and frames in which one row changes colour (one commit each).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/runtime.h"

namespace quon::runtime {
namespace {

struct Rows {
  int count = 0;  // rows of two nodes each
  int tinted = -1;
};

El rows_view(const Rows& s, Cx&) {
  El list = el::col().key("list").w(300);
  for (int r = 0; r < s.count; ++r) {
    const Color fill = r == s.tinted ? Color{0, 0, 1, 1} : Color{1, 0, 0, 1};
    list = std::move(list).child(
        el::row().key("r" + std::to_string(r)).h(20).bg(fill).child(el::row().w(40).h(10)));
  }
  return el::col().key("root").size(400, 300).child(std::move(list));
}

std::unique_ptr<Runtime<Rows>> make_runtime(int nodes) {
  auto rt = std::make_unique<Runtime<Rows>>(
      std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter",
                                         text::TextSystemOptions{.system_fallback = false}),
      Rows{nodes / 2}, rows_view, true, 400, 300, 2);
  frame::run(*rt, 0, 0);
  return rt;
}

void BM_IdleFrame(benchmark::State& state) {
  auto rt = make_runtime(int(state.range(0)));
  const uint64_t commits = rt->apply_state.commit_count;
  for (auto _ : state)
    frame::run(*rt, 0, 1.0 / 60);
  if (rt->apply_state.commit_count != commits) state.SkipWithError("an idle frame committed");
  state.counters["nodes"] = double(rt->nodes.size());
}
BENCHMARK(BM_IdleFrame)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

void BM_OneChangeFrame(benchmark::State& state) {
  auto rt = make_runtime(int(state.range(0)));
  rt->poll = [](Rows& s, Tx&, double) {
    s.tinted = s.tinted == s.count / 2 ? -1 : s.count / 2;
    return true;
  };
  const uint64_t commits = rt->apply_state.commit_count;
  for (auto _ : state)
    frame::run(*rt, 0, 1.0 / 60);
  if (rt->apply_state.commit_count - commits != uint64_t(state.iterations()))
    state.SkipWithError("a change frame did not commit exactly once");
  state.counters["nodes"] = double(rt->nodes.size());
}
BENCHMARK(BM_OneChangeFrame)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quon::runtime
