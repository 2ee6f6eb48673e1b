// Links in laid-out text: the origin rule, ranges through elision, boxes and the half-open hit
// test, the states read from the pointer and focus, the paint each state takes, glyph colours,
// and link decorations merged into the text's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "quon/element/text_builders.h"
#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/selection/keyboard.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/text_link.h"
#include "quon/text/cursor.h"

namespace quon::runtime {
namespace links_test {
namespace {

using selection::links::LinkStates;

using testing::text_link;

class Links : public testing::TableTest {
 protected:
  // A 15-point text at `r` (window points) with the links, laid out at the record's scale 2.
  uint32_t text(quon::motion::Rect r, std::string content, std::vector<text::Link> ls,
                bool wrap = false, TextAlign align = TextAlign::Start) {
    const uint32_t i = add("root/t" + std::to_string(rt.nodes.size()));
    Node& n = rt.nodes[i];
    n.abs = {r.x, r.y, r.x + r.w, r.y + r.h};
    TextSpec& t = n.text.make_mut();
    t.content = std::move(content);
    t.font.size = 15;
    t.color = {0.9f, 0.9f, 0.92f, 1};
    t.wrap = wrap;
    t.align = align;
    t.links = std::move(ls);
    commit::text_layout::lay_out_text(*rt.text, n, r.w, rt.scale);
    return i;
  }
  void hover(uint32_t node, float x, float y) {
    input::PointerState& p = input::own(rt).pointer;
    p.inside = true;
    p.x = x;
    p.y = y;
    p.hover_key = rt.nodes[node].key_path;
  }
  static std::array<float, 2> centre(const Box& b) {
    return {(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2};
  }
};

TEST(LinkRanges, ElisionMapsRangesAndTheDrawnLength) {
  Node n;
  n.elided = std::pair<uint32_t, uint32_t>{5, 12};  // drawn: bytes 5..8 are the ellipsis
  const struct {
    uint32_t a, b, x, y;
    const char* what;
  } cases[] = {
      {0, 3, 0, 3, "before the cut"},
      {2, 5, 2, 5, "ending at the cut"},
      {2, 8, 2, 5, "ending inside stops before the ellipsis"},
      {6, 10, 8, 8, "inside the cut is empty after the ellipsis"},
      {5, 14, 8, 10, "starting at the cut starts after the ellipsis"},
      {3, 14, 3, 10, "spanning covers the ellipsis"},
      {7, 15, 8, 11, "starting inside starts after the ellipsis"},
      {13, 15, 9, 11, "after the cut moves back"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(selection::links::drawn(n, c.a, c.b), (std::pair<uint32_t, uint32_t>{c.x, c.y}))
        << c.what;
  TextSpec t;
  for (const auto& [length, drawn] : {std::pair{4u, 4u}, {9u, 8u}, {12u, 8u}, {20u, 16u}}) {
    t.content.assign(length, 'x');
    EXPECT_EQ(selection::links::layout_len(n, t), drawn) << length;
  }
  n.elided.reset();
  EXPECT_EQ(selection::links::drawn(n, 6, 10), (std::pair<uint32_t, uint32_t>{6, 10}));
}

// A field 200 points wide with paddings of 10 and a layout 101.2 device pixels wide at 2
// pixels per point: the width rounds up to 102 pixels, 51 points, before it is placed.
TEST(LinkOrigin, AlignmentOfTextThatDoesNotWrap) {
  Node n;
  n.content_inset = {10, 4, 10, 0};
  text::TextLayout layout;
  layout.width = 101.2f;
  const Box rect{0, 20, 200, 60};
  const struct {
    TextAlign align;
    bool wrap;
    float scale;
    float x;
  } cases[] = {
      {TextAlign::Start, false, 1, 10},
      {TextAlign::Centre, false, 1, 10 + (190 - 10 - 51) / 2.0f},
      {TextAlign::End, false, 1, 190 - 51},
      {TextAlign::Centre, true, 1, 10},  // a wrapping text is aligned by its layout
      {TextAlign::End, true, 1, 10},
      // Drawn at twice the size: paddings double and the width is 203 pixels, 101.5 points.
      {TextAlign::End, false, 2, 200 - 20 - 101.5f},
  };
  for (const auto& c : cases) {
    TextSpec t;
    t.align = c.align;
    t.wrap = c.wrap;
    const auto o = selection::links::origin(n, t, layout, rect, 2, c.scale);
    EXPECT_FLOAT_EQ(o[0], c.x) << int(c.align) << " wrap " << c.wrap << " scale " << c.scale;
    EXPECT_FLOAT_EQ(o[1], 20 + 4 * c.scale);
  }
}

TEST_F(Links, BoxesFollowTheLayoutAndTheHitTestIsHalfOpen) {
  const uint32_t i =
      text({10, 20, 300, 30}, "one two six", {text_link("a", 0, 3), text_link("b", 4, 7)});
  const std::vector<selection::links::LinkBox> boxes =
      selection::links::link_boxes(rt, i, rt.nodes[i].abs);
  ASSERT_EQ(boxes.size(), 2u);
  // The layout's own boxes in device pixels, halved into points from the node's corner.
  const auto own = text::cursor::range_boxes(*rt.nodes[i].text_layout, 4, 7, false);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(boxes[1].link, 1u);
  EXPECT_FLOAT_EQ(boxes[1].rect.x0, 10 + float(own[0].left) / 2);
  EXPECT_FLOAT_EQ(boxes[1].rect.y1, 20 + float(own[0].bottom) / 2);
  const Box b = boxes[0].rect;
  const struct {
    float x, y;
    std::optional<uint32_t> link;
  } cases[] = {
      {b.x0, b.y0, 0},                          // the left and top edges are inside
      {b.x1 - 0.01f, b.y1 - 0.01f, 0},          //
      {b.x0, b.y1, std::nullopt},               // the bottom edge is outside
      {b.x0 - 0.01f, b.y0, std::nullopt},       //
      {centre(boxes[1].rect)[0], b.y0 + 1, 1},  //
      {centre(boxes[1].rect)[0], b.y0 - 1, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(selection::links::link_at(rt, i, c.x, c.y), c.link) << c.x << "," << c.y;
  // The right edge is outside the first link's box: there the space between the links starts.
  EXPECT_NE(selection::links::link_at(rt, i, b.x1, b.y0), std::optional<uint32_t>(0));
}

TEST_F(Links, AWrappedLinkHasABoxPerLineAndTheLowerNumberWinsAnOverlap) {
  const std::string content = "Dictate anywhere with one key and read the guide";
  const uint32_t i =
      text({0, 0, 120, 80}, content,
           {text_link("all", 0, uint32_t(content.size())), text_link("inner", 8, 16)}, true);
  const std::vector<selection::links::LinkBox> boxes =
      selection::links::link_boxes(rt, i, rt.nodes[i].abs);
  const auto first = std::count_if(boxes.begin(), boxes.end(),
                                   [](const selection::links::LinkBox& b) { return b.link == 0; });
  EXPECT_GE(first, 2);
  // Every line piece of the first link finds it; the second link's box lies inside the first's.
  for (const selection::links::LinkBox& b : boxes) {
    const auto [x, y] = centre(b.rect);
    EXPECT_EQ(selection::links::link_at(rt, i, x, y), 0u);
  }
}

TEST_F(Links, ACentredTextThatDoesNotWrapMovesItsBoxesByHalfTheFreeWidth) {
  const uint32_t start = text({0, 0, 300, 30}, "one", {text_link("a", 0, 3)});
  const uint32_t centred =
      text({0, 0, 300, 30}, "one", {text_link("a", 0, 3)}, false, TextAlign::Centre);
  const uint32_t wrapping =
      text({0, 0, 300, 30}, "one", {text_link("a", 0, 3)}, true, TextAlign::Centre);
  const float w = std::ceil(rt.nodes[centred].text_layout->width) / 2;
  const auto box = [&](uint32_t i) {
    return selection::links::link_boxes(rt, i, rt.nodes[i].abs).at(0).rect;
  };
  EXPECT_FLOAT_EQ(box(centred).x0 - box(start).x0, (300 - w) / 2);
  // The wrapping layout centres its line itself: the origin rule does not move it again.
  EXPECT_NEAR(box(wrapping).x0 - box(start).x0, (300 - w) / 2, 0.5f);
}

TEST_F(Links, PressShowsOnlyWhileOverThePressedLinkAndFocusNeedsTheRing) {
  const uint32_t i =
      text({0, 0, 300, 30}, "one two six", {text_link("a", 0, 3), text_link("b", 4, 7)});
  const auto boxes = selection::links::link_boxes(rt, i, rt.nodes[i].abs);
  const auto on_a = centre(boxes[0].rect), on_b = centre(boxes[1].rect);
  input::PointerState& p = input::own(rt).pointer;
  p.press_key = rt.nodes[i].key_path;
  p.pressed_link = input::PressedLink{rt.nodes[i].key_path, 0};
  hover(i, on_a[0], on_a[1]);
  EXPECT_EQ(selection::links::link_states(rt, i), (LinkStates{0, 0, std::nullopt}));
  hover(i, on_b[0], on_b[1]);  // dragged onto the other link
  EXPECT_EQ(selection::links::link_states(rt, i), (LinkStates{1, std::nullopt, std::nullopt}));
  hover(i, on_a[0], on_a[1]);  // and back
  EXPECT_EQ(selection::links::link_states(rt, i).press, 0u);
  p.hover_key = "root/elsewhere";
  EXPECT_EQ(selection::links::link_states(rt, i), LinkStates{});
  p.press_key.reset();
  p.pressed_link.reset();

  input::InputState& in = input::own(rt);
  in.focus = rt.nodes[i].key_path;
  in.focused_link = 1;
  EXPECT_EQ(selection::links::link_states(rt, i), LinkStates{});  // moved by the pointer: no ring
  in.focus_visible = true;
  EXPECT_EQ(selection::links::link_states(rt, i), (LinkStates{std::nullopt, std::nullopt, 1}));
}

TEST_F(Links, EachStateTakesItsPaintWithTheUnderlineFallback) {
  const text::Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1}, span{0.2f, 0.4f, 1, 1};
  text::LinkPaint hover_paint, press_paint, focus_paint;
  hover_paint.text_color = red;
  press_paint.background = green;
  focus_paint.border = blue;
  text::Link full = text_link("a", 0, 3);
  full.hover_paint = hover_paint;
  full.press_paint = press_paint;
  full.focus_paint = focus_paint;
  text::Link hover_only = text_link("b", 4, 7);
  hover_only.hover_paint = hover_paint;
  const text::Link bare = text_link("c", 8, 11);
  const uint32_t i = text({0, 0, 300, 30}, "one two six", {full, hover_only, bare});
  TextSpec& t = rt.nodes[i].text.make_mut();
  text::Span coloured;
  coloured.start = 6;  // starts after link b's start, so b falls back to the text colour
  coloured.end = 10;
  coloured.color = span;
  t.spans.push_back(coloured);
  const text::Color plain{0.9f, 0.9f, 0.92f, 1};

  auto paint_of = [&](const LinkStates& s, uint32_t link) -> std::optional<text::LinkPaint> {
    const selection::links::LinkFx fx = selection::links::LinkFx::collect(rt, i, s);
    for (const selection::links::LinkEffect& e : fx.entries)
      if (e.start == t.links[link].start) return e.paint;
    return std::nullopt;
  };
  auto underline = [](text::Color c) {
    text::LinkPaint p;
    p.underline = c;
    return p;
  };
  const struct {
    const char* what;
    LinkStates states;
    uint32_t link;
    std::optional<text::LinkPaint> paint;
  } cases[] = {
      {"press wins over hover", {0, 0, 0}, 0, press_paint},
      {"hover wins over focus", {0, std::nullopt, 0}, 0, hover_paint},
      {"focus takes its own paint", {std::nullopt, std::nullopt, 0}, 0, focus_paint},
      {"a press without a press paint shows the hover paint", {1, 1, std::nullopt}, 1, hover_paint},
      {"focus without a focus paint shows the hover paint",
       {std::nullopt, std::nullopt, 1},
       1,
       hover_paint},
      {"an empty paint underlines in the span colour at the start",
       {2, std::nullopt, std::nullopt},
       2,
       underline(span)},
      {"idle links get no entry", {2, std::nullopt, std::nullopt}, 0, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(paint_of(c.states, c.link), c.paint) << c.what;
  t.spans.clear();
  EXPECT_EQ(paint_of({2, std::nullopt, std::nullopt}, 2), underline(plain));
}

TEST_F(Links, APaddedSpanSetsTheBoxPaddingAndTheFirstColouredEntryColoursTheGlyph) {
  const uint32_t i =
      text({0, 0, 300, 30}, "one two six", {text_link("a", 0, 7), text_link("b", 4, 11)});
  TextSpec& t = rt.nodes[i].text.make_mut();
  t.links[1].hover_paint.text_color = text::Color{1, 0, 0, 1};
  t.links[0].focus_paint = text::LinkPaint{};
  t.links[0].focus_paint->underline = text::Color{0, 0, 1, 1};
  text::Span code;
  code.start = 4;
  code.end = 7;
  code.background = text::Color{0.1f, 0.1f, 0.1f, 1};
  code.background_pad = 3;
  t.spans.push_back(code);
  const selection::links::LinkFx fx =
      selection::links::LinkFx::collect(rt, i, {1, std::nullopt, 0});
  ASSERT_EQ(fx.entries.size(), 2u);
  EXPECT_FLOAT_EQ(fx.entries[0].pad, 3);
  EXPECT_FLOAT_EQ(fx.entries[1].pad, 3);
  // Byte 5 is in both; only the second sets a text colour.
  EXPECT_EQ(fx.glyph_color(5), (Color{1, 0, 0, 1}));
  EXPECT_EQ(fx.glyph_color(2), std::nullopt);
  EXPECT_EQ(fx.glyph_color(11), std::nullopt);
  t.spans.clear();
  EXPECT_FLOAT_EQ(selection::links::LinkFx::collect(rt, i, {1, std::nullopt, 0}).entries[0].pad, 2);
}

// The decorations of a hovered link against what the text drew itself, at 2 layout units per
// point with the origin (3, 5).
TEST_F(Links, DecorationsMergeOntoTheTextsOwnAndAddTheRest) {
  const uint32_t i = text({0, 0, 300, 30}, "one two", {text_link("a", 0, 3), text_link("b", 4, 7)});
  const text::TextLayout& layout = *rt.nodes[i].text_layout;
  const float s = 2, ox = 3, oy = 5;
  const auto box = text::cursor::range_boxes(layout, 0, 3, false).at(0);
  const auto last = text::cursor::range_boxes(layout, 4, 7, false).at(0);
  const text::LayoutLine& line = layout.lines[box.line];
  // The underline rule: the baseline plus two points, whole pixels at both ends, and a box that
  // ends at the line's last glyph covers it whole.
  const float y = std::round(oy + line.baseline + 2 * s);
  const float left = std::round(std::round(float(box.left)) + ox);
  const float right = std::round(std::round(float(box.right)) + ox);
  const float last_right = std::round(std::ceil(float(last.right) - 0.001f) + ox);
  const text::Color red{1, 0, 0, 1}, span{0.2f, 0.4f, 1, 1};

  selection::links::LinkFx fx;
  selection::links::LinkEffect e;
  e.start = 0, e.end = 3;
  e.paint.underline = red;
  fx.entries.push_back(e);
  auto line_deco = [&](float x, float w, float at) {
    text::PaintedDeco d;
    d.x = x, d.y = at, d.width = w, d.height = 2;
    d.fill = span;
    return d;
  };
  const struct {
    const char* what;
    float dx, dw, dy;
    bool merged;
  } cases[] = {
      {"the span's own underline takes the colour", 0, 0, 0, true},
      {"within 1.5 on every side", 1.5f, -1.5f, -1.5f, true},
      {"shifted by 2 it is another line", 2, 0, 0, false},
      {"lower by 2 too", 0, 0, 2, false},
  };
  for (const auto& c : cases) {
    std::vector<text::PaintedDeco> decos{line_deco(left + c.dx, right - left + c.dw, y + c.dy)};
    fx.decos(layout, 7, ox, oy, decos, s);
    ASSERT_EQ(decos.size(), c.merged ? 1u : 2u) << c.what;
    EXPECT_EQ(decos[0].fill, c.merged ? red : span) << c.what;
    if (!c.merged) {
      EXPECT_FLOAT_EQ(decos[1].x, left);
      EXPECT_FLOAT_EQ(decos[1].y, y);
      EXPECT_FLOAT_EQ(decos[1].width, right - left);
      EXPECT_FLOAT_EQ(decos[1].height, 2);
      EXPECT_EQ(decos[1].radius, 0);
    }
  }
  fx.entries[0].start = 4, fx.entries[0].end = 7;
  std::vector<text::PaintedDeco> decos;
  fx.decos(layout, 7, ox, oy, decos, s);
  ASSERT_EQ(decos.size(), 1u);
  EXPECT_FLOAT_EQ(decos[0].x + decos[0].width, last_right);
}

TEST_F(Links, BoxesRecolourAMatchingBackgroundOrAreAddedRounded) {
  const uint32_t i = text({0, 0, 300, 30}, "one two", {text_link("a", 0, 3)});
  const text::TextLayout& layout = *rt.nodes[i].text_layout;
  const float s = 2;
  const auto box = text::cursor::range_boxes(layout, 0, 3, false).at(0);
  const float left = float(box.left) - s * 2, width = float(box.right - box.left) + 4 * s;
  const text::Color green{0, 1, 0, 1}, blue{0, 0, 1, 1}, grey{0.5f, 0.5f, 0.5f, 1};
  selection::links::LinkFx fx;
  selection::links::LinkEffect e;
  e.start = 0, e.end = 3;
  e.paint.background = green;
  e.paint.border = blue;
  e.paint.border_width = 1.5f;
  fx.entries.push_back(e);

  text::PaintedDeco own;
  own.x = left + 1, own.width = width - 1;
  own.y = float(box.top), own.height = float(box.bottom - box.top);
  own.fill = grey;
  own.radius = 6;
  std::vector<text::PaintedDeco> decos{own};
  fx.decos(layout, 7, 0, 0, decos, s);
  ASSERT_EQ(decos.size(), 1u);
  EXPECT_EQ(decos[0].fill, green);
  EXPECT_EQ(decos[0].has_border, 1u);
  EXPECT_EQ(decos[0].border_color, blue);
  EXPECT_FLOAT_EQ(decos[0].border_width, 3);

  decos = {own};
  decos[0].width = width - 3;  // narrower than the link's box by more than 1.5
  fx.decos(layout, 7, 0, 0, decos, s);
  ASSERT_EQ(decos.size(), 2u);
  EXPECT_EQ(decos[0].fill, grey);
  EXPECT_FLOAT_EQ(decos[1].x, left);
  EXPECT_FLOAT_EQ(decos[1].width, width);
  EXPECT_FLOAT_EQ(decos[1].radius, 4 * s);
  EXPECT_EQ(decos[1].reveal, 2u);
  // The ring rule: with rings, a bordered box and boxes at both ends recolour every box there.
  fx.entries[0].has_rings = true;
  text::PaintedDeco ring = own;
  ring.has_border = 1;
  ring.x = left + 5, ring.width = 4;
  text::PaintedDeco at_left = own, at_right = own;
  at_left.x = left, at_left.width = 5;
  at_right.x = left + width - 5, at_right.width = 5;
  decos = {ring, at_left, at_right};
  fx.decos(layout, 7, 0, 0, decos, s);
  ASSERT_EQ(decos.size(), 3u);
  for (const text::PaintedDeco& d : decos)
    EXPECT_EQ(d.fill, green);
}

TEST_F(Links, KeyboardActivationNeedsAFocusedLinkOfThatText) {
  const uint32_t i =
      text({0, 0, 300, 30}, "one two six", {text_link("a", 0, 3), text_link("b", 4, 7)});
  frame::own(rt).interaction_log = true;
  Tx fx;
  input::InputState& in = input::own(rt);
  in.focus = rt.nodes[i].key_path;
  EXPECT_FALSE(selection::activate_focused_link(rt, i, fx));
  in.focused_link = 5;  // past the text's links
  EXPECT_FALSE(selection::activate_focused_link(rt, i, fx));
  EXPECT_TRUE(rt.log.empty());
  // A focused link without a handler still counts as activated: the press handler stays out.
  in.focused_link = 1;
  EXPECT_TRUE(selection::activate_focused_link(rt, i, fx));
  EXPECT_TRUE(rt.log.empty());
}

// A committed and painted list of linked texts beside a plain one: the state stamp moves with
// the hovered link and the visibly focused one, through the table's own indexes.
struct LinkRows {};

El link_rows(const LinkRows&, Cx&) {
  El col = el::col().key("root");
  for (int i = 0; i < 40; ++i) {
    El t = el::text("see the guide").key("row" + std::to_string(i)).size(200, 20);
    TextSpec& s = t.text_mut();
    s.font.size = 15;
    s.links.push_back(text_link("app://" + std::to_string(i), 8, 13));
    col = std::move(col).child(std::move(t));
  }
  return std::move(col).child(el::text("plain").key("plain").size(200, 20));
}

TEST(LinkStateStamp, MovesWithTheHoveredAndTheVisiblyFocusedLinkOnly) {
  Runtime<LinkRows> rt(LinkRows{}, link_rows, true, 300, 900, 2);
  frame::run(rt, 0, 0);
  auto node = [&](std::string_view path) {
    for (uint32_t i = 0; i < rt.nodes.size(); ++i)
      if (rt.nodes[i].key_path == path) return i;
    ADD_FAILURE() << "no " << path;
    return 0u;
  };
  input::InputState& in = input::own(rt);
  auto set_hover = [&](std::optional<std::string> path, bool on_link) {
    in.pointer.inside = path.has_value();
    in.pointer.hover_key = path;
    if (!path) return;
    const uint32_t i = node(*path);
    const Box b =
        on_link ? selection::links::link_boxes(rt, i, rt.nodes[i].abs).at(0).rect : rt.nodes[i].abs;
    in.pointer.x = on_link ? (b.x0 + b.x1) / 2 : b.x0 + 1;
    in.pointer.y = (b.y0 + b.y1) / 2;
  };
  auto set_focus = [&](std::optional<std::string> path, bool visible) {
    in.focus = path;
    in.focused_link = path ? std::optional<size_t>(0) : std::nullopt;
    in.focus_visible = visible;
  };
  const uint64_t idle = selection::links::states_stamp(rt);
  struct Case {
    const char* name;
    std::optional<std::string> hover;
    bool on_link;
    std::optional<std::string> focus;
    bool visible;
    bool moves;
  };
  const Case cases[] = {
      {"the pointer on a row's link", "root/row7", true, {}, false, true},
      {"the pointer on another row's link", "root/row8", true, {}, false, true},
      {"the pointer on a linked row beside its link", "root/row7", false, {}, false, false},
      {"the pointer on the plain text", "root/plain", false, {}, false, false},
      {"the pointer outside the window", {}, false, {}, false, false},
      {"a row's link focused with the ring", {}, false, "root/row3", true, true},
      {"the same focus without the ring", {}, false, "root/row3", false, false},
      {"hover and focus on one row", "root/row3", true, "root/row3", true, true},
      {"a hover key no longer in the table", "root/gone", false, {}, false, false},
  };
  std::vector<uint64_t> moved;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.hover && *c.hover == "root/gone") {
      in.pointer.inside = true;
      in.pointer.hover_key = c.hover;
    } else {
      set_hover(c.hover, c.on_link);
    }
    set_focus(c.focus, c.visible);
    const uint64_t stamp = selection::links::states_stamp(rt);
    EXPECT_EQ(stamp != idle, c.moves);
    if (c.moves) moved.push_back(stamp);
  }
  // Each state that moves the stamp moves it somewhere of its own.
  std::sort(moved.begin(), moved.end());
  EXPECT_EQ(std::adjacent_find(moved.begin(), moved.end()), moved.end());
}

}  // namespace
}  // namespace links_test
}  // namespace quon::runtime
