// The settle loop over a laid-out scroll view: kept sticky entries and scroll requests move the
// viewport against the fresh paint, each moving pass paints again, and three passes at most.
#include <gtest/gtest.h>

#include <numbers>

#include "quon/element/text_builders.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/viewport.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/tests/fixture.h"

namespace quon::runtime {
namespace {

struct Page {
  float target_top = 1000;  // points below the content's top
};

// A 200-point scroll view over 2000 points of content: a header row at the top and a target
// row further down.
El page_view(const Page& p, Cx&) {
  El content = el::col()
                   .key("content")
                   .w(400)
                   .child(el::row().key("head").w(400).h(40))
                   .child(el::row().key("gap").w(400).h(p.target_top - 40))
                   .child(el::row().key("target").w(400).h(40))
                   .child(el::row().key("rest").w(400).h(1960 - p.target_top));
  El list = el::col().key("list").w(400).h(200).scroll().child(std::move(content));
  return el::col()
      .key("root")
      .w(400)
      .h(300)
      .child(el::row().key("bar").w(400).h(50))
      .child(std::move(list));
}

class SettleLoop : public ::testing::Test {
 protected:
  SettleLoop() : rt(testing::shared_text(), Page{}, page_view, true, 400, 300, 1) {
    frame::run(rt, 0, 0);
    list().max_y = 1800;  // the content's 2000 points in a 200-point view
    frame::run(rt, 0, 1.0 / 60);
  }
  scroll::ScrollState& list() {
    for (const Node& n : rt.nodes)
      if (n.key_path == "root/list") return rt.scroll_stage.scrolls[n.id];
    ADD_FAILURE() << "no list";
    return rt.scroll_stage.scrolls[0];
  }
  void reveal(bool centre) {
    rt.settle_state.scroll_requests.push_back(
        {"root/list/content/target", "root/list", std::nullopt, centre, std::nullopt, false});
  }
  void keep_head(float distance) {
    rt.settle_state.sticky_keeps.push_back(
        {"root/list/content/head", "root/list", std::nullopt, distance, 0, std::nullopt});
  }
  void frame() { frame::run(rt, 0, 1.0 / 60); }

  Runtime<Page> rt;
};

TEST_F(SettleLoop, TheViewIsLaidOutAsTheTestsAssume) {
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    const Node& n = rt.nodes[i];
    if (n.key_path == "root/list") {
      EXPECT_EQ(rt.paint_state.presented_rects[i][1], 50);
    }
    if (n.key_path == "root/list/content/target") {
      EXPECT_EQ(n.abs.y0, 1050);
      EXPECT_EQ(rt.paint_state.presented_rects[i][1], 1050);
    }
  }
  list().offset_y = 100;
  frame();
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    if (rt.nodes[i].key_path == "root/list/content/target") {
      EXPECT_EQ(rt.paint_state.presented_rects[i][1], 950);  // painted where the offset puts it
    }
  }
}

TEST_F(SettleLoop, ARequestBringsTheTargetToTheFarEdgeOrTheCentre) {
  struct Case {
    const char* name;
    double from;
    bool centre;
    float inset;
    double y;
  };
  // The target spans 1000 to 1040 in a 200-point view.
  const Case cases[] = {
      {"below: its far edge meets the view's", 0, false, 0, 840},
      {"below, with an inset", 0, false, 12, 852},
      {"above: its top meets the view's", 1500, false, 0, 1000},
      {"centred", 0, true, 0, 920},
      {"already in view: stays", 900, false, 0, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list().offset_y = c.from;
    list().reveal_margin = c.inset;
    frame();
    reveal(c.centre);
    frame();
    EXPECT_DOUBLE_EQ(list().offset_y, c.y);
    EXPECT_EQ(rt.settle_state.settle_loop_paints, c.y == c.from ? 0u : 1u);
    EXPECT_TRUE(rt.settle_state.scroll_requests.empty());  // done, and nothing moves
  }
}

TEST_F(SettleLoop, AKeptEntryHoldsItsElementAtItsDistance) {
  list().offset_y = 300;
  frame();
  keep_head(-100);  // head sits 100 points above the view's top
  frame();
  EXPECT_DOUBLE_EQ(list().offset_y, 100);
  EXPECT_EQ(rt.settle_state.settle_loop_paints, 1u);

  // Less than 1/64 point off does nothing.
  keep_head(-100.01f);
  frame();
  EXPECT_DOUBLE_EQ(list().offset_y, 100);
  EXPECT_EQ(rt.settle_state.settle_loop_paints, 0u);
}

TEST_F(SettleLoop, EntriesThatFightStopAfterThreePassesAndFinishInLaterFrames) {
  list().offset_y = 500;
  frame();
  // The kept head wants the view at 0, the request wants the target in view: every pass
  // moves the view again.
  keep_head(0);
  reveal(false);
  list().hold = true;  // the request stays while its container holds
  frame();
  EXPECT_EQ(rt.settle_state.settle_loop_paints, 3u);
  EXPECT_EQ(rt.settle_state.scroll_requests.size(), 1u);
  EXPECT_TRUE(rt.settle_state.sticky_keeps.empty());  // its element does not move
  // Alone, the request settles in the next frame.
  frame();
  EXPECT_DOUBLE_EQ(list().offset_y, 840);
  list().hold = false;
  frame();
  EXPECT_TRUE(rt.settle_state.scroll_requests.empty());
}

TEST_F(SettleLoop, ARunningGlideIsRetargetedInsteadOfJumping) {
  list().target_y = 0;
  list().glide_y = 1e6f;  // toward the target, far too fast
  list().spring = scroll::GlideSpring{0.5f, 0};
  reveal(false);
  settle::run(rt, false, 0);
  EXPECT_EQ(list().offset_y, 0);
  EXPECT_EQ(list().target_y, 840);
  EXPECT_FLOAT_EQ(list().glide_y.value_or(0), float(2 * std::numbers::pi / 0.5 * 840));
  EXPECT_EQ(rt.settle_state.settle_loop_paints, 0u);
}

}  // namespace
}  // namespace quon::runtime

namespace quon::runtime {
namespace {

TEST_F(SettleLoop, AKeptEntryWhoseFoldHasNearlyLandedLetsGoWhileItsContainerHolds) {
  struct Case {
    const char* name;
    bool hold;
    bool tracking;
    float offset, current;  // the slide's offset; its row grows from 0 to 100 and is at `current`
    bool released;
  };
  const Case cases[] = {
      {"springing back, under half a point", true, false, 0.3f, 0, true},
      {"springing back, farther", true, false, 2, 0, false},
      {"tracking, a tenth of the growth left", true, true, 4, 90, true},
      {"tracking, half the growth left", true, true, 4, 50, false},
      {"landed, but the container does not hold", false, false, 0.3f, 0, false},
  };
  const NodeId row = 9999;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list().offset_y = 300;
    frame();
    list().hold = c.hold;
    NodeId head = 0;
    for (const Node& n : rt.nodes)
      if (n.key_path == "root/list/content/head") head = n.id;
    motion::GrowTrack track = motion::GrowTrack::make(0, 0.1f);
    track.target = 100;
    track.current = c.current;
    rt.settle_state.growth[row] = track;
    rt.scroll_stage.stacks[row].slides.list = {{c.tracking, 0, head, row, c.offset, 0}};
    // The kept head wants the view at 100.
    rt.settle_state.sticky_keeps.push_back(
        {"root/list/content/head", "root/list", "root/list/content/head", -100, 0, std::nullopt});
    settle::run(rt, false, 0);
    EXPECT_DOUBLE_EQ(list().offset_y, c.released ? 300 : 100);
    rt.settle_state.growth.erase(row);
    rt.scroll_stage.stacks.erase(row);
    rt.settle_state.sticky_keeps.clear();
    list().hold = false;
  }
}

}  // namespace
}  // namespace quon::runtime
