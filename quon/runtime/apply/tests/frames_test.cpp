// The back half of a commit seen through whole frames of a runtime: views rebuilt from state,
// committed, settled and painted, with the motion read back from the scene frame by frame.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quon/element/row_source.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace apply_frames_test {
namespace {

constexpr double kFrame = 1.0 / 60;
// Growth rows spring over 0.3 s.
const GrowthSpec kGrowth{.spring_duration = 0.3f};

// Drives a runtime over the view of a state frame by frame on the virtual clock.
template <class S>
class Frames {
 public:
  Frames(S state, typename Runtime<S>::View view, float scale = 1)
      : rt(testing::shared_text(), std::move(state), std::move(view), true, 400, 300, scale) {
    frame::run(rt, 0, 0);
    frame::run(rt, 0, kFrame);
  }

  void step(double dt = kFrame) { frame::run(rt, 0, dt); }
  // Changes the state and runs the frame that commits it.
  template <class F>
  void change(F f, double dt = kFrame) {
    f(rt.state);
    frame::own(rt).dirty = true;
    step(dt);
  }
  std::optional<NodeId> id(const std::string& path) const {
    const auto it = rt.path_ids.path_ids.find(path);
    if (it == rt.path_ids.path_ids.end()) return std::nullopt;
    return it->second;
  }
  std::optional<uint32_t> index(const std::string& path) const {
    for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
      if (rt.nodes[i].key_path == path) return i;
    }
    return std::nullopt;
  }
  const Node& node(const std::string& path) const { return rt.nodes.at(index(path).value()); }
  quon::motion::Presented shown(const std::string& path) const {
    const auto p = rt.scene.presented(node(path).id);
    EXPECT_TRUE(p.has_value()) << path;
    return p.value_or(quon::motion::Presented{});
  }

  Runtime<S> rt;
};

// Two boxes, the second below the window.
struct Boxes {
  bool near = true, far = true;
};

El boxes_view(const Boxes& b, Cx&) {
  El root = el::col().key("root").size(400, 300);
  if (b.near) root = std::move(root).child(el::row().key("near").size(100, 20));
  if (b.far) root = std::move(root).child(el::row().key("far").size(100, 20).absolute(0, 400));
  return root;
}

TEST(ApplyFrames, AnElementTheLastFrameDidNotDrawLeavesWithoutItsExit) {
  Frames<Boxes> f(Boxes{}, boxes_view);
  const NodeId near = f.node("root/near").id, far = f.node("root/far").id;
  f.change([](Boxes& b) { b = {false, false}; }, 0.001);
  EXPECT_EQ(f.rt.scene.phase(near).value().first, quon::motion::Presence::Leaving)
      << "seen: it plays its exit";
  EXPECT_FALSE(f.rt.scene.contains(far)) << "unseen: it goes at once";
}

// A child pinned to its parent's right edge while the parent's width springs from 100 to 200
// points; the child itself moves without a curve.
struct Bar {
  bool wide = false;
  bool rides = false;
};

El bar_view(const Bar& b, Cx&) {
  El tag = el::row().key("tag").size(20, 20).pin(std::nullopt, 0, 0, std::nullopt);
  tag = std::move(tag).spring(0.000001f, 0);
  if (b.rides) tag = std::move(tag).ride_trailing_edge();
  return el::col().key("root").size(400, 300).child(
      el::row().key("bar").size(b.wide ? 200 : 100, 20).spring(0.4f, 0).child(std::move(tag)));
}

TEST(ApplyFrames, ARiderKeepsToItsParentsAnimatedRightEdge) {
  struct Case {
    const char* name;
    bool rides;
  };
  for (const Case c : {Case{"riding", true}, Case{"not riding", false}}) {
    SCOPED_TRACE(c.name);
    Frames<Bar> f(Bar{false, c.rides}, bar_view);
    f.change([](Bar& b) { b.wide = true; });
    bool mid_way = false;
    for (int frame = 0; frame < 60; ++frame) {
      const quon::motion::Rect bar = f.shown("root/bar").rect;
      const quon::motion::Rect tag = f.shown("root/bar/tag").rect;
      const float bar_right = bar.x + bar.w;
      mid_way |= bar.w > 110 && bar.w < 190;
      if (c.rides) {
        // Exact geometry: the tag's right edge is the bar's, whatever the bar's width.
        EXPECT_NEAR(tag.x + tag.w, bar_right, 1e-3) << "frame " << frame;
      } else {
        EXPECT_EQ(tag.x + tag.w, 200) << "the tag jumps to its place, frame " << frame;
      }
      f.step();
    }
    EXPECT_TRUE(mid_way) << "the bar's width animated";
    EXPECT_EQ(f.shown("root/bar").rect.w, 200);
    EXPECT_EQ(f.shown("root/bar/tag").rect.x, 180);
  }
}

// A growing stack in a 100-point viewport whose middle row sits below the visible part.
struct Stack {
  bool middle = true;
};

El stack_view(const Stack& s, Cx&) {
  El stack = el::col().key("stack").w(200).growth(kGrowth);
  stack = std::move(stack).child(el::row().key("a").size(100, 150));
  if (s.middle) stack = std::move(stack).child(el::row().key("b").size(100, 40));
  stack = std::move(stack).child(el::row().key("c").size(100, 40));
  return el::col().key("root").size(400, 300).child(
      el::col().key("scroll").w(200).h(100).scroll().child(std::move(stack)));
}

TEST(ApplyFrames, AFoldingRowKeepsItsIdAndItsHeightWhenItComesBack) {
  constexpr const char* kB = "root/scroll/stack/b";
  Frames<Stack> f(Stack{}, stack_view);
  ASSERT_EQ(f.rt.paint_state.on_screen.at(f.index(kB).value()), 0) << "b is out of sight";
  const NodeId b = f.id(kB).value();

  // Nobody saw it go, so it leaves the scene at once while its row folds in the stack. A second
  // commit before the frame settles, as a key action's commit makes, drops its record.
  f.rt.state.middle = false;
  f.rt.commit(Tx{});
  f.rt.commit(Tx{});
  EXPECT_FALSE(f.index(kB));
  ASSERT_TRUE(f.rt.scroll_stage.growth.contains(b));
  EXPECT_EQ(f.id(kB), b) << "the id stays interned while the row's growth track lives";

  f.change([](Stack& s) { s.middle = true; });
  const NodeId back = f.node(kB).id;
  EXPECT_EQ(back, b);
  EXPECT_EQ(f.rt.scroll_stage.growth.at(back).current, 40) << "it goes on from its height";
}

// Twenty-point rows of a virtual list in a 100-point viewport.
struct Rows {
  uint64_t count = 200;
  std::string prefix = "r";  // of the row keys
  bool still = false;        // the list asks for no motion
};

El rows_view(const Rows& r, Cx&) {
  Rc<RowSource> source =
      RowSource::of([](const Rows& s) { return s.count; },
                    [](const Rows& s, uint64_t i) { return s.prefix + std::to_string(i); },
                    [](const Rows&, uint64_t) { return el::row().h(20); });
  El list =
      el::col().key("list").w_full().growth(kGrowth).virtualize(20).virtual_rows(std::move(source));
  if (r.still) list = std::move(list).motionless();
  return el::col().key("root").size(400, 300).child(
      el::col().key("scroll").w(200).h(100).scroll().child(std::move(list)));
}

TEST(ApplyFrames, RowsThatLeaveAVirtualWindowTakeTheirGrowthWithThem) {
  Frames<Rows> f(Rows{}, rows_view);
  f.change([](Rows& r) { r.count = 201; });  // a key update that keeps the rows
  const std::string r0 = "root/scroll/list/r0";
  const NodeId first = f.id(r0).value();
  ASSERT_TRUE(f.rt.scroll_stage.growth.contains(first));

  f.change(
      [&](Rows&) { scroll::own(f.rt).scrolls.at(f.id("root/scroll").value()).offset_y = 2000; });
  ASSERT_FALSE(f.index(r0)) << "the first row left the window";
  EXPECT_FALSE(f.rt.scroll_stage.growth.contains(first));
  EXPECT_FALSE(f.id(r0)) << "nothing holds its id any more";
  const scroll::Stack& stack = f.rt.scroll_stage.stacks.at(f.id("root/scroll/list").value());
  EXPECT_TRUE(stack.leaving.empty()) << "an unmounted row does not fold";
}

TEST(ApplyFrames, AMountedRowTheLastFrameDidNotShowPlaysItsEnterWhenRevealed) {
  struct Case {
    const char* name;
    Rows update;  // the key update before the scroll
    bool replays;
  };
  const Case cases[] = {
      {"a row added", {.count = 201}, true},
      {"motionless list", {.count = 201, .still = true}, false},
      {"every key replaced", {.prefix = "s"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frames<Rows> f(Rows{.still = c.update.still}, rows_view);
    f.change([&](Rows& r) { r = c.update; });
    for (int i = 0; i < 60; ++i)
      f.step();
    const std::string list_path = "root/scroll/list";
    auto row = [&](uint64_t i) { return list_path + "/" + c.update.prefix + std::to_string(i); };
    // The last mounted row, below the viewport: the last frame did not show it.
    const VirtualList& list = f.rt.commit_state.virtual_lists.at(list_path);
    const uint64_t hidden = list.window_end - 1;
    ASSERT_EQ(f.rt.paint_state.on_screen.at(f.index(row(hidden)).value()), 0);
    EXPECT_EQ(f.shown(row(hidden)).opacity, 1.0f);

    // Scrolled to the top of that row; the first rows leave the window.
    f.change(
        [&](Rows&) {
          scroll::own(f.rt).scrolls.at(f.id("root/scroll").value()).offset_y = 20.0 * hidden;
        },
        0.001);
    // The last frame's marks are read when rows left the tree or the keys were replaced.
    if (c.update.prefix == "r") {
      ASSERT_FALSE(f.index(row(0))) << "a row left the tree";
    }
    ASSERT_TRUE(f.index(row(hidden)));
    if (c.replays) {
      EXPECT_LT(f.shown(row(hidden)).opacity, 0.1f);
      EXPECT_TRUE(list.mounted.contains(c.update.prefix + std::to_string(hidden)));
    } else {
      EXPECT_EQ(f.shown(row(hidden)).opacity, 1.0f);
    }
    for (int i = 0; i < 60; ++i)
      f.step();
    EXPECT_EQ(f.shown(row(hidden)).opacity, 1.0f);
  }
}

// A text element that appears as the destination of a text flight, at pixel scale 2.
struct Landing {
  bool shown = false;
  TextAlign align = TextAlign::Start;
  bool wrap = false;
};

El landing_view(const Landing& l, Cx&) {
  El root = el::col().key("root").size(400, 300);
  if (!l.shown) return root;
  El to = el::text("hi").key("to").size(200, 20).pl(12).pt(4);
  to.text_mut().align = l.align;
  if (l.wrap) to = std::move(to).wrap();
  return std::move(root).child(std::move(to));
}

TEST(ApplyFrames, AFlightArrivalLinesTheNewTextUpWithTheDepartingText) {
  struct Case {
    const char* name;
    TextAlign align;
    bool wrap;
  };
  const Case cases[] = {
      {"start", TextAlign::Start, false},
      {"centre", TextAlign::Centre, false},
      {"end", TextAlign::End, false},
      {"wrapped centre", TextAlign::Centre, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frames<Landing> f(Landing{false, c.align, c.wrap}, landing_view, 2);
    apply::own(f.rt).flight_arrivals.push_back({"root/to", {100, 50}});
    f.change([](Landing& l) { l.shown = true; }, 0);
    EXPECT_TRUE(f.rt.apply_state.flight_arrivals.empty());
    ASSERT_EQ(f.rt.apply_state.arrivals.size(), 1u);

    // Where the text block starts inside the element: the left inset, then for text that does
    // not wrap the room its laid-out width (device pixels) leaves, shared out by the alignment.
    const Node& to = f.node("root/to");
    ASSERT_TRUE(to.text_layout);
    const float room = 200 - 12 - to.text_layout->width / 2;
    float lead = 12;
    if (!c.wrap && c.align == TextAlign::Centre) lead += room / 2;
    if (!c.wrap && c.align == TextAlign::End) lead += room;
    const quon::motion::Rect start = f.shown("root/to").rect;
    EXPECT_NEAR(start.x, 100 - lead, 1e-3);
    EXPECT_NEAR(start.y, 50 - 4, 1e-3);
  }
}

}  // namespace
}  // namespace apply_frames_test
}  // namespace quon::runtime
