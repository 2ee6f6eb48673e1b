// Reveals and scroll requests from a handler's sink, applied by the turn on headless frames
// with no elapsed time (so the settle step leaves a started glide where it starts): glide
// starts, reduced motion, horizontal reveals, the request forms and their limits, and the
// bounded runs of a reveal whose commits keep moving its target.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/request.h"
#include "quon/runtime/scroll/reveal.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::scroll {
namespace reveal_request_test {
namespace {

struct Page {
  int unused = 0;
};

// "v": a 100-point vertical viewport that sticks to its bottom, forty 40-point rows (1600 in
// all, at most 1500 scrolled); "h": a 100 x 40 horizontal viewport of ten 60-point cells;
// "b": a 100 x 100 viewport scrolling both ways over a 400 x 400 block.
El page_view(const Page&, Cx&) {
  El v = el::col().key("v").size(100, 100).scroll(element::ScrollAxes::Vertical, true);
  for (int i = 0; i < 40; ++i)
    v = std::move(v).child(el::row().key("r" + std::to_string(i)).size(100, 40));
  El h = el::row().key("h").size(100, 40).scroll(element::ScrollAxes::Horizontal);
  for (int i = 0; i < 10; ++i)
    h = std::move(h).child(el::row().key("c" + std::to_string(i)).size(60, 40));
  El b = el::col()
             .key("b")
             .size(100, 100)
             .scroll(element::ScrollAxes::Both)
             .child(el::col().key("block").size(400, 400));
  return el::col()
      .key("root")
      .size(400, 600)
      .child(std::move(v))
      .child(std::move(h))
      .child(std::move(b));
}

class Requests : public ::testing::Test {
 protected:
  Requests() : rt(testing::shared_text(), Page{}, page_view, true, 400, 600, 2) {
    frame::run(rt, 0, 0);
    frame::run(rt, 0, 1.0 / 60);
    // Released from its bottom and back at the top.
    state("root/v").pinned = false;
    state("root/v").offset_y = 0;
  }
  ScrollState& state(const std::string& path) {
    return scroll::own(rt).scrolls.at(rt.path_ids.path_ids.at(path));
  }
  void ask(std::function<void(Tx&)> f) {
    host::update(rt, host::UpdateFn([f](States, Tx& tx) {
                   f(tx);
                   return false;
                 }));
    frame::run(rt, 0, 0);
  }
  Runtime<Page> rt;
};

TEST_F(Requests, ASmoothRevealTenHeightsAwayGlidesFromTwoHeightsBeforeIt) {
  // r26 spans 1040..1080: the least scroll is 980, and the glide starts at 980 - 200.
  ask([](Tx& tx) { tx.reveal("root/v/r26", false, true); });
  ScrollState& s = state("root/v");
  EXPECT_EQ(s.offset_y, 780);
  EXPECT_EQ(s.target_y, 980);
  EXPECT_EQ(s.glide_y, 0.0f);
  EXPECT_EQ(s.spring, std::nullopt);
  // It lands in later frames.
  for (int f = 0; f < 120; ++f)
    frame::run(rt, 0, 1.0 / 60);
  EXPECT_EQ(s.offset_y, 980);
  EXPECT_FALSE(s.glide_y);
}

TEST_F(Requests, UnderReducedMotionASmoothRevealJumps) {
  host::set_reduced_motion(rt, true);
  frame::run(rt, 0, 0);
  ask([](Tx& tx) { tx.reveal("root/v/r26", false, true); });
  EXPECT_EQ(state("root/v").offset_y, 980);
  EXPECT_FALSE(state("root/v").glide_y);
}

TEST_F(Requests, ARevealScrollsVerticallyThenHorizontallyAtOnce) {
  ask([](Tx& tx) { tx.reveal("root/v/r5"); });
  EXPECT_EQ(state("root/v").offset_y, 140);  // r5 (200..240) at the bottom
  // c4 spans 240..300 of the strip: its right edge at the viewport's right.
  ask([](Tx& tx) { tx.reveal("root/h/c4", false, true); });
  EXPECT_EQ(state("root/h").offset_x, 200);
  EXPECT_FALSE(state("root/h").glide_x);
  // A key that names nothing does nothing.
  ask([](Tx& tx) { tx.reveal("root/v/nowhere"); });
  EXPECT_EQ(state("root/v").offset_y, 140);
}

TEST_F(Requests, OffsetFormsUseTheViewportsAxesAndLimits) {
  using R = el::tx::ScrollRequest;
  struct Case {
    const char* name;
    R request;
    const char* viewport;
    double x, y;
    bool pinned;
  };
  const Case cases[] = {
      {"both offsets on a vertical viewport: only y",
       {"root/v/r3", 50, 300, std::nullopt, false},
       "root/v",
       0,
       300,
       false},
      {"both offsets on a two-way viewport",
       {"root/b/block", 50, 70, std::nullopt, false},
       "root/b",
       50,
       70,
       false},
      {"a negative offset becomes 0",
       {"root/v/r3", std::nullopt, -40, std::nullopt, false},
       "root/v",
       0,
       0,
       false},
      {"beyond the end: cut, and within half a point of it pinned",
       {"root/v/r3", std::nullopt, 5000, std::nullopt, false},
       "root/v",
       0,
       1500,
       true},
      // Pinned, the frame's step holds it at its bottom.
      {"0.4 above the end still pins",
       {"root/v/r3", std::nullopt, 1499.6f, std::nullopt, false},
       "root/v",
       0,
       1500,
       true},
      {"further up unpins",
       {"root/v/r3", std::nullopt, 1400, std::nullopt, false},
       "root/v",
       0,
       1400,
       false},
      {"to top with a margin",
       {"root/v/r10", std::nullopt, 16, std::nullopt, true},
       "root/v",
       0,
       384,
       false},
      {"to top through a spring never glides",
       {"root/v/r2", {}, {}, el::tx::SpringPair{0.3f, 0}, true},
       "root/v",
       0,
       80,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ask([&](Tx& tx) { tx.scroll_to(c.request); });
    const ScrollState& s = state(c.viewport);
    EXPECT_EQ(s.offset_x, c.x);
    EXPECT_EQ(s.offset_y, c.y);
    EXPECT_FALSE(s.glide_y);
    if (std::string(c.viewport) == "root/v") {
      EXPECT_EQ(s.pinned, c.pinned);
    }
  }
}

TEST_F(Requests, ASpringRequestStartsWithinTwoExtentsAndCapsAnOpposingFastGlide) {
  ScrollState& s = state("root/v");
  ask([](Tx& tx) {
    tx.scroll_to({"root/v/r0", std::nullopt, 1000, el::tx::SpringPair{0.5f, 0.2f}, false});
  });
  EXPECT_EQ(s.offset_y, 800);
  EXPECT_EQ(s.target_y, 1000);
  EXPECT_EQ(s.spring, (GlideSpring{0.5f, 0.2f}));
  EXPECT_EQ(s.glide_y, 0.0f);
  // A glide already heading there faster than the spring allows is slowed to
  // |start - target| x 2 pi / duration.
  s.offset_y = 0;
  s.glide_y = 1e6f;
  ask([](Tx& tx) {
    tx.scroll_to({"root/v/r0", std::nullopt, 1000, el::tx::SpringPair{0.5f, 0}, false});
  });
  EXPECT_EQ(s.offset_y, 800);
  EXPECT_FLOAT_EQ(*s.glide_y, float(200 * 2 * 3.141592653589793 / 0.5));
}

// A runtime whose commits never bring the virtual rows its list asks for, and move the target
// row 100 points further down each time.
class Restless : public Core {
 public:
  Restless() : Core(testing::shared_text(), true, 800, 600, 2) {
    frame::own(*this).dirty = false;
    apply::own(*this).commit_count = 1;
    nodes.resize(3);
    const char* keys[] = {"root", "root/list", "root/list/row"};
    for (uint32_t i = 0; i < 3; ++i) {
      nodes[i].key_path = keys[i];
      nodes[i].id = i + 1;
      if (i > 0) nodes[i].parent = i - 1;
      scene.insert_delayed(i + 1, {}, false, 0);
      path_ids.path_ids[keys[i]] = i + 1;
      commit::own(*this).id_index[i + 1] = i;
    }
    nodes[0].abs = {0, 0, 800, 600};
    nodes[1].abs = {0, 100, 400, 600};
    nodes[1].rect = {0, 100, 400, 500};
    nodes[2].abs = {0, 1300, 400, 1330};
    nodes[1].cold.make_mut().scroll_viewport = 0;
    VirtualList list;
    list.set_keys({"a", "b", "c"}, 1, false, 0);
    list.viewport_path = "root/list";
    list.window_start = 1;  // rows above the window are missing
    commit::own(*this).virtual_lists["root/list/row"] = std::move(list);
    scroll::own(*this).scrolls[2].max_y = 1e6;
  }
  void run_commit(const Tx&) override {
    ++commits;
    nodes[2].abs.y0 += 100;
    nodes[2].abs.y1 += 100;
    scroll::own(*this).scrolls[2].max_y = 1e6;
  }
  int commits = 0;
};

TEST(RevealRuns, ARevealWhoseCommitsKeepMovingItsTargetStopsAfterNineRuns) {
  Restless rt;
  apply_reveal(rt, {"root/list/row", std::nullopt, false, false}, false);
  EXPECT_EQ(rt.commits, 9);
  // Each run put the row's bottom (1330 + 100 per commit, less the viewport's top 100) at the
  // 500-point viewport's bottom; the ninth ran before the ninth commit moved it on.
  EXPECT_EQ(scroll::own(rt).scrolls[2].offset_y, 730 + 8 * 100);
}

}  // namespace
}  // namespace reveal_request_test
}  // namespace quon::runtime::scroll
