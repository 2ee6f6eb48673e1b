// Kept positions through the simulated window: a key handler that inserts rows above a row and
// asks to keep it leaves the row where it was on screen while the rows slide in, and a wheel
// step in the middle ends the keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "os/cg/key_codes.h"
#include "os/window/sim.h"
#include "quon/element/handlers.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/handler.h"
#include "quon/window/testing/sim_window.h"

namespace quon::window {
namespace kept_positions_test {
namespace {

using namespace std::chrono_literals;
namespace ev = os::window::event;
using WKey = os::window::Key;

struct Feed {
  int inserted = 0;  // 30-point rows above the twenty 40-point rows
};

using runtime::testing::handler;

// A 200-point viewport at the window's top over the inserted rows and rows r0..r19.
El feed_view(const Feed& f, runtime::Cx&) {
  El list = el::col().key("list").w(300).h(200).scroll();
  for (int i = 0; i < f.inserted; ++i)
    list = std::move(list).child(el::row().key("new" + std::to_string(i)).w(300).h(30));
  for (int i = 0; i < 20; ++i)
    list = std::move(list).child(el::row().key("r" + std::to_string(i)).w(300).h(40));
  return el::col().key("root").w(300).h(300).child(std::move(list));
}

class KeptPositions : public testing::SimWindow {
 protected:
  std::unique_ptr<runtime::Runtime<Feed>> make() {
    auto core = std::make_unique<runtime::Runtime<Feed>>(runtime::testing::shared_text(), Feed{},
                                                         feed_view, false, 300, 300, 2);
    // The key x inserts three rows above and keeps r10.
    runtime::input::own(*core).keys.hook = element::Fn<bool(States, const KeyEvent&, Tx&)>(
        handler([](Feed& f, const KeyEvent& e, Tx& fx) {
          if (!e.is(element::Key::Kind::Text) || e.key.view() != "x") return false;
          f.inserted = 3;
          fx.keep_position("root/list/r10");
          fx.rebuild = true;
          return true;
        }));
    return core;
  }
  static runtime::scroll::ScrollState& list(runtime::Core& core) {
    return quon::runtime::scroll::own(core).scrolls.at(core.path_ids.path_ids.at("root/list"));
  }
  static float top(const runtime::Core& core, const std::string& path) {
    for (uint32_t i = 0; i < core.nodes.size(); ++i)
      if (core.nodes[i].key_path == path) return core.paint_state.presented_rects.at(i)[1];
    return -1;
  }
  void tap(ms when, uint16_t code, WKey k) {
    send(when, os::window::sim::key(code, k, k, true, false));
    send(when + 4ms, os::window::sim::key(code, k, k, false, false));
  }
  void press_x(ms when) { tap(when, os::cg::key::kLetters['X' - 'A'], WKey::character("x")); }
  // Two pages down: 2 x 0.9 x 200 = 360 points.
  void two_pages(ms when) {
    tap(when, os::cg::key::kPageDown, WKey::named("PageDown"));
    tap(when + 40ms, os::cg::key::kPageDown, WKey::named("PageDown"));
  }
};

// Half a device pixel at two pixels per point: while the rows slide at fractional positions
// the offset paints on whole pixels.
constexpr float kHalfPixel = 0.25f, kLeast = 1.0f / 64;

TEST_F(KeptPositions, RowsInsertedByAKeyHandlerLeaveTheKeptRowInPlace) {
  std::unique_ptr<runtime::Runtime<Feed>> core = make();
  two_pages(50ms);
  float before = -1, worst = 0, landed = -1;
  at(150ms, [&] { before = top(*core, "root/list/r10"); });
  press_x(200ms);
  for (int f = 0; f < 60; ++f) {
    at(ms(220 + 16 * f),
       [&] { worst = std::max(worst, std::fabs(top(*core, "root/list/r10") - before)); });
  }
  at(1900ms, [&] { landed = top(*core, "root/list/r10"); });
  run(*core, 2000ms, {300, 300});
  // r10 sits at 400 - 360 below the viewport's top before the insertion.
  EXPECT_FLOAT_EQ(before, 40);
  EXPECT_LE(worst, kHalfPixel);
  EXPECT_NEAR(landed, before, kLeast);
  EXPECT_NEAR(list(*core).painted_y, 450, kLeast) << "three 30-point rows went in above";
  EXPECT_TRUE(core->settle_state.keeps.empty());
}

TEST_F(KeptPositions, AWheelStepEndsTheKeep) {
  std::unique_ptr<runtime::Runtime<Feed>> core = make();
  two_pages(50ms);
  press_x(200ms);
  std::optional<size_t> kept_before;
  at(225ms, [&] { kept_before = core->settle_state.keeps.size(); });
  move(230ms, 100, 100);
  send(235ms, ev::MouseWheel{0, -1, false});
  std::optional<size_t> kept_after;
  at(245ms, [&] { kept_after = core->settle_state.keeps.size(); });
  run(*core, 400ms, {300, 300});
  EXPECT_EQ(kept_before, 1u);
  EXPECT_EQ(kept_after, 0u);
}

}  // namespace
}  // namespace kept_positions_test
}  // namespace quon::window
