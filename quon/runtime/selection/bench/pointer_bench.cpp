// Pointer moves: a selection drag in a scope of 1,000 texts (its boxes collected, sorted and
// grouped into lines on every move, then the text under the pointer hit), against a move
// without a press over 10,000 hit entries (the local-move walk and hover).
#include <benchmark/benchmark.h>

#include <memory>
#include <span>
#include <string>

#include "quon/element/text_builders.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/pointer.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/selection/selection_state.h"

namespace quon::runtime {
namespace pointer_bench {
namespace {

// `count` short selectable texts, ten to a row, in rows 20 points tall.
struct Grid {
  int count = 0;
};

El grid_view(const Grid& g, Cx&) {
  El doc = el::col().key("doc").selectable_text();
  for (int r = 0; r * 10 < g.count; ++r) {
    El row = el::row().key("r" + std::to_string(r));
    for (int c = 0; c < 10 && r * 10 + c < g.count; ++c)
      row = std::move(row).child(el::text("word " + std::to_string(c))
                                     .key("t" + std::to_string(c))
                                     .w(60)
                                     .h(20)
                                     .selectable_text());
    doc = std::move(doc).child(std::move(row));
  }
  return el::col().key("root").child(std::move(doc));
}

std::unique_ptr<Runtime<Grid>> make(int count) {
  auto rt = std::make_unique<Runtime<Grid>>(
      std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter"),
      Grid{count}, grid_view, true, 700, float(count / 10 * 20 + 10), 1);
  frame::run(*rt, 0, 0);
  return rt;
}

void BM_SelectionDragMove(benchmark::State& state) {
  std::unique_ptr<Runtime<Grid>> rt = make(1000);
  input::pointer_pressed(*rt, 5, 10);
  if (!rt->selection_stage.state.dragging) state.SkipWithError("the press made no selection");
  float y = 50;
  for (auto _ : state) {
    y = y == 50 ? 150 : 50;
    input::pointer_motion(*rt, true, 300, y);
  }
}
BENCHMARK(BM_SelectionDragMove);

void BM_MoveWithoutPress(benchmark::State& state) {
  std::unique_ptr<Runtime<Grid>> rt = make(10000);
  state.counters["hits"] = double(rt->paint_state.hits.size());
  float x = 100;
  for (auto _ : state) {
    x = x == 100 ? 400 : 100;
    input::pointer_motion(*rt, true, x, 1010);
  }
}
BENCHMARK(BM_MoveWithoutPress);

}  // namespace
}  // namespace pointer_bench
}  // namespace quon::runtime
