// Presses and the cursor through the simulated window: a toolbar's button keeps the selected
// word and the focused field, a keep-focus row keeps only the field, a plain button neither; a
// drag through a scope skips its texts that are not selectable themselves; while rows slide
// under a still pointer the cursor stays the one of the row hover holds.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/eventually.h"
#include "os/appkit/pasteboard.h"
#include "os/appkit/sim.h"
#include "os/cg/key_codes.h"
#include "os/window/sim.h"
#include "quon/edit/text_edit.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/selection/cursor.h"
#include "quon/runtime/selection/keyboard.h"
#include "quon/runtime/selection/selection_state.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/press_page.h"
#include "quon/window/testing/sim_window.h"

namespace quon::window {
namespace pointer_press_test {
namespace {

using namespace std::chrono_literals;
namespace sim = os::window::sim;
namespace ev = os::window::event;
namespace vk = os::cg::key;
using WKey = os::window::Key;
namespace kinds = quon::element::cursor;

struct Page {
  std::vector<std::string> pressed;
  float top = 0;  // the height of the spacer above the sliding rows
};

El button(const char* key) {
  std::string k = key;
  return el::row().key(key).w(60).h(20).on_press([k](Page& p, Tx&) { p.pressed.push_back(k); });
}

El tools_page(const Page&, runtime::Cx&) {
  return runtime::testing::press_page(button);
}

using namespace runtime::testing::press_rows;

class Presses : public testing::SimWindow {
 protected:
  void double_click(ms at, float x, float y) {
    click(at, x, y);
    click(at + 100ms, x, y);
  }
};

TEST_F(Presses, AToolbarKeepsTheSelectionAndTheFocusAKeepFocusRowOnlyTheFocus) {
  runtime::Runtime<Page> core(runtime::testing::shared_text(), Page{}, tools_page, false, 300, 200,
                              2);
  struct Seen {
    std::string selection;
    std::optional<std::string> focus;
  };
  std::vector<Seen> seen;
  const auto look = [&](ms when) {
    at(when, [&] {
      seen.push_back(
          {runtime::selection::selected_text(core).value_or(""), core.input_state.focus});
    });
  };
  double_click(100ms, 5, kTextY);
  click(400ms, 5, kToolY);
  look(480ms);
  command_c(500ms);  // what the toolbar kept is copied
  click(600ms, 5, kKeepY);
  look(680ms);
  click(800ms, 5, kFieldY);
  click(900ms, 5, kToolY);
  look(980ms);
  click(1000ms, 5, kKeepY);
  look(1080ms);
  click(1100ms, 5, kOtherY);
  look(1180ms);
  run(core, 1300ms, {300, 200});
  ASSERT_EQ(seen.size(), 5u);
  const std::optional<std::string> field = "root/f";
  EXPECT_EQ(seen[0].selection, "alpha") << "the toolbar keeps the selection";
  EXPECT_EQ(seen[1].selection, "") << "a keep-focus row does not";
  EXPECT_EQ(seen[2].focus, field) << "the toolbar keeps the focus";
  EXPECT_EQ(seen[3].focus, field) << "so does a keep-focus row";
  EXPECT_EQ(seen[4].focus, std::nullopt) << "a plain button takes it away";
  EXPECT_EQ(pasted("alpha"), "alpha");
  EXPECT_EQ(core.state.pressed,
            (std::vector<std::string>{"bold", "clear", "bold", "clear", "other"}));
}

TEST_F(Presses, ADragThroughAScopeSkipsItsTextsThatAreNotSelectable) {
  runtime::Runtime<Page> core(runtime::testing::shared_text(), Page{}, tools_page, false, 300, 200,
                              2);
  std::optional<std::string> anchor_after_plain;
  double_click(100ms, 5, kPlainY);
  at(350ms, [&] { anchor_after_plain = core.selection_stage.state.anchor_path; });
  move(400ms, 1, kTextY);
  button(410ms, true);
  move(450ms, 100, kPlainY);
  move(500ms, 190, kPlainY + 5);
  button(550ms, false);
  command_c(700ms);
  run(core, 800ms, {300, 200});
  EXPECT_EQ(anchor_after_plain, std::nullopt) << "presses on the plain text select nothing";
  EXPECT_EQ(pasted("alpha beta"), "alpha beta");
}

// Two rows of 100 x 40 points below a spacer whose height springs; a press on b pushes both
// rows down by 40 points, so that a slides in under a pointer that stays still.
El sliding_page(const Page& s, runtime::Cx&) {
  const auto row = [](const char* key, kinds::Kind cursor) {
    std::string k = key;
    return el::row().key(key).size(100, 40).cursor(cursor).on_press([k](Page& p, Tx&) {
      p.pressed.push_back(k);
      p.top = 40;
    });
  };
  return el::col()
      .key("root")
      .size(300, 200)
      .child(el::row().key("spacer").size(300, s.top).spring(0.5f, 0))
      .child(el::col()
                 .key("list")
                 .size(300, 160)
                 .spring(0.5f, 0)
                 .child(row("a", kinds::Kind::Crosshair))
                 .child(row("b", kinds::Kind::Grab)));
}

TEST_F(Presses, WhileRowsSlideUnderAStillPointerTheCursorStaysWithTheHeldRow) {
  runtime::Runtime<Page> core(runtime::testing::shared_text(), Page{}, sliding_page, false, 300,
                              200, 2);
  struct Seen {
    kinds::Kind cursor;
    bool held;
    std::optional<std::string> owner;
  };
  std::vector<Seen> seen;
  const auto look = [&](ms when) {
    at(when, [&] {
      const runtime::input::PointerState& p = core.input_state.pointer;
      seen.push_back({runtime::selection::pointer_cursor(core).kind,
                      p.hover_held == runtime::input::HoverDecision::Held, p.hover_key});
    });
  };
  move(100ms, 50, 45);  // the top of b
  look(150ms);
  click(200ms, 50, 45);
  look(300ms);   // a has slid in under the pointer, still moving
  look(1500ms);  // everything at rest
  run(core, 1600ms, {300, 200});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].cursor, kinds::Kind::Grab);
  EXPECT_TRUE(seen[1].held) << "the rows still move";
  EXPECT_EQ(seen[1].owner, std::optional<std::string>("root/list/b"));
  EXPECT_EQ(seen[1].cursor, kinds::Kind::Grab) << "the row hover holds";
  EXPECT_FALSE(seen[2].held);
  EXPECT_EQ(seen[2].cursor, kinds::Kind::Crosshair) << "the row now under the pointer";
  EXPECT_EQ(core.state.pressed, std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace pointer_press_test
}  // namespace quon::window
