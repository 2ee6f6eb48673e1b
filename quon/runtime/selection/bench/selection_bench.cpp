// The selection's per-frame and per-commit costs over 10,000 nodes with a selection spanning
// 500 text elements: an idle frame's reconcile (a key comparison) and the keep check after a
// commit (re-homing and signatures), beside a peer that reads every node's key path and text
// once, the least any check of the text under the selection could do.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "quon/element/handlers.h"
#include "quon/element/selection_change.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime {
namespace selection_bench {
namespace {

constexpr int kSections = 100;
constexpr int kTexts = 99;  // with its section: 10,000 nodes and the root

struct Doc {};

El doc_view(const Doc&, Cx&) {
  El doc = el::col().key("doc").selectable_text();
  doc.handlers_mut().on_selection_change =
      el::handler_set::Selection([](States, const element::SelectionChange&, Tx&) {});
  for (int s = 0; s < kSections; ++s) {
    El section = el::col().key("s" + std::to_string(s));
    for (int t = 0; t < kTexts; ++t)
      section =
          std::move(section).child(el::text("text " + std::to_string(s) + "." + std::to_string(t))
                                       .key("t" + std::to_string(t))
                                       .h(12)
                                       .selectable_text());
    doc = std::move(doc).child(std::move(section));
  }
  return doc;
}

struct Rig {
  Rig()
      : rt(std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter"),
           Doc{}, doc_view, true, 800, 600, 1) {
    rt.commit(Tx{});
    auto at = [&](const char* path) {
      return selection::ResolvedEnd{.kind = selection::ResolvedEnd::Kind::Mounted,
                                    .node = *selection::node_by_key_path(rt, path)};
    };
    // Sections 10 to 15: 500 texts from the first to the last end.
    selection::select_span(rt, at("doc/s10/t5"), at("doc/s15/t9"));
    (void)selection::reconcile_selection(rt);
  }
  Runtime<Doc> rt;
};

void BM_IdleReconcile(benchmark::State& state) {
  Rig rig;
  for (auto _ : state)
    benchmark::DoNotOptimize(selection::reconcile_selection(rig.rt));
  state.counters["nodes"] = double(rig.rt.nodes.size());
}
BENCHMARK(BM_IdleReconcile);

void BM_KeepCheckAfterCommit(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    selection::rehome_selection_ends(rig.rt);
    selection::verify_selection_after_commit(rig.rt);
    benchmark::DoNotOptimize(rig.rt.selection_stage.state.anchor_path);
  }
  state.counters["kept"] = rig.rt.selection_stage.state.anchor_path ? 1 : 0;
  state.counters["ranges"] = double(selection::selection_ranges(rig.rt).size());
}
BENCHMARK(BM_KeepCheckAfterCommit);

// The peer: every node's key path and text hashed once.
void BM_HashEveryNodeOnce(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    size_t h = 0;
    for (const Node& n : rig.rt.nodes) {
      h ^= std::hash<std::string_view>{}(n.key_path);
      if (n.text) h ^= std::hash<std::string_view>{}(n.text->content);
    }
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_HashEveryNodeOnce);

}  // namespace
}  // namespace selection_bench
}  // namespace quon::runtime
