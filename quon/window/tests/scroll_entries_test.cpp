// Reveals and scroll requests driven through the simulated window: Tab to a button below the
// fold scrolls it into view, a key handler's reveal of a virtual-list row that is not mounted
// brings it in from the list's prefix sums, and a click's spring request glides from two
// viewport heights before its target to it, or jumps under reduced motion.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "os/cg/key_codes.h"
#include "os/window/sim.h"
#include "quon/element/handlers.h"
#include "quon/element/virtual_list.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/handler.h"
#include "quon/window/testing/sim_window.h"

namespace quon::window {
namespace scroll_entries_test {
namespace {

using namespace std::chrono_literals;
namespace sim = os::window::sim;
namespace vk = os::cg::key;
using WKey = os::window::Key;

struct Feed {
  int rows = 200;
  bool reveal_on_tab = false;  // the jump button's Tab reveals row 40
  float glide_to = 1000;       // the go button's request
  bool tall_rows = false;      // rows 60 points tall against the list's estimate of 30
};

using runtime::testing::handler;

El row_of(uint64_t i, bool tall) {
  return el::row().key("r" + std::to_string(i)).size(180, tall ? 60 : 30);
}

// A jump button, then a 100-point viewport at y 20 holding ten 40-point buttons, or a virtual
// list of 30-point rows.
El feed_view(const Feed& f, runtime::Cx&) {
  El jump = el::row().key("jump").size(60, 20).focusable(true);
  if (f.reveal_on_tab) {
    jump = std::move(jump).on_key([](Feed&, const KeyEvent& e, Tx& tx) {
      if (!e.is(element::Key::Kind::Tab)) return false;
      tx.reveal("root/scroll/list/r40");
      return true;
    });
  }
  El go = el::row().key("go").size(60, 20).on_press([](Feed& s, Tx& tx) {
    tx.scroll_to({"root/scroll/b0", std::nullopt, s.glide_to, el::tx::SpringPair{0.3f, 0}, false});
  });
  El top = el::row().key("top").size(60, 20).on_press([](Feed&, Tx& tx) {
    tx.scroll_to({"root/scroll/end", std::nullopt, std::nullopt, std::nullopt, true});
  });
  El scroll = el::col().key("scroll").size(180, 100).scroll();
  if (f.reveal_on_tab) {
    scroll = std::move(scroll).child(
        el::col()
            .key("list")
            .w_full()
            .growth(GrowthSpec{})
            .virtualize(30)
            .virtual_rows(
                RowSource::of([](const Feed& s) { return uint64_t(s.rows); },
                              [](const Feed&, uint64_t i) { return "r" + std::to_string(i); },
                              [](const Feed& s, uint64_t i) { return row_of(i, s.tall_rows); })));
    // A footer after the list, as tall as the view, for the top button's request.
    scroll = std::move(scroll).child(el::row().key("end").size(180, 100));
  } else {
    for (int i = 0; i < 40; ++i)
      scroll = std::move(scroll).child(
          el::row().key("b" + std::to_string(i)).size(180, 40).focusable(i < 10));
  }
  return el::col()
      .key("root")
      .size(200, 150)
      .child(el::row()
                 .key("bar")
                 .size(200, 20)
                 .child(std::move(jump))
                 .child(std::move(go))
                 .child(std::move(top)))
      .child(std::move(scroll));
}

class ScrollEntries : public testing::SimWindow {
 protected:
  void key(ms at, uint16_t code, WKey k) {
    send(at, sim::key(code, k, k, true, false));
    send(at + 4ms, sim::key(code, k, k, false, false));
  }
  void click(ms at, float x, float y) {
    move(at, x, y);
    button(at + 20ms, true);
    button(at + 60ms, false);
  }
  // Notes the viewport's offset and the named node's painted top below the viewport's at `when`.
  void note(ms when, runtime::Core& core, const std::string& path) {
    at(when, [this, &core, path] {
      const auto id = core.path_ids.path_ids.find("root/scroll");
      const auto& s = core.scroll_stage.scrolls.at(id->second);
      offsets.push_back(s.offset_y);
      gliding.push_back(s.glide_y.has_value());
      std::optional<float> top;
      const auto node = core.path_ids.path_ids.find(path);
      if (node != core.path_ids.path_ids.end()) {
        const auto i = core.commit_state.id_index.find(node->second);
        if (i != core.commit_state.id_index.end()) {
          const auto& r = core.paint_state.presented_rects.at(i->second);
          const auto& v =
              core.paint_state.presented_rects.at(core.commit_state.id_index.at(id->second));
          top = r[1] - v[1];
          laid.push_back(core.nodes[i->second].abs.y0 -
                         core.nodes[core.commit_state.id_index.at(id->second)].abs.y0);
        }
      }
      tops.push_back(top);
    });
  }
  std::vector<double> offsets;
  std::vector<bool> gliding;
  std::vector<std::optional<float>> tops;
  std::vector<float> laid;  // the node's layout top below the viewport's, when mounted
};

const WKey kTab = WKey::named("Tab");

TEST_F(ScrollEntries, TabToAButtonBelowTheFoldScrollsItIntoView) {
  runtime::Runtime<Feed> core(runtime::testing::shared_text(), Feed{}, feed_view, false, 200, 150,
                              2);
  // Full keyboard access, as the host sets it from the system's setting: Tab visits buttons.
  quon::runtime::input::own(core).keys.full_keyboard_access[0] = true;
  // Tab goes to the jump button, then down the buttons b0.. of the 100-point viewport.
  for (int k = 0; k < 5; ++k) {
    key(ms(100 + 100 * k), vk::kTab, kTab);
    note(ms(160 + 100 * k), core, "root/scroll/b" + std::to_string(std::max(k - 1, 0)));
  }
  run(core, 700ms);
  ASSERT_EQ(core.input_state.focus, "root/scroll/b3");
  // b0 and b1 show at once; b2 (80..120) needs 20 points, b3 (120..160) 60: the least scroll.
  EXPECT_EQ(offsets, (std::vector<double>{0, 0, 0, 20, 60}));
  ASSERT_TRUE(tops.back());
  EXPECT_EQ(*tops.back(), 60);  // b3's bottom at the viewport's bottom
}

TEST_F(ScrollEntries, ATabHandlersRevealOfAnUnmountedRowBringsItInFromThePrefixSums) {
  runtime::Runtime<Feed> core(runtime::testing::shared_text(), Feed{.reveal_on_tab = true},
                              feed_view, false, 200, 150, 2);
  key(100ms, vk::kTab, kTab);  // focuses the jump button
  note(160ms, core, "root/scroll/list/r40");
  key(200ms, vk::kTab, kTab);  // its handler asks for row 40
  note(260ms, core, "root/scroll/list/r40");
  run(core, 400ms);
  ASSERT_EQ(offsets.size(), 2u);
  EXPECT_FALSE(tops[0]) << "row 40 starts unmounted";
  // Row 40 spans 1200..1230 of the list: the least scroll puts its bottom at the view's bottom,
  // and the commits of the reveal mounted it there in the same turn.
  EXPECT_EQ(offsets[1], 1130);
  ASSERT_TRUE(tops[1]);
  EXPECT_NEAR(*tops[1], 70, 0.5);  // one device pixel of snapping
}

TEST_F(ScrollEntries, AClicksSpringRequestGlidesFromTwoViewportHeightsOrJumpsUnderReducedMotion) {
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced);
    SetUp();
    offsets.clear();
    gliding.clear();
    tops.clear();
    runtime::Runtime<Feed> core(runtime::testing::shared_text(), Feed{}, feed_view, false, 200, 150,
                                2);
    runtime::host::set_reduced_motion(core, reduced);
    click(100ms, 90, 10);  // the go button: 1000 points down, ten viewport heights
    note(170ms, core, "root/scroll/b25");
    note(1500ms, core, "root/scroll/b25");
    run(core, 1600ms);
    ASSERT_EQ(offsets.size(), 2u);
    if (reduced) {
      EXPECT_EQ(offsets[0], 1000);
      EXPECT_FALSE(gliding[0]);
    } else {
      // The glide starts 200 points (two heights) short of 1000; one frame of a 0.3 s spring
      // from rest cannot cover half of that, while a glide from 0 or a jump would be far off.
      EXPECT_GE(offsets[0], 800);
      EXPECT_LT(offsets[0], 900);
      EXPECT_TRUE(gliding[0]);
    }
    EXPECT_EQ(offsets[1], 1000);
    EXPECT_FALSE(gliding[1]);
    ASSERT_TRUE(tops[1]);
    EXPECT_EQ(*tops[1], 0);  // b25 (1000..1040) at the viewport's top
    TearDown();
  }
}

TEST_F(ScrollEntries, AToTopRequestWhoseElementMovesAfterTheCommitIsCorrectedInTheSameTurn) {
  // The footer sits below 200 rows estimated at 30 points; the rows the request brings into
  // view measure 60, so each commit that mounts them moves the footer further down.
  runtime::Runtime<Feed> core(runtime::testing::shared_text(),
                              Feed{.reveal_on_tab = true, .tall_rows = true}, feed_view, false, 200,
                              150, 2);
  click(100ms, 150, 10);  // the top button
  note(170ms, core, "root/scroll/end");
  run(core, 250ms);
  ASSERT_EQ(offsets.size(), 1u);
  EXPECT_GT(offsets[0], 200 * 30);
  // Within the request's re-commits the offset came to the footer's laid-out top (the rows'
  // painted heights may still be growing toward their measured ones).
  ASSERT_EQ(laid.size(), 1u);
  EXPECT_EQ(offsets[0], laid[0]);
}

}  // namespace
}  // namespace scroll_entries_test
}  // namespace quon::window
