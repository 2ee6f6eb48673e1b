// Pointer moves and secondary presses over a turned card: the card takes the pointer where it is
// drawn, inside its turned outline, and not where its upright box would stand.
#include <gtest/gtest.h>

#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "quon/element/handlers.h"
#include "quon/element/visual.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/pointer.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/selection/secondary.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace turned_pointer_test {
namespace {

struct Page {
  std::vector<std::string> log;  // "move" per local pointer move, "secondary" per secondary press
};

// A card of 100 x 40 points at (50, 50), a quarter turn about its centre (100, 70): drawn it
// stands from (80, 20) to (120, 120).
El page(const Page&, Cx&) {
  El card = el::row().key("card").size(100, 40).motionless();
  card.visual_mut().rotation = std::numbers::pi_v<float> / 2;
  card.handlers_mut().on_pointer_move_local = el::handler_set::PointerAction(
      States::call_handler([](Page& p, const PointerEvent&, Tx&) { p.log.push_back("move"); }));
  card.handlers_mut().on_secondary_press = el::handler_set::PointerAction(States::call_handler(
      [](Page& p, const PointerEvent&, Tx&) { p.log.push_back("secondary"); }));
  return el::col()
      .key("root")
      .size(300, 200)
      .child(el::col().key("pad").size(300, 50))
      .child(
          el::row().key("band").child(el::col().key("left").size(50, 40)).child(std::move(card)));
}

TEST(TurnedPointer, ATurnedCardTakesThePointerInsideItsTurnedOutlineOnly) {
  struct Case {
    const char* where;
    float x, y;
    bool hits;
  };
  const Case cases[] = {
      {"above the upright box, inside the turned one", 100, 30, true},
      {"below it, inside the turned one", 100, 110, true},
      {"inside the upright box's corner, outside the turned one", 60, 55, false},
      {"the centre", 100, 70, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Runtime<Page> rt(testing::shared_text(), Page{}, page, false, 300, 200, 2);
    frame::run(rt, 0, 0);
    ASSERT_FALSE(rt.paint_state.turns.empty());
    const std::optional<std::string_view> target = selection::secondary_target(rt, c.x, c.y);
    EXPECT_EQ(target.has_value(), c.hits);
    input::pointer_motion(rt, true, c.x, c.y);
    input::secondary_pressed(rt, c.x, c.y);
    input::secondary_released(rt, c.x, c.y);
    frame::run(rt, 0.01, 0.01);
    const std::vector<std::string> want =
        c.hits ? std::vector<std::string>{"move", "secondary"} : std::vector<std::string>{};
    EXPECT_EQ(rt.state.log, want);
  }
}

}  // namespace
}  // namespace turned_pointer_test
}  // namespace quon::runtime
