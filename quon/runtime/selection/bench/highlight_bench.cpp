// Highlight and link painting costs: a static selection over 1,000 and 10,000 line boxes, each
// looking back over at most 256 records for a band to continue, beside a field's selection of
// the same boxes that never looks back (the peer); and the paint build of a paragraph with 200
// idle links beside the same paragraph without links.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/core.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/selectable.h"

namespace quon::runtime {
namespace highlight_bench {
namespace {

std::unique_ptr<text::TextSystem> text_system() {
  return std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter",
                                            text::TextSystemOptions{.system_fallback = false});
}

// One laid-out line of text, selected whole once per line box at successive heights, as the
// texts of a long selected document are painted one after another.
template <bool kField>
void BM_Highlight(benchmark::State& state) {
  Core rt(text_system(), true, 800, 600, 1);
  Node n;
  n.text.make_mut().content = "A selected line of text in a long document";
  n.text.make_mut().font.size = 15;
  commit::text_layout::lay_out_text(*rt.text, n, 800, 1);
  const text::TextLayout& layout = *n.text_layout;
  const uint32_t end = uint32_t(n.text->content.size());
  const std::array<float, 4> fill{0.2f, 0.4f, 1, 0.35f}, clip{-1e6f, -1e6f, 1e6f, 1e6f}, fade{};
  const int64_t lines = state.range(0);
  std::vector<display::Instance> list;
  list.reserve(size_t(lines));
  for (auto _ : state) {
    list.clear();
    for (int64_t i = 0; i < lines; ++i) {
      const std::array<float, 2> at{0, 20.0f * float(i)};
      if constexpr (kField)
        selection::selectable::push_field_selection(list, layout, 0, end, at, fill, clip, fade, 1,
                                                    1);
      else
        selection::selectable::push_selection(list, layout, 0, end, at, fill, clip, fade, 1, 1);
    }
    benchmark::DoNotOptimize(list.data());
  }
  state.SetComplexityN(lines);
}
BENCHMARK(BM_Highlight<false>)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN);
BENCHMARK(BM_Highlight<true>)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN);

// A 600-point paragraph of 200 words, each word a link when `links` is set, none hovered,
// pressed or focused; one paint build per iteration.
void BM_PaintParagraph(benchmark::State& state) {
  const bool links = state.range(0) != 0;
  Core rt(text_system(), true, 800, 600, 2);
  Node n;
  n.id = 1;
  n.key_path = "p";
  n.abs = {0, 0, 600, 600};
  TextSpec& t = n.text.make_mut();
  for (int w = 0; w < 200; ++w) {
    const uint32_t start = uint32_t(t.content.size());
    t.content += "word" + std::to_string(w) + " ";
    if (links) {
      text::Link l;
      l.target = "app://w" + std::to_string(w);
      l.start = start;
      l.end = uint32_t(t.content.size()) - 1;
      t.links.push_back(l);
    }
  }
  t.font.size = 15;
  t.wrap = true;
  t.color = {0.9f, 0.9f, 0.92f, 1};
  rt.nodes.push_back(std::move(n));
  commit::text_layout::lay_out_text(*rt.text, rt.nodes[0], 600, rt.scale);
  quon::motion::InsertSpec spec;
  spec.rect = {0, 0, 600, 600};
  rt.scene.insert_delayed(1, spec, false, 0);
  rt.scene.present();
  for (auto _ : state) {
    paint::PaintBuild(rt).run();
    benchmark::DoNotOptimize(rt.paint_state.paint.data());
  }
}
BENCHMARK(BM_PaintParagraph)->Arg(0)->Arg(1);

}  // namespace
}  // namespace highlight_bench
}  // namespace quon::runtime
