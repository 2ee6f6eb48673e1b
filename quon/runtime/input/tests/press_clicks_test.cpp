// Click counting on elements and in text inputs, where a press lands in a concealed field, and
// the units double and triple presses select around pills.
#include <gtest/gtest.h>

#include "quon/runtime/input/press_clicks.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/text/cursor.h"
#include "quon/text/text_system.h"

namespace quon::runtime::input {
namespace {

TEST(PressClicks, CountsPressesOnOneKeyWithinTheIntervalAndSlop) {
  struct Press {
    const char* key;
    double time;
    float x, y;
    uint32_t count;
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
  } cases[] = {
      {"quick presses count on, uncapped, until the interval passes",
       {{"a", 0.0, 10, 10, 1},
        {"a", 0.4, 10, 10, 2},
        {"a", 0.8, 10, 10, 3},
        {"a", 1.2, 10, 10, 4},
        {"a", 1.8, 10, 10, 1}}},
      {"exactly the interval still counts", {{"a", 0.0, 0, 0, 1}, {"a", 0.5, 0, 0, 2}}},
      {"4.0 points away counts", {{"a", 0, 10, 10, 1}, {"a", 0.1, 14, 6, 2}}},
      {"4.01 points away restarts", {{"a", 0, 10, 10, 1}, {"a", 0.1, 14.01f, 10, 1}}},
      {"another key restarts", {{"a", 0, 10, 10, 1}, {"b", 0, 10, 10, 1}, {"b", 0.1, 10, 10, 2}}},
      {"a NaN restarts", {{"a", 0, 10, 10, 1}, {"a", 0.1, std::nanf(""), 10, 1}}},
  };
  for (const Case& c : cases) {
    PressClicks clicks;
    for (const Press& p : c.presses)
      EXPECT_EQ(clicks.press(p.key, p.time, p.x, p.y, 0.5), p.count) << c.name << " at " << p.time;
  }
  PressClicks clicks;
  clicks.press("a", 0, 0, 0, 0.5);
  clicks.clear();
  EXPECT_EQ(clicks.press("a", 0.1, 0, 0, 0.5), 1u);
}

TEST(InputClick, CountsUpToThreeAndAShiftPressCountsOne) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, uint8_t>> presses;  // (shift held, count), 0.1 s apart
  } cases[] = {
      {"four quick presses", {{false, 1}, {false, 2}, {false, 3}, {false, 3}}},
      // The Shift-press is then the last click, which the next quick press counts on from.
      {"a Shift-press forgets the last click", {{false, 1}, {false, 2}, {true, 1}, {false, 2}}},
  };
  for (const Case& c : cases) {
    InputClick clicks;
    double t = 0;
    for (const auto& [shift, count] : c.presses) {
      EXPECT_EQ(clicks.press("field", t, 5, 5, 0.5, shift, ClickStep::Place), count) << c.name;
      t += 0.1;
    }
    EXPECT_EQ(clicks.steps.size(), c.presses.size());
    EXPECT_EQ(clicks.steps.back().unit, c.presses.back().second);
  }
}

TEST(InputClick, ClearingAndFocusChangesDropDragSteps) {
  InputClick clicks;
  clicks.press("a", 0, 0, 0, 0.5, false, ClickStep::Place);
  clicks.steps.push_back({"a", ClickStep::Drag, 1});
  EXPECT_TRUE(clicks.end_press());
  EXPECT_FALSE(clicks.end_press());
  clicks.drag_key = "a";
  clicks.on_focus_change("a");  // the same input keeps its last click and drag
  EXPECT_TRUE(clicks.last);
  EXPECT_EQ(clicks.steps.back().step, ClickStep::Drag);
  clicks.on_focus_change("b");
  EXPECT_FALSE(clicks.last);
  EXPECT_FALSE(clicks.drag_key);
  EXPECT_EQ(clicks.steps.back().step, ClickStep::Nothing);
  EXPECT_EQ(clicks.steps.front().step, ClickStep::Place);
}

// A field laid out by the text system with the fixed test fonts, clicked a fraction of the way
// into a glyph: a quarter in, the nearest caret is the glyph's start; three quarters, its end.
class FieldHit : public ::testing::Test {
 protected:
  FieldHit() : system(testing::shared_text()) {}
  std::pair<size_t, size_t> click_glyph(const edit::TextEdit& e, uint32_t start, uint32_t end,
                                        double fraction) {
    const std::string shown = e.display().first;
    layout = system->layout_live(shown, text::Font{}, 1);
    const auto x = [&](uint32_t at) {
      return text::cursor::cursor_geometry({at, false}, *layout, 1).left;
    };
    const float px = float(x(start) + (x(end) - x(start)) * fraction);
    return input_click::hit(e, *layout, true, px, 5, 1);
  }
  std::unique_ptr<text::TextSystem> system;
  text::SharedLayout layout;
};

TEST_F(FieldHit, ConcealedFieldsMapBulletsToCharacters) {
  edit::TextEdit e("a\u00f1b\u20acz");  // characters at bytes 0, 1, 3, 4 and 7; 8 bytes
  e.secure = true;
  e.line_mode = edit::LineMode::SingleLine;
  using P = std::pair<size_t, size_t>;
  // One 3-byte bullet per character: the third bullet spans display offsets 6 to 9.
  EXPECT_EQ(click_glyph(e, 6, 9, 0.25), (P{3, 3}));
  EXPECT_EQ(click_glyph(e, 6, 9, 0.75), (P{4, 4}));
  EXPECT_EQ(click_glyph(e, 0, 3, 0.25), (P{0, 0}));
  // A length-hiding row of bullets puts the caret at the end wherever it is clicked.
  e.line_mode = edit::LineMode::MultiLine;
  EXPECT_EQ(click_glyph(e, 3, 6, 0.25), (P{8, 8}));
  EXPECT_EQ(click_glyph(e, 30, 33, 0.75), (P{8, 8}));
  // Shown text: the caret is the display offset; on the first glyph's leading half the hit is
  // the caret, so that a word press there takes the first word.
  e.revealed = true;
  EXPECT_EQ(click_glyph(e, 1, 3, 0.75), (P{3, 3}));
  EXPECT_EQ(click_glyph(e, 0, 1, 0.25), (P{0, 0}));
}

TEST(InputClickUnits, PillsActAsOneCharacterAndWholeFieldsWinWhereUnitsHide) {
  // "hi @ann there\nnext": the pill covers "@ann", bytes 3 to 7.
  edit::TextEdit e("hi @ann there\nnext");
  e.marks.push_back({{edit::model::kPill, "ann"}, 3, 7});
  using G = Granularity;
  struct Case {
    const char* name;
    size_t caret, hit;
    G unit;
    std::pair<size_t, size_t> want;
  } cases[] = {
      {"caret near the pill's start", 4, 4, G::Characters, {3, 3}},
      {"caret in the pill's middle goes to its end", 5, 5, G::Characters, {7, 7}},
      {"caret at the pill's edge stays", 3, 3, G::Characters, {3, 3}},
      {"double press on the pill", 5, 5, G::Words, {3, 7}},
      {"double press on a word", 9, 9, G::Words, {8, 13}},
      {"triple press on the pill's line", 5, 5, G::Lines, {0, 13}},
      {"triple press on the next line", 15, 15, G::Lines, {14, 18}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(input_click::unit_at(e, c.caret, c.hit, c.unit), c.want) << c.name;

  edit::TextEdit single("one two");
  single.line_mode = edit::LineMode::SingleLine;
  EXPECT_EQ(input_click::unit_at(single, 1, 1, G::Lines), (std::pair<size_t, size_t>{0, 7}));
  EXPECT_EQ(input_click::unit_at(single, 1, 1, G::Words), (std::pair<size_t, size_t>{0, 3}));
  single.secure = true;
  EXPECT_EQ(input_click::unit_at(single, 1, 1, G::Words), (std::pair<size_t, size_t>{0, 7}));
}

}  // namespace
}  // namespace quon::runtime::input
