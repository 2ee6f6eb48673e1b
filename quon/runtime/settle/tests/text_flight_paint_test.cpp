// Text flights through the frame turn: a handler's request captures the departing text as it is
// drawn, the flight is painted over the frame, and it lands exactly where the landing text is
// drawn, with the departing copy gone and the landed copy fully in; a destination the flight's
// own turn builds starts where the departing text was and travels to its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "quon/element/text_builders.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/settle/text_extent.h"
#include "quon/runtime/testing/fixture.h"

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
  frame::own(rt).effects.fly_text("root/nowhere", "to");
  frame::run(rt, 0, 1.0 / 60);
  EXPECT_TRUE(rt.settle_state.text_flights.empty());

  frame::own(rt).effects.fly_text("from", "to");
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

// Before the landing: the words at the top; after it, only lower down and to the right, on an
// element built by the commit of the flight's own turn.
struct Swap {
  bool landed = false;
};

El swap_page(const Swap& s, Cx&) {
  El root = el::col().key("root").w(400).h(300);
  if (!s.landed) return std::move(root).child(el::text("Hello flight").key("from").w(200).h(30));
  return std::move(root)
      .child(el::row().w(400).h(100))
      .child(el::row()
                 .w(400)
                 .h(40)
                 .child(el::row().w(60).h(40))
                 .child(el::text("Hello flight").key("to").w(200).h(30)));
}

TEST(TextFlightPaint, AFlightsNewDestinationStartsWhereTheDepartingTextWasAndTravelsHome) {
  Runtime<Swap> rt(testing::shared_text(), Swap{}, swap_page, true, 400, 300, 1);
  frame::run(rt, 0, 0);
  frame::run(rt, 0, 1.0 / 60);

  rt.state.landed = true;
  frame::own(rt).dirty = true;
  frame::own(rt).effects.fly_text("from", "to");
  frame::run(rt, 0, 1.0 / 60);
  const auto to = std::find_if(rt.nodes.begin(), rt.nodes.end(),
                               [](const Node& n) { return n.key_path.ends_with("/to"); });
  ASSERT_NE(to, rt.nodes.end());
  const NodeId id = to->id;
  ASSERT_EQ(rt.apply_state.arrivals.size(), 1u);
  EXPECT_EQ(rt.apply_state.arrivals[0].id, id);
  EXPECT_TRUE(rt.apply_state.flight_arrivals.empty());
  // Its text lines up with the departing text: the element starts at the old one's corner.
  const auto start = rt.scene.presented(id);
  ASSERT_TRUE(start);
  EXPECT_LT(start->rect.x, 30) << start->rect.x;
  EXPECT_LT(start->rect.y, 50) << start->rect.y;

  for (int frame = 0; frame < 120; ++frame)
    frame::run(rt, 0, 1.0 / 60);
  // The next commit lands the travel that has come to rest.
  frame::own(rt).dirty = true;
  frame::run(rt, 0, 1.0 / 60);
  EXPECT_TRUE(rt.apply_state.arrivals.empty());
  const auto home = rt.scene.presented(id);
  ASSERT_TRUE(home);
  EXPECT_NEAR(home->rect.x, 60, 1e-3);
  EXPECT_NEAR(home->rect.y, 100, 1e-3);
}

// The box a node's laid-out text covers and where its layout's origin is drawn, for a layout of
// one line 100 pixels wide and 10 high at pixel scale 2 in a box at (0, 0), 200 by 100 points.
TEST(TextExtent, AlignsTextThatDoesNotWrapAndKeepsTheInkInsideTheBox) {
  struct Case {
    const char* name;
    TextAlign align = TextAlign::Start;
    bool wrap = false;
    bool lines = true;
    float box_height = 100;
    std::array<float, 4> insets{};
    float origin_x, ink_width, ink_height;
  };
  // A line is 1.25 times the 13-point font: 32.5 pixels, rounded up to 33.
  const Case cases[] = {
      {.name = "start", .origin_x = 0, .ink_width = 50, .ink_height = 16.5f},
      {.name = "centre",
       .align = TextAlign::Centre,
       .origin_x = 75,
       .ink_width = 50,
       .ink_height = 16.5f},
      {.name = "end",
       .align = TextAlign::End,
       .origin_x = 150,
       .ink_width = 50,
       .ink_height = 16.5f},
      {.name = "wrapped centre",
       .align = TextAlign::Centre,
       .wrap = true,
       .origin_x = 0,
       .ink_width = 50,
       .ink_height = 16.5f},
      {.name = "no lines", .lines = false, .origin_x = 0, .ink_width = 50, .ink_height = 16.5f},
      {.name = "short box",
       .box_height = 10,
       .insets = {0, 2, 0, 3},
       .origin_x = 0,
       .ink_width = 50,
       .ink_height = 5},
      {.name = "start, narrow",
       .insets = {12, 4, 170, 0},
       .origin_x = 12,
       .ink_width = 18,
       .ink_height = 16.5f},
      {.name = "end, narrow",
       .align = TextAlign::End,
       .insets = {12, 4, 170, 0},
       .origin_x = -20,
       .ink_width = 50,
       .ink_height = 16.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto layout = std::make_shared<text::TextLayout>();
    layout->width = 100;
    layout->height = 10;
    if (c.lines) layout->lines.push_back({.x = 0, .advance = 100});
    Node n;
    n.text = Rc<TextSpec>::make("text");
    n.text.make_mut().align = c.align;
    n.text.make_mut().wrap = c.wrap;
    n.text_layout = layout;
    n.content_inset = c.insets;
    const auto e = settle::text_extent(n, Box{0, 0, 200, c.box_height}, 2);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->glyph_origin, (std::array<float, 2>{c.origin_x, c.insets[1]}));
    EXPECT_EQ(e->origin, (std::array<float, 2>{c.origin_x, c.insets[1]}));
    EXPECT_EQ(e->size, (std::array<float, 2>{c.ink_width, c.ink_height}));
  }
  EXPECT_FALSE(settle::text_extent(Node{}, Box{0, 0, 200, 100}, 2)) << "no text";
}

}  // namespace
}  // namespace text_flight_paint_test
}  // namespace quon::runtime
