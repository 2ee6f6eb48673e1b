// Text flights through the frame turn: a handler's request captures the departing text as it is
// drawn, the flight is painted over the frame, and it lands exactly where the landing text is
// drawn, with the departing copy gone and the landed copy fully in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "quon/element/text_builders.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/tests/fixture.h"

namespace quon::runtime {
namespace text_flight_paint_test {
namespace {

struct Page {};

// The same words twice: once at the top, once further down and to the right.
El page(const Page&, Cx&) {
  return el::col()
      .key("root")
      .w(400)
      .h(300)
      .child(el::text("Hello flight").key("from").w(200).h(30))
      .child(el::row().w(400).h(70))
      .child(el::row()
                 .w(400)
                 .h(40)
                 .child(el::row().w(60).h(40))
                 .child(el::text("Hello flight").key("to").w(200).h(30)));
}

std::vector<display::Instance> glyphs(std::span<const display::Instance> list, float top) {
  std::vector<display::Instance> out;
  for (const display::Instance& i : list)
    if (i.params[1] == float(display::kGlyph) && i.rect[1] >= top) out.push_back(i);
  std::sort(out.begin(), out.end(), [](const display::Instance& a, const display::Instance& b) {
    return std::pair(a.rect[0], a.rect[1]) < std::pair(b.rect[0], b.rect[1]);
  });
  return out;
}

TEST(TextFlightPaint, ARequestedFlightLandsWhereTheLandingTextIsDrawn) {
  Runtime<Page> rt(testing::shared_text(), Page{}, page, true, 400, 300, 1);
  frame::run(rt, 0, 0);
  frame::run(rt, 0, 1.0 / 60);
  const std::vector<display::Instance> still = rt.paint_state.paint;

  // Nothing is captured for an element that is not there.
  rt.turn_state.effects.fly_text("root/nowhere", "to");
  frame::run(rt, 0, 1.0 / 60);
  EXPECT_TRUE(rt.settle_state.text_flights.empty());

  rt.turn_state.effects.fly_text("from", "to");
  frame::run(rt, 0, 1.0 / 60);
  ASSERT_EQ(rt.settle_state.text_flights.size(), 1u);
  const size_t captured = rt.settle_state.text_flights[0].instances.size();
  EXPECT_EQ(captured, glyphs(still, 0).size() / 2);

  // Frame by frame up to the landing: a finished flight is still painted in its last frame,
  // over everything else, where it is compared with the landed text.
  std::vector<display::Instance> last;
  size_t landing_size = 0;
  for (int frame = 0; frame < 240 && !rt.settle_state.text_flights.empty(); ++frame) {
    frame::run(rt, 0, 1.0 / 60);
    ASSERT_GE(rt.paint_state.paint.size(), captured);
    last.assign(rt.paint_state.paint.end() - ptrdiff_t(captured), rt.paint_state.paint.end());
    landing_size = rt.paint_state.paint.size();
  }
  ASSERT_TRUE(rt.settle_state.text_flights.empty());
  frame::run(rt, 0, 1.0 / 60);
  EXPECT_EQ(rt.settle_state.anim_sources & AnimSource::kTextFlight, 0);
  // In the last flight frame the landing copy stood in for the text the node does not draw
  // while a flight lands on it, and the departing copy had faded out.
  EXPECT_EQ(landing_size, rt.paint_state.paint.size());

  const std::vector<display::Instance> landed = glyphs(rt.paint_state.paint, 90);
  const std::vector<display::Instance> flown = glyphs(last, 0);
  ASSERT_EQ(landed.size(), captured);
  ASSERT_EQ(flown.size(), landed.size());
  for (size_t g = 0; g < landed.size(); ++g) {
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(flown[g].rect[k], landed[g].rect[k], 1e-4f) << "glyph " << g << " lane " << k;
      EXPECT_NEAR(flown[g].fill[k], landed[g].fill[k], 1e-4f) << "glyph " << g << " lane " << k;
    }
  }
}

}  // namespace
}  // namespace text_flight_paint_test
}  // namespace quon::runtime
