// The Tab order and one focus change on a committed view of 10,000 nodes, 500 of which take
// focus and 50 of which are bound text inputs; beside them the bare focusable test over every
// node, the floor any Tab order over this table pays.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quon/element/text_builders.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/runtime.h"

namespace quon::runtime {
namespace focus_bench {

constexpr int kRows = 100;
constexpr int kCells = 99;  // per row: with the rows and the root, 10,000 nodes

struct Form {};

El form_view(const Form&, Cx&) {
  El col = el::col().key("root").w(800).h(600);
  for (int r = 0; r < kRows; ++r) {
    El row = el::row().key("r" + std::to_string(r)).w(800).h(6);
    for (int c = 0; c < kCells; ++c) {
      const int i = r * kCells + c;
      const std::string key = "c" + std::to_string(c);
      if (i % 198 == 0) {  // 50 inputs bound to the state
        El input = el::text_input(edit::TextEdit("text"), text::Font{}).key(key).w(8).h(6);
        input.input->hooks[0] = Rc<std::function<void()>>::make([] {});
        row = std::move(row).child(std::move(input));
        continue;
      }
      El cell = el::row().key(key).w(8).h(6);
      if (i % 20 == 1) cell = std::move(cell).focusable(true);  // 495 cells
      row = std::move(row).child(std::move(cell));
    }
    if (r % 20 == 0) row = std::move(row).focusable(true);  // and 5 rows
    col = std::move(col).child(std::move(row));
  }
  return col;
}

struct Scene {
  Scene() : rt(Form{}, form_view, true, 800, 600, 2) {
    frame::run(rt, 0, 0);
    order = focus::tab_order(rt);
  }
  Runtime<Form> rt;
  std::vector<uint32_t> order;
};

void counters(benchmark::State& state, const Scene& scene) {
  state.counters["nodes"] = double(scene.rt.nodes.size());
  state.counters["tab_stops"] = double(scene.order.size());
}

void BM_FocusableScan(benchmark::State& state) {
  Scene scene;
  size_t found = 0;
  for (auto _ : state) {
    for (uint32_t i = 0; i < scene.rt.nodes.size(); ++i)
      found += focus::is_focusable(scene.rt, i);
    benchmark::DoNotOptimize(found);
  }
  counters(state, scene);
}
BENCHMARK(BM_FocusableScan)->Unit(benchmark::kMicrosecond);

void BM_TabOrder(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    std::vector<uint32_t> order = focus::tab_order(scene.rt);
    benchmark::DoNotOptimize(order.data());
  }
  counters(state, scene);
}
BENCHMARK(BM_TabOrder)->Unit(benchmark::kMicrosecond);

// Focus moves between two stops, one of them an input: every input is re-synced each time.
void BM_FocusChange(benchmark::State& state) {
  Scene scene;
  const std::string a = scene.rt.nodes[scene.order.front()].key_path;
  const std::string b = scene.rt.nodes[scene.order.back()].key_path;
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    benchmark::DoNotOptimize(focus::set_focus(scene.rt, flip ? a : b, true));
  }
  counters(state, scene);
}
BENCHMARK(BM_FocusChange)->Unit(benchmark::kMicrosecond);

}  // namespace focus_bench
}  // namespace quon::runtime
