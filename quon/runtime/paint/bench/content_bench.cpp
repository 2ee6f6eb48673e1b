// Content painting over a 10,000-node window of text rows: the whole build cold (a fresh text
// system: every glyph rasterised, no emitted glyph runs) and with nothing changed, per node
// and per record, and beside it the glyph emission of the same texts alone.
#include <benchmark/benchmark.h>

#include <memory>

#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/core.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/text_paint.h"

namespace quon::runtime::paint {
namespace {

constexpr size_t kRows = 2500;  // a row and three texts each, under one root: 10,001 nodes

const char* const kWords[] = {
    "Colado 42 caracteres", "Reunião de equipe às 15h", "ditado rápido", "Ontem", "Formal",
    "Tradução para inglês"};

// Every row lies on screen: the window is as tall as the list.
std::unique_ptr<Core> window() {
  auto rt = std::make_unique<Core>(
      std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter",
                                         text::TextSystemOptions{.system_fallback = false}),
      true, 800, float(kRows) * 24, 2);
  auto add = [&](std::optional<uint32_t> parent, quon::motion::Rect r, const char* text) {
    Node n;
    n.key_path = "n" + std::to_string(rt->nodes.size());
    n.id = rt->nodes.size() + 1;
    n.parent = parent;
    n.abs = {r.x, r.y, r.x + r.w, r.y + r.h};
    if (text) {
      TextSpec& t = n.text.make_mut();
      t.content = text;
      t.font.size = 13;
      t.color = {0.9f, 0.9f, 0.9f, 1};
    }
    rt->nodes.push_back(std::move(n));
    Node& placed = rt->nodes.back();
    if (text) commit::text_layout::lay_out_text(*rt->text, placed, r.w, rt->scale);
    quon::motion::InsertSpec spec;
    if (parent) spec.parent = rt->nodes[*parent].id;
    spec.rect = r;
    rt->scene.insert_delayed(placed.id, spec, false, 0);
    return uint32_t(rt->nodes.size() - 1);
  };
  const uint32_t root = add(std::nullopt, {0, 0, 800, float(kRows) * 24}, nullptr);
  for (size_t i = 0; i < kRows; ++i) {
    const uint32_t row = add(root, {0, float(i) * 24, 800, 24}, nullptr);
    add(row, {12, 4, 300, 16}, kWords[i % 6]);
    add(row, {320, 4, 300, 16}, kWords[(i + 2) % 6]);
    add(row, {640, 4, 140, 16}, kWords[(i + 4) % 6]);
  }
  rt->scene.present();
  return rt;
}

void report(benchmark::State& state, const Core& rt) {
  using benchmark::Counter;
  state.counters["per_node"] =
      Counter(double(rt.nodes.size()), Counter::kIsIterationInvariantRate | Counter::kInvert);
  state.counters["per_record"] = Counter(double(rt.paint_state.paint.size()),
                                         Counter::kIsIterationInvariantRate | Counter::kInvert);
  state.counters["records"] = double(rt.paint_state.paint.size());
}

void BM_TextWindowCold(benchmark::State& state) {
  std::unique_ptr<Core> rt;
  for (auto _ : state) {
    state.PauseTiming();
    rt = window();
    state.ResumeTiming();
    benchmark::DoNotOptimize(paint::build(*rt));
  }
  report(state, *rt);
}
BENCHMARK(BM_TextWindowCold)->Unit(benchmark::kMillisecond);

void BM_TextWindowUnchanged(benchmark::State& state) {
  auto rt = window();
  paint::build(*rt);
  for (auto _ : state)
    benchmark::DoNotOptimize(paint::build(*rt));
  report(state, *rt);
}
BENCHMARK(BM_TextWindowUnchanged)->Unit(benchmark::kMillisecond);

// The glyph step alone for the same texts, at the places the build draws them: its time over
// the unchanged build's is glyph emission's share.
void BM_TextWindowGlyphsOnly(benchmark::State& state) {
  auto rt = window();
  paint::build(*rt);
  std::vector<text_paint::TextFrame> frames;
  for (uint32_t i = 0; i < rt->nodes.size(); ++i) {
    const Node& n = rt->nodes[i];
    if (!n.text) continue;
    text_paint::TextFrame f;
    f.rt = rt.get();
    f.node = i;
    f.spec = n.text.get();
    f.layout = n.text_layout.get();
    f.P = rt->scale;
    const auto& r = rt->paint_state.presented_rects[i];
    f.at.at = {r[0] * rt->scale, r[1] * rt->scale};
    f.colour = n.text->color;
    frames.push_back(f);
  }
  uint64_t glyphs = 0;
  for (auto _ : state) {
    paint::own(*rt).paint.clear();
    for (auto& f : frames)
      text_paint::emit_glyphs(f, glyphs);
    benchmark::DoNotOptimize(rt->paint_state.paint.data());
  }
  report(state, *rt);
}
BENCHMARK(BM_TextWindowGlyphsOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quon::runtime::paint
