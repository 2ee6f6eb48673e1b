// Flattening a 10,000-element view: cold (no old table, every key path new) and warm (the
// same view again, one leaf's text changed), with the duplicate-key test the front half runs
// before flatten as the peer. And a list of memoised rows, where one row is built again or a
// row comes and goes in the middle at every commit, flattened into a new table (argument 0)
// and over the old one (argument 1), each the other's peer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "quon/element/memo.h"
#include "quon/element/text_builders.h"
#include "quon/element/text_spec.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/key_diagnostics.h"
#include "quon/runtime/commit/layout_pass.h"
#include "quon/runtime/testing/memo_rows.h"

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

// Flatten with layout-store registration, then layout. The warm case changes one leaf's text
// per commit; `layout_share` is the fraction of the time spent in the layout computation.
void commit_bench(benchmark::State& s, bool warm) {
  using clock = std::chrono::steady_clock;
  // Text leaves are measured through a real text system, as in a window.
  static text::TextSystem* texts =
      new text::TextSystem(std::span<const text::FontFile>{}, "Inter", "Inter",
                           text::TextSystemOptions{.system_fallback = false});
  PathIds ids;
  NodeMap<uint32_t> id_index;
  flatten::State state;
  LayoutStore store;
  std::vector<Node> old, out;
  double layout_seconds = 0, total_seconds = 0;
  int changed = 0;
  for (auto _ : s) {
    s.PauseTiming();
    El root = view(warm ? changed++ % (kRows - 1) : -1);
    if (!warm) {
      ids = {};
      id_index = {};
      store = LayoutStore();
      old.clear();
    }
    s.ResumeTiming();
    const auto t0 = clock::now();
    const auto r =
        flatten::flatten_tree(std::move(root), 2, old, ids, id_index, out, state, &store);
    const auto t1 = clock::now();
    compute_layout(store, r.slot, {800, 600, false}, out, out.size(), {texts, 2});
    SlotId none = kNoSlot;
    store.compact(none, out);
    const auto t2 = clock::now();
    layout_seconds += std::chrono::duration<double>(t2 - t1).count();
    total_seconds += std::chrono::duration<double>(t2 - t0).count();
    std::swap(old, out);
  }
  s.counters["per_node"] = benchmark::Counter(
      10'000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  s.counters["layout_share"] = total_seconds > 0 ? layout_seconds / total_seconds : 0;
}

void BM_CommitCold(benchmark::State& s) {
  commit_bench(s, false);
}
BENCHMARK(BM_CommitCold)->Unit(benchmark::kMicrosecond);

void BM_CommitWarmOneLeafText(benchmark::State& s) {
  commit_bench(s, true);
}
BENCHMARK(BM_CommitWarmOneLeafText)->Unit(benchmark::kMicrosecond);

// A list row of seven nodes, as a history list shows it.
El memo_row_el(int r, int edits) {
  return el::row()
      .key("r" + std::to_string(r))
      .h(44)
      .child(el::row().size(24, 24))
      .child(el::col()
                 .grow(1)
                 .child(el::text("Note " + std::to_string(r)))
                 .child(el::text("Dictated")))
      .child(el::text(edits == 0 ? "9:30" : "edited " + std::to_string(edits)))
      .child(el::row().size(8, 8));
}

// Commits of 1,428 memoised rows (about 10,000 nodes) with the memo cache's and the layout
// store's upkeep between them, outside the timing. With `shift`, a plain row comes and goes in
// the middle of the list, so that every row after it moves; else the middle row is built again.
// `restored` and `stayed` count the records brought back and those that stayed where they lay.
void memo_flatten(benchmark::State& s, bool shift) {
  const bool over = s.range(0) != 0;
  constexpr int kMemoRows = 1428;
  uint64_t next_id = 1;
  std::vector<Rc<quon::memo::Built>> rows;
  for (int r = 0; r < kMemoRows; ++r)
    rows.push_back(testing::memoise(memo_row_el(r, 0), next_id++));
  const auto view = [&](bool extra) {
    El list = el::col().key("list");
    for (int r = 0; r < kMemoRows; ++r) {
      if (extra && r == kMemoRows / 2) list = std::move(list).child(el::row().key("extra").h(9));
      list = std::move(list).child(testing::memo_hit(rows[size_t(r)]));
    }
    return el::col().key("root").child(std::move(list));
  };
  PathIds ids;
  NodeMap<uint32_t> id_index;
  flatten::State state;
  LayoutStore store;
  quon::memo::MemoCache cache;
  std::vector<Node> table, spare;
  const auto commit = [&](El root) {
    state.flat_spans = &cache.flat_spans;
    if (over) {
      flatten::flatten_tree_in_place(std::move(root), 2, table, ids, id_index, spare, state,
                                     &store);
    } else {
      flatten::flatten_tree(std::move(root), 2, table, ids, id_index, spare, state, &store);
    }
    std::swap(table, spare);  // the new table, and the old one with its placeholders
  };
  // What apply does between commits: the old table retires, keeping the placeholders a walk
  // over the old table passed for the next one to write over.
  const auto upkeep = [&] {
    if (!flatten::keep_passed(state, spare)) spare.clear();
    std::vector<NodeId> node_ids;
    for (const Node& n : table)
      node_ids.push_back(n.id);
    cache.commit_flattened(node_ids, table.size(), state.memo_entries, state.reused, {});
    SlotId none = kNoSlot;
    store.compact(none, table);
  };
  commit(view(false));
  upkeep();
  double restored = 0, stayed = 0;
  int frame = 0;
  for (auto _ : s) {
    s.PauseTiming();
    ++frame;
    if (!shift)
      rows[kMemoRows / 2] = testing::memoise(memo_row_el(kMemoRows / 2, frame), next_id++);
    El root = view(shift && frame % 2 == 1);
    s.ResumeTiming();
    commit(std::move(root));
    s.PauseTiming();
    for (const auto& r : state.reused)
      restored += double(r.len);
    stayed += double(state.stayed);
    upkeep();
    s.ResumeTiming();
  }
  s.counters["nodes"] = double(table.size());
  s.counters["restored"] = restored / double(s.iterations());
  s.counters["stayed"] = stayed / double(s.iterations());
}

void BM_FlattenMemoRowsOneRowRebuilt(benchmark::State& s) {
  memo_flatten(s, false);
}
BENCHMARK(BM_FlattenMemoRowsOneRowRebuilt)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FlattenMemoRowsRowInsertedAndRemoved(benchmark::State& s) {
  memo_flatten(s, true);
}
BENCHMARK(BM_FlattenMemoRowsRowInsertedAndRemoved)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DuplicateKeyTest(benchmark::State& s) {
  const El root = view(-1);
  for (auto _ : s)
    benchmark::DoNotOptimize(key_diagnostics::clean(root));
}
BENCHMARK(BM_DuplicateKeyTest)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quon::runtime::commit
