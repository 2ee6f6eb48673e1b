// The remount fast path against the full path: over random scroll sequences both give the same
// node table and boxes, and the fast path builds only the rows that enter.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "quon/element/row_source.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/tests/table_rows.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime {
namespace remount_test {
namespace {

struct App {
  uint64_t rows = 300;
  std::shared_ptr<int> view_calls = std::make_shared<int>(0);
  std::shared_ptr<int> rows_built = std::make_shared<int>(0);
  float estimate = 9;
};

// Rows of a few heights, each with two children, under a header and inside a padded list.
float height_of(uint64_t i) {
  return float(6 + (i * 7) % 11);
}

El view(const App& app, Cx&) {
  ++*app.view_calls;
  return el::col()
      .key("root")
      .child(el::row().key("header").h(24))
      .child(el::col().key("scroll").h(120).w_full().scroll().child(
          el::col()
              .key("list")
              .w_full()
              .padding(3)
              .gap(2)
              .growth(GrowthSpec{})
              .virtualize(app.estimate)
              .virtual_rows(
                  RowSource::of([](const App& a) { return a.rows; },
                                [](const App&, uint64_t i) { return "r" + std::to_string(i); },
                                [](const App& a, uint64_t i) {
                                  ++*a.rows_built;
                                  return el::row()
                                      .h(height_of(i))
                                      .child(el::row().w(float(3 + i % 5)).h(2))
                                      .child(el::row().key("tail").w(6).h(3));
                                }))))
      .child(el::row().key("footer").h(10).child(el::row().w(4).h(4)));
}

struct Rig {
  explicit Rig(bool fast, float estimate = 9)
      : fast(fast), rt(App{.estimate = estimate}, view, true, 240, 220, 1) {}
  void commit(const Tx& tx = {}) {
    commit::own(rt).rows_settled = fast;
    rt.commit(tx);
  }
  void scroll_to(double y) {
    scroll::own(rt).scrolls[rt.path_ids.path_ids.at("root/scroll")].offset_y = y;
  }

  bool fast;
  Runtime<App> rt;
};

using commit::rows;

TEST(Remount, MatchesTheFullPathOverRandomScrolls) {
  // A close estimate remounts at once; a poor one makes remounts retry on the full path.
  const std::pair<uint32_t, float> cases[] = {{1, 9}, {2, 9}, {3, 40}, {4, 40}};
  for (const auto& [seed, estimate] : cases) {
    SCOPED_TRACE(seed);
    Rig full(false, estimate), fast(true, estimate);
    full.commit();
    fast.commit();
    ASSERT_EQ(rows(fast.rt.nodes), rows(full.rt.nodes));
    std::mt19937 rng(seed);
    double y = 0;
    for (int step = 0; step < 25; ++step) {
      // Mostly small steps, now and then a jump far down or back up.
      const int kind = int(rng() % 4);
      y = kind == 0 ? double(rng() % 3000) : std::max(0.0, y + double(int(rng() % 200) - 80));
      full.scroll_to(y);
      fast.scroll_to(y);
      full.commit();
      fast.commit();
      SCOPED_TRACE(y);
      ASSERT_EQ(rows(fast.rt.nodes), rows(full.rt.nodes)) << "step " << step;
      EXPECT_EQ(fast.rt.scroll_stage.scrolls.begin()->second.offset_y,
                full.rt.scroll_stage.scrolls.begin()->second.offset_y);
      EXPECT_EQ(fast.rt.commit_state.unmounted_rows, full.rt.commit_state.unmounted_rows);
    }
    EXPECT_GT(fast.rt.commit_state.remounts, 0u);
    EXPECT_LT(*fast.rt.state.view_calls, *full.rt.state.view_calls);
    EXPECT_LT(*fast.rt.state.rows_built, *full.rt.state.rows_built);
  }
}

TEST(Remount, BuildsOnlyEnteringRowsAndKeepsOrder) {
  Rig rig(true);
  rig.commit();
  rig.commit();  // settles the measured heights
  const int views = *rig.rt.state.view_calls;
  const int built = *rig.rt.state.rows_built;
  const VirtualList& list = rig.rt.commit_state.virtual_lists.at("root/scroll/list");
  const uint64_t before_end = list.window_end;
  rig.scroll_to(60);
  rig.commit();
  ASSERT_EQ(rig.rt.commit_state.remounts, 2u);
  EXPECT_EQ(*rig.rt.state.view_calls, views);
  EXPECT_EQ(uint64_t(*rig.rt.state.rows_built - built), list.window_end - before_end);
  // The stack is followed by its window rows in row order, each by its own subtree.
  const std::vector<Node>& t = rig.rt.nodes;
  uint32_t stack = 0;
  while (t[stack].key_path != "root/scroll/list")
    ++stack;
  uint64_t expect = list.window_start;
  for (uint32_t k = stack + 1; k < t.size() && t[k].parent && *t[k].parent >= stack; ++k) {
    if (*t[k].parent != stack) continue;
    EXPECT_EQ(t[k].key_path, "root/scroll/list/r" + std::to_string(expect++));
  }
  EXPECT_EQ(expect, list.window_end);
  EXPECT_EQ(t.back().key_path, "root/footer/#0");
}

TEST(Remount, TakenOnlyWhenNothingAsksForAFullCommit) {
  struct Case {
    const char* name;
    void (*change)(Rig&, Tx&);
    bool remounts;
  };
  const Case cases[] = {
      {"rows only", [](Rig&, Tx&) {}, true},
      {"reset motion", [](Rig&, Tx& tx) { tx.reset_motion = true; }, false},
      {"layout and view requested",
       [](Rig& r, Tx&) {
         frame::own(r.rt).relayout = true;
         frame::own(r.rt).dirty = true;
       },
       false},
      {"other blending",
       [](Rig& r, Tx&) { paint::own(r.rt).srgb_blending = !paint::own(r.rt).srgb_blending; },
       false},
      {"other scale", [](Rig& r, Tx&) { r.rt.scale = 2; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(true);
    rig.commit();
    rig.commit();
    const uint64_t remounts = rig.rt.commit_state.remounts;
    rig.scroll_to(60);
    Tx tx;
    c.change(rig, tx);
    rig.commit(tx);
    EXPECT_EQ(rig.rt.commit_state.remounts, remounts + (c.remounts ? 1 : 0));
    // Whatever path ran, it mounted the rows of the new offset.
    Rig full(false);
    full.commit();
    full.commit();
    full.scroll_to(60);
    Tx same;
    c.change(full, same);
    full.commit(same);
    EXPECT_EQ(rows(rig.rt.nodes), rows(full.rt.nodes));
  }
}

}  // namespace
}  // namespace remount_test
}  // namespace quon::runtime
