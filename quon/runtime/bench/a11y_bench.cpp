// Accessibility updates of a window of about 10,000 retained nodes: an unchanged frame (the
// signature alone), a scroll alone, one changed text and the full walk of a fresh activation,
// which is the peer the incremental updates and the JSON dump of the full update are measured
// against.
#include <benchmark/benchmark.h>

#include <string>

#include "quon/element/text_builders.h"
#include "quon/runtime/a11y/a11y.h"
#include "quon/runtime/a11y/dump.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime {
namespace a11y_bench {
namespace {

struct Rows {
  int changed = 0;
};

// 2,500 rows of a label, a button and two texts: 10,000 nodes plus the containers.
El rows_view(const Rows& r, Cx&) {
  El list = el::col().key("list").w(600).h(400).scroll();
  for (int i = 0; i < 2500; ++i) {
    const std::string k = std::to_string(i);
    list = std::move(list).child(
        el::row()
            .key("r" + k)
            .a11y_role("row")
            .h(20)
            .child(
                el::text(i == 0 ? "Linha " + std::to_string(r.changed) : "Linha " + k).key("t" + k))
            .child(el::row().key("b" + k).label("Abrir").w(30).on_press([](Rows&, Tx&) {}))
            .child(el::text("detalhe").key("d" + k)));
  }
  return el::col().key("root").w_full().h_full().child(std::move(list));
}

Runtime<Rows>& shared() {
  static Runtime<Rows>* rt = [] {
    auto* r = new Runtime<Rows>(Rows{}, rows_view, true, 800, 600, 2);
    host::invalidate(*r);
    frame::run(*r, 0, 1.0 / 60);
    a11y::a11y_activated(*r, "bench");
    a11y::a11y_update(*r);
    return r;
  }();
  return *rt;
}

void BM_A11yUnchangedFrame(benchmark::State& state) {
  Runtime<Rows>& rt = shared();
  a11y::a11y_update(rt);
  for (auto _ : state)
    benchmark::DoNotOptimize(a11y::a11y_update(rt));
  state.counters["nodes"] = double(rt.nodes.size());
}
BENCHMARK(BM_A11yUnchangedFrame);

void BM_A11yScrollOnly(benchmark::State& state) {
  Runtime<Rows>& rt = shared();
  scroll::ScrollState* s = nullptr;
  for (auto& [id, st] : scroll::own(rt).scrolls)
    s = &st;
  float y = 0;
  for (auto _ : state) {
    y = y == 0 ? 40 : 0;
    s->offset_y = y;
    s->painted_y = y;
    benchmark::DoNotOptimize(a11y::a11y_update(rt));
  }
}
BENCHMARK(BM_A11yScrollOnly);

void BM_A11yOneChangedText(benchmark::State& state) {
  Runtime<Rows>& rt = shared();
  for (auto _ : state) {
    state.PauseTiming();
    ++rt.state.changed;
    host::invalidate(rt);
    frame::run(rt, 0, 1.0 / 60);
    state.ResumeTiming();
    benchmark::DoNotOptimize(a11y::a11y_update(rt));
  }
}
BENCHMARK(BM_A11yOneChangedText);

void BM_A11yFullWalk(benchmark::State& state) {
  Runtime<Rows>& rt = shared();
  for (auto _ : state) {
    a11y::a11y_activated(rt, "bench");
    benchmark::DoNotOptimize(a11y::a11y_update(rt));
  }
}
BENCHMARK(BM_A11yFullWalk);

// The JSON dump of the window's full update (every node, no text runs); the full walk above is
// its peer.
void BM_A11yDumpFullUpdate(benchmark::State& state) {
  Runtime<Rows>& rt = shared();
  const os::ax::TreeUpdate full = a11y::full_update(rt, "bench");
  for (auto _ : state)
    benchmark::DoNotOptimize(a11y::dump::json(full, false));
  state.counters["nodes"] = double(full.nodes.size());
}
BENCHMARK(BM_A11yDumpFullUpdate);

}  // namespace
}  // namespace a11y_bench
}  // namespace quon::runtime
