// Kept positions through real frames: rows inserted above a kept element or above a viewport's
// automatic anchor leave it where it was on screen, a wheel step or a scroll request ends the
// keep, a keep asked before the first paint is dropped, two keeps in one viewport leave the
// later, and the anchor pick enters a child that straddles the top.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quon/element/row_source.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/keeps.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/scroll/wheel.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::scroll {
namespace keeps_test {
namespace {

struct Feed {
  int inserted = 0;  // 30-point rows above the first of the twenty 40-point rows
  bool anchor = false;
  bool nested = false;  // the rows sit in groups of five (200 points each)
};

// A 200-point viewport at y 50 over the inserted rows and twenty 40-point rows r0..r19.
El feed_view(const Feed& f, Cx&) {
  El list = el::col().key("list").w(400).h(200).scroll();
  if (f.anchor) list = std::move(list).scroll_anchor();
  for (int i = 0; i < f.inserted; ++i)
    list = std::move(list).child(el::row().key("new" + std::to_string(i)).w(400).h(30));
  if (f.nested) {
    for (int g = 0; g < 4; ++g) {
      El group = el::col().key("g" + std::to_string(g)).w(400);
      for (int i = 0; i < 5; ++i)
        group = std::move(group).child(el::row().key("r" + std::to_string(5 * g + i)).w(400).h(40));
      list = std::move(list).child(std::move(group));
    }
  } else {
    for (int i = 0; i < 20; ++i)
      list = std::move(list).child(el::row().key("r" + std::to_string(i)).w(400).h(40));
  }
  return el::col()
      .key("root")
      .w(400)
      .h(300)
      .child(el::row().key("bar").w(400).h(50))
      .child(std::move(list));
}

class Keeps : public ::testing::Test {
 protected:
  // A fresh runtime over the feed, scrolled to the offset.
  void start(Feed f, double offset) {
    held = std::make_unique<Runtime<Feed>>(testing::shared_text(), f, feed_view, true, 400, 300, 2);
    frame::run(rt(), 0, 0);
    frame();
    list().offset_y = offset;
    frame();
  }
  ScrollState& list() {
    return scroll::own(rt()).scrolls.at(rt().path_ids.path_ids.at("root/list"));
  }
  // The painted top of the node with the key path, window points.
  float top(const std::string& path) {
    for (uint32_t i = 0; i < rt().nodes.size(); ++i)
      if (rt().nodes[i].key_path == path) return rt().paint_state.presented_rects.at(i)[1];
    ADD_FAILURE() << "no " << path;
    return 0;
  }
  // Rebuilds with `inserted` rows on top, the handler's sink doing `fx`.
  void insert(int inserted, std::function<void(Tx&)> fx = {}) {
    rt().state.inserted = inserted;
    host::update(rt(), host::UpdateFn([fx](States, Tx& tx) {
                   if (fx) fx(tx);
                   return true;
                 }));
  }
  void frame() { frame::run(rt(), 0, 1.0 / 60); }

  Runtime<Feed>& rt() { return *held; }
  std::unique_ptr<Runtime<Feed>> held;
};

// 1/64 point: the smallest difference the keep corrects; half a device pixel at scale 2.
constexpr float kLeast = 1.0f / 64, kHalfPixel = 0.25f;

TEST_F(Keeps, RowsInsertedAboveAKeptElementOrTheAutomaticAnchorLeaveItInPlace) {
  struct Case {
    const char* name;
    Feed feed;
    double offset;
    const char* kept;     // the handler's keep; none: the automatic anchor
    const char* watched;  // the element that must stay
    double moved_to;      // the offset once three 30-point rows went in above
  };
  const Case cases[] = {
      {"a handler keeps r10", {}, 300, "root/list/r10", "root/list/r10", 390},
      // At 300 the first child below the top edge is r8 (320); r7 (280..320) straddles it and
      // has no children, so it is the anchor.
      {"the automatic anchor: r7, straddling the top",
       {0, true},
       300,
       nullptr,
       "root/list/r7",
       390},
      // Groups straddling the top are entered: g1 (200..400) holds r7 at 280.
      {"the automatic anchor inside a straddling group",
       {0, true, true},
       300,
       nullptr,
       "root/list/g1/r7",
       390},
      {"a handler's keep replaces the automatic anchor",
       {0, true},
       300,
       "root/list/r12",
       "root/list/r12",
       390},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.feed, c.offset);
    const float before = top(c.watched);
    const std::string kept = c.kept ? c.kept : "";
    insert(3, [kept](Tx& tx) {
      if (!kept.empty()) tx.keep_position(kept);
    });
    // The first frame puts it back exactly. While the rows then slide into their new places
    // at fractional positions, the offset paints on whole device pixels (two per point here),
    // so the element may be off by up to half a pixel until they land.
    frame();
    EXPECT_NEAR(top(c.watched), before, kLeast);
    for (int f = 0; f < 90; ++f) {
      frame();
      ASSERT_NEAR(top(c.watched), before, kHalfPixel) << "frame " << f;
    }
    EXPECT_NEAR(top(c.watched), before, kLeast) << "landed";
    // The offset may rest anywhere within the pixel that paints at the moved place.
    EXPECT_NEAR(list().painted_y, c.moved_to, kLeast);
    EXPECT_NEAR(list().offset_y, c.moved_to, kHalfPixel);
    EXPECT_TRUE(rt().settle_state.keeps.empty()) << "nothing moves any more: the keep is done";
  }
}

TEST_F(Keeps, WithoutTheKeepTheContentJumps) {
  start({}, 300);
  const float before = top("root/list/r10");
  insert(3);
  for (int f = 0; f < 60; ++f)
    frame();
  EXPECT_NEAR(top("root/list/r10"), before + 90, kLeast);
}

TEST_F(Keeps, CaptureRecordsOnePerViewportAndNothingBeforeAPaint) {
  start({}, 300);
  Tx fx;
  fx.keep_position("root/list/r9");
  fx.keep_position("root/list/r10");
  capture_keeps(rt(), fx);
  ASSERT_EQ(rt().settle_state.keeps.size(), 1u);
  EXPECT_EQ(rt().settle_state.keeps[0].key, "root/list/r10");
  EXPECT_EQ(rt().settle_state.keeps[0].viewport, "root/list");
  // r10 is painted at 50 + 400 - 300.
  EXPECT_FLOAT_EQ(rt().settle_state.keeps[0].dy, 100);
  EXPECT_TRUE(fx.keeps.empty());

  settle::own(rt()).keeps.clear();
  paint::own(rt()).painted = false;
  fx.keep_position("root/list/r10");
  capture_keeps(rt(), fx);
  EXPECT_TRUE(rt().settle_state.keeps.empty());
  EXPECT_TRUE(fx.keeps.empty());
}

TEST_F(Keeps, TheAnchorNeedsAViewportRestingAwayFromItsTop) {
  struct Case {
    const char* name;
    double offset;
    bool glide;
    bool anchored;
  };
  const Case cases[] = {
      {"at 0.5 points", 0.5, false, false},
      {"at 0.6 points", 0.6, false, true},
      {"gliding", 300, true, false},
      {"resting", 300, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start({0, true}, c.offset);
    list().input_moved = list().moving = false;
    if (c.glide) list().glide_y = 0;
    uint32_t v = 0;
    for (uint32_t i = 0; i < rt().nodes.size(); ++i)
      if (rt().nodes[i].key_path == "root/list") v = i;
    EXPECT_EQ(anchor::can_anchor(rt(), v), c.anchored);
    list().glide_y.reset();
  }
}

// A kept element lets go at the user's first scroll or at a scroll request: the wheel step
// and the turn's request pass end every keep.
TEST_F(Keeps, AWheelStepOrAScrollRequestEndsTheKeep) {
  for (const bool wheel : {true, false}) {
    SCOPED_TRACE(wheel ? "wheel" : "scroll request");
    start({}, 300);
    settle::own(rt()).keeps.push_back(
        {"root/list/r10", "root/list", std::nullopt, std::nullopt, 0, 100});
    settle::own(rt()).reveals.push_back({"root/list/r12", "root/list", std::nullopt, false, false});
    if (wheel) {
      WheelInput e;
      e.x = 100;
      e.y = 100;
      e.dy = -20;
      scroll_wheel(rt(), e);
    } else {
      insert(0, [](Tx& tx) {
        tx.scroll_to({"root/list/r0", std::nullopt, std::nullopt, std::nullopt, false});
      });
      frame::run(rt(), 0, 0);
    }
    EXPECT_TRUE(rt().settle_state.keeps.empty());
    EXPECT_TRUE(rt().settle_state.reveals.empty());
  }
}

}  // namespace
}  // namespace keeps_test
}  // namespace quon::runtime::scroll

namespace quon::runtime::scroll {
namespace keeps_virtual_test {
namespace {

struct Rows {
  uint64_t above = 0;  // rows p0.. inserted before r0..r199
};

// A 200-point viewport at y 50 over a virtual list of 40-point rows.
El rows_view(const Rows&, Cx&) {
  El list = el::col()
                .key("list")
                .w(400)
                .growth(GrowthSpec{})
                .virtualize(40)
                .virtual_rows(RowSource::of([](const Rows& r) { return r.above + 200; },
                                            [](const Rows& r, uint64_t i) {
                                              return i < r.above
                                                         ? "p" + std::to_string(i)
                                                         : "r" + std::to_string(i - r.above);
                                            },
                                            [](const Rows& r, uint64_t i) {
                                              const std::string key =
                                                  i < r.above ? "p" + std::to_string(i)
                                                              : "r" + std::to_string(i - r.above);
                                              return el::row().key(key).w(400).h(40);
                                            }));
  return el::col()
      .key("root")
      .w(400)
      .h(300)
      .child(el::row().key("bar").w(400).h(50))
      .child(el::col().key("scroll").w(400).h(200).scroll().child(std::move(list)));
}

// A kept row of a virtual list stays where it was on screen when a hundred rows go in above it,
// within the commit and at most four re-commits of the list's window.
TEST(KeepsInVirtualLists, AKeptRowStaysInPlaceWhenRowsGoInAbove) {
  Runtime<Rows> rt(testing::shared_text(), Rows{}, rows_view, true, 400, 300, 2);
  frame::run(rt, 0, 0);
  frame::run(rt, 0, 1.0 / 60);
  ScrollState& st = scroll::own(rt).scrolls.at(rt.path_ids.path_ids.at("root/scroll"));
  st.offset_y = 300;
  for (int f = 0; f < 3; ++f)
    frame::run(rt, 0, 1.0 / 60);
  const auto top = [&](const char* path) -> std::optional<float> {
    for (uint32_t i = 0; i < rt.nodes.size(); ++i)
      if (rt.nodes[i].key_path == path) return rt.paint_state.presented_rects.at(i)[1];
    return std::nullopt;
  };
  const std::optional<float> before = top("root/scroll/list/r10");
  ASSERT_EQ(before, 50 + 400 - 300);
  const uint64_t commits = rt.apply_state.commit_count;
  rt.state.above = 100;
  host::update(rt, host::UpdateFn([](States, Tx& tx) {
                 tx.keep_position("root/scroll/list/r10");
                 return true;
               }));
  frame::run(rt, 0, 1.0 / 60);
  // The commit, then at most four re-commits while the list's window moves.
  EXPECT_LE(rt.apply_state.commit_count - commits, 5u);
  ASSERT_TRUE(top("root/scroll/list/r10"));
  EXPECT_NEAR(*top("root/scroll/list/r10"), *before, 1.0f / 64);
  EXPECT_GT(st.offset_y, 300 + 100 * 40 - 200) << "the view followed the row down the list";
}

}  // namespace
}  // namespace keeps_virtual_test
}  // namespace quon::runtime::scroll
