// Primary presses against the focus parts of what they land on: a toolbar keeps the text
// selection and the keyboard focus, a keep-focus element only the focus, anything else clears
// the selection and takes the focus away; a text in a selection scope that is not selectable
// itself takes no part; an open playground learns the pane under each press.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "quon/element/text_builders.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/pointer.h"
#include "quon/runtime/playground/pane.h"
#include "quon/runtime/playground/slot.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/selection/keyboard.h"
#include "quon/runtime/selection/selection_state.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/press_page.h"

namespace quon::runtime {
namespace pointer_press_test {
namespace {

struct Page {
  int presses = 0;
};

El button(const char* key) {
  return el::row().key(key).w(60).h(20).on_press([](Page& p, Tx&) { ++p.presses; });
}

El page(const Page&, Cx&) {
  return testing::press_page(button);
}

using namespace testing::press_rows;

class Presses : public ::testing::Test {
 protected:
  Presses() : rt(testing::shared_text(), Page{}, page, false, 300, 200, 2) { frame::run(rt, 0, 0); }

  // A click: the press, its release and the frame that runs the queued actions.
  void click(float x, float y) {
    input::pointer_pressed(rt, x, y);
    input::release_at(rt, x, y);
    frame::run(rt, 0.01, 0.01);
  }
  void double_click(float x, float y) {
    input::pointer_pressed(rt, x, y);
    input::release_at(rt, x, y);
    click(x, y);
  }
  std::string selected() { return selection::selected_text(rt).value_or(""); }

  Runtime<Page> rt;
};

TEST_F(Presses, AToolbarKeepsTheSelectionAndAKeepFocusRowOnlyTheFocus) {
  struct Case {
    const char* where;
    float y;
    std::string selection_after;  // of a word selected before the press
    bool focus_kept;              // of the field focused before the press
  };
  const Case cases[] = {
      {"the toolbar's button", kToolY, "alpha", true},
      {"the keep-focus row's button", kKeepY, "", true},
      {"a plain button", kOtherY, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    double_click(5, kTextY);
    ASSERT_EQ(selected(), "alpha");
    const int before = rt.state.presses;
    click(5, c.y);
    EXPECT_EQ(selected(), c.selection_after);
    EXPECT_EQ(rt.state.presses, before + 1) << "the button's press handler runs either way";

    click(5, kFieldY);
    ASSERT_EQ(rt.input_state.focus, std::optional<std::string>("root/f"));
    click(5, c.y);
    EXPECT_EQ(rt.input_state.focus.has_value(), c.focus_kept);
    input::own(rt).focus.reset();
  }
}

TEST_F(Presses, ATextInAScopeIsSelectableOnlyWithItsOwnFlag) {
  double_click(5, kPlainY);
  EXPECT_FALSE(rt.selection_stage.state.anchor_path) << "the press clears instead";
  // A drag from the selectable text past the plain one keeps to the selectable text.
  input::pointer_pressed(rt, 1, kTextY);
  input::pointer_motion(rt, true, 150, kPlainY + 5);
  input::release_at(rt, 150, kPlainY + 5);
  EXPECT_EQ(selected(), "alpha beta");
  EXPECT_EQ(selection::select_all(rt), true);
  EXPECT_EQ(selected(), "alpha beta");
}

class Panes final : public playground::Slot {
 public:
  bool wants_frames() const override { return false; }
  bool steps_due(double) const override { return false; }
  std::pair<float, float> column_widths(float) const override { return {100, 80}; }
};

TEST_F(Presses, AnOpenPlaygroundLearnsThePaneUnderEachPress) {
  auto slot = std::make_unique<Panes>();
  Panes* panes = slot.get();
  rt.playground = std::move(slot);
  // The story list reaches one point past its width, the side column starts at 300 - 80.
  struct Case {
    float x;
    uint8_t pane;
  };
  const Case cases[] = {{0, playground::kStoryList}, {100.5f, playground::kStoryList},
                        {101, playground::kStage},   {219.5f, playground::kStage},
                        {220, playground::kSide},    {299, playground::kSide}};
  panes->keys.open = true;
  for (const Case& c : cases) {
    panes->keys.zone = c.pane == playground::kStage ? playground::kSide : playground::kStage;
    frame::own(rt).dirty = false;
    input::pointer_pressed(rt, c.x, 190);
    input::release_at(rt, c.x, 190);
    EXPECT_EQ(panes->keys.zone, c.pane) << c.x;
    EXPECT_TRUE(rt.turn_state.dirty) << "a change of pane asks for a frame";
  }
  // The focused key goes with the report; a press in the same pane asks for nothing.
  input::own(rt).focus = "root/f";
  frame::own(rt).dirty = false;
  input::pointer_pressed(rt, 299, 190);
  EXPECT_EQ(rt.playground_focus.focus_key, std::optional<std::string>("root/f"));
  EXPECT_FALSE(rt.turn_state.dirty);
  // Closed, the playground hears of no press.
  panes->keys.open = false;
  input::pointer_pressed(rt, 0, 190);
  EXPECT_EQ(panes->keys.zone, playground::kSide);
}

}  // namespace
}  // namespace pointer_press_test
}  // namespace quon::runtime
