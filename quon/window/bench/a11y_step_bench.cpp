// One accessibility step of a window host applying 100 queued assistive requests (Clicks on 100
// buttons, recorded by the action handler as a client's thread would), against its peer in the
// same run: the same 100 requests applied to the runtime directly, without the bridge.
#include <benchmark/benchmark.h>

#include <string>

#include "quon/element/text_builders.h"
#include "quon/runtime/a11y/a11y.h"
#include "quon/runtime/a11y/tree_hash.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/runtime.h"
#include "quon/window/a11y.h"

namespace quon::window::a11y {
namespace a11y_step_bench {
namespace {

struct Buttons {
  int presses = 0;
};

El buttons_view(const Buttons&, runtime::Cx&) {
  El col = el::col().key("root").w_full().h_full();
  for (int i = 0; i < 100; ++i)
    col = std::move(col).child(
        el::row().key("b" + std::to_string(i)).w(60).h(4).label("Go").on_press([](Buttons& b, Tx&) {
          ++b.presses;
        }));
  return col;
}

struct Rig {
  runtime::Runtime<Buttons> rt{Buttons{}, buttons_view, true, 200, 600, 2};
  std::vector<os::ax::ActionRequest> requests;
  Rig() {
    runtime::frame::run(rt, 0, 1.0 / 60);
    for (const runtime::Node& n : rt.nodes)
      if (n.key && n.key->starts_with("b"))
        requests.push_back({os::ax::Action::Click, runtime::a11y::a11y_tree::node_id(n.id), {}});
  }
};

void BM_A11yHostStep100Requests(benchmark::State& state) {
  Rig rig;
  auto shared = std::make_shared<Shared>([] {});
  AccessibilityLink link{shared, true};
  Actions actions(shared);
  for (auto _ : state) {
    state.PauseTiming();
    quon::runtime::input::own(rig.rt).actions.entries.clear();
    state.ResumeTiming();
    for (const os::ax::ActionRequest& r : rig.requests)
      actions.do_action(r);
    benchmark::DoNotOptimize(accessibility_step(link, rig.rt, "bench"));
  }
  state.counters["queued"] = double(rig.rt.input_state.actions.size());
}
BENCHMARK(BM_A11yHostStep100Requests);

void BM_A11yApply100RequestsDirectly(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    state.PauseTiming();
    quon::runtime::input::own(rig.rt).actions.entries.clear();
    state.ResumeTiming();
    for (const os::ax::ActionRequest& r : rig.requests)
      benchmark::DoNotOptimize(runtime::a11y::apply_a11y_action(rig.rt, r));
  }
  state.counters["queued"] = double(rig.rt.input_state.actions.size());
}
BENCHMARK(BM_A11yApply100RequestsDirectly);

}  // namespace
}  // namespace a11y_step_bench
}  // namespace quon::window::a11y
