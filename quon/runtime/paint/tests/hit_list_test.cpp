// The paint build's input records: hit entries against a brute-force test of the laid-out
// rectangles, the records' admission, help entries and drop targets, and the help target rule.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "quon/element/focus.h"
#include "quon/element/handlers.h"
#include "quon/gpu/testing/golden.h"
#include "quon/render/testing/fixture.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/help.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/testing/actions.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace {

class InputRecords : public testing::TableTest {
 protected:
  // A node at (x, y, w, h) in window points; parents' origins are taken out for the scene.
  uint32_t node(std::optional<uint32_t> parent, Box r, float opacity = 1) {
    const uint32_t i = add("n" + std::to_string(rt.nodes.size()), parent);
    Node& n = rt.nodes[i];
    n.id += first_id;
    n.abs = r;
    quon::motion::InsertSpec spec;
    float px = 0, py = 0;
    if (parent) {
      spec.parent = rt.nodes[*parent].id;
      px = rt.nodes[*parent].abs.x0;
      py = rt.nodes[*parent].abs.y0;
    }
    spec.rect = {r.x0 - px, r.y0 - py, r.x1 - r.x0, r.y1 - r.y0};
    spec.opacity = opacity;
    rt.scene.insert_delayed(n.id, spec, false, 0);
    return i;
  }
  void focusable(uint32_t i) { rt.nodes[i].focus_spec.make_mut().focusable = true; }
  void tooltip(uint32_t i, std::string text) { cold(i).tooltip = std::move(text); }
  uint64_t first_id = 0;
  bool run() {
    rt.scene.present();
    PaintBuild b(rt);
    return b.run();
  }
};

TEST_F(InputRecords, TopmostHitMatchesBruteForceOverRandomTrees) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(0, 1);
  for (int tree = 0; tree < 40; ++tree) {
    // Each tree's nodes take fresh ids; the earlier trees' stay in the scene unused.
    rt.nodes.clear();
    first_id = 1000 * (tree + 1);
    const uint32_t root = node(std::nullopt, {0, 0, 800, 600});
    std::vector<float> opacity{1};
    std::vector<bool> takes{false};
    // Built depth first, so table order is paint order: a parent before its children, earlier
    // siblings before later ones.
    std::vector<uint32_t> open{root};
    const int count = 5 + int(u(rng) * 40);
    for (int k = 0; k < count; ++k) {
      while (open.size() > 1 && u(rng) < 0.3f)
        open.pop_back();
      const uint32_t parent = open.back();
      const float x = u(rng) * 700, y = u(rng) * 500;
      const float o = u(rng) < 0.1f ? 0.0005f : 1;
      const uint32_t i = node(parent, {x, y, x + 20 + u(rng) * 200, y + 20 + u(rng) * 200}, o);
      opacity.push_back(opacity[parent] * o);
      const bool t = u(rng) < 0.6f;
      if (t) focusable(i);
      if (u(rng) < 0.1f) rt.nodes[i].disabled = 1;
      takes.push_back(t && !rt.nodes[i].disabled);
      open.push_back(i);
    }
    run();
    for (int probe = 0; probe < 200; ++probe) {
      const float x = u(rng) * 800, y = u(rng) * 600;
      std::optional<uint32_t> want;
      // Painted boxes are snapped to whole device pixels (half a point here, a parent's snap
      // shifting its children by as much again): skip points that close to an edge.
      bool near_edge = false;
      for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
        const Box& r = rt.nodes[i].abs;
        for (float d : {x - r.x0, x - r.x1, y - r.y0, y - r.y1})
          near_edge = near_edge || std::fabs(d) < 0.5f;
        if (takes[i] && opacity[i] > 0.001f && x >= r.x0 && y >= r.y0 && x < r.x1 && y < r.y1)
          want = i;
      }
      if (near_edge) continue;
      EXPECT_EQ(input::pointer_target_at(rt, x, y), want)
          << "tree " << tree << " at (" << x << ", " << y << ")";
    }
  }
}

// The random trees above leave out points near edges; here the edges themselves. At scale 2
// an element at rest is painted with each edge rounded to the nearest device pixel, and it is
// hit where it is painted: left and top edges belong to it, right and bottom edges do not.
TEST_F(InputRecords, HitAtTheEdgesOfThePaintedRectangle) {
  node(std::nullopt, {0, 0, 800, 600});
  // 200.6, 80.4, 300.2 and 161.6 px are painted at 201, 80, 300 and 162 px.
  const uint32_t box = node(0, {100.3f, 40.2f, 150.1f, 80.8f});
  focusable(box);
  run();
  struct Case {
    const char* name;
    float x, y;
    bool hit;
  };
  const Case cases[] = {
      {"on the left edge", 100.5f, 60, true},
      {"just left of it, inside the laid-out box", 100.49f, 60, false},
      {"just inside the right edge", 149.99f, 60, true},
      {"on the right edge", 150, 60, false},
      {"right of it, inside the laid-out box", 150.05f, 60, false},
      {"on the top edge", 120, 40, true},
      {"just above it", 120, 39.99f, false},
      {"below the laid-out box, inside the painted one", 120, 80.9f, true},
      {"just inside the bottom edge", 120, 80.99f, true},
      {"on the bottom edge", 120, 81, false},
      {"on the top-left corner", 100.5f, 40, true},
      {"on the bottom-right corner", 150, 81, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(input::pointer_target_at(rt, c.x, c.y), c.hit ? std::optional(box) : std::nullopt)
        << c.name;
}

TEST_F(InputRecords, RootIsHitOutsideTheWindowAndLaterSiblingsHideEarlierOnes) {
  const uint32_t root = node(std::nullopt, {0, 0, 1000, 700});
  focusable(root);
  const uint32_t a = node(root, {10, 10, 110, 110});
  const uint32_t b = node(root, {60, 60, 160, 160});
  focusable(a);
  focusable(b);
  const uint32_t faint = node(root, {300, 300, 400, 400}, 0.001f);
  focusable(faint);
  run();
  struct Case {
    float x, y;
    std::optional<uint32_t> want;
  };
  const Case cases[] = {
      {20, 20, a},      {80, 80, b},
      {150, 150, b},    {350, 350, root},  // too faint to take the pointer
      {900, 650, root},                    // the root's rectangle is not cut to the window
  };
  for (const Case& c : cases)
    EXPECT_EQ(input::pointer_target_at(rt, c.x, c.y), c.want) << c.x << ", " << c.y;
}

TEST_F(InputRecords, HelpAndDropRecordsRememberTheHitsBeforeThem) {
  const uint32_t root = node(std::nullopt, {0, 0, 800, 600});
  focusable(root);
  const uint32_t card = node(root, {100, 100, 300, 300});
  focusable(card);
  tooltip(card, "Card");
  rt.nodes[card].handlers.make_mut().file_drop.make();
  const uint32_t child = node(card, {120, 120, 200, 200});
  focusable(child);
  const uint32_t other = node(root, {250, 250, 400, 400});
  focusable(other);
  const uint32_t hidden = node(root, {500, 100, 600, 200}, 0.0005f);
  tooltip(hidden, "Never");
  run();
  ASSERT_EQ(rt.paint_state.help.entries.size(), 1u);
  EXPECT_EQ(rt.paint_state.help.entries[0].node, card);
  EXPECT_EQ(rt.paint_state.help.entries[0].hits_before, 1u);
  ASSERT_EQ(rt.paint_state.drop_targets.size(), 1u);
  EXPECT_EQ(rt.paint_state.drop_targets[0].node, card);

  struct Case {
    const char* name;
    float x, y;
    bool help;
  };
  const Case cases[] = {
      {"on the card", 110, 110, true},
      {"on its child, painted above it", 150, 150, true},
      {"under an unrelated element painted above", 280, 280, false},
      {"outside", 50, 50, false},
      {"on an invisible element", 550, 150, false},
  };
  for (const Case& c : cases) {
    const auto t = help::target_at(rt, c.x, c.y);
    EXPECT_EQ(t.has_value(), c.help) << c.name;
    if (t) {
      EXPECT_EQ(t->node, card) << c.name;
    }
  }
}

// Only the topmost help entry at a point is asked: when its element cannot take help, the one
// below it does not answer instead; a covering hit whose node left the table hides nothing.
TEST_F(InputRecords, TheTopmostHelpEntryAloneDecidesAndAGoneCoverHidesNothing) {
  const uint32_t root = node(std::nullopt, {0, 0, 800, 600});
  focusable(root);
  const uint32_t card = node(root, {100, 100, 300, 300});
  focusable(card);
  tooltip(card, "Card");
  const uint32_t inner = node(card, {120, 120, 200, 200});
  focusable(inner);
  tooltip(inner, "Inner");
  // Two unrelated elements over the card's corner; the later one's node is the one that goes.
  focusable(node(root, {260, 260, 400, 400}));
  const uint32_t other = node(root, {250, 250, 400, 400});
  focusable(other);
  const uint32_t gone = uint32_t(rt.nodes.size()) + 5;
  struct Case {
    const char* name;
    std::function<void()> change;
    float x, y;
    std::optional<uint32_t> want;
  };
  const Case cases[] = {
      {"the inner element's own help", [] {}, 150, 150, inner},
      {"inner disabled", [&] { rt.nodes[inner].disabled = 1; }, 150, 150, std::nullopt},
      {"inner's entry names a node gone from the table",
       [&] { paint::own(rt).help.entries.back().node = gone; }, 150, 150, std::nullopt},
      {"covered by an unrelated element", [] {}, 280, 280, std::nullopt},
      {"covered by a hit whose node is gone", [&] { paint::own(rt).hits.back().node = gone; }, 280,
       280, card},
  };
  for (const Case& c : cases) {
    rt.nodes[inner].disabled = 0;
    run();
    ASSERT_EQ(rt.paint_state.help.entries.size(), 2u);
    ASSERT_EQ(rt.paint_state.hits.back().node, other);
    c.change();
    const auto t = help::target_at(rt, c.x, c.y);
    EXPECT_EQ(t ? std::optional(t->node) : std::nullopt, c.want) << c.name;
  }
}

TEST_F(InputRecords, HelpOnlyWhenCutOffNeedsTextWiderThanItsBox) {
  // A label 100 pt wide with 10 pt insets either side: 160 device pixels of room at scale 2.
  struct Case {
    const char* name;
    bool only_when_cut, fading_end, laid_out;
    float layout_width;  // device pixels
    bool help;
  };
  const Case cases[] = {
      {"plain help", false, false, false, 0, true},
      {"fits", true, true, true, 160.5f, false},
      {"cut by a hair", true, true, true, 160.6f, true},
      {"wide without a fading end", true, false, true, 400, false},
      {"no layout", true, true, false, 0, false},
  };
  for (const Case& c : cases) {
    rt.nodes.clear();
    paint::own(rt).help.entries.clear();
    first_id += 100;
    const uint32_t root = node(std::nullopt, {0, 0, 800, 600});
    const uint32_t label = node(root, {100, 100, 200, 120});
    tooltip(label, "The whole label");
    cold(label).a11y_flag = c.only_when_cut;
    rt.nodes[label].content_inset = {10, 0, 10, 0};
    TextSpec& t = rt.nodes[label].text.make_mut();
    t.content = "A label";
    t.truncate_fade = c.fading_end;
    if (c.laid_out) {
      auto layout = std::make_shared<text::TextLayout>();
      layout->width = c.layout_width;
      rt.nodes[label].text_layout = layout;
    }
    run();
    EXPECT_EQ(rt.paint_state.help.entries.size(), c.help ? 1u : 0u) << c.name;
  }
}

TEST_F(InputRecords, NativeHelpRegionsAreCutByWhatLiesAboveThem) {
  const uint32_t root = node(std::nullopt, {0, 0, 800, 600});
  const uint32_t card = node(root, {100, 100, 300, 300});
  tooltip(card, "Card");
  const uint32_t child = node(card, {120, 120, 200, 200});  // its own: does not cut
  focusable(child);
  const uint32_t other = node(root, {250, 250, 400, 400});  // unrelated, painted above
  focusable(other);
  const uint32_t below = node(root, {0, 0, 50, 50});  // painted after but elsewhere
  focusable(below);
  paint::own(rt).help.native = true;
  input::own(rt).pointer.inside = true;
  input::own(rt).pointer.x = input::own(rt).pointer.y = 150;
  rt.now = 100;
  run();
  std::vector<std::pair<Box, std::string>> want{{{100, 100, 300, 250}, "Card"},
                                                {{100, 250, 250, 300}, "Card"}};
  EXPECT_EQ(rt.paint_state.help.regions, want);
  EXPECT_FALSE(rt.paint_state.help.shown);  // no painted bubble in native mode
}

TEST_F(InputRecords, TurnedBoundsAreTheTurnedBoxCutToTheTurnsClip) {
  node(std::nullopt, {0, 0, 800, 600});
  node(0, {10, 20, 30, 60});
  paint::own(rt).inh_table.assign(2, Inh{});
  // A quarter turn in device pixels: (x, y) -> (200 - y, x), clipped at x = 140.
  turn::Turn t;
  t.m = {0, -1, 1, 0};
  t.t = {200, 0};
  t.clip = {0, 0, 140, 1000};
  paint::own(rt).turns = {t};
  paint::own(rt).inh_table[1].turn_index = 1;
  const Box r{10, 20, 30, 60};
  EXPECT_EQ(turned_bounds(rt, 1, r), (Box{40, 10, 70, 30}));
  EXPECT_EQ(turned_bounds(rt, 0, r), r);       // not turned
  paint::own(rt).inh_table[1].turn_index = 2;  // beyond the table: no turn
  EXPECT_EQ(turned_bounds(rt, 1, r), r);
}

TEST(Help, SubtractLeavesTheBandsAroundTheCut) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Box r, cut;
    std::vector<Box> want;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, {20, 20, 30, 30}, {{0, 0, 10, 10}}},
      {{0, 0, 10, 10}, {3, 3, 6, 6}, {{0, 0, 10, 3}, {0, 6, 10, 10}, {0, 3, 3, 6}, {6, 3, 10, 6}}},
      {{0, 0, 10, 10}, {-5, 5, 15, 15}, {{0, 0, 10, 5}}},
      {{0, 0, 10, 10}, {-1, -1, 11, 11}, {}},
      // Sharing only an edge, or only a corner, is no overlap.
      {{0, 0, 10, 10}, {10, 0, 20, 10}, {{0, 0, 10, 10}}},
      {{0, 0, 10, 10}, {0, -5, 10, 0}, {{0, 0, 10, 10}}},
      {{0, 0, 10, 10}, {10, 10, 20, 20}, {{0, 0, 10, 10}}},
      // Nested the other way: the cut lies inside r along one axis only.
      {{0, 0, 10, 10}, {-5, 2, 15, 4}, {{0, 0, 10, 2}, {0, 4, 10, 10}}},
      {{0, 0, 10, 10}, {4, -5, 6, 15}, {{0, 0, 4, 10}, {6, 0, 10, 10}}},
      // A NaN coordinate makes no overlap: r is kept whole.
      {{0, 0, 10, 10}, {kNaN, 3, 6, 6}, {{0, 0, 10, 10}}},
      {{0, 0, 10, 10}, {3, 3, 6, kNaN}, {{0, 0, 10, 10}}},
  };
  for (const Case& c : cases) {
    const auto got = help::subtract(c.r, c.cut);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i], c.want[i]) << i;
  }
}

TEST(Help, BubbleStaysInsideTheWindow) {
  struct Case {
    const char* name;
    Box anchor;
    float w, h, window_w, window_h;
    float x, y;
  };
  const Case cases[] = {
      {"below, centred", {100, 100, 200, 120}, 80, 24, 800, 600, 110, 126},
      {"above when only above fits", {100, 560, 200, 580}, 80, 24, 800, 600, 110, 530},
      {"clamped below when neither fits", {100, 10, 200, 590}, 80, 24, 800, 600, 110, 572},
      {"pushed in from the right edge", {760, 100, 800, 120}, 80, 24, 800, 600, 716, 126},
      {"a window narrower than the bubble", {0, 0, 50, 20}, 120, 24, 100, 600, 4, 26},
  };
  for (const Case& c : cases) {
    const auto [x, y] = help::place(c.anchor, c.w, c.h, c.window_w, c.window_h);
    EXPECT_FLOAT_EQ(x, c.x) << c.name;
    EXPECT_FLOAT_EQ(y, c.y) << c.name;
  }
}

class FrameEnd : public InputRecords {
 protected:
  void SetUp() override {
    root = node(std::nullopt, {0, 0, 400, 300});
    button = node(root, {20, 20, 140, 60});
    rt.nodes[button].key_path = "root/button";
    focusable(button);
    rt.nodes[button].hover_fill = {0, 0, 0, 0.1f};
    rt.nodes[button].focus_spec.make_mut().highlight = Color{0, 0, 1, 0.2f};
    // Focus asks for a laid-out size.
    rt.nodes[root].placed = {0, 0, 400, 300};
    rt.nodes[button].placed = {20, 20, 120, 40};
    input::own(rt).pointer.inside = true;
  }
  // The actions queued by one frame, as (kind, key, byte).
  using List = std::vector<std::tuple<input::ActionKind, std::string, uint8_t>>;
  List frame(float x, float y) {
    input::own(rt).actions.entries.clear();
    input::own(rt).pointer.x = x;
    input::own(rt).pointer.y = y;
    last = run();
    List out;
    for (const input::Queued& q : rt.input_state.actions.entries)
      out.emplace_back(q.kind(), testing::key_of(q.action), testing::flag_of(q.action));
    return out;
  }
  uint32_t root = 0, button = 0;
  bool last = false;
};

TEST_F(FrameEnd, HoverAndFocusByHoverAcrossFrames) {
  using enum input::ActionKind;
  // The button has a hover fill but no hover-change handler: no hover-change actions.
  EXPECT_EQ(frame(50, 40), (List{{Hover, "root/button", 0}, {FocusFollow, "root/button", 0}}));
  EXPECT_TRUE(last);  // painting queued actions: the frame runs again
  // The focus action ran: the button holds a focus given by hover. Nothing more to do.
  input::own(rt).focus = "root/button";
  input::own(rt).hover_focus = true;
  EXPECT_EQ(frame(60, 45), List{});
  // Off the button: the hover focus is given up.
  EXPECT_EQ(frame(300, 250), (List{{FocusFollow, "", 0}}));
}

TEST_F(FrameEnd, APressKeepsThePressedElementHoveredAfterThePointerLeavesIt) {
  rt.nodes[button].handlers.make_mut().on_hover_change =
      el::handler_set::FlagAction([](States, bool, Tx&) {});
  using enum input::ActionKind;
  EXPECT_EQ(frame(50, 40), (List{{HoverChange, "root/button", 1},
                                 {Hover, "root/button", 0},
                                 {FocusFollow, "root/button", 0}}));
  input::own(rt).pointer.press_key = "root/button";
  EXPECT_EQ(frame(300, 250), List{});
  EXPECT_EQ(rt.input_state.pointer.hovered, std::vector<std::string>{"root/button"});
  EXPECT_EQ(rt.input_state.pointer.hover_held, input::HoverDecision::Free);
  // The press ends: hover is recomputed and the button is left.
  input::own(rt).pointer.press_key.reset();
  input::own(rt).actions.entries.clear();
  input::refresh_hover(rt);
  ASSERT_EQ(rt.input_state.actions.size(), 1u);
  EXPECT_EQ(testing::key_of(rt.input_state.actions.entries[0].action), "root/button");
  EXPECT_EQ(testing::flag_of(rt.input_state.actions.entries[0].action), 0);
}

TEST_F(FrameEnd, TooltipAppearsAfterItsDelayInsideTheWindow) {
  // A button in the bottom-right corner: its bubble goes above it, pushed in from the edge.
  const uint32_t corner = node(root, {340, 270, 400, 300});
  rt.nodes[corner].key_path = "root/corner";
  focusable(corner);
  tooltip(corner, "Saves the document");
  rt.viewport = {400, 300};
  rt.now = 10;
  frame(380, 290);
  EXPECT_FALSE(rt.paint_state.help.shown);
  EXPECT_EQ(rt.turn_state.wake_times,
            std::vector<double>{10.5});  // the bubble's build is scheduled
  rt.now = 10.3;
  frame(381, 290);  // moving within the element does not restart the delay
  EXPECT_FALSE(rt.paint_state.help.shown);
  EXPECT_EQ(rt.turn_state.wake_times.size(), 1u);
  rt.now = 10.5;
  const size_t before = rt.paint_state.paint.size();
  frame(381, 290);
  (void)before;
  ASSERT_TRUE(rt.paint_state.help.shown);
  const ShownHelp& s = *rt.paint_state.help.shown;
  EXPECT_EQ(s.text, "Saves the document");
  EXPECT_GE(s.x, 4);
  EXPECT_GE(s.y, 4);
  EXPECT_LE(s.x + s.size[0], 400 - 4);
  EXPECT_LE(s.y + s.size[1], 270 - 6);  // above the anchor
  // The bubble is painted above everything else.
  const auto bubble = std::find_if(rt.paint_state.paint.rbegin(), rt.paint_state.paint.rend(),
                                   [](const Instance& in) { return in.kind() == kRoundedRect; });
  ASSERT_NE(bubble, rt.paint_state.paint.rend());
  EXPECT_EQ(bubble->rect[0], std::round(s.x * 2));
  EXPECT_EQ(bubble->clip, kNoClip);

  // Dismissed by input: hidden until the target changes; another target starts a new delay.
  paint::own(rt).help.dismissed = true;
  rt.now = 11;
  frame(381, 290);
  EXPECT_FALSE(rt.paint_state.help.shown);
  frame(50, 40);  // the button has no help: no target
  frame(381, 290);
  EXPECT_FALSE(rt.paint_state.help.shown);
  EXPECT_DOUBLE_EQ(rt.paint_state.help.since, 11);
}

// The bubble as it is seen: its box, border and text, on a light and a dark window, placed
// below an element at the top and above one at the bottom (the first case's element stays).
TEST_F(FrameEnd, TooltipBubblesDrawnThroughTheRenderer) {
  struct Case {
    const char* golden;
    Color window;
    Box anchor;
    float x, y;  // where the pointer rests
  };
  const Case cases[] = {
      {"tooltip_light_rendered", {0.95f, 0.95f, 0.96f, 1}, {10, 8, 90, 30}, 40, 20},
      {"tooltip_dark_rendered", {0.05f, 0.05f, 0.06f, 1}, {120, 88, 190, 112}, 150, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    paint::own(rt).help = HelpState{};
    frame::own(rt).wake_times.clear();
    rt.viewport = {200, 120};
    rt.nodes[root].fill = c.window;
    const uint32_t b = node(root, c.anchor);
    rt.nodes[b].key_path = "root/" + std::string(c.golden);
    rt.nodes[b].fill = {0.3f, 0.5f, 0.9f, 1};
    focusable(b);
    tooltip(b, "Copies the selection");
    rt.now = 1;
    frame(c.x, c.y);
    rt.now = 2;
    frame(c.x, c.y);
    ASSERT_TRUE(rt.paint_state.help.shown);
    // Drawn with the glyphs of the runtime's own text atlas.
    render::testing::RenderContext gpu;
    gpu::testing::expect_golden(
        gpu.render(rt.paint_state.paint, 400, 240, gpu::Color{}, &rt.text->atlas()),
        std::string(VORLANE_SOURCE_DIR) + "/quon/runtime/paint/tests/goldens", c.golden);
  }
}

}  // namespace
}  // namespace quon::runtime::paint
