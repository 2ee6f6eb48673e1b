// The text path of content painting with real Inter layouts: placement, elided ranges,
// decoration order, list numbering, caret geometry, and whole paint lists as text goldens.
#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "quon/media/image_atlas.h"
#include "quon/motion/ids.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/caret.h"
#include "quon/runtime/paint/elision.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/paint/tests/text_golden.h"
#include "quon/runtime/paint/text_paint.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/text/cursor.h"

namespace quon::runtime::paint {
namespace {

using elision::Range;

TEST(Elision, RangesThroughTheCut) {
  const elision::Cut cut{10, 20};  // the shown text moves by -7 after the cut
  struct Case {
    Range in;
    std::optional<Range> out;
  };
  const Case cases[] = {
      {{2, 10}, Range{2, 10}},   {{20, 25}, Range{13, 18}}, {{5, 25}, Range{5, 18}},
      {{10, 25}, Range{10, 18}}, {{5, 15}, Range{5, 13}},   {{12, 25}, Range{13, 18}},
      {{12, 18}, std::nullopt},  {{10, 20}, std::nullopt},  {{7, 7}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(elision::map_range(cut, c.in), c.out) << c.in.first << "-" << c.in.second;
  }
  EXPECT_EQ(elision::shown_length(cut, 30), 23u);
  EXPECT_EQ(elision::shown_length(cut, 15), 13u);
  EXPECT_EQ(elision::shown_length(cut, 8), 8u);
  EXPECT_EQ(elision::map_selection(cut, {12, 25}), (Range{10, 18}));
  EXPECT_EQ(elision::map_selection(cut, {12, 15}), (Range{10, 13}));
  EXPECT_EQ(elision::map_selection(cut, {3, 8}), (Range{3, 8}));
}

TEST(Elision, ListsKeepOrderAndDropWhatTheCutHides) {
  std::vector<text::TextHighlight> in(3);
  in[0].start = 0, in[0].end = 4, in[0].label = "first";
  in[1].start = 12, in[1].end = 18;
  in[2].start = 22, in[2].end = 24, in[2].label = "last";
  const auto out = elision::map_highlights({10, 20}, in);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].label, "first");
  EXPECT_EQ(out[1].label, "last");
  EXPECT_EQ(out[1].start, 15u);
  EXPECT_EQ(in[1].start, 12u);  // the input is left alone
}

TEST(TextPlacement, AlignmentInsetsAndSnap) {
  struct Case {
    const char* what;
    float origin_x;
    float far_x;
    TextAlign align;
    bool wrap;
    float layout_width;
    bool keep_phase;
    float want_x;
    float want_snap;
  };
  using enum TextAlign;
  const Case cases[] = {
      {"end aligned single line", 0, 200, End, false, 120, false, 80, 0},
      {"wrapping text starts at the left", 0, 200, End, true, 120, false, 0, 0},
      {"centre with an odd remainder", 10, 111, Centre, false, 50, false, 35.5f, 0},
      {"a stored value past end aligns at the end", 10, 111, TextAlign(7), false, 50, false, 61, 0},
      {"kept phase", 10.3f, 200, Start, false, 50, true, 10.3f, 0.3f},
      {"kept phase below 1/64", 10.01f, 200, Start, false, 50, true, 10.01f, 0},
      {"phase not kept", 10.3f, 200, Start, false, 50, false, 10.3f, 0},
  };
  for (const Case& c : cases) {
    ContentPaint p;
    p.origin = {c.origin_x, 5};
    p.far = {c.far_x, 40};
    p.keep_phase = c.keep_phase;
    text_paint::PlacementInputs in;
    in.align = c.align;
    in.wrap = c.wrap;
    in.layout_width = c.layout_width;
    const auto at = text_paint::place(p, in);
    EXPECT_FLOAT_EQ(at.at[0], c.want_x) << c.what;
    EXPECT_NEAR(at.snap[0], c.want_snap, 1e-5) << c.what;
  }
}

TEST(TextPlacement, AnOverflowingFieldNarrowsTheClip) {
  ContentPaint p;
  p.far = {200, 30};
  text_paint::PlacementInputs in;
  std::array<float, 4> clip = kNoClip;
  in.layout_width = 300;
  auto at = text_paint::place(p, in);
  text_paint::scroll_field(at, 40, in, clip);
  EXPECT_EQ(at.at[0], -40);
  EXPECT_EQ(clip, (std::array<float, 4>{0, -1'000'000, 200, 1'000'000}));
  clip = kNoClip;
  in.layout_width = 150;
  text_paint::scroll_field(at, 0, in, clip);
  EXPECT_EQ(clip, kNoClip);
}

TEST(CaretGeometry, SnapsTheBarUnlessZoomed) {
  struct Case {
    const char* what;
    float x0, zoom, scale, box_left;
    bool keep_phase;
    double g_left;
    float bar_x, width;
  };
  const Case cases[] = {
      {"scale 2", 0, 1, 2, 0, false, 100.3, 100, 3},
      {"scale 1", 0, 1, 1, 0, false, 10, 10, 2},
      {"zoomed", 0, 1.5f, 2, 0, false, 10, 15, 4.5f},
      {"kept phase", 0, 1, 2, 10.25f, true, 100.3, 100.25f, 3},
      {"phase below 1/64", 0, 1, 2, 10.01f, true, 100.3, 100, 3},
  };
  for (const Case& c : cases) {
    CaretFrame f;
    f.x0 = c.x0;
    f.zoom = c.zoom;
    f.scale = c.scale;
    f.box_left = c.box_left;
    f.keep_phase = c.keep_phase;
    const CaretPaint p = caret_from_geometry(f, {c.g_left, 0, c.g_left + 3, 20});
    EXPECT_FLOAT_EQ(p.bar[0], c.bar_x) << c.what;
    EXPECT_FLOAT_EQ(p.bar[2], c.width) << c.what;
  }
}

TEST(CaretGeometry, AnEmptyLineTakesTheFontsLineHeight) {
  CaretFrame f;
  f.scale = 2;
  f.font_size = 14;
  f.top = 10;
  const CaretPaint p = caret_from_geometry(f, {0, 0, 3, 0});
  EXPECT_FLOAT_EQ(p.bar[1], 13.5f);  // 35 px line, 10% above
  EXPECT_FLOAT_EQ(p.bar[3], 28);
  EXPECT_EQ(p.reported, (std::array<float, 4>{0, 5, 2, 17.5f}));
  EXPECT_FLOAT_EQ(aligned_left(0, 200, 1, 50.2f, TextAlign::Centre, false), 74.5f);
  EXPECT_FLOAT_EQ(aligned_left(0, 200, 1, 50.2f, TextAlign::End, true), 0);
}

// Nodes with real text parts, painted by the walk with only content painting filled in.
class TextPaint : public testing::TableTest {
 protected:
  uint32_t text_node(std::optional<uint32_t> parent, quon::motion::Rect r, std::string content) {
    const uint32_t i = add("t" + std::to_string(rt.nodes.size()), parent);
    Node& n = rt.nodes[i];
    n.abs = {r.x, r.y, r.x + r.w, r.y + r.h};
    TextSpec& t = n.text.make_mut();
    t.content = std::move(content);
    t.font.size = 15;
    t.color = {0.9f, 0.9f, 0.92f, 1};
    quon::motion::InsertSpec spec;
    if (parent) spec.parent = rt.nodes[*parent].id;
    spec.rect = r;
    rt.scene.insert_delayed(n.id, spec, false, 0);
    return i;
  }
  void lay_out(uint32_t i) {
    Node& n = rt.nodes[i];
    commit::text_layout::lay_out_text(*rt.text, n, n.abs.x1 - n.abs.x0, rt.scale);
  }
  void run() {
    rt.scene.present();
    PaintBuild b(rt);
    b.run();
    EXPECT_EQ(validate(rt.paint_state.paint), std::vector<std::string>{});
  }
  std::vector<Instance> of_kind(Kind k) const {
    std::vector<Instance> out;
    std::copy_if(rt.paint_state.paint.begin(), rt.paint_state.paint.end(), std::back_inserter(out),
                 [k](const Instance& in) { return in.kind() == k; });
    return out;
  }
};

TEST_F(TextPaint, ParagraphWithALinkASelectionAndACaret) {
  const std::string content = "Dictate anywhere: hold the key, speak, and read the guide.";
  const uint32_t i = text_node(std::nullopt, {20, 20, 260, 80}, content);
  Node& n = rt.nodes[i];
  TextSpec& t = n.text.make_mut();
  t.wrap = true;
  const uint32_t link_start = uint32_t(content.find("the guide"));
  t.links.push_back(
      {"https://example.invalid/guide", {}, {}, "link", link_start, link_start + 9, {}, {}, {}});
  text::Span blue;
  blue.start = link_start;
  blue.end = link_start + 9;
  blue.color = text::Color{0.2f, 0.45f, 1, 1};
  t.spans.push_back(blue);
  InputSpec& in = n.input.emplace();
  in.edit = edit::TextEdit(content);
  in.edit.focused = true;
  in.edit.anchor = 18;  // "hold the key"
  in.edit.caret = 30;
  in.selection_color = {0.2f, 0.45f, 1, 0.35f};
  lay_out(i);
  // The pointer rests on the link's first box, the text being the hovered element.
  const Box over = selection::links::link_boxes(rt, i, rt.nodes[i].abs).at(0).rect;
  input::PointerState& p = input::own(rt).pointer;
  p.inside = true;
  p.x = (over.x0 + over.x1) / 2;
  p.y = (over.y0 + over.y1) / 2;
  p.hover_key = rt.nodes[i].key_path;
  run();

  // One selection rectangle, one link underline, the glyphs, and the caret last.
  const auto rects = of_kind(kRoundedRect);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rt.paint_state.paint.back(), rects.back());
  EXPECT_EQ(rects.back().rect[2], 3);  // round(1.5 × 2)
  EXPECT_TRUE(rt.paint_state.input_rect);
  const auto glyphs = of_kind(kGlyph);
  EXPECT_EQ(rt.paint_state.painted_glyphs, glyphs.size());
  EXPECT_GT(glyphs.size(), 40u);
  // The link's glyphs take their span's colour, the others the text colour.
  EXPECT_EQ(
      std::count_if(glyphs.begin(), glyphs.end(), [](const Instance& g) { return g.fill[2] == 1; }),
      8);  // "the guide" without its space
  expect_golden("paragraph_link_selection_caret", print(rt.paint_state.paint));
}

TEST_F(TextPaint, HoveredTextMovesTowardItsHoverColour) {
  const uint32_t i = text_node(std::nullopt, {20, 20, 200, 30}, "Settings");
  Node& n = rt.nodes[i];
  n.text.make_mut().color = {1, 1, 1, 1};
  n.visual.make_mut().hover_content = Color{0, 0, 1, 0.5f};
  n.hover_flag = 1;
  lay_out(i);
  struct Case {
    float hover;
    std::array<float, 4> want;  // premultiplied
  };
  const Case cases[] = {
      {0, {1, 1, 1, 1}},
      {0.5f, {0.375f, 0.375f, 0.75f, 0.75f}},  // (0.5, 0.5, 1, 0.75) by 0.75
      {1, {0, 0, 0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    rt.scene.set_prop<float>(n.id, quon::motion::prop::HOVER,
                             *quon::motion::prop::category(quon::motion::prop::HOVER), c.hover);
    run();
    const auto glyphs = of_kind(kGlyph);
    ASSERT_FALSE(glyphs.empty());
    for (const Instance& g : glyphs)
      for (size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(g.fill[k], c.want[k], 1e-6) << c.hover << " lane " << k;
  }
}

TEST_F(TextPaint, RevealedWordsFadeInAndWaitingWordsAreNotDrawn) {
  const uint32_t i = text_node(std::nullopt, {20, 20, 300, 30}, "one two three");
  rt.nodes[i].text.make_mut().color = {1, 1, 1, 1};
  lay_out(i);
  rt.scene.present();
  const double now = rt.scene.store().node_time(rt.nodes[i].id);
  // "one" long shown, "two" 0.1 s into its 0.2 s fade, "three" not started.
  scroll::own(rt).reveals[rt.nodes[i].id] = {
      {{0, now - 1}, {4, now - 0.1}, {8, now + 0.5}}, 13, 0.2f};
  run();
  const auto glyphs = of_kind(kGlyph);
  ASSERT_EQ(glyphs.size(), 6u);
  EXPECT_EQ(rt.paint_state.painted_glyphs, 6u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(glyphs[k].fill[3], 1) << k;
    EXPECT_FLOAT_EQ(glyphs[k + 3].fill[3], 0.875f) << k;  // 1 - 0.5^3
    EXPECT_FLOAT_EQ(glyphs[k + 3].fill[0], 0.875f) << k;  // every lane
  }

  // Without a fade time a word shows at once when it starts.
  scroll::own(rt).reveals[rt.nodes[i].id].duration = 0;
  run();
  EXPECT_EQ(of_kind(kGlyph).size(), 6u);
  for (const Instance& g : of_kind(kGlyph))
    EXPECT_EQ(g.fill[3], 1);
}

TEST_F(TextPaint, BorderedDecorationsFadeInWithTheirWord) {
  const uint32_t i = text_node(std::nullopt, {20, 20, 300, 30}, "one two three");
  TextSpec& t = rt.nodes[i].text.make_mut();
  t.rings.push_back({0, 3, {0, 1, 0, 1}, 1, 4});  // "one", shown long ago
  t.rings.push_back({4, 7, {0, 1, 0, 1}, 1, 4});  // "two", half way into its fade
  text::Span under;
  under.start = 8, under.end = 13;  // "three", not started: an unbordered line keeps its alpha
  under.underline = text::Color{1, 1, 1, 1};
  t.spans.push_back(under);
  lay_out(i);
  rt.scene.present();
  const double now = rt.scene.store().node_time(rt.nodes[i].id);
  scroll::own(rt).reveals[rt.nodes[i].id] = {
      {{0, now - 1}, {4, now - 0.1}, {8, now + 0.5}}, 13, 0.2f};
  run();
  std::vector<float> ring_alphas, line_alphas;
  for (const Instance& in : of_kind(kRoundedRect))
    (in.border[3] > 0 ? ring_alphas : line_alphas)
        .push_back(in.border[3] > 0 ? in.border[3] : in.fill[3]);
  ASSERT_EQ(ring_alphas.size(), 2u);
  EXPECT_FLOAT_EQ(ring_alphas[0], 1);
  EXPECT_FLOAT_EQ(ring_alphas[1], 0.875f);
  ASSERT_EQ(line_alphas.size(), 1u);
  EXPECT_FLOAT_EQ(line_alphas[0], 1);
}

TEST_F(TextPaint, ElidedDecorationsLandOnTheShownText) {
  const std::string content = "A long status line that cannot fit in its row at all";
  const uint32_t i = text_node(std::nullopt, {10, 10, 120, 24}, content);
  TextSpec& t = rt.nodes[i].text.make_mut();
  t.truncate = true;
  text::TextHighlight hl;
  hl.start = 2;
  hl.end = uint32_t(content.size());  // reaches past the cut: ends after the ellipsis
  hl.fill = text::Color{1, 0.8f, 0, 0.4f};
  t.highlights.push_back(hl);
  text::Strike hidden;
  hidden.start = uint32_t(content.size()) - 6;  // inside the cut: nothing drawn
  hidden.end = uint32_t(content.size()) - 3;
  t.strikes.push_back(hidden);
  lay_out(i);
  const Node& n = rt.nodes[i];
  ASSERT_TRUE(n.elided);
  ASSERT_EQ(n.elided->second, content.size());  // the end is cut
  run();
  const auto rects = of_kind(kRoundedRect);
  ASSERT_EQ(rects.size(), 1u);
  const auto shown = elision::map_range(*n.elided, {hl.start, hl.end});
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->second, n.elided->first + 3);
  const auto boxes = text::cursor::range_boxes(*n.text_layout, shown->first, shown->second, true);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NEAR(rects[0].rect[0] + rects[0].rect[2], 20 + boxes[0].right, 0.01);
  EXPECT_LE(rects[0].rect[0] + rects[0].rect[2], 20 + n.text_layout->width + 0.01f);
}

TEST_F(TextPaint, RingsSortDecorationsIntoLayers) {
  const uint32_t i = text_node(std::nullopt, {10, 10, 300, 30}, "underline ring highlight");
  TextSpec& t = rt.nodes[i].text.make_mut();
  text::Span under;
  under.start = 0, under.end = 9;
  under.underline = text::Color{1, 1, 1, 1};
  t.spans.push_back(under);
  t.rings.push_back({10, 14, {0, 1, 0, 1}, 1, 4});
  text::TextHighlight hl;
  hl.start = 15, hl.end = 24;
  hl.fill = text::Color{1, 1, 0, 0.5f};
  t.highlights.push_back(hl);
  lay_out(i);
  run();
  std::vector<std::string> order;
  for (const Instance& in : of_kind(kRoundedRect)) {
    order.push_back(in.radii[0] == 0 ? "square" : in.border[3] > 0 ? "ring" : "plain");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"plain", "ring", "square"}));
}

TEST_F(TextPaint, NumberedListsCountPerLevel) {
  struct Case {
    const char* what;
    std::vector<edit::Block> blocks;
    std::vector<uint32_t> continuations;
    std::vector<uint32_t> numbers;  // 0 for a bullet
  };
  const Case cases[] = {
      {"nested", {{2, 0}, {2, 0}, {2, 1}, {2, 1}, {2, 0}}, {}, {1, 2, 1, 2, 3}},
      {"a bullet resets its level", {{2, 0}, {1, 0}, {2, 0}}, {}, {1, 0, 1}},
      {"a plain paragraph resets every count", {{2, 0}, {0, 0}, {2, 0}}, {}, {1, 1}},
      {"a continuation keeps the count", {{2, 0}, {0, 0}, {2, 0}}, {1}, {1, 2}},
      {"a continuing item gets no number", {{2, 0}, {2, 0}, {2, 0}}, {1}, {1, 2}},
  };
  for (const Case& c : cases) {
    std::string content;
    for (size_t k = 0; k < c.blocks.size(); ++k)
      content += (k ? "\nitem " : "item ") + std::to_string(k);
    const uint32_t i = text_node(std::nullopt, {0, 0, 400, 200}, content);
    TextSpec& t = rt.nodes[i].text.make_mut();
    t.wrap = true;
    t.blocks = c.blocks;
    t.block_values = c.continuations;
    lay_out(i);
    text_paint::TextFrame f;
    f.rt = &rt;
    f.node = i;
    f.spec = rt.nodes[i].text.get();
    f.layout = rt.nodes[i].text_layout.get();
    f.P = 2;
    f.colour = {1, 1, 1, 1};
    std::vector<text_paint::Marker> markers;
    text_paint::emit_blocks(f, &markers);
    std::vector<uint32_t> numbers;
    for (const auto& m : markers)
      numbers.push_back(m.number);
    EXPECT_EQ(numbers, c.numbers) << c.what;
    rt.nodes.clear();
  }
}

TEST_F(TextPaint, ABulletSitsBeforeTheListIndent) {
  const uint32_t i = text_node(std::nullopt, {0, 0, 400, 100}, "item");
  TextSpec& t = rt.nodes[i].text.make_mut();
  t.font.size = 16;
  t.blocks = {{1, 0}};
  lay_out(i);
  run();
  const auto rects = of_kind(kRoundedRect);
  ASSERT_EQ(rects.size(), 1u);
  // U = 23, marker x = 46, bullet 9 px from 46 − 14 − 9 = 23.
  EXPECT_EQ(rects[0].rect[0], 23);
  EXPECT_EQ(rects[0].rect[2], 9);
  EXPECT_EQ(rects[0].radii[0], 4.5f);
}

TEST_F(TextPaint, ThreeCodeParagraphsShareOneBackground) {
  const uint32_t i = text_node(std::nullopt, {0, 0, 400, 200}, "a\nb\nc\nplain\nd");
  TextSpec& t = rt.nodes[i].text.make_mut();
  t.wrap = true;
  t.blocks = {{4, 0}, {4, 0}, {4, 0}, {0, 0}, {4, 0}};
  lay_out(i);
  run();
  const auto rects = of_kind(kRoundedRect);
  ASSERT_EQ(rects.size(), 2u);
  const auto& lines = rt.nodes[i].text_layout->lines;
  EXPECT_FLOAT_EQ(rects[0].rect[1], lines[0].top - 4);
  EXPECT_FLOAT_EQ(rects[0].rect[1] + rects[0].rect[3], lines[2].bottom + 4);
}

TEST_F(TextPaint, ADepartingFlightHoldsBackThePlaceholderAndCaret) {
  const uint32_t i = text_node(std::nullopt, {0, 0, 200, 30}, "");
  Node& n = rt.nodes[i];
  InputSpec& in = n.input.emplace();
  in.placeholder = "Search";
  in.edit.focused = true;
  in.single_line = 1;
  lay_out(i);
  run();
  const size_t shown = rt.paint_state.paint.size();
  EXPECT_GT(of_kind(kGlyph).size(), 0u);
  // The caret, last inside the layer a single-line field's text scrolls sideways in.
  ASSERT_GE(rt.paint_state.paint.size(), 2u);
  EXPECT_EQ(rt.paint_state.paint.back().kind(), kLayerEnd);
  EXPECT_EQ(rt.paint_state.paint[rt.paint_state.paint.size() - 2].kind(), kRoundedRect);

  // The field parts wait while the old text still fades out: 0.15 s under reduced motion,
  // else until the flight's progress reaches 0.4 (a text of unchanged height).
  struct Case {
    bool reduced;
    double held, back;  // seconds after the flight starts
  };
  for (const Case& c : {Case{true, 0.149, 0.15}, Case{false, 0.02, 2.0}}) {
    host::own(rt).reduced_motion = c.reduced;
    const motion::FRect box{0, 0, 120, 20};
    settle::own(rt).text_flights.clear();
    settle::own(rt).text_flights.push_back(
        motion::TextFlight::make(n.key_path, "elsewhere", box, box, {}, rt.scale, rt.motion_time));
    const double start = rt.motion_time;
    rt.motion_time = start + c.held;
    run();
    EXPECT_TRUE(rt.paint_state.paint.empty()) << c.reduced;
    rt.motion_time = start + c.back;
    run();
    EXPECT_EQ(rt.paint_state.paint.size(), shown) << c.reduced;
  }
}

TEST_F(TextPaint, ALandingFlightDrawsTheTextInsteadOfTheNode) {
  const uint32_t i = text_node(std::nullopt, {0, 0, 200, 30}, "landed text");
  rt.nodes[i].text.make_mut().rings.push_back({0, 6, {0, 1, 0, 1}, 1, 4});
  lay_out(i);
  run();
  EXPECT_GT(of_kind(kGlyph).size(), 0u);
  const size_t rects = of_kind(kRoundedRect).size();
  motion::TextFlight landing;
  landing.lands = rt.nodes[i].key_path;
  settle::own(rt).text_flights.push_back(std::move(landing));
  run();
  EXPECT_TRUE(of_kind(kGlyph).empty());
  EXPECT_EQ(of_kind(kRoundedRect).size(), rects);  // its decorations stay
}

TEST_F(TextPaint, FieldsSharingALocalKeyKeepTheirOwnScroll) {
  // One field per list row, both keyed "query": the focused one scrolls to its caret and stays.
  const std::string long_text = "a search text far too long for its narrow field, caret at the end";
  uint32_t fields[2];
  for (int row = 0; row < 2; ++row) {
    const uint32_t i = text_node(std::nullopt, {10, 10 + 40.0f * row, 120, 24}, long_text);
    Node& n = rt.nodes[i];
    n.key = "query";
    n.key_path = "list/row" + std::to_string(row) + "/query";
    InputSpec& in = n.input.emplace();
    in.edit = edit::TextEdit(long_text);
    in.edit.focused = row == 0;
    in.single_line = 1;
    lay_out(i);
    fields[row] = i;
  }
  auto first_glyph_x = [&] {
    for (const Instance& in : rt.paint_state.paint) {
      if (in.kind() == kGlyph && in.rect[1] < 40 * 2) return in.rect[0];
    }
    return 0.0f;
  };
  run();
  const float x = first_glyph_x();
  EXPECT_TRUE(rt.paint_state.line_scrolls.contains(rt.nodes[fields[0]].key_path));
  EXPECT_GT(paint::own(rt).line_scrolls[rt.nodes[fields[0]].key_path], 0);
  EXPECT_FALSE(rt.paint_state.line_scrolls.contains(rt.nodes[fields[1]].key_path));
  // The caret steps back within what is shown: the field keeps its scroll rather than starting
  // again from zero, as it would if the other row's field cleared it.
  rt.nodes[fields[0]].input->edit.caret = long_text.size() - 5;
  run();
  EXPECT_EQ(first_glyph_x(), x);
  EXPECT_LT(x, 20);  // scrolled left of the field's edge
}

// Premultiplied, as records carry colours (the runtime blends in linear light here).
std::array<float, 4> premul(const Color& c, float alpha) {
  return {c.r * alpha, c.g * alpha, c.b * alpha, alpha};
}

TEST_F(TextPaint, PillChipsTakeThePillColoursElseAWashOfTheTint) {
  struct Case {
    const char* what;
    std::optional<PillStyle> style;
    std::optional<Color> tint;
    std::array<float, 4> chip;
  };
  const Case cases[] = {
      {"neither: the text colour", std::nullopt, std::nullopt, premul({1, 1, 1, 1}, 0.2f)},
      {"the tint's colour, never its alpha", std::nullopt, Color{1, 0.5f, 0, 0.9f},
       premul({1, 0.5f, 0, 1}, 0.2f)},
      {"pill colours win", PillStyle{{0, 0, 1, 0.5f}, std::nullopt}, Color{1, 0.5f, 0, 1},
       premul({0, 0, 1, 1}, 0.5f)},
  };
  for (const Case& c : cases) {
    const uint32_t i = text_node(std::nullopt, {20, 20, 300, 30}, "ask Ana today");
    TextSpec& t = rt.nodes[i].text.make_mut();
    t.color = {1, 1, 1, 1};
    t.pills.push_back({"ana", nullptr, std::nullopt, 4, 7});
    t.pill_style = c.style;
    t.pill_tint = c.tint;
    lay_out(i);
    run();
    const auto chips = of_kind(kRoundedRect);
    ASSERT_EQ(chips.size(), 1u) << c.what;
    for (size_t k = 0; k < 4; ++k)
      EXPECT_NEAR(chips[0].fill[k], c.chip[k], 1e-6) << c.what << " lane " << k;
    rt.nodes.clear();
  }
}

TEST_F(TextPaint, ListMarkersTakeTheMarkerColourAtItsOwnAlpha) {
  struct Case {
    const char* what;
    std::optional<Color> marker;
    std::array<float, 4> level0, level1;
  };
  const Case cases[] = {
      {"softened text colour", std::nullopt, premul({1, 1, 1, 1}, 0.68f),
       premul({1, 1, 1, 1}, 0.65f * 0.68f)},
      {"marker colour", Color{0, 1, 0, 0.5f}, premul({0, 1, 0, 1}, 0.5f),
       premul({0, 1, 0, 1}, 0.65f * 0.5f)},
  };
  for (const Case& c : cases) {
    const uint32_t i = text_node(std::nullopt, {0, 0, 400, 100}, "first\nsecond");
    TextSpec& t = rt.nodes[i].text.make_mut();
    t.color = {1, 1, 1, 1};
    t.wrap = true;
    t.blocks = {{1, 0}, {1, 1}};
    t.marker_color = c.marker;
    lay_out(i);
    run();
    const auto bullets = of_kind(kRoundedRect);
    ASSERT_EQ(bullets.size(), 2u) << c.what;
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(bullets[0].fill[k], c.level0[k], 1e-6) << c.what << " lane " << k;
      EXPECT_NEAR(bullets[1].fill[k], c.level1[k], 1e-6) << c.what << " lane " << k;
    }
    // Numbers take the same colour as glyphs.
    t.blocks = {{2, 0}, {2, 0}};
    run();
    const auto numbers = of_kind(kGlyph);
    ASSERT_FALSE(numbers.empty());
    for (size_t k = 0; k < 4; ++k)
      EXPECT_NEAR(numbers.front().fill[k], c.level0[k], 1e-6) << c.what << " lane " << k;
    rt.nodes.clear();
  }
}

TEST_F(TextPaint, TextFromARunStartsAtItsOffsetAndIsNotRevealed) {
  const std::string content = "H\u00e9llo world";  // "é" takes bytes 1 and 2
  const uint32_t i = text_node(std::nullopt, {20, 20, 300, 30}, content);
  Node& n = rt.nodes[i];
  lay_out(i);
  const auto run_layout =
      rt.text->run_layout(text::TextRun{content, {0, 7}, {}}, n.text->font, rt.scale);
  commit::NodeCold::unshare(n.cold).run_layout = run_layout;
  rt.scene.present();
  const double now = rt.scene.store().node_time(n.id);
  scroll::own(rt).reveals[n.id] = {
      {{0, now - 1}, {7, now + 1}}, 12, 0.2f};  // "world" not yet revealed

  run();
  const auto whole = of_kind(kGlyph);
  EXPECT_EQ(whole.size(), 5u);  // "Héllo": without an offset the run is not used

  n.text.make_mut().run_offset = 7;
  run();
  const auto tail = of_kind(kGlyph);
  ASSERT_EQ(tail.size(), 5u);  // "world", all of it: the reveal waits for the text to settle
  // The run's "w" lands where the text starts.
  EXPECT_NEAR(tail[0].rect[0], whole[0].rect[0], 2.0f);

  n.text.make_mut().run_offset = 2;  // inside "é", no glyph starts there: drawn from the layout
  run();
  EXPECT_EQ(of_kind(kGlyph).size(), 10u);
}

// Places every image at texels derived from its identity, and refuses identity 0.
struct KeyedAtlas : media::ImageAtlas {
  std::optional<media::Placement> place_inline(const media::ImageEntry& e, float w,
                                               float h) override {
    asked.push_back({w, h});
    if (e.id == 0) return std::nullopt;
    return media::Placement{{uint32_t(e.id), 4, e.width, e.height}, 1, true};
  }
  void end_frame() override {}
  std::vector<std::array<float, 2>> asked;
};

TEST_F(TextPaint, InlineImagesAreDrawnWhereTheAtlasPlacesThem) {
  const uint32_t i = text_node(std::nullopt, {20, 20, 300, 30}, "a \uFFFC b \uFFFC");
  Node& n = rt.nodes[i];
  const auto px = std::make_shared<const std::vector<uint8_t>>(8 * 8 * 4, 255);
  const uint64_t shown = rt.text->add_inline_image({300, 8, 8, px});
  const uint64_t refused = rt.text->add_inline_image({0, 8, 8, px});
  const text::InlineBox boxes[] = {{2, 12, shown}, {8, 12, refused}};
  text::LayoutRequest r;
  r.text = n.text->content;
  r.font = &n.text->font;
  r.scale = rt.scale;
  r.boxes = boxes;
  n.text_layout = rt.text->layout_cached(r);
  n.text.make_mut().color = {1, 1, 1, 0.5f};

  struct Case {
    const char* what;
    bool atlas;
    size_t images;
  };
  for (const Case& c : {Case{"no atlas", false, 0}, Case{"atlas", true, 1}}) {
    auto atlas = std::make_shared<KeyedAtlas>();
    if (c.atlas) settle::own(rt).image_atlas = atlas;
    run();
    const auto images = of_kind(kImage);
    ASSERT_EQ(images.size(), c.images) << c.what;
    EXPECT_EQ(of_kind(kGlyph).size(), 2u) << c.what;  // "a" and "b" either way
    if (!c.images) continue;
    // 12 pt wide at scale 2, square corners, only the colour's alpha, the atlas's texels.
    const Instance& im = images[0];
    EXPECT_EQ(im.rect[2], 24);
    EXPECT_EQ(im.radii, (std::array<float, 4>{}));
    EXPECT_EQ(im.fill, (std::array<float, 4>{0, 0, 0, 0.5f}));
    EXPECT_EQ(im.uv, (std::array<float, 4>{300, 4, 8, 8}));
    EXPECT_EQ(im.params, (std::array<float, 4>{1, float(kImage), 1, 1}));
    ASSERT_EQ(atlas->asked.size(), 2u);  // both asked for, at their drawn size
    EXPECT_EQ(atlas->asked[0][0], 24);
  }
}

TEST_F(TextPaint, AnIconTurnsByItsTrackElseByItsOwnTurnAndBySpinLoops) {
  static constexpr text::Icon kDot{"dot", R"(<circle cx="12" cy="12" r="6" fill="currentColor"/>)"};
  const uint32_t i = placed(std::nullopt, {20, 20, 24, 24});
  rt.nodes[i].visual.make_mut().icon = IconRef{&kDot, {1, 1, 1, 1}, 0.5f};
  run();
  auto icons = of_kind(kGlyph);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_FLOAT_EQ(icons[0].params[0], 0.5f);
  rt.scene.set_prop<float>(rt.nodes[i].id, quon::motion::prop::ICON_TURN,
                           *quon::motion::prop::category(quon::motion::prop::ICON_TURN), 1.25f);
  run();
  icons = of_kind(kGlyph);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_FLOAT_EQ(icons[0].params[0], 1.25f);
  // A spin loop a quarter of the way round adds a quarter turn; a pulse turns nothing.
  const quon::motion::NodeId id = rt.nodes[i].id;
  const double t = rt.scene.store().node_time(id);
  quon::motion::LoopSpec spin{.period = 4};
  settle::own(rt).loops.emplace(id, quon::motion::LoopTrack::make(spin, t - 1));
  run();
  icons = of_kind(kGlyph);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_NEAR(icons[0].params[0], 1.25f + std::numbers::pi_v<float> / 2, 1e-5f);
  settle::own(rt).loops.erase(id);
  quon::motion::LoopSpec pulse{.period = 4, .shape = quon::motion::loop_shape::Pulse{1, 1}};
  settle::own(rt).loops.emplace(id, quon::motion::LoopTrack::make(pulse, t - 1));
  run();
  icons = of_kind(kGlyph);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_FLOAT_EQ(icons[0].params[0], 1.25f);
}

}  // namespace
}  // namespace quon::runtime::paint
