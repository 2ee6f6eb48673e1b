// Running queued actions through the runtime's action runner: 10,000 hover changes over a list
// of 1,000 rows that each take them, with interaction tracing off and on (the window's tracker,
// which gathers them into one interaction), so the figure per action is the dispatch's own
// and, on, the naming and timing.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "quon/element/handlers.h"
#include "quon/instrument/gate.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/interaction.h"
#include "quon/runtime/runtime.h"

namespace quon::runtime {
namespace {

constexpr int kRows = 1'000;
constexpr int kActions = 10'000;

struct List {
  int hovered = 0;
};

El list_view(const List&, Cx&) {
  El col = el::col().key("list").w_full();
  for (int r = 0; r < kRows; ++r) {
    El row = el::row().key("r" + std::to_string(r)).w_full().h(20);
    row.handlers_mut().on_hover_change = el::handler_set::FlagAction(
        States::call_handler([](List& s, bool on, Tx&) { s.hovered += on ? 1 : -1; }));
    col = std::move(col).child(std::move(row));
  }
  return el::col().key("root").w_full().h_full().child(std::move(col));
}

void BM_RunActions(benchmark::State& state) {
  const bool tracing = state.range(0) != 0;
  Runtime<List> rt(
      std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter",
                                         text::TextSystemOptions{.system_fallback = false}),
      List{}, list_view, true, 400, 20'000, 1);
  frame::run(rt, 0, 0);
  namespace gate = instrument::gate;
  gate::state = tracing ? gate::kOn : gate::kOff;
  if (tracing) frame::own(rt).tracker = std::make_shared<instrument::Tracker>();
  std::vector<input::Queued> batch;
  for (int i = 0; i < kActions; ++i)
    batch.push_back(
        {input::act::HoverChange{"root/list/r" + std::to_string((i * 7) % kRows), i % 2 == 0},
         input::time::Instant{1, uint32_t(i)}});
  Tx fx;
  for (auto _ : state) {
    for (const input::Queued& q : batch)
      benchmark::DoNotOptimize(input::run_action(rt, q, fx));
  }
  gate::state = gate::kOff;
  state.SetItemsProcessed(state.iterations() * kActions);
  state.counters["ns_per_action"] =
      benchmark::Counter(double(state.iterations()) * kActions,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RunActions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quon::runtime
