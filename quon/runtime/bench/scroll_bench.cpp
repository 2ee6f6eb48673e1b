// The scroll step and the content-slide step on a 10,000-node view with 100 viewports, 20 of
// which stick to their bottom over a growth stack with one growing row; idle and moving, with
// time and heap allocations per call. The baseline is the least pass any step makes: every
// viewport's state found by its id and its offsets limited. The virtual-list window check over
// 100 lists (one per viewport) after an offset change is measured against the same baseline,
// and one reveal against the least a reveal must do: one scan of the table for its target.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "base/testing/allocation_count.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/reveal.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/scroll/viewport.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime {
namespace scroll_bench {
namespace {

constexpr int kViewports = 100, kSticking = 20, kPerViewport = 99;
constexpr float kFrame = 1.0f / 60;

struct View {
  Core rt;
  std::vector<NodeId> viewports, rows;
  View()
      : rt(std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter",
                                              text::TextSystemOptions{.system_fallback = false}),
           true, 800, 600, 2) {
    add(std::nullopt, {0, 0, 800, 600});
    for (int v = 0; v < kViewports; ++v) {
      const float top = float(v) * 20;
      const uint32_t view = add(0, {0, top, 400, top + 200});
      commit::NodeCold& c = rt.nodes[view].cold.make_mut();
      const bool sticks = v < kSticking;
      c.scroll_viewport = sticks ? 1 : 0;
      c.scroll_mode = v % 10 == 9 ? element::ScrollAxes::Both : element::ScrollAxes::Vertical;
      viewports.push_back(rt.nodes[view].id);
      scroll::own(rt).scrolls[rt.nodes[view].id].pinned = sticks;
      int left = kPerViewport;
      if (sticks) {
        const uint32_t stack = add(view, {0, top, 400, top + 40});
        rt.nodes[stack].cold.make_mut().growth = element::GrowthSpec{.spring_duration = 0.3f};
        const uint32_t row = add(stack, {0, top, 400, top + 40});
        scroll::own(rt).stacks[rt.nodes[stack].id].rows = {rt.nodes[row].id};
        scroll::own(rt).growth[rt.nodes[row].id] = quon::motion::GrowTrack::make(40, 0);
        rows.push_back(rt.nodes[row].id);
        left -= 2;
      }
      for (int k = 0; k < left; ++k) {
        const float y = top + 40 + float(k) * 30;
        add(view, {0, y, 600, y + 30});
      }
    }
    // One virtual list per viewport, its node the viewport's last row, all its rows mounted: the
    // check does all its probes, and a reveal never commits here.
    for (NodeId id : viewports) {
      const uint32_t view = rt.commit_state.id_index.at(id);
      const uint32_t last = view + kPerViewport;
      VirtualList list;
      std::vector<std::string> keys;
      for (int k = 0; k < 500; ++k)
        keys.push_back("k" + std::to_string(k));
      list.set_keys(std::move(keys), 1, false, 0);
      list.set_estimate(30);
      list.viewport = 200;
      list.viewport_path = rt.nodes[view].key_path;
      list.window_end = 500;
      commit::own(rt).virtual_lists[rt.nodes[last].key_path] = std::move(list);
    }
    scroll::step_scroll(rt, 0);
  }
  uint32_t add(std::optional<uint32_t> parent, Box abs) {
    Node n;
    n.id = rt.nodes.size() + 1;
    n.parent = parent;
    n.abs = abs;
    n.key_path = "n" + std::to_string(n.id);
    rt.scene.insert_delayed(n.id, {}, false, 0);
    n.scene_slot = rt.scene.slot(n.id).value_or(quon::motion::kNone);  // as the commit records it
    paint::own(rt).paint_index[n.id] = uint32_t(rt.nodes.size());
    rt.path_ids.path_ids[n.key_path] = n.id;
    commit::own(rt).id_index[n.id] = uint32_t(rt.nodes.size());
    rt.nodes.push_back(std::move(n));
    return uint32_t(rt.nodes.size() - 1);
  }
  // Nothing moves: no velocity, every growing row at rest.
  void calm() {
    for (NodeId id : viewports) {
      scroll::ScrollState& s = scroll::own(rt).scrolls[id];
      s.velocity_y = s.velocity_x = 0;
      s.glide_y.reset();
      s.slack = scroll::scroll_bottom::Slack::landed({800, 600});
    }
    for (NodeId id : rows)
      scroll::own(rt).growth[id] = quon::motion::GrowTrack::make(40, 0);
    for (int k = 0; k < 4; ++k) {
      scroll::step_content_slides(rt, kFrame);
      scroll::step_scroll(rt, kFrame);
    }
  }
  // Every free viewport flung, every growing row retargeted.
  void stir(int round) {
    for (NodeId id : viewports) {
      scroll::ScrollState& s = scroll::own(rt).scrolls[id];
      if (!s.pinned) s.velocity_y = 1000;
      s.velocity_x = 500;
    }
    for (NodeId id : rows)
      scroll::own(rt).growth[id].retarget(round % 2 ? 200.0f : 40.0f);
  }
};

View& view() {
  static View* v = new View;
  return *v;
}

void report(benchmark::State& state, size_t allocations) {
  state.counters["allocs/call"] =
      benchmark::Counter(double(allocations) / double(std::max<int64_t>(state.iterations(), 1)));
}

void BM_ScrollBaseline(benchmark::State& state) {
  Core& rt = view().rt;
  size_t allocations = 0;
  for (auto _ : state) {
    const size_t before = base::testing::allocation_count();
    for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
      if (!scroll::is_viewport(rt.nodes[i])) continue;
      const auto it = scroll::own(rt).scrolls.find(rt.nodes[i].id);
      if (it == rt.scroll_stage.scrolls.end()) continue;
      it->second.offset_y = std::clamp(it->second.offset_y, 0.0, it->second.max_y);
      it->second.offset_x = std::clamp(it->second.offset_x, 0.0, it->second.max_x);
    }
    allocations += base::testing::allocation_count() - before;
    benchmark::ClobberMemory();
  }
  report(state, allocations);
}
BENCHMARK(BM_ScrollBaseline);

// Arg: 0 idle, 1 moving (the stirring before each call is outside the counted allocations but
// inside the timing: 100 velocities and 20 retargets).
void BM_StepScroll(benchmark::State& state) {
  View& v = view();
  const bool moving = state.range(0) != 0;
  if (!moving) v.calm();
  size_t allocations = 0;
  int round = 0;
  for (auto _ : state) {
    if (moving) v.stir(round++);
    scroll::own(v.rt).slack_time = kFrame;
    const size_t before = base::testing::allocation_count();
    benchmark::DoNotOptimize(scroll::step_scroll(v.rt, kFrame));
    allocations += base::testing::allocation_count() - before;
  }
  report(state, allocations);
}
BENCHMARK(BM_StepScroll)->Arg(0)->Arg(1);

void BM_StepContentSlides(benchmark::State& state) {
  View& v = view();
  const bool moving = state.range(0) != 0;
  if (!moving) v.calm();
  size_t allocations = 0;
  int round = 0;
  for (auto _ : state) {
    if (moving) v.stir(round++);
    const size_t before = base::testing::allocation_count();
    benchmark::DoNotOptimize(scroll::step_content_slides(v.rt, kFrame));
    allocations += base::testing::allocation_count() - before;
  }
  report(state, allocations);
}
BENCHMARK(BM_StepContentSlides)->Arg(0)->Arg(1);

// Every viewport's offset changed, then each list asked whether it needs a new window.
void BM_VirtualNeedsWindow(benchmark::State& state) {
  View& v = view();
  size_t allocations = 0;
  int round = 0;
  for (auto _ : state) {
    for (NodeId id : v.viewports)
      scroll::own(v.rt).scrolls[id].offset_y = double(round % 7);
    ++round;
    const size_t before = base::testing::allocation_count();
    bool any = false;
    for (const auto& [key, list] : v.rt.commit_state.virtual_lists)
      any |= scroll::virtual_needs_window(v.rt, key, list);
    allocations += base::testing::allocation_count() - before;
    benchmark::DoNotOptimize(any);
  }
  report(state, allocations);
}
BENCHMARK(BM_VirtualNeedsWindow);

// The peer of a reveal: one scan of the table for the first node its key names.
void BM_FindRevealTarget(benchmark::State& state) {
  View& v = view();
  const std::string key = v.rt.nodes[v.rt.nodes.size() - 50].key_path;
  for (auto _ : state) {
    uint32_t at = 0;
    while (at < v.rt.nodes.size() && !v.rt.nodes[at].named(key))
      ++at;
    benchmark::DoNotOptimize(at);
  }
}
BENCHMARK(BM_FindRevealTarget);

// One reveal of a row near the table's end, alternating with one near its viewport's top, so
// that each call scrolls.
void BM_Reveal(benchmark::State& state) {
  View& v = view();
  const uint32_t far = uint32_t(v.rt.nodes.size() - 50);
  const std::string keys[] = {v.rt.nodes[far].key_path, v.rt.nodes[far - 40].key_path};
  size_t allocations = 0;
  int round = 0;
  for (auto _ : state) {
    const size_t before = base::testing::allocation_count();
    scroll::apply_reveal(v.rt, {keys[round++ % 2], std::nullopt, false, false}, true);
    allocations += base::testing::allocation_count() - before;
  }
  report(state, allocations);
}
BENCHMARK(BM_Reveal);

}  // namespace
}  // namespace scroll_bench
}  // namespace quon::runtime
