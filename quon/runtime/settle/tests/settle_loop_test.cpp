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
#include "quon/runtime/testing/fixture.h"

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
      if (n.key_path == "root/list") return scroll::own(rt).scrolls[n.id];
    ADD_FAILURE() << "no list";
    return scroll::own(rt).scrolls[0];
  }
  void reveal(bool centre) {
    settle::own(rt).reveals.push_back(
        {"root/list/content/target", "root/list", std::nullopt, centre, false});
  }
  void keep_head(float distance) {
    settle::own(rt).keeps.push_back(
        {"root/list/content/head", "root/list", std::nullopt, std::nullopt, 0, distance});
  }
  uint32_t list_index() const {
    for (uint32_t i = 0; i < rt.nodes.size(); ++i)
      if (rt.nodes[i].key_path == "root/list") return i;
    return 0;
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
    bool center;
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
    rt.nodes[list_index()].cold.make_mut().reveal_margin = c.inset;
    frame();
    reveal(c.center);
    frame();
    EXPECT_DOUBLE_EQ(list().offset_y, c.y);
    EXPECT_EQ(rt.settle_state.settle_loop_paints, c.y == c.from ? 0u : 1u);
    EXPECT_TRUE(rt.settle_state.reveals.empty());  // done, and nothing moves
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
  frame();
  EXPECT_EQ(rt.settle_state.settle_loop_paints, 3u);
  // Nothing under the view moves any more: both let go.
  EXPECT_TRUE(rt.settle_state.keeps.empty());
  EXPECT_TRUE(rt.settle_state.reveals.empty());
  // Alone, a request settles in one pass.
  reveal(false);
  frame();
  EXPECT_DOUBLE_EQ(list().offset_y, 840);
  EXPECT_EQ(rt.settle_state.settle_loop_paints, 1u);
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

// A keep held by the pinned header of a riding row goes once the row has nearly landed:
// (1 - ride factor) x (current - target height) below half a point, in a latched viewport.
TEST_F(SettleLoop, AKeepOnALandedRidingRowLetsGoWhileItsViewportIsLatched) {
  struct Case {
    const char* name;
    bool pinned;
    float factor, current;  // the row rides toward a height of 100
    bool released;
  };
  const Case cases[] = {
      {"nearly landed: 0.5 x 0.8 = 0.4", true, 0.5f, 100.8f, true},
      {"still riding: 0.5 x 2 = 1", true, 0.5f, 102, false},
      {"fully carried by the ride", true, 1, 140, true},
      {"landed, but the viewport is not latched", false, 0.5f, 100.2f, false},
  };
  const NodeId row = 9999;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list().offset_y = 300;
    frame();
    quon::motion::GrowTrack track = quon::motion::GrowTrack::make(0, 0.1f);
    track.target = 100;
    track.current = c.current;
    track.follow_present = true;
    track.follow_factor = c.factor;
    scroll::own(rt).growth[row] = track;
    scroll::own(rt).riding[row] = "root/list/content/head";
    list().pinned = c.pinned;
    // The kept head wants the view at 100.
    settle::own(rt).keeps.push_back(
        {"root/list/content/head", "root/list", std::nullopt, "root/list/content/head", 0, -100});
    settle::run(rt, false, 0);
    EXPECT_DOUBLE_EQ(list().offset_y, c.released ? 300 : 100);
    scroll::own(rt).growth.erase(row);
    scroll::own(rt).riding.erase(row);
    settle::own(rt).keeps.clear();
    list().pinned = false;
  }
}

}  // namespace
}  // namespace quon::runtime
