// Whole frames of the turn over a main-window-like view: a header, a sidebar and a list of
// rows of seven nodes each (the row, an icon, a column of a title and a subtitle, a time and a
// badge), at about 1,000 and 10,000 nodes. Idle frames (nothing changed, no commit; also with
// the list in a scrolling viewport), commits of an unchanged state, commits where one text leaf
// changed, cold first frames, and the view function alone (building the elements) so a frame's
// own cost can be read apart from it. The committing frames also report the commit's own share
// of them (commit_ms), the view function's inside it with the teardown of the tree it built
// (view_ms), the frame without them (without_view_ms) and the stages of the frame: the front
// half without them (key repair, measure and flatten: flatten_ms), the layout (layout_ms),
// apply (apply_ms) and the paint build (paint_ms), with the nodes whose records the build
// copied from the last list (copied_nodes) and those the frame's upkeep read (upkeep_reads).
// The memoised variants build each row once through a memo of the element model, as a history
// list keeps its rows, and rebuild only the row whose content changed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "quon/element/memo.h"
#include "quon/element/text_builders.h"
#include "quon/instrument/budget.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/memo_rows.h"

namespace quon::runtime {
namespace {

constexpr int kSidebarItems = 6;
// Nodes outside the list: root, body, header (row, title, two buttons), sidebar (column and
// its items of two nodes each), list column.
constexpr int kFixedNodes = 2 + 4 + 1 + kSidebarItems * 2 + 1;

// A memoised row as a memo build leaves it: the row element holding its children in the
// shared part, and the edit count it was built for.
struct RowMemo {
  Rc<quon::memo::Built> built;
  uint64_t edits = 0;
};

struct Window {
  int rows = 0;
  int changed = -1;  // the row whose time text reads differently
  uint64_t edits = 0;
  bool memoised = false;
  bool scrolling = false;  // the list scrolls inside its viewport
  // Filled by the view; a cache outside the state in a real application.
  std::shared_ptr<std::vector<RowMemo>> memos = std::make_shared<std::vector<RowMemo>>();
  std::shared_ptr<uint64_t> next_memo = std::make_shared<uint64_t>(1);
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

// The row built once and kept while its content stays the same, as a memo hit hands it back.
El memo_row(int r, const Window& w) {
  std::vector<RowMemo>& memos = *w.memos;
  if (memos.size() != size_t(w.rows)) memos.assign(size_t(w.rows), {});
  RowMemo& m = memos[size_t(r)];
  const uint64_t edits = r == w.changed ? w.edits : 0;
  if (!m.built || m.edits != edits) m = {testing::memoise(list_row(r, w), (*w.next_memo)++), edits};
  return testing::memo_hit(m.built);
}

El window_view(const Window& w, Cx&) {
  El sidebar = el::col().key("sidebar").w(180).padding(8).gap(4);
  for (int i = 0; i < kSidebarItems; ++i)
    sidebar = std::move(sidebar).child(el::row()
                                           .key("s" + std::to_string(i))
                                           .h(28)
                                           .child(el::text("Section " + std::to_string(i))));
  El list = el::col().key("list").grow(1);
  if (w.scrolling) list = std::move(list).scroll();
  for (int r = 0; r < w.rows; ++r)
    list = std::move(list).child(w.memoised ? memo_row(r, w) : list_row(r, w));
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

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times each commit the frame runs (view function, front half and apply) and the view function
// inside it with the teardown of the tree it built, so that a frame's figure can be split into
// the view's own cost, the rest of the commit and the rest of the frame (settle and paint).
class TimedRuntime : public Runtime<Window> {
 public:
  TimedRuntime(std::unique_ptr<text::TextSystem> text, Window w)
      : Runtime<Window>(
            std::move(text), std::move(w),
            [this](const Window& s, Cx& cx) {
              const auto start = std::chrono::steady_clock::now();
              El root = window_view(s, cx);
              view_seconds += seconds_since(start);
              return root;
            },
            true, 900, 600, 2) {}
  void run_commit(const Tx& tx) override {
    const auto start = std::chrono::steady_clock::now();
    Runtime<Window>::run_commit(tx);
    commit_seconds += seconds_since(start);
  }
  // The tree's teardown is the view's own cost too.
  void drop_view(El&& spent) override {
    const auto start = std::chrono::steady_clock::now();
    Runtime<Window>::drop_view(std::move(spent));
    view_seconds += seconds_since(start);
  }
  double commit_seconds = 0;
  double view_seconds = 0;
};

std::unique_ptr<TimedRuntime> make_runtime(int nodes, bool memoised = false,
                                           bool scrolling = false) {
  Window w;
  w.rows = rows_for(nodes);
  w.memoised = memoised;
  w.scrolling = scrolling;
  return std::make_unique<TimedRuntime>(
      std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter",
                                         text::TextSystemOptions{.system_fallback = false}),
      std::move(w));
}

uint64_t upkeep_reads(const Core& rt) {
  const frame::TurnState& ts = rt.turn_state;
  return ts.input_nodes.looked + ts.key_up_nodes.looked + ts.selection_listeners.looked +
         rt.turn_state.layout_handlers.looked + rt.paint_state.ids_read;
}

void report(benchmark::State& state, const Core& rt) {
  state.counters["nodes"] = double(rt.nodes.size());
}

void idle_frames(benchmark::State& state, bool scrolling) {
  auto rt = make_runtime(int(state.range(0)), false, scrolling);
  frame::run(*rt, 0, 0);
  const uint64_t commits = rt->apply_state.commit_count;
  for (auto _ : state)
    frame::run(*rt, 0, 1.0 / 60);
  if (rt->apply_state.commit_count != commits) state.SkipWithError("an idle frame committed");
  report(state, *rt);
}

void BM_FrameIdle(benchmark::State& state) {
  idle_frames(state, false);
}
BENCHMARK(BM_FrameIdle)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// The same view with its list in a scrolling viewport, as a long history list is.
void BM_FrameIdleScrollingList(benchmark::State& state) {
  idle_frames(state, true);
}
BENCHMARK(BM_FrameIdleScrollingList)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// Frames whose poll hook reports a change, after a first frame with `changed` as its row:
// each commits once.
template <class Poll>
void commit_frames(benchmark::State& state, int changed, Poll poll, bool memoised = false) {
  auto rt = make_runtime(int(state.range(0)), memoised);
  rt->state.changed = changed < 0 ? -1 : rt->state.rows / 2;
  frame::run(*rt, 0, 0);
  rt->poll = poll;
  const uint64_t commits = rt->apply_state.commit_count;
  const uint64_t copied = rt->paint_state.reuse.reused_nodes;
  const uint64_t upkeep = upkeep_reads(*rt);
  rt->commit_seconds = rt->view_seconds = 0;
  namespace ti = instrument;
  ti::PhaseSlot& phases = ti::phases_slot();
  phases.ms = {};
  phases.capturing = true;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    frame::run(*rt, 0, 1.0 / 60);
  const double frames = seconds_since(start);
  phases.capturing = false;
  if (rt->apply_state.commit_count - commits != uint64_t(state.iterations()))
    state.SkipWithError("a frame did not commit exactly once");
  report(state, *rt);
  const double per = 1e3 / double(state.iterations());
  state.counters["commit_ms"] = rt->commit_seconds * per;
  // The view function's own share, and the frame without it.
  state.counters["view_ms"] = rt->view_seconds * per;
  state.counters["without_view_ms"] = (frames - rt->view_seconds) * per;
  const double iterations = double(state.iterations());
  state.counters["flatten_ms"] = (phases.ms[ti::kView] - rt->view_seconds * 1e3) / iterations;
  state.counters["layout_ms"] = phases.ms[ti::kLayout] / iterations;
  state.counters["apply_ms"] = phases.ms[ti::kApply] / iterations;
  state.counters["paint_ms"] = phases.ms[ti::kPaint] / iterations;
  // The nodes whose records the paint build copied from the last list, per frame.
  state.counters["copied_nodes"] = double(rt->paint_state.reuse.reused_nodes - copied) / iterations;
  // The nodes the frame's upkeep read to list inputs, key-up, selection and layout handlers and
  // the build's ids, per frame (every node each, for each list, without the lists carried).
  state.counters["upkeep_reads"] = double(upkeep_reads(*rt) - upkeep) / iterations;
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

// The same frames over memoised rows: every row but the changed one is a memo hit.
void BM_MemoFrameUnchangedCommit(benchmark::State& state) {
  commit_frames(
      state, -1, [](Window&, Tx&, double) { return true; }, true);
}
BENCHMARK(BM_MemoFrameUnchangedCommit)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_MemoFrameOneTextChanged(benchmark::State& state) {
  commit_frames(
      state, 1,
      [](Window& w, Tx&, double) {
        ++w.edits;
        return true;
      },
      true);
}
BENCHMARK(BM_MemoFrameOneTextChanged)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The first frame of a fresh runtime, its text system made outside the timing.
void BM_FrameCold(benchmark::State& state) {
  std::unique_ptr<TimedRuntime> rt;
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

// The memoised view function with every row a memo hit.
void BM_MemoViewFunction(benchmark::State& state) {
  auto rt = make_runtime(int(state.range(0)), true);
  frame::run(*rt, 0, 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(rt->call_view());
  report(state, *rt);
}
BENCHMARK(BM_MemoViewFunction)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quon::runtime
