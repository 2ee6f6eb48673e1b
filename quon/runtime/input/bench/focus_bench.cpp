// The Tab order and one focus change on a committed view of 10,000 nodes with 500 Tab stops:
// 450 focusable cells and 50 bound text inputs; beside them the bare focusable test over every
// node, the floor any Tab order over this table pays.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "os/window/key_code.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/key_word.h"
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
      if (i % 22 == 1) cell = std::move(cell).focusable(true);  // 450 cells
      row = std::move(row).child(std::move(cell));
    }
    col = std::move(col).child(std::move(row));
  }
  return col;
}

struct Scene {
  Scene() : rt(Form{}, form_view, true, 800, 600, 2) {
    frame::run(rt, 0, 0);
    order = input::focus::tab_order(rt);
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
      found += input::focus::is_focusable(scene.rt, i);
    benchmark::DoNotOptimize(found);
  }
  counters(state, scene);
}
BENCHMARK(BM_FocusableScan)->Unit(benchmark::kMicrosecond);

void BM_TabOrder(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    std::vector<uint32_t> order = input::focus::tab_order(scene.rt);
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
    benchmark::DoNotOptimize(input::focus::set_focus(scene.rt, flip ? a : b, true));
  }
  counters(state, scene);
}
BENCHMARK(BM_FocusChange)->Unit(benchmark::kMicrosecond);

// One Tab press from the window's key entry through dispatch and key routing to the focus
// move: the Tab order of the whole table, its keyboard-access filter, the search for the
// focused stop and the focus change.
void BM_TabPress(benchmark::State& state) {
  Scene scene;
  input::own(scene.rt).keys.full_keyboard_access[0] = true;  // Tab visits all 500 stops
  const uint64_t word = input::key_word::key({}, true, false, uint8_t(os::window::KeyCode::Tab));
  for (auto _ : state) {
    input::key_input(scene.rt, word, element::KeyEvent::named(element::Key::Kind::Tab),
                     std::nullopt);
    for (const input::Queued& q : input::own(scene.rt).actions.take()) {
      Tx fx;
      benchmark::DoNotOptimize(input::run_action(scene.rt, q, fx));
    }
  }
  counters(state, scene);
}
BENCHMARK(BM_TabPress)->Unit(benchmark::kMicrosecond);

// The peer: the next stop found by a plain linear scan of a Tab order computed once, then the
// same focus change.
void BM_TabPeerScan(benchmark::State& state) {
  Scene scene;
  std::vector<std::string> stops;
  for (uint32_t i : scene.order)
    stops.push_back(scene.rt.nodes[i].key_path);
  for (auto _ : state) {
    const std::optional<std::string>& focus = scene.rt.input_state.focus;
    size_t next = 0;
    for (size_t p = 0; p < stops.size(); ++p)
      if (focus && stops[p] == *focus) next = (p + 1) % stops.size();
    benchmark::DoNotOptimize(input::focus::set_focus(scene.rt, stops[next], true));
  }
  counters(state, scene);
}
BENCHMARK(BM_TabPeerScan)->Unit(benchmark::kMicrosecond);

}  // namespace focus_bench
}  // namespace quon::runtime
