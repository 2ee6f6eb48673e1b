// Whole frames of the turn over a main-window-like view: a header, a sidebar and a list of
// rows of seven nodes each (the row, an icon, a column of a title and a subtitle, a time and a
// badge), at about 1,000 and 10,000 nodes. Idle frames (nothing changed, no commit), commits of
// an unchanged state, commits where one text leaf changed, cold first frames, and the view
// function alone (building the elements) so a frame's own cost can be read apart from it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "quon/element/text_builders.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/runtime.h"

namespace quon::runtime {
namespace {

constexpr int kSidebarItems = 6;
// Nodes outside the list: root, body, header (row, title, two buttons), sidebar (column and
// its items of two nodes each), list column.
constexpr int kFixedNodes = 2 + 4 + 1 + kSidebarItems * 2 + 1;

struct Window {
  int rows = 0;
  int changed = -1;  // the row whose time text reads differently
  uint64_t edits = 0;
};

const char* const kTitles[] = {"Meeting notes for Thursday", "Reply to the design review",
                               "Grocery list", "Ideas for the talk", "Email to the landlord"};

El list_row(int r, const Window& w) {
  const std::string time = r == w.changed
                               ? "edited " + std::to_string(w.edits)
                               : std::to_string(9 + r % 10) + ":" + std::to_string(10 + r % 50);
  return el::row()
      .key("r" + std::to_string(r))
      .h(44)
      .padding(6)
      .gap(8)
      .bg(r % 2 ? Color{0.12f, 0.12f, 0.13f, 1} : Color{0.1f, 0.1f, 0.11f, 1})
      .child(el::row().size(24, 24).rounded(6).bg(Color{0.3f, 0.5f, 0.9f, 1}))
      .child(el::col()
                 .grow(1)
                 .child(el::text(kTitles[r % 5]))
                 .child(el::text("Dictated " + std::to_string(r % 7 + 1) + " days ago")))
      .child(el::text(time))
      .child(el::row().size(8, 8).rounded(4).bg(Color{0.9f, 0.4f, 0.3f, 1}));
}

El window_view(const Window& w, Cx&) {
  El sidebar = el::col().key("sidebar").w(180).padding(8).gap(4);
  for (int i = 0; i < kSidebarItems; ++i)
    sidebar = std::move(sidebar).child(el::row()
                                           .key("s" + std::to_string(i))
                                           .h(28)
                                           .child(el::text("Section " + std::to_string(i))));
  El list = el::col().key("list").grow(1);
  for (int r = 0; r < w.rows; ++r)
    list = std::move(list).child(list_row(r, w));
  return el::col()
      .key("root")
      .size(900, 600)
      .child(el::row()
                 .key("header")
                 .h(40)
                 .padding(8)
                 .gap(8)
                 .child(el::text("History"))
                 .child(el::row().size(60, 24).rounded(6).bg(Color{0.2f, 0.2f, 0.2f, 1}))
                 .child(el::row().size(60, 24).rounded(6).bg(Color{0.2f, 0.2f, 0.2f, 1})))
      .child(el::row().key("body").grow(1).child(std::move(sidebar)).child(std::move(list)));
}

int rows_for(int nodes) {
  return (nodes - kFixedNodes) / 7;
}

std::unique_ptr<Runtime<Window>> make_runtime(int nodes) {
  return std::make_unique<Runtime<Window>>(
      std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter",
                                         text::TextSystemOptions{.system_fallback = false}),
      Window{rows_for(nodes)}, window_view, true, 900, 600, 2);
}

void report(benchmark::State& state, const Core& rt) {
  state.counters["nodes"] = double(rt.nodes.size());
}

void BM_FrameIdle(benchmark::State& state) {
  auto rt = make_runtime(int(state.range(0)));
  frame::run(*rt, 0, 0);
  const uint64_t commits = rt->apply_state.commit_count;
  for (auto _ : state)
    frame::run(*rt, 0, 1.0 / 60);
  if (rt->apply_state.commit_count != commits) state.SkipWithError("an idle frame committed");
  report(state, *rt);
}
BENCHMARK(BM_FrameIdle)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// Frames whose poll hook reports a change, after a first frame with `changed` as its row:
// each commits once.
template <class Poll>
void commit_frames(benchmark::State& state, int changed, Poll poll) {
  auto rt = make_runtime(int(state.range(0)));
  rt->state.changed = changed < 0 ? -1 : rt->state.rows / 2;
  frame::run(*rt, 0, 0);
  rt->poll = poll;
  const uint64_t commits = rt->apply_state.commit_count;
  for (auto _ : state)
    frame::run(*rt, 0, 1.0 / 60);
  if (rt->apply_state.commit_count - commits != uint64_t(state.iterations()))
    state.SkipWithError("a frame did not commit exactly once");
  report(state, *rt);
}

// The view runs and the whole commit with it, but every node is as it was.
void BM_FrameUnchangedCommit(benchmark::State& state) {
  commit_frames(state, -1, [](Window&, Tx&, double) { return true; });
}
BENCHMARK(BM_FrameUnchangedCommit)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// One text leaf in the middle of the list reads differently each frame.
void BM_FrameOneTextChanged(benchmark::State& state) {
  commit_frames(state, 1, [](Window& w, Tx&, double) {
    ++w.edits;
    return true;
  });
}
BENCHMARK(BM_FrameOneTextChanged)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The first frame of a fresh runtime, its text system made outside the timing.
void BM_FrameCold(benchmark::State& state) {
  std::unique_ptr<Runtime<Window>> rt;
  for (auto _ : state) {
    state.PauseTiming();
    rt = make_runtime(int(state.range(0)));
    state.ResumeTiming();
    frame::run(*rt, 0, 0);
  }
  report(state, *rt);
}
BENCHMARK(BM_FrameCold)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The view function alone: what building the elements costs inside the commit figures.
void BM_ViewFunction(benchmark::State& state) {
  auto rt = make_runtime(int(state.range(0)));
  frame::run(*rt, 0, 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(rt->call_view());
  report(state, *rt);
}
BENCHMARK(BM_ViewFunction)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quon::runtime
