// How much of a viewport's top pinned sticky headers cover for a reveal.
#include <gtest/gtest.h>

#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/bottom.h"
#include "quon/runtime/scroll/sticky.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::scroll::sticky {
namespace {

// list (viewport at y 100, 300 tall)
//   section ─ header (pinned 48 tall, shifted down) ─ title
//           └ row
//   side (pinned to the left edge)
class HeaderFor : public testing::TableTest {
 protected:
  void SetUp() override {
    list = add("list");
    cold(list).scroll_viewport = 0;
    section = add("list/section", list);
    header = add("list/section/header", section);
    title = add("list/section/header/title", header);
    row = add("list/section/row", section);
    side = add("list/side", list);
    rt.nodes[title].key = "title";
    rt.nodes[header].sticky = {0, 0, Mode::Top};
    rt.nodes[side].sticky = {0, 2, Mode::Top};
    paint::own(rt).presented_rects = {{0, 100, 200, 300}, {0, 60, 200, 600}, {0, 100, 200, 48},
                                      {10, 110, 100, 20}, {0, 120, 200, 40}, {0, 100, 30, 80}};
    paint::own(rt).sticky_shifts = {0, 0, 40, 0, 0, 12};
    paint::own(rt).any_sticky = true;
  }
  uint32_t list = 0, section = 0, header = 0, title = 0, row = 0, side = 0;
};

TEST_F(HeaderFor, CoversTheTopByThePinnedHeadersOfTheViewport) {
  // The row sits under the pinned header: 48 points are covered (the side pin does not count).
  EXPECT_EQ(header_for(rt, "list", "list/section/row"), std::pair(true, 48.0));
  // A title inside the pinned header and fully in view needs no reveal.
  EXPECT_EQ(header_for(rt, "list", "title"), std::pair(false, 0.0));
  // Scrolled partly out of view, it is revealed, and its own header does not cover it.
  paint::own(rt).presented_rects[title] = {10, 90, 100, 20};
  EXPECT_EQ(header_for(rt, "list", "title"), std::pair(true, 0.0));
  // An unknown target is still revealed below the header.
  EXPECT_EQ(header_for(rt, "list", "nowhere"), std::pair(true, 48.0));
}

TEST_F(HeaderFor, AnswersNothingCoveredWithoutTheLastPaint) {
  const std::pair reveal_uncovered(true, 0.0);
  EXPECT_EQ(header_for(rt, "elsewhere", "list/section/row"), reveal_uncovered);
  paint::own(rt).any_sticky = false;  // sticky tracking off
  EXPECT_EQ(header_for(rt, "list", "list/section/row"), reveal_uncovered);
  paint::own(rt).any_sticky = true;
  paint::own(rt).sticky_shifts.clear();
  EXPECT_EQ(header_for(rt, "list", "list/section/row"), reveal_uncovered);
  paint::own(rt).sticky_shifts.assign(rt.nodes.size(), 0);
  paint::own(rt).presented_rects.pop_back();
  EXPECT_EQ(header_for(rt, "list", "list/section/row"), reveal_uncovered);
}

}  // namespace
}  // namespace quon::runtime::scroll::sticky

namespace quon::runtime::scroll::scroll_bottom {
namespace {

// chat (pinned viewport)
//   note            a plain row
//   old  ─ inner    a growth stack, leaving; its child is a growth stack too
//   msgs            a growth stack
//   more            a growth stack
// after            outside the viewport, a growth stack
class RowLive : public testing::TableTest {
 protected:
  void SetUp() override {
    chat = add("chat");
    cold(chat).scroll_viewport = 1;
    note = add("chat/note", chat);
    old = add("chat/old", chat);
    inner = add("chat/old/inner", old);
    msgs = add("chat/msgs", chat);
    more = add("chat/more", chat);
    after = add("after");
    for (uint32_t i : {old, inner, msgs, more, after})
      cold(i).growth = GrowthSpec{};
    for (uint32_t i = 0; i < rt.nodes.size(); ++i)
      mount(i);
    leave(old);
  }
  uint32_t chat = 0, note = 0, old = 0, inner = 0, msgs = 0, more = 0, after = 0;
};

TEST_F(RowLive, IsTheFirstLiveGrowthStackAmongTheDirectChildren) {
  // The leaving stack and the grandchild under it are skipped.
  EXPECT_EQ(row_live(rt, chat), msgs);
  // A child the scene no longer holds is not live.
  rt.scene.unmount(rt.nodes[msgs].id);
  EXPECT_EQ(row_live(rt, chat), more);
  // The subtree ends at the first node outside it.
  rt.scene.unmount(rt.nodes[more].id);
  EXPECT_EQ(row_live(rt, chat), std::nullopt);
  EXPECT_EQ(row_live(rt, after), std::nullopt);
}

}  // namespace
}  // namespace quon::runtime::scroll::scroll_bottom
