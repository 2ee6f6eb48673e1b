// What interaction tracing costs a frame: idle frames and frames whose one text changed, over a
// view of 10,000 nodes, with the gate off (one byte read a frame) beside the gate on and no
// collector (the window's tracker fed at each of its points, nothing exported).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "quon/element/text_builders.h"
#include "quon/instrument/gate.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/runtime.h"

namespace quon::runtime {
namespace {

// 2,000 cards of five nodes: the card, a swatch, a column of a label and a count.
constexpr int kCards = 2'000;

struct Board {
  int ticks = 0;  // shown by the middle card
};

El board_view(const Board& b, Cx&) {
  El grid = el::col().key("grid").w_full();
  for (int i = 0; i < kCards; ++i) {
    const std::string count = i == kCards / 2 ? std::to_string(b.ticks) : std::to_string(i % 97);
    grid =
        std::move(grid).child(el::row()
                                  .key("c" + std::to_string(i))
                                  .h(30)
                                  .gap(4)
                                  .child(el::row().size(12, 12).bg(Color{0.2f, 0.6f, 0.4f, 1}))
                                  .child(el::col().child(el::text("Card")).child(el::text(count))));
  }
  return el::col().key("root").w_full().child(std::move(grid));
}

std::unique_ptr<Runtime<Board>> make_board() {
  return std::make_unique<Runtime<Board>>(
      std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter",
                                         text::TextSystemOptions{.system_fallback = false}),
      Board{}, board_view, true, 900, 600, 2);
}

// Gate on (argument 1) or off for the benchmark's life.
struct Gate {
  explicit Gate(const benchmark::State& state) {
    instrument::gate::state = state.range(0) ? instrument::gate::kOn : instrument::gate::kOff;
  }
  ~Gate() { instrument::gate::state = instrument::gate::kOff; }
};

void BM_TracedFrameIdle(benchmark::State& state) {
  const Gate gate(state);
  auto rt = make_board();
  frame::run(*rt, 0, 0);
  const uint64_t commits = rt->apply_state.commit_count;
  for (auto _ : state)
    frame::run(*rt, 0, 1.0 / 60);
  if (rt->apply_state.commit_count != commits) state.SkipWithError("an idle frame committed");
  state.counters["nodes"] = double(rt->nodes.size());
}
BENCHMARK(BM_TracedFrameIdle)->ArgName("gate")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TracedFrameOneChange(benchmark::State& state) {
  const Gate gate(state);
  auto rt = make_board();
  frame::run(*rt, 0, 0);
  rt->poll = [](Board& b, Tx&, double) {
    ++b.ticks;
    return true;
  };
  const uint64_t commits = rt->apply_state.commit_count;
  for (auto _ : state)
    frame::run(*rt, 0, 1.0 / 60);
  if (rt->apply_state.commit_count - commits != uint64_t(state.iterations()))
    state.SkipWithError("a frame did not commit exactly once");
  state.counters["nodes"] = double(rt->nodes.size());
}
BENCHMARK(BM_TracedFrameOneChange)->ArgName("gate")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quon::runtime
