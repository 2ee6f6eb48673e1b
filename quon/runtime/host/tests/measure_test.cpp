// The content height of the view, measured without installing what was built.
#include <gtest/gtest.h>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/measure.h"
#include "quon/runtime/scroll/reveal.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::testing {
namespace measure_test {
namespace {

struct Column {
  float first = 0, second = 0;  // heights of the root's two rows
};

El column_view(const Column& c, Cx&) {
  return el::col()
      .key("root")
      .w_full()
      .h_full()
      .child(el::row().key("a").w(50).h(c.first))
      .child(el::row().key("b").w(50).h(c.second));
}

TEST(MeasureContentHeight, RoundsTheRootsHeightUpToWholeDevicePixels) {
  struct Case {
    float scale, first, second, height;
  };
  const Case cases[] = {
      {2, 100.2f, 0, 100.5f},  // 200.4 pixels become 201
      {2, 60, 40, 100},        // already whole
      {2, 0.2f, 0, 1},         // at least one point
      {1, 0, 0, 1},            // nothing to show: one point
      {3, 10, 0.1f, 10.333333f},
  };
  for (const Case& c : cases) {
    Runtime<Column> rt(shared_text(), Column{c.first, c.second}, column_view, true, 400, 300,
                       c.scale);
    EXPECT_NEAR(host::measure_content_height(rt), c.height, 1e-5)
        << c.first << " + " << c.second << " at scale " << c.scale;
  }
}

// Measuring leaves the installed tree and the flags alone: the next frame still lays out the
// window at its viewport height, and a changed state is measured afresh.
TEST(MeasureContentHeight, LeavesTheInstalledTreeAsItWas) {
  Runtime<Column> rt(shared_text(), Column{40, 30}, column_view, true, 400, 300, 1);
  frame::run(rt, 0, 0);
  ASSERT_FALSE(rt.nodes.empty());
  const size_t count = rt.nodes.size();
  const Box root = rt.nodes.front().abs;
  EXPECT_FLOAT_EQ(root.y1, 300) << "the window's own height";
  frame::own(rt).dirty = false;
  frame::own(rt).relayout = false;

  EXPECT_FLOAT_EQ(host::measure_content_height(rt), 70);
  EXPECT_EQ(rt.nodes.size(), count);
  EXPECT_EQ(rt.nodes.front().abs, root);
  EXPECT_FALSE(rt.turn_state.dirty);
  EXPECT_FALSE(rt.turn_state.relayout);
  EXPECT_FALSE(rt.commit_state.content_height);

  rt.state.first = 100;
  EXPECT_FLOAT_EQ(host::measure_content_height(rt), 130);
  frame::own(rt).dirty = true;
  frame::run(rt, 0, 0);
  EXPECT_EQ(rt.nodes.front().abs.y1, 300) << "frames still fill the window";
  ASSERT_TRUE(scroll::find_keyed(rt, std::nullopt, "b"));
  EXPECT_FLOAT_EQ(rt.nodes[scroll::find_keyed(rt, std::nullopt, "b")->node].abs.y0, 100);
}

}  // namespace
}  // namespace measure_test
}  // namespace quon::runtime::testing
