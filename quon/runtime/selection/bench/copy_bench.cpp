// Select-all and copy over a virtual list of 10,000 and of 100,000 rows with a handful mounted:
// past the row cap the copy collects the same 10,000 rows, so both lengths cost about the same.
// The counters give the bytes copied and the bytes the lists hold for the selection afterwards.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "quon/element/row_source.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/selection/keyboard.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime {
namespace copy_bench {
namespace {

struct Feed {
  uint64_t rows = 0;
};

El feed_view(const Feed&, Cx&) {
  El list = el::col()
                .key("list")
                .w_full()
                .growth(GrowthSpec{})
                .virtualize(40)
                .virtual_rows(
                    RowSource::of([](const Feed& f) { return f.rows; },
                                  [](const Feed&, uint64_t i) { return "r" + std::to_string(i); },
                                  [](const Feed&, uint64_t i) {
                                    return el::row()
                                        .h(40)
                                        .child(el::text("name " + std::to_string(i))
                                                   .key("a")
                                                   .w(80)
                                                   .h(16)
                                                   .selectable_text())
                                        .child(el::text("value " + std::to_string(i))
                                                   .key("b")
                                                   .w(80)
                                                   .h(16)
                                                   .selectable_text());
                                  }));
  return el::col().key("root").child(
      el::col()
          .key("doc")
          .selectable_text()
          .child(el::text("above").key("above").h(10).selectable_text())
          .child(el::col().key("scroll").h(200).w_full().scroll().child(std::move(list)))
          .child(el::text("below").key("below").h(10).selectable_text()));
}

void BM_SelectAllAndCopy(benchmark::State& state) {
  Runtime<Feed> rt(
      std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter"),
      Feed{uint64_t(state.range(0))}, feed_view, true, 300, 400, 1);
  rt.commit(Tx{});
  rt.commit(Tx{});
  size_t copied = 0;
  for (auto _ : state) {
    selection::own(rt).state = {};
    selection::sync_virtual_ends(rt);
    benchmark::DoNotOptimize(selection::select_all(rt));
    const std::optional<std::string> text = selection::selected_text(rt);
    copied = text ? text->size() : 0;
  }
  size_t held = 0;
  for (const auto& [path, h] : rt.selection_stage.held_selections)
    for (const selection::virtual_selection::OffscreenText& p : h.held_pieces)
      held += p.text.content.size();
  const VirtualList& list = rt.commit_state.virtual_lists.at("root/doc/scroll/list");
  state.counters["mounted"] = double(list.window_end - list.window_start);
  state.counters["copied_bytes"] = double(copied);
  state.counters["held_bytes"] = double(held);
}
BENCHMARK(BM_SelectAllAndCopy)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace copy_bench
}  // namespace quon::runtime
