// Building and cloning a 10,000-element view: time and heap allocations per element.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/testing/allocation_count.h"
#include "quon/element/el.h"
#include "quon/element/text_spec.h"
#include "quon/element/visual.h"
#include "quon/text/icon.h"

namespace quon {
namespace {

const text::Icon kDot{"dot", "<circle cx=\"12\" cy=\"12\" r=\"4\" fill=\"currentColor\"/>"};
constexpr int kRows = 2000;  // five elements each, plus the list

El label_text(std::string s) {
  El e;
  e.role = role::kText;
  e.text_mut().content = std::move(s);
  return e;
}

El list_view() {
  El list = el::col().key("list").w_full().gap(2);
  for (int i = 0; i < kRows; ++i) {
    El row = el::row()
                 .key("row-" + std::to_string(i))
                 .px(12)
                 .py(6)
                 .gap(8)
                 .h(32)
                 .rounded(6)
                 .child(el::icon(kDot, 14).color({0.2f, 0.6f, 1, 1}))
                 .child(label_text("Entry number " + std::to_string(i)))
                 .child(el::spacer())
                 .child(El().w(40).h(20).label("size"));
    if (i % 10 == 0) row = std::move(row).shadow({0, 0, 0, 0.2f}, 2, 6).border({1, 1, 1, 0.1f}, 1);
    list = std::move(list).child(std::move(row));
  }
  return list;
}

El plain_view() {
  El list = el::col().w_full();
  for (int i = 0; i < kRows; ++i) {
    El row = el::row().px(12).py(6).gap(8).h(32).rounded(6);
    for (int k = 0; k < 4; ++k)
      row = std::move(row).child(El().w(20).h(20).bg({1, 1, 1, 0.1f}));
    list = std::move(list).child(std::move(row));
  }
  return list;
}

size_t count(const El& e) {
  size_t n = 1;
  for (const El& c : e.children_)
    n += count(c);
  return n;
}

void report(benchmark::State& state, size_t elements, size_t allocations) {
  const double per_run = double(state.iterations());
  state.counters["elements"] = double(elements);
  state.counters["allocs_per_el"] = double(allocations) / per_run / double(elements);
  state.counters["ns_per_el"] = benchmark::Counter(
      double(elements) * per_run, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
      benchmark::Counter::OneK::kIs1000);
}

void BM_BuildListView(benchmark::State& state) {
  size_t elements = count(list_view());
  size_t allocations = 0;
  for (auto _ : state) {
    const size_t before = base::testing::allocation_count();
    El v = list_view();
    allocations += base::testing::allocation_count() - before;
    benchmark::DoNotOptimize(v);
  }
  report(state, elements, allocations);
}
BENCHMARK(BM_BuildListView)->Unit(benchmark::kMicrosecond);

void BM_CloneListView(benchmark::State& state) {
  const El v = list_view();
  const size_t elements = count(v);
  size_t allocations = 0;
  for (auto _ : state) {
    const size_t before = base::testing::allocation_count();
    El c = v.clone();
    allocations += base::testing::allocation_count() - before;
    benchmark::DoNotOptimize(c);
  }
  report(state, elements, allocations);
}
BENCHMARK(BM_CloneListView)->Unit(benchmark::kMicrosecond);

void BM_BuildPlainView(benchmark::State& state) {
  const size_t elements = count(plain_view());
  size_t allocations = 0;
  for (auto _ : state) {
    const size_t before = base::testing::allocation_count();
    El v = plain_view();
    allocations += base::testing::allocation_count() - before;
    benchmark::DoNotOptimize(v);
  }
  report(state, elements, allocations);
}
BENCHMARK(BM_BuildPlainView)->Unit(benchmark::kMicrosecond);

void BM_ClonePlainView(benchmark::State& state) {
  const El v = plain_view();
  const size_t elements = count(v);
  size_t allocations = 0;
  for (auto _ : state) {
    const size_t before = base::testing::allocation_count();
    El c = v.clone();
    allocations += base::testing::allocation_count() - before;
    benchmark::DoNotOptimize(c);
  }
  report(state, elements, allocations);
}
BENCHMARK(BM_ClonePlainView)->Unit(benchmark::kMicrosecond);

// Sharing a cold part costs one count change; the peer is the atomically counted pointer the
// element does not use for main-thread data.
void BM_ShareRc(benchmark::State& state) {
  const Rc<VisualCold> part = Rc<VisualCold>::make();
  std::vector<Rc<VisualCold>> holders(10000);
  for (auto _ : state) {
    for (auto& h : holders)
      h = part;
    benchmark::DoNotOptimize(holders.data());
    for (auto& h : holders)
      h.reset();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(holders.size()));
}
BENCHMARK(BM_ShareRc);

void BM_ShareSharedPtr(benchmark::State& state) {
  const auto part = std::make_shared<VisualCold>();
  std::vector<std::shared_ptr<VisualCold>> holders(10000);
  for (auto _ : state) {
    for (auto& h : holders)
      h = part;
    benchmark::DoNotOptimize(holders.data());
    for (auto& h : holders)
      h.reset();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(holders.size()));
}
BENCHMARK(BM_ShareSharedPtr);

}  // namespace
}  // namespace quon
