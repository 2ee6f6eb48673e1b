// The focus model through committed frames: Tab order and its filter, type-ahead, page
// targets, the focus move with its notices, the default element, and focus carried across
// commits by the modal stack, return keys and kept inputs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "quon/element/text_builders.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::testing {
namespace {

struct Ui {
  std::function<El(const Ui&)> build;
  bool dialog = false;
  std::vector<std::string> log;
};

El box(const std::string& key, float h = 20) {
  return el::row().key(key).w(60).h(h);
}

El focusable(const std::string& key, int32_t tab_index = 0) {
  El e = box(key).focusable(true);
  e.focus_mut().tab_index = tab_index;
  return e;
}

// A focus group with the role and one focusable member keyed "item".
El group(const char* key, std::string_view role, float h = 30) {
  El g = el::col().key(key).w(200).h(h);
  g.role = role;
  g.focus_mut().group = true;
  return std::move(g).child(focusable("item"));
}

// A text field bound to the application's state.
El field(const std::string& key, bool focused = false) {
  edit::TextEdit edit("text");
  edit.focused = focused;
  El e = el::text_input(edit, text::Font{}).key(key).w(120).h(20);
  e.input->hooks[0] = Rc<std::function<void()>>::make([] {});
  return e;
}

class FocusFrames : public ::testing::Test {
 protected:
  FocusFrames()
      : rt(
            shared_text(), Ui{}, [](const Ui& u, Cx&) { return u.build(u); }, true, 400, 300, 1) {}

  void start(std::function<El(const Ui&)> build) {
    rt.state.build = std::move(build);
    frame();
  }
  void frame(double dt = 0.016) { frame::run(rt, 0, dt); }
  // Changes the state as the host does between frames, then runs a frame.
  void change(std::function<void(Ui&)> f) {
    host::update(rt, host::UpdateFn([f](States s, Tx&) {
                   f(s.get<Ui>());
                   return true;
                 }));
    frame();
  }
  std::vector<std::string> keys(const std::vector<uint32_t>& order) const {
    std::vector<std::string> out;
    for (uint32_t i : order)
      out.push_back(rt.nodes[i].key_path);
    return out;
  }
  std::optional<uint32_t> node(std::string_view key) const {
    return input::focus::node_by_key(rt, key);
  }
  std::optional<std::string> focused() const { return rt.input_state.focus; }

  Runtime<Ui> rt;
};

TEST_F(FocusFrames, TabOrderPutsPositiveIndicesFirstAndSkipsNegativeOnes) {
  start([](const Ui&) {
    return el::col()
        .key("root")
        .w(400)
        .h(300)
        .child(focusable("a"))
        .child(focusable("b", 2))
        .child(focusable("c"))
        .child(focusable("d", 1))
        .child(focusable("e", -1))
        .child(focusable("f"))
        .child(field("g"))
        .child(box("plain"));
  });
  EXPECT_EQ(keys(input::focus::tab_order(rt)),
            (std::vector<std::string>{"root/d", "root/b", "root/a", "root/c", "root/f", "root/g"}));
  // Out of Tab's reach, but still focusable by other means.
  EXPECT_TRUE(input::focus::is_focusable(rt, *node("root/e")));
}

TEST_F(FocusFrames, AGroupIsOneTabStop) {
  // Members one, two (preferred), three in a group between two plain stops.
  start([](const Ui&) {
    El group = el::col().key("group").w(200).h(100);
    group.focus_mut().group = true;
    for (const char* k : {"one", "two", "three"}) {
      El m = focusable(k);
      m.focus_mut().preferred = std::string_view(k) == "two";
      group = std::move(group).child(std::move(m));
    }
    El plain = el::col().key("plain").w(200).h(100);
    plain.focus_mut().group = true;
    plain = std::move(plain).child(focusable("p1")).child(focusable("p2"));
    return el::col()
        .key("root")
        .w(400)
        .h(300)
        .child(focusable("before"))
        .child(std::move(group))
        .child(std::move(plain))
        .child(focusable("after"));
  });
  struct Case {
    std::optional<std::string> focus;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      // From outside: the preferred member, and the first member of a group with none.
      {std::nullopt, {"root/before", "root/group/two", "root/plain/p1", "root/after"}},
      // The focused member stands for its group.
      {"root/group/three", {"root/before", "root/group/three", "root/plain/p1", "root/after"}},
      {"root/plain/p2", {"root/before", "root/group/two", "root/plain/p2", "root/after"}},
  };
  for (const Case& c : cases) {
    input::focus::set_focus(rt, c.focus, true);
    EXPECT_EQ(keys(input::focus::tab_order(rt)), c.order) << c.focus.value_or("none");
  }
}

TEST_F(FocusFrames, KeyboardAccessFilterKeepsInputsKeyHandlersAndListsButNotMenus) {
  start([&](const Ui&) {
    return el::col()
        .key("root")
        .w(400)
        .h(300)
        .child(focusable("button"))
        .child(field("field"))
        .child(focusable("keys").on_key([](Ui&, const KeyEvent&, Tx&) { return false; }))
        .child(group("list", "list", 40))
        .child(group("listbox", "listbox", 40))
        .child(group("menu", "menu", 40))
        .child(group("toolbar", "toolbar", 40));
  });
  std::vector<uint32_t> order = input::focus::tab_order(rt);
  input::focus::keyboard_access_filter(rt, order);
  EXPECT_EQ(keys(order), (std::vector<std::string>{"root/field", "root/keys", "root/list/item",
                                                   "root/listbox/item"}));
}

TEST_F(FocusFrames, ArrowGroupsAreListLikeRolesOrHighlightedElements) {
  start([&](const Ui&) {
    return el::col()
        .key("root")
        .w(400)
        .h(300)
        .child(group("menu", "menu"))
        .child(group("grid", "grid"))
        .child(group("toolbar", "toolbar"))
        .child(group("cased", "List"))
        .child(focusable("lone"))
        .child(focusable("lit").focus_highlight(Color{1, 1, 1, 0.2f}));
  });
  const std::pair<const char*, bool> cases[] = {
      {"root/menu/item", true},     {"root/grid/item", true},
      {"root/toolbar/item", false}, {"root/cased/item", false},  // roles compare exactly
      {"root/lone", false},         {"root/lit", true},
  };
  for (const auto& [key, expected] : cases)
    EXPECT_EQ(input::focus::in_arrow_group(rt, *node(key)), expected) << key;
}

TEST_F(FocusFrames, TypeAheadCyclesOneLetterAndSearchesLongerTextOnTheSteppedClock) {
  start([](const Ui&) {
    El list = el::col().key("list").w(200).h(300);
    for (const char* label : {"Apple", "Banana", "berry", "Cherry", "Bandit", "blue"})
      list = std::move(list).child(focusable(label).label(label));
    return el::col().key("root").w(400).h(300).child(std::move(list));
  });
  std::vector<uint32_t> items;
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (rt.nodes[i].key_path.starts_with("root/list/")) items.push_back(i);
  ASSERT_EQ(items.size(), 6u);
  struct Case {
    double after;  // seconds since the previous character
    size_t current;
    const char* typed;
    input::focus::TypeAhead expected;
  };
  const Case cases[] = {
      {5.0, 0, "b", {true, 1}},   // Banana, the next b after Apple
      {0.2, 1, "b", {true, 2}},   // berry
      {0.2, 2, "B", {true, 4}},   // Bandit: typed text is lower-cased
      {0.2, 4, "b", {true, 5}},   // blue
      {0.2, 5, "b", {true, 1}},   // wraps to Banana
      {1.5, 1, "b", {true, 2}},   // a new search after a pause cycles again
      {0.5, 2, "a", {true, 1}},   // "ba": the first label starting with it, Banana
      {0.5, 1, "n", {true, 1}},   // "ban"
      {0.5, 1, "d", {true, 4}},   // "band"
      {1.0, 4, "x", {false, 6}},  // exactly 1 s is no pause: "bandx" finds nothing
      {1.01, 4, "c", {true, 3}},  // more than 1 s: "c" alone
  };
  for (const Case& c : cases) {
    frame(c.after);
    EXPECT_EQ(input::focus::type_ahead(rt, items, c.current, c.typed), c.expected) << c.typed;
  }
}

TEST_F(FocusFrames, PageTargetMovesAsFarAsFitsInOneViewportAndAtLeastOneItem) {
  // Rows of 40 points packed edge to edge in a 300-point viewport, and one tall row.
  start([](const Ui&) {
    El list = el::col().key("list").w_full();
    for (int i = 0; i < 12; ++i)
      list = std::move(list).child(focusable("r" + std::to_string(i)).h(i == 10 ? 400 : 40));
    return el::col().key("root").w(400).h(300).child(
        el::col().key("scroll").w_full().h(300).scroll().child(std::move(list)));
  });
  std::vector<uint32_t> rows;
  for (int i = 0; i < 12; ++i)
    rows.push_back(*node("root/scroll/list/r" + std::to_string(i)));
  struct Case {
    size_t current;
    bool forward;
    std::optional<size_t> expected;
  };
  const Case cases[] = {
      {0, true, 6},  // the sixth below ends 280 points below the top; the seventh at 320
      {6, false, 0},   {3, true, 9},  {9, true, 10},  // the tall row does not fit: one step
      {10, true, 11},  // the current row is taller than the page: one step
      {11, true, 11},  // at the end
      {11, false, 10}, {0, false, 0}, {12, true, std::nullopt},  // past the end: no target
  };
  for (const Case& c : cases)
    EXPECT_EQ(input::focus::page_target(rt, rows, c.current, c.forward), c.expected)
        << c.current << " " << c.forward;
  EXPECT_EQ(input::focus::page_target(rt, {}, 0, true), std::nullopt);
}

TEST_F(FocusFrames, FocusMoveNotifiesTheLosingElementAndResyncsEveryInput) {
  start([](const Ui&) {
    El a = focusable("a").on_physical_key([](Ui& u, const PhysicalInput& in, Tx&) {
      u.log.push_back(std::holds_alternative<PhysicalInput::FocusLost>(in.value) ? "a lost"
                                                                                 : "a key");
      return true;
    });
    return el::col()
        .key("root")
        .w(400)
        .h(300)
        .child(std::move(a))
        .child(field("f"))
        .child(focusable("b"));
  });
  EXPECT_FALSE(input::focus::set_focus(rt, "root/a", true));
  EXPECT_EQ(rt.input_state.last_focused_key, "root/a");
  input::own(rt).hover_focus = true;
  // The same key again: no notice, the hover mark stays, the ring takes the new value.
  EXPECT_FALSE(input::focus::set_focus(rt, "root/a", false));
  EXPECT_TRUE(rt.input_state.hover_focus);
  EXPECT_FALSE(rt.input_state.focus_visible);
  EXPECT_TRUE(rt.state.log.empty());
  // Moving away: the handler hears of it and its answer is the result.
  input::own(rt).focus_changed = false;
  EXPECT_TRUE(input::focus::set_focus(rt, "root/f", true));
  EXPECT_EQ(rt.state.log, (std::vector<std::string>{"a lost"}));
  EXPECT_FALSE(rt.input_state.hover_focus);
  EXPECT_TRUE(rt.input_state.focus_changed);
  Node& f = rt.nodes[*node("root/f")];
  EXPECT_TRUE(f.input->edit.focused);
  // A bound field losing focus drops its composition, zeroed, and reports the change.
  f.input->edit.preedit.emplace();
  f.input->edit.preedit->text = "compose";
  input::own(rt).kept_inputs.emplace("root/gone", edit::TextEdit("kept"));
  EXPECT_TRUE(input::focus::set_focus(rt, "root/gone", true));
  EXPECT_FALSE(f.input->edit.focused);
  EXPECT_FALSE(f.input->edit.preedit);
  EXPECT_TRUE(rt.input_state.kept_inputs.at("root/gone").focused);
  input::focus::set_focus(rt, std::nullopt, true);
  EXPECT_EQ(rt.input_state.last_focused_key, "root/gone");
}

TEST_F(FocusFrames, ReturnPressesTheTopmostDefaultElementOnceForARepeat) {
  auto default_button = [](const char* key) {
    El b = focusable(key).on_press(
        [key = std::string(key)](Ui& u, Tx&) { u.log.push_back("pressed " + key); });
    b.focus_mut().is_default = true;
    return b;
  };
  start([&](const Ui& u) {
    El root = el::col().key("root").w(400).h(300).child(default_button("early"));
    if (u.dialog) root = std::move(root).child(default_button("late"));
    return root;
  });
  Tx fx = frame::new_tx(rt);
  EXPECT_TRUE(input::focus::press_default(rt, fx));
  change([](Ui& u) { u.dialog = true; });
  fx = frame::new_tx(rt);
  EXPECT_TRUE(input::focus::press_default(rt, fx));
  fx.repeat = true;
  EXPECT_TRUE(input::focus::press_default(rt, fx));
  EXPECT_EQ(rt.state.log, (std::vector<std::string>{"pressed early", "pressed late"}));
}

// A window with an opener button and, while open, a modal dialog naming the opener as the
// element that gets focus back.
El with_dialog(const Ui& u) {
  El root =
      el::col().key("root").w(400).h(300).child(focusable("opener")).child(focusable("other"));
  if (!u.dialog) return root;
  El dialog = el::col().key("dialog").w(300).h(200).child(field("name")).child(focusable("ok"));
  dialog.handlers_mut().dismiss =
      el::handler_set::Action(States::call_handler([](Ui& s, Tx&) { s.dialog = false; }));
  dialog.focus_mut().return_key = "opener";
  return std::move(root).child(std::move(dialog));
}

TEST_F(FocusFrames, AModalTakesItsFirstTabStopAndGivesFocusBackWhenItCloses) {
  start(with_dialog);
  input::focus::set_focus(rt, "root/other", true);
  change([](Ui& u) { u.dialog = true; });
  EXPECT_EQ(focused(), "root/dialog/name");
  EXPECT_FALSE(input::focus::is_focusable(rt, *node("root/opener")));
  input::focus::set_focus(rt, "root/dialog/ok", true);
  frame();
  EXPECT_EQ(focused(), "root/dialog/ok");  // the open modal keeps focus where it is inside
  change([](Ui& u) { u.dialog = false; });
  // The dialog's return key names the opener, ahead of the modal stack's entry.
  EXPECT_EQ(focused(), "root/opener");
}

TEST_F(FocusFrames, ClosingADialogWithItsFieldFocusedReturnsFocusToTheOpener) {
  start(with_dialog);
  input::focus::set_focus(rt, "root/opener", true);
  change([](Ui& u) { u.dialog = true; });
  input::focus::set_focus(rt, "root/dialog/name", true);
  frame();
  ASSERT_EQ(focused(), "root/dialog/name");
  change([](Ui& u) { u.dialog = false; });
  EXPECT_EQ(focused(), "root/opener");
  EXPECT_TRUE(rt.input_state.focus_visible);
}

TEST_F(FocusFrames, ARemovedFocusedButtonLosesFocusAndAHiddenOneToo) {
  start([](const Ui& u) {
    El root = el::col().key("root").w(400).h(300).child(focusable("stays"));
    if (!u.dialog) root = std::move(root).child(focusable("button"));
    return root;
  });
  input::focus::set_focus(rt, "root/button", true);
  change([](Ui& u) { u.dialog = true; });
  EXPECT_EQ(focused(), std::nullopt);

  start([](const Ui& u) {
    return el::col().key("root").w(400).h(300).child(focusable("button").alpha(u.dialog ? 0 : 1));
  });
  change([](Ui& u) { u.dialog = false; });
  input::focus::set_focus(rt, "root/button", true);
  change([](Ui& u) { u.dialog = true; });
  EXPECT_EQ(focused(), std::nullopt);
}

TEST_F(FocusFrames, AnInputTheApplicationFocusesTakesFocusAtTheCommit) {
  start([](const Ui& u) {
    return el::col()
        .key("root")
        .w(400)
        .h(300)
        .child(focusable("button"))
        .child(field("search", u.dialog));
  });
  input::focus::set_focus(rt, "root/button", false);
  EXPECT_FALSE(rt.turn_state.tracked_caret.key) << "a focused button has no caret";
  change([](Ui& u) { u.dialog = true; });
  EXPECT_EQ(focused(), "root/search");
  // The commit stores the field's caret for the input method: after "text", at the end of its
  // one line (20 points down, below the button), 1.5 points wide and as tall as the line.
  EXPECT_EQ(rt.turn_state.tracked_caret.key, "root/search");
  const auto search = std::find_if(rt.nodes.begin(), rt.nodes.end(),
                                   [](const Node& n) { return n.key_path == "root/search"; });
  ASSERT_NE(search, rt.nodes.end());
  ASSERT_TRUE(search->text_layout);
  const text::TextLayout& layout = *search->text_layout;
  const std::array<float, 4> caret = rt.turn_state.tracked_caret.rect;
  EXPECT_NEAR(caret[0], layout.lines.at(0).advance / rt.scale, 0.01f);
  EXPECT_FLOAT_EQ(caret[1], 20 + layout.lines[0].top / rt.scale);
  EXPECT_FLOAT_EQ(caret[2], 1.5f);
  EXPECT_FLOAT_EQ(caret[3], (layout.lines[0].bottom - layout.lines[0].top) / rt.scale);
  input::focus::set_focus(rt, "root/button", false);
  change([](Ui& u) { u.dialog = false; });
  EXPECT_EQ(focused(), "root/button");
  EXPECT_FALSE(rt.turn_state.tracked_caret.key) << "the focus left the field";
}

// The playground's copy of the focused key follows the hand-offs, and its filter field is
// found by its own key wherever it sits.
TEST_F(FocusFrames, ThePlaygroundHearsOfTheFocusAndClearingDropsIt) {
  start([](const Ui&) {
    return el::col()
        .key("root")
        .w(400)
        .h(300)
        .child(focusable("button"))
        .child(el::col().key("side").child(field("playground-filter")));
  });
  EXPECT_EQ(input::focus::playground_filter_key(rt), "root/side/playground-filter");
  input::focus::set_focus(rt, "root/button", false);
  frame::own(rt).dirty = false;
  input::focus::restore_focus_key(rt, true);
  EXPECT_EQ(rt.playground_focus.focus_key, "root/button");
  EXPECT_TRUE(rt.playground_focus.focused);
  EXPECT_TRUE(rt.turn_state.dirty) << "the flag changed";
  frame::own(rt).dirty = false;
  input::focus::restore_focus_key(rt, true);
  EXPECT_FALSE(rt.turn_state.dirty) << "the same flag again rebuilds nothing";
  input::focus::clear_focus(rt);
  EXPECT_EQ(focused(), std::nullopt);
  EXPECT_TRUE(rt.input_state.focus_visible);
  EXPECT_EQ(rt.playground_focus.focus_key, std::nullopt);
  EXPECT_FALSE(rt.playground_focus.focused);
}

TEST_F(FocusFrames, AFieldScrolledOutOfAVirtualListKeepsFocus) {
  start([](const Ui&) {
    El list = el::col().key("list").w_full().growth(GrowthSpec{}).virtualize(20);
    for (int i = 0; i < 100; ++i)
      list = std::move(list).child(field("r" + std::to_string(i)));
    return el::col().key("root").w(400).h(300).child(
        el::col().key("scroll").w_full().h(100).scroll().child(std::move(list)));
  });
  std::optional<uint32_t> row = node("root/scroll/list/r1");
  ASSERT_TRUE(row);
  input::focus::set_focus(rt, rt.nodes[*row].key_path, true);
  const std::string focus_key = rt.nodes[*row].key_path;
  auto scroll_to = [&](double y) {
    scroll::own(rt).scrolls[rt.path_ids.path_ids.at("root/scroll")].offset_y = y;
    frame::own(rt).dirty = true;
    frame();
  };
  scroll_to(1500);
  ASSERT_FALSE(node(focus_key));
  EXPECT_EQ(focused(), focus_key);
  ASSERT_TRUE(rt.input_state.kept_inputs.contains(focus_key));
  EXPECT_TRUE(rt.input_state.kept_inputs.at(focus_key).focused);
  scroll_to(0);
  ASSERT_TRUE(node(focus_key));
  EXPECT_EQ(focused(), focus_key);
  EXPECT_TRUE(rt.nodes[*node(focus_key)].input->edit.focused);
}

}  // namespace
}  // namespace quon::runtime::testing
