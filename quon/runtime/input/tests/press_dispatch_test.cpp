// The dispatch of presses, drags and focus moves through frame turns on a stepped clock, the
// drag repeat through real presses, the key-state word, and the held-key and key-release
// rules of the key entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "quon/element/events.h"
#include "quon/element/handlers.h"
#include "quon/element/text_builders.h"
#include "quon/motion/ids.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/event_log.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/key_word.h"
#include "quon/runtime/input/pointer.h"
#include "quon/runtime/input/tests/pointer_rig.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace press_dispatch_test {

struct Board {
  std::vector<std::string> log;
  bool show_button = true;
  bool repeat_drags = false;
  std::vector<float> values;  // the carried value each drag step saw
};

using pointer_rig::handler;

El board_view(const Board& b, Cx&) {
  El col = el::col().key("root").size(400, 300);
  if (b.show_button) {
    El button = el::row().key("button").size(100, 40);
    button.handlers_mut().on_press =
        el::handler_set::Action(handler([](Board& s, Tx&) { s.log.push_back("press"); }));
    col = std::move(col).child(std::move(button));
  } else {
    col = std::move(col).child(el::row().key("gap").size(100, 40));
  }
  El only_double = el::row().key("double").size(100, 40);
  only_double.handlers_mut().on_double_press =
      el::handler_set::Action(handler([](Board& s, Tx&) { s.log.push_back("double"); }));
  El handle = el::row().key("handle").size(100, 40);
  handle.handlers_mut().on_drag = el::handler_set::DragMove(handler([](Board& s, Drag& d, Tx& fx) {
    s.values.push_back(d.value);
    d.value += 1;
    s.log.push_back(fx.repeated_step ? "repeat" : "step");
    if (s.repeat_drags) fx.repeat_drag_after(0, 500'000'000);
  }));
  El focusable = el::row().key("field").size(100, 40).focusable(true);
  El squeeze = el::row().key("squeeze").size(100, 40);
  squeeze.handlers_mut().press_scale = 0.97f;
  squeeze.handlers_mut().on_press = el::handler_set::Action(handler([](Board&, Tx&) {}));
  return std::move(col)
      .child(std::move(only_double))
      .child(std::move(handle))
      .child(std::move(focusable))
      .child(std::move(squeeze));
}

class Dispatch : public pointer_rig::PointerRig<Board> {
 protected:
  Dispatch() : PointerRig(board_view, 2) {}

  // Runs one action in a turn and answers its log lines.
  std::vector<std::string> run(input::Action a) {
    const size_t before = rt.log.size();
    input::own(rt).actions.push(std::move(a));
    frames(1);
    return {rt.log.begin() + std::ptrdiff_t(std::min(before, rt.log.size())), rt.log.end()};
  }
};

using Lines = std::vector<std::string>;

TEST_F(Dispatch, PressesRunTheirOwnSlotAndLogWhetherOrNotTheLogIsOn) {
  ASSERT_FALSE(rt.turn_state.interaction_log);
  EXPECT_EQ(run(input::act::Press{"root/button", {}}), Lines{"press root/button"});
  EXPECT_EQ(rt.state.log, Lines{"press"});
  EXPECT_EQ(run(input::act::Press{"root/double", {}}), Lines{})
      << "an element with only a double-press handler takes no press";
  EXPECT_EQ(run(input::act::DoublePress{"root/double", {}}), Lines{"double press root/double"});
  rt.state.show_button = false;
  frame::own(rt).dirty = true;
  frames(1);
  rt.state.log.clear();
  EXPECT_EQ(run(input::act::Press{"root/button", {}}), Lines{}) << "the element is gone";
  EXPECT_EQ(rt.state.log, Lines{});
}

TEST_F(Dispatch, DragStepsLogTheirEndsAndCarryTheHandlersValue) {
  using P = Drag::Phase;
  auto step = [](P phase) {
    Drag d;
    d.phase = phase;
    d.value = 99;  // the runtime's carried value replaces it
    return input::act::DragMove{"root/handle", {}, d};
  };
  EXPECT_EQ(run(step(P::Down)), Lines{"drag Down root/handle"});
  EXPECT_EQ(run(step(P::Move)), Lines{});
  EXPECT_EQ(run(step(P::Up)), Lines{"drag Up root/handle"});
  EXPECT_EQ(run(step(P::Down)), Lines{"drag Down root/handle"});
  EXPECT_EQ(rt.state.values, (std::vector<float>{0, 1, 2, 0})) << "a new Down starts at 0";
  EXPECT_EQ(run(input::act::DragEnd{"root/button", input::DragOutcome::Cancelled}),
            Lines{"drag-end Cancelled root/button"})
      << "logged although the element has no drag-end handler";
}

TEST_F(Dispatch, FocusFollowAndBlurAnswerWhetherTheyMovedFocus) {
  auto answer = [&](input::Action a) {
    Tx fx;
    const bool handled = input::dispatch_action(rt, {std::move(a), std::nullopt}, fx);
    return std::pair{handled, rt.input_state.focus};
  };
  using Seen = std::pair<bool, std::optional<std::string>>;
  EXPECT_EQ(answer(input::act::Blur{}), (Seen{false, std::nullopt}));
  EXPECT_EQ(answer(input::act::FocusFollow{"root/field"}), (Seen{true, "root/field"}));
  EXPECT_EQ(answer(input::act::FocusFollow{}), (Seen{true, "root/field"}))
      << "focus stays where the pointer put it";
  EXPECT_EQ(answer(input::act::FocusFollow{}), (Seen{false, "root/field"}));
  EXPECT_EQ(answer(input::act::Blur{}), (Seen{true, std::nullopt}));
}

TEST_F(Dispatch, AHeldDragAskingForARepeatGetsOneWakeAndARepeatedStep) {
  rt.state.repeat_drags = true;
  // The handle is the third row: 80 to 120 points down.
  input::pointer_pressed(rt, 50, 100);
  frames(1);
  ASSERT_EQ(rt.state.log, Lines{"step"});
  const double due = rt.input_state.pointer.drag_repeat.value().due;
  EXPECT_NEAR(due - rt.now, 0.5, 1.0 / 60 + 1e-9);
  EXPECT_EQ(std::count(rt.turn_state.wake_times.begin(), rt.turn_state.wake_times.end(), due), 1);
  // The same due time asked again is listed once.
  input::request_drag_repeat(rt, "root/handle", due - input::input_now(rt), 0);
  EXPECT_EQ(std::count(rt.turn_state.wake_times.begin(), rt.turn_state.wake_times.end(), due), 1);
  input::request_drag_repeat(rt, "root/button", 0.1, 0);
  EXPECT_EQ(rt.input_state.pointer.drag_repeat->key, "root/handle")
      << "a repeat for another element than the pressed one is ignored";
  frames(20);
  EXPECT_EQ(rt.state.log, Lines{"step"}) << "not due yet";
  frames(15);
  EXPECT_EQ(rt.state.log, (Lines{"step", "repeat"}));
  input::release_at(rt, 50, 100);
  frames(40);
  EXPECT_EQ(rt.state.log, (Lines{"step", "repeat", "step"})) << "the release ends the repeats";
  EXPECT_FALSE(rt.input_state.pointer.drag_repeat);
}

// The press scale follows a real press: it heads for 0.97 while the button is held and springs
// back with a bounce, overshooting 1 before it settles there.
TEST_F(Dispatch, APressScalesTheElementDownAndTheReleaseSpringsItBack) {
  const NodeId node = node_id("root/squeeze");
  ASSERT_NE(node, NodeId{});
  auto& store = rt.scene.store();
  // The fifth row: 160 to 200 points down.
  input::pointer_pressed(rt, 50, 180);
  frames(1);
  EXPECT_EQ(store.target<float>(node, quon::motion::prop::PRESS_SCALE), 0.97f);
  frames(30);
  EXPECT_NEAR(store.value(node, quon::motion::prop::PRESS_SCALE).value_or(0), 0.97, 1e-3);
  input::release_at(rt, 50, 180);
  frames(1);
  EXPECT_EQ(store.target<float>(node, quon::motion::prop::PRESS_SCALE), 1.0f);
  float highest = 0;
  for (int i = 0; i < 60; ++i) {
    frames(1, 1.0 / 120);
    highest = std::max(highest, store.value(node, quon::motion::prop::PRESS_SCALE).value_or(0));
  }
  EXPECT_GT(highest, 1.0f) << "a spring with bounce overshoots its target";
  frames(60);
  EXPECT_NEAR(store.value(node, quon::motion::prop::PRESS_SCALE).value_or(0), 1.0, 1e-4);
}

// A press in a text input focuses it and places the caret where it hit; a queued second click
// selects by words, and a queued step 3 is taken and does nothing.
TEST(InputPress, StepsFromTheClickQueueSelectByTheirUnit) {
  const auto view = [](const Board&, Cx&) -> El {
    edit::TextEdit model("hello world");
    El field = el::text_input(model, text::Font{}).key("name").w(300).h(20);
    return el::col().key("root").size(400, 300).child(std::move(field));
  };
  Runtime<Board> rt(testing::shared_text(), Board{}, view, true, 400, 300, 2);
  frame::run(rt, 0, 1.0 / 60);
  using Sel = std::pair<size_t, size_t>;
  const auto field = [&]() -> const edit::TextEdit& {
    for (const Node& n : rt.nodes)
      if (n.input) return n.input->edit;
    throw std::runtime_error("no field");
  };
  auto press = [&](input::Action a) {
    Tx fx;
    return input::dispatch_action(rt, {std::move(a), std::nullopt}, fx);
  };
  // Far right of the text: the caret at its end, collapsed.
  EXPECT_TRUE(press(input::act::InputPress{"root/name", {290, 10}}));
  EXPECT_EQ(rt.input_state.focus, "root/name");
  EXPECT_EQ((Sel{field().anchor, field().caret}), (Sel{11, 11}));
  input::own(rt).input_click.steps.push_back({"root/name", input::ClickStep::Place, 2});
  EXPECT_TRUE(press(input::act::InputPress{"root/name", {1, 10}}));
  EXPECT_EQ((Sel{field().anchor, field().caret}), (Sel{0, 5}))
      << "a double click selects the word under it";
  input::own(rt).input_click.steps.push_back({"root/name", input::ClickStep::Nothing, 1});
  EXPECT_FALSE(press(input::act::InputPress{"root/name", {290, 10}}));
  EXPECT_TRUE(rt.input_state.input_click.steps.empty());
  EXPECT_EQ((Sel{field().anchor, field().caret}), (Sel{0, 5}));
}

TEST(KeyWord, FormsAndModifierBytes) {
  namespace kw = input::key_word;
  const element::Modifiers shift_cmd{.shift = true, .cmd = true, .logo = true};
  struct Case {
    const char* name;
    uint64_t word;
    kw::Form form;
    element::Modifiers modifiers;
    bool pressed, repeat;
    uint8_t code;
  };
  const Case cases[] = {
      {"a key word", kw::key(shift_cmd, true, false, 19), kw::Form::Key, shift_cmd, true, false,
       19},
      {"its shift byte doubles as the form", 0x01, kw::Form::Key, {.shift = true}, false, false, 0},
      {"a repeat", kw::key({}, true, true, 57), kw::Form::Key, {}, true, true, 57},
      {"modifiers only",
       kw::modifiers_only({.alt = true, .ctrl = true}),
       kw::Form::Modifiers,
       {.alt = true, .ctrl = true},
       false,
       false,
       0},
      {"clear", kw::kClear, kw::Form::Clear, {}, false, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kw::form(c.word), c.form) << c.name;
    EXPECT_EQ(kw::modifiers(c.word), c.modifiers) << c.name;
    EXPECT_EQ(kw::pressed(c.word), c.pressed) << c.name;
    EXPECT_EQ(kw::repeat(c.word), c.repeat) << c.name;
    EXPECT_EQ(kw::code(c.word), c.code) << c.name;
  }
  // The modifiers-only form keeps Shift for pointer selection; the clear form drops it.
  Runtime<Board> rt(testing::shared_text(), Board{}, board_view, true, 400, 300, 2);
  input::set_modifiers(rt, kw::modifiers_only({.shift = true}));
  EXPECT_TRUE(rt.input_state.selection_shift);
  input::set_modifiers(rt, kw::kClear);
  EXPECT_FALSE(rt.input_state.selection_shift);
  EXPECT_EQ(rt.input_state.modifiers, element::Modifiers{});
}

TEST_F(Dispatch, RepeatsOfAnActivationKeyAreSwallowedOnceFocusMovedAway) {
  namespace kw = input::key_word;
  input::own(rt).focus = "root/button";
  const KeyEvent enter = KeyEvent::named(element::Key::Kind::Enter);
  EXPECT_FALSE(input::check_held_key(rt, kw::kEnter, &enter, false));
  EXPECT_FALSE(input::check_held_key(rt, kw::kEnter, &enter, true)) << "focus has not moved";
  input::own(rt).focus = "root/field";
  EXPECT_TRUE(input::check_held_key(rt, kw::kEnter, &enter, true));
  // A modifier press keeps the record; another key forgets it.
  EXPECT_FALSE(input::check_held_key(rt, 60, nullptr, false));
  EXPECT_TRUE(input::check_held_key(rt, kw::kEnter, &enter, true));
  EXPECT_FALSE(input::check_held_key(rt, 19, nullptr, false));
  EXPECT_FALSE(input::check_held_key(rt, kw::kEnter, &enter, true));
  // Without a physical code the key itself names the record.
  EXPECT_FALSE(input::check_held_key(rt, kw::kNoCode, &enter, false));
  input::own(rt).focus = "root/button";
  EXPECT_TRUE(input::check_held_key(rt, kw::kNoCode, &enter, true));
}

TEST_F(Dispatch, EscapeDuringAHeldDragCancelsItAndQueuesNoKey) {
  namespace kw = input::key_word;
  input::pointer_pressed(rt, 50, 100);
  frames(1);
  rt.state.log.clear();
  EXPECT_TRUE(input::key_input(rt, kw::key({}, true, false, kw::kEscape),
                               KeyEvent::named(element::Key::Kind::Escape), std::nullopt));
  std::vector<input::ActionKind> kinds;
  const input::act::DragMove* last = nullptr;
  for (const input::Queued& q : rt.input_state.actions.entries) {
    kinds.push_back(q.kind());
    if (const auto* d = std::get_if<input::act::DragMove>(&q.action)) last = d;
  }
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), input::ActionKind::KeyInput), 0);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->drag.cancelled);
  EXPECT_EQ(last->drag.phase, Drag::Phase::Up);
  frames(1);
  input::release_at(rt, 50, 100);
  EXPECT_TRUE(
      std::none_of(rt.input_state.actions.entries.begin(), rt.input_state.actions.entries.end(),
                   [](const input::Queued& q) { return q.kind() == input::ActionKind::DragMove; }))
      << "the release after the cancel queues no drag step";
}

// A form being typed in: a field bound to the state ("typed"), a plain input, an input asking
// for focus, and two "textbox" frames, one round a plain input and one round a bound input.
struct Form {
  edit::TextEdit typed{"draft"};
  edit::TextEdit inner{"note"};
};

El bound_input(edit::TextEdit Form::*edit, std::string_view key) {
  El e = el::text_input(edit::TextEdit("x"), text::Font{}).key(key).size(200, 30);
  e.input->handlers.binding = element::Fn<edit::TextEdit&(States)>(
      handler([edit](Form& f) -> edit::TextEdit& { return f.*edit; }));
  return e;
}

El textbox_frame(std::string_view key, El inner) {
  El frame = el::row().key(key).size(300, 40).padding(5);
  frame.role = "textbox";
  return std::move(frame).child(std::move(inner));
}

El form_view(const Form&, Cx&) {
  const auto plain = [](std::string_view key) {
    return el::text_input(edit::TextEdit("x"), text::Font{}).key(key).size(200, 30);
  };
  return el::col()
      .key("root")
      .size(400, 300)
      .child(bound_input(&Form::typed, "typed"))                             // y 0-30
      .child(plain("plain"))                                                 // y 30-60
      .child(plain("asks").focusable(true))                                  // y 60-90
      .child(textbox_frame("frame", plain("inner")))                         // y 90-130
      .child(textbox_frame("wrapper", bound_input(&Form::inner, "inner")));  // y 130-170
}

class PressFocus : public pointer_rig::PointerRig<Form> {
 protected:
  PressFocus() : PointerRig(form_view, 2) {}
};

TEST_F(PressFocus, APressFocusesOnlyInputsThatAskForFocusOrEditTheState) {
  struct Case {
    const char* name;
    float x, y;
    std::optional<std::string> focus;  // after a press while "root/typed" has focus
  };
  const Case cases[] = {
      {"a plain input takes no focus: the typed field is left", 50, 45, std::nullopt},
      {"an input asking for focus", 50, 75, "root/asks"},
      {"a frame round a plain input", 250, 110, std::nullopt},
      {"a frame round a bound input focuses it", 250, 150, "root/wrapper/inner"},
      {"the bound field itself", 50, 15, "root/typed"},
  };
  for (const Case& c : cases) {
    click(50, 15);
    ASSERT_EQ(rt.input_state.focus, "root/typed") << c.name;
    click(c.x, c.y);
    EXPECT_EQ(rt.input_state.focus, c.focus) << c.name;
  }
}

}  // namespace press_dispatch_test
}  // namespace quon::runtime
