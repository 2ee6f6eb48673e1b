// Whole commits of a 10,000-element view through the commit driver, apply included: cold (a
// fresh runtime, every key path new) and warm (one leaf's text changed). The view's groups of
// rows are memoised, so a warm commit restores every unchanged group from the retained table
// and walks only the changed one.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "quon/element/memo.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/runtime.h"

namespace quon::runtime {
namespace {

constexpr int kGroups = 100;
constexpr int kRowsPerGroup = 20;  // each row: the row, a labelled box, two boxes, a text
constexpr int kElements = kGroups * (1 + kRowsPerGroup * 5) + 2;

// A memoised group as a memo build leaves it: its rows in the shared part, its handle naming
// the flattened span the memo cache keeps.
struct Group {
  Rc<quon::memo::Shared> shared;
  Rc<quon::memo::Built> built;
};

Group group(int g, int changed_row, uint64_t id) {
  quon::memo::Shared s;
  for (int r = 0; r < kRowsPerGroup; ++r) {
    const int n = g * kRowsPerGroup + r;
    s.children.push_back(
        el::row()
            .key("r" + std::to_string(n))
            .child(el::row().key("label").label("Row").w(20).h(10))
            .child(el::row().w(4).h(4))
            .child(el::row().w(4).h(4))
            .child(el::text(n == changed_row ? "changed" : "row " + std::to_string(n))));
  }
  Group out;
  out.shared = Rc<quon::memo::Shared>::make(std::move(s));
  quon::memo::Built b;
  b.el = el::col().key("g" + std::to_string(g));
  b.el.memo_shared = out.shared;
  b.id = id;
  out.built = Rc<quon::memo::Built>::make(std::move(b));
  return out;
}

struct App {
  std::vector<Group> groups;
  uint64_t next_id = 1;
};

App app() {
  App a;
  for (int g = 0; g < kGroups; ++g)
    a.groups.push_back(group(g, -1, a.next_id++));
  return a;
}

El view(const App& a, Cx&) {
  El list = el::col().key("list");
  for (const Group& g : a.groups) {
    El e = g.built->el.clone();
    e.memo_built = g.built;
    list = std::move(list).child(std::move(e));
  }
  return el::col().key("root").child(std::move(list));
}

void count(benchmark::State& s, const Runtime<App>& rt) {
  s.counters["nodes"] = double(rt.nodes.size());
  s.counters["per_node"] = benchmark::Counter(
      kElements, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RuntimeCommitCold(benchmark::State& s) {
  const App initial = app();
  std::unique_ptr<Runtime<App>> rt;
  for (auto _ : s) {
    s.PauseTiming();
    rt.reset();
    rt = std::make_unique<Runtime<App>>(initial, view, true, 800, 600, 2);
    s.ResumeTiming();
    rt->commit(Tx{});
  }
  count(s, *rt);
}
BENCHMARK(BM_RuntimeCommitCold)->Unit(benchmark::kMicrosecond);

void BM_RuntimeCommitWarmOneLeafText(benchmark::State& s) {
  Runtime<App> rt(app(), view, true, 800, 600, 2);
  rt.commit(Tx{});
  int changed = 0;
  for (auto _ : s) {
    s.PauseTiming();
    const int row = changed++ % (kGroups * kRowsPerGroup);
    App& a = rt.state;
    a.groups[row / kRowsPerGroup] = group(row / kRowsPerGroup, row, a.next_id++);
    frame::own(rt).dirty = true;
    s.ResumeTiming();
    rt.commit(Tx{});
  }
  count(s, rt);
}
BENCHMARK(BM_RuntimeCommitWarmOneLeafText)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quon::runtime
