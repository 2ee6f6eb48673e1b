// Flattening a 10,000-element view: cold (no old table, every key path new) and warm (the
// same view again, one leaf's text changed), with the duplicate-key test the front half runs
// before flatten as the peer.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quon/element/text_spec.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/key_diagnostics.h"

namespace quon::runtime::commit {
namespace {

constexpr int kRows = 2000;  // each row: the row, a keyed label, two unkeyed boxes, a text

El view(int changed_row) {
  El list = el::col().key("list");
  for (int r = 0; r < kRows - 1; ++r) {
    El text = el::row();
    text.text_mut().content = r == changed_row ? "changed" : "row " + std::to_string(r);
    El row = el::row()
                 .key("r" + std::to_string(r))
                 .child(el::row().key("label").label("Row"))
                 .child(el::row())
                 .child(el::row())
                 .child(std::move(text));
    list = std::move(list).child(std::move(row));
  }
  return el::col()
      .key("root")
      .child(el::row().child(el::row()).child(el::row()))
      .child(std::move(list));
}

void BM_FlattenCold(benchmark::State& s) {
  PathIds ids;
  NodeMap<uint32_t> id_index;
  flatten::State state;
  std::vector<Node> out;
  for (auto _ : s) {
    s.PauseTiming();
    El root = view(-1);
    ids = {};
    id_index = {};
    out = {};
    state = {};
    s.ResumeTiming();
    flatten::flatten_tree(std::move(root), 2, {}, ids, id_index, out, state);
    benchmark::DoNotOptimize(out.data());
  }
  s.counters["per_node"] = benchmark::Counter(
      10'000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FlattenCold)->Unit(benchmark::kMicrosecond);

void BM_FlattenWarmOneLeafChanged(benchmark::State& s) {
  PathIds ids;
  NodeMap<uint32_t> id_index;
  flatten::State state;
  std::vector<Node> old, out;
  flatten::flatten_tree(view(-1), 2, {}, ids, id_index, old, state);
  int changed = 0;
  for (auto _ : s) {
    s.PauseTiming();
    El root = view(changed++ % (kRows - 1));
    s.ResumeTiming();
    flatten::flatten_tree(std::move(root), 2, old, ids, id_index, out, state);
    benchmark::DoNotOptimize(out.data());
    std::swap(old, out);  // the new table is the next commit's old one
  }
  s.counters["per_node"] = benchmark::Counter(
      10'000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FlattenWarmOneLeafChanged)->Unit(benchmark::kMicrosecond);

void BM_DuplicateKeyTest(benchmark::State& s) {
  const El root = view(-1);
  for (auto _ : s)
    benchmark::DoNotOptimize(key_diagnostics::clean(root));
}
BENCHMARK(BM_DuplicateKeyTest)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quon::runtime::commit
