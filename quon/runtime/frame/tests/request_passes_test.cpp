// The scroll and reveal request passes over a small table: a root, a scroll viewport and rows
// inside it, each request run through a whole frame.
#include <gtest/gtest.h>

#include <functional>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/viewport.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace {

class RequestPasses : public testing::TableTest {
 protected:
  RequestPasses() {
    frame::own(rt).dirty = false;
    apply::own(rt).commit_count = 1;  // the table stands for a committed tree
    const uint32_t root = add("root");
    rt.nodes[root].abs = {0, 0, 800, 600};
    list = add("root/list", root);
    rt.nodes[list].abs = {0, 100, 400, 100 + height};
    rt.nodes[list].rect = {0, 100, 400, height};
    row = add("root/list/row", list);
    rt.nodes[row].abs = {0, 1300, 400, 1340};  // 1200 below the list's top
    for (uint32_t i : {root, list, row})
      mount(i);
    viewport(true);
  }
  void viewport(bool sticks, element::ScrollAxes mode = element::ScrollAxes::Vertical) {
    cold(list).scroll_viewport = sticks ? 1 : 0;
    cold(list).scroll_mode = mode;
  }
  scroll::ScrollState& state() { return scroll::own(rt).scrolls[rt.nodes[list].id]; }
  // The row's bottom ends the content `max` below the viewport's end; its top stays.
  void set(double y, double max) {
    state() = {};
    state().offset_y = y;
    state().max_y = max;
    rt.nodes[row].abs.y1 = float(100 + height + max);
  }
  void run() { frame::run(rt, 0, 0); }

  float height = 500;
  uint32_t list = 0, row = 0;
};

TEST_F(RequestPasses, APageIsNineTenthsOfTheScrollersHeight) {
  struct Case {
    int32_t pages;
    bool sticks;
    double y;
    bool stuck;
  };
  const Case cases[] = {{1, true, 400, true}, {1, false, 400, false}, {-1, true, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    viewport(c.sticks);
    set(100, 400);
    frame::own(rt).turn_effects.pages.push_back({"root/list/row", c.pages});
    run();
    EXPECT_EQ(state().offset_y, c.y);
    EXPECT_EQ(state().pinned, c.stuck);
    EXPECT_TRUE(state().moved);
  }
  set(100, 4000);
  frame::own(rt).turn_effects.pages.push_back({"root/list", 2});
  run();
  EXPECT_EQ(state().offset_y, 100 + 2 * 450);
}

TEST_F(RequestPasses, AnAnimatedBottomStickGlidesFromAtMostTwoHeightsAway) {
  height = 300;
  rt.nodes[list].rect.h = 300;
  rt.nodes[list].abs.y1 = 100 + 300;
  set(0, 5000);
  frame::own(rt).turn_effects.bottom_stick.push_back({"root/list/row", true});
  run();
  EXPECT_EQ(state().offset_y, 4400);
  EXPECT_TRUE(state().glide_y.has_value());
  EXPECT_FALSE(state().pinned);
  EXPECT_FALSE(state().spring);

  // Close to the end it jumps and takes the element's stick-to-end setting.
  for (bool sticks : {true, false}) {
    viewport(sticks);
    set(199.8, 200);
    frame::own(rt).turn_effects.bottom_stick.push_back({"root/list", true});
    run();
    EXPECT_EQ(state().offset_y, 200);
    EXPECT_FALSE(state().glide_y.has_value());
    EXPECT_EQ(state().pinned, sticks);
  }
}

TEST_F(RequestPasses, BottomStickJumpsWithoutAnimationInstantFramesOrReducedMotion) {
  struct Case {
    const char* name;
    bool animate, instant, reduced;
  };
  const Case cases[] = {{"not animated", false, false, false},
                        {"instant frame", true, true, false},
                        {"reduced motion", true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set(0, 5000);
    host::own(rt).reduced_motion = c.reduced;
    frame::own(rt).turn_effects.instant = c.instant;
    frame::own(rt).turn_effects.bottom_stick.push_back({"root/list/row", c.animate});
    run();
    EXPECT_EQ(state().offset_y, 5000);
    EXPECT_FALSE(state().glide_y.has_value());
    EXPECT_TRUE(state().pinned);
  }
}

TEST_F(RequestPasses, ScrollToAnElementPutsItsTopAMarginBelowTheScrollersTop) {
  struct Case {
    double max;
    double y;
  };
  for (const Case c : {Case{5000, 1184}, Case{900, 900}}) {
    set(0, c.max);
    el::tx::ScrollRequest r;
    r.key = "root/list/row";
    r.y = 16;
    r.spring = el::tx::SpringPair{0.3f, 0};  // the element form never glides
    r.to_top = true;
    frame::own(rt).turn_effects.scroll_to_key.push_back(r);
    run();
    EXPECT_EQ(state().offset_y, c.y);
    EXPECT_FALSE(state().glide_y.has_value());
    // The moved offset reaches the frame's settle step, which reports it and counts one down.
    EXPECT_NE(rt.settle_state.anim_sources & AnimSource::kScroll, 0);
    EXPECT_EQ(state().active_frames, 1);
  }
}

TEST_F(RequestPasses, ScrollToAnOffsetGlidesOnlyWithADuration) {
  height = 400;
  rt.nodes[list].rect.h = 400;
  struct Case {
    const char* name;
    std::optional<float> duration;
    bool reduced;
    double y;
    bool glides;
  };
  const Case cases[] = {{"glide", 0.3f, false, 2200, true},
                        {"no duration", std::nullopt, false, 3000, false},
                        {"reduced motion", 0.3f, true, 3000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set(0, 5000);
    host::own(rt).reduced_motion = c.reduced;
    el::tx::ScrollRequest r;
    r.key = "root/list/row";
    r.y = 3000;
    if (c.duration) r.spring = el::tx::SpringPair{*c.duration, 0};
    frame::own(rt).turn_effects.scroll_to_key.push_back(r);
    run();
    EXPECT_EQ(state().offset_y, c.y);
    EXPECT_EQ(state().glide_y.has_value(), c.glides);
    if (c.glides) {
      EXPECT_EQ(state().target_y, 3000);
      EXPECT_EQ(state().spring, (scroll::GlideSpring{0.3f, 0}));
    }
  }
}

TEST_F(RequestPasses, ALeavingElementIsNeverScrolledTo) {
  leave(row);
  set(0, 5000);
  el::tx::ScrollRequest r;
  r.key = "root/list/row";
  r.to_top = true;
  frame::own(rt).turn_effects.scroll_to_key.push_back(r);
  frame::own(rt).turn_effects.pages.push_back({"root/list/row", 1});
  run();
  EXPECT_EQ(state().offset_y, 0);
  EXPECT_FALSE(state().moved);
}

TEST_F(RequestPasses, TheCaretIsRevealedWithItsMargin) {
  height = 300;
  rt.nodes[list].rect.h = 300;
  // A focused field laid out without a line: its caret is as tall as its line height.
  rt.nodes[row].input.emplace().edit.focused = true;
  rt.nodes[row].text.make_mut().font.line_height = 18;
  rt.nodes[row].text_layout = std::make_shared<const text::TextLayout>();
  input::own(rt).focus = "root/list/row";
  // The caret's top lies 290 into the visible area, 18 high: 328 > 300 by 28.
  set(50, 5000);
  rt.nodes[row].abs = {0, 100 + 290 + 50, 400, 100 + 290 + 50 + 18};
  const uint32_t end = add("root/list/end", list);
  rt.nodes[end].abs = {0, 5000, 400, 5400};
  mount(end);
  state().reveal_margin = 20;
  frame::own(rt).reveal_caret = true;
  run();
  EXPECT_DOUBLE_EQ(state().offset_y, 78);
  EXPECT_FALSE(rt.turn_state.reveal_caret);
  // In view: nothing moves.
  frame::own(rt).reveal_caret = true;
  state().input_moved = false;
  rt.nodes[row].abs = {0, 100 + 100 + 78, 400, 100 + 118 + 78};
  run();
  EXPECT_DOUBLE_EQ(state().offset_y, 78);
}

TEST_F(RequestPasses, ARowRevealIsDroppedWhenAHoverRanThisTurn) {
  frame::own(rt).row_reveals["root/#0/#1"] = "r7";
  input::own(rt).actions.push(input::act::Hover{"root"});
  run();
  EXPECT_TRUE(rt.turn_state.row_reveals.empty());
}

// A record whose commits only count: its virtual list needs a new row window until
// `fills_after` commits have run, and each commit mounts rows that move the list's end and the
// row further down, as rows appearing above and below would.
class CountingCore : public Core {
 public:
  CountingCore() : Core(testing::shared_text(), true, 800, 600, 2) {}
  void run_commit(const Tx&) override {
    ++commits;
    if (row) {
      nodes[*row].abs.y0 += grow;
      nodes[*row].abs.y1 += grow;
    }
    if (commits >= fills_after) commit::own(*this).virtual_lists.clear();
  }
  int commits = 0;
  int fills_after = 1 << 30;
  float grow = 100;
  std::optional<uint32_t> row;
};

class ExtraCommits : public ::testing::Test {
 protected:
  ExtraCommits() {
    frame::own(rt).dirty = false;
    apply::own(rt).commit_count = 1;
    rt.nodes.resize(3);
    const char* keys[] = {"root", "root/list", "root/list/row"};
    for (uint32_t i = 0; i < 3; ++i) {
      rt.nodes[i].key_path = keys[i];
      rt.nodes[i].id = i + 1;
      if (i > 0) rt.nodes[i].parent = i - 1;
      rt.scene.insert_delayed(i + 1, {}, false, 0);
    }
    rt.nodes[0].abs = {0, 0, 800, 600};
    rt.nodes[1].abs = {0, 100, 400, 600};
    rt.nodes[1].rect = {0, 100, 400, 500};
    rt.nodes[2].abs = {0, 1300, 400, 1600};  // the content ends 1000 below the list's end
    rt.row = 2;
    rt.nodes[1].cold.make_mut().scroll_viewport = 1;
    rt.nodes[1].cold.make_mut().scroll_mode = element::ScrollAxes::Vertical;
    // A list pinned to its end whose three rows no commit mounts here.
    VirtualList list;
    list.set_keys({"a", "b", "c"}, 1, false, 0);
    list.viewport_path = "root/list";
    commit::own(rt).virtual_lists["root/list/row"] = std::move(list);
    for (uint32_t i = 0; i < 3; ++i) {
      rt.path_ids.path_ids[keys[i]] = i + 1;
      commit::own(rt).id_index[i + 1] = i;
    }
    state().pinned = true;
  }
  scroll::ScrollState& state() { return scroll::own(rt).scrolls[2]; }
  // Commits of one turn beyond the frame's own, which the waiting list causes too.
  int extra() {
    rt.commits = 0;
    frame::run(rt, 0, 0);
    return rt.commits - 1;
  }

  CountingCore rt;
};

TEST_F(ExtraCommits, EachPassStopsAtItsBoundWhenRowsNeverArrive) {
  struct Case {
    const char* name;
    std::function<void(CountingCore&)> request;
    int extra;
  };
  const Case cases[] = {
      {"bottom stick: three repeats and the last window commit",
       [](CountingCore& c) {
         frame::own(c).turn_effects.bottom_stick.push_back({"root/list/row", false});
       },
       4},
      {"page: one",
       [](CountingCore& c) {
         frame::own(c).turn_effects.pages.push_back({"root/list/row", 1});
       },
       1},
      {"scroll to key: three rounds",
       [](CountingCore& c) {
         el::tx::ScrollRequest r;
         r.key = "root/list/row";
         r.to_top = true;
         frame::own(c).turn_effects.scroll_to_key.push_back(r);
       },
       3},
      {"nothing asked", [](CountingCore&) {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.request(rt);
    EXPECT_EQ(extra(), c.extra);
  }
}

TEST_F(ExtraCommits, ABottomStuckListEndsAtItsNewEndOnceItsRowsMount) {
  // The frame's own commit and two extra ones mount the rows.
  rt.fills_after = 3;
  frame::own(rt).turn_effects.bottom_stick.push_back({"root/list/row", false});
  EXPECT_EQ(extra(), 2);
  EXPECT_EQ(state().max_y, 1300);
  EXPECT_EQ(state().offset_y, 1300);
  EXPECT_TRUE(state().pinned);
}

TEST_F(ExtraCommits, ScrollToKeyRoundsFollowTheRowAsItMoves) {
  state().pinned = false;
  el::tx::ScrollRequest r;
  r.key = "root/list/row";
  r.y = 16;
  r.to_top = true;
  struct Case {
    int fills_after;
    int rounds;
  };
  // At offset 0 the list needs no rows, so the frame itself does not commit; once the request
  // has moved the view, each round commits and moves the row 100 further down.
  for (const Case c : {Case{1, 1}, Case{2, 2}, Case{1 << 30, 3}}) {
    SCOPED_TRACE(c.rounds);
    rt.nodes[2].abs = {0, 1300, 400, 100000};
    rt.fills_after = c.fills_after;
    VirtualList list;
    list.set_keys({"a", "b", "c"}, 1, false, 0);
    list.viewport_path = "root/list";
    list.window_start = 1;  // rows above the window are missing
    commit::own(rt).virtual_lists["root/list/row"] = std::move(list);
    state().offset_y = 0;
    frame::own(rt).turn_effects.scroll_to_key.push_back(r);
    rt.commits = 0;
    frame::run(rt, 0, 0);
    EXPECT_EQ(rt.commits, c.rounds);
    EXPECT_EQ(rt.nodes[2].abs.y0, 1300 + 100 * c.rounds);
    EXPECT_EQ(state().offset_y, rt.nodes[2].abs.y0 - 100 - 16);
  }
}

TEST(RowRevealKey, LeavesOutHashSegments) {
  EXPECT_EQ(frame::row_reveal_key("root/#2/list/#0", "r1"), "root/list/r1");
  EXPECT_EQ(frame::row_reveal_key("#0/#3", "r1"), "r1");
  EXPECT_EQ(frame::row_reveal_key("chat", "m9"), "chat/m9");
}

}  // namespace
}  // namespace quon::runtime
